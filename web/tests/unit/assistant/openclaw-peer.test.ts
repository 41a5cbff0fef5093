// @vitest-environment jsdom
// Optional: the client against the upstream OpenClaw gateway from npm (scripts/install-openclaw-peer).
// Skipped unless KORVEX_OPENCLAW_PEER names the installed folder. The upstream connect schema has
// no `jwt` field, so the handshake is made without an access token.

import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { GatewayConnection } from "../../../src/features/assistant/gateway/gateway-connection";
import { gatewayCall, listOf } from "../../../src/features/assistant/gateway/catalogue";

const peer = process.env.KORVEX_OPENCLAW_PEER;
const node = peer ? join(peer, "bin/node") : "";
const entry = peer ? join(peer, "upstream/openclaw/openclaw.mjs") : "";

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
  });
}

/** Asks GET /readyz until it answers 200 (ready for connections) or the child ends. */
async function healthy(base: string, child: ChildProcess): Promise<void> {
  for (;;) {
    if (child.exitCode !== null) throw new Error(`the gateway ended with ${child.exitCode}`);
    try {
      if ((await fetch(`${base}/readyz`)).ok) return;
    } catch {
      /* not listening yet */
    }
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
}

describe.skipIf(!peer || !existsSync(node) || !existsSync(entry))("upstream OpenClaw gateway", () => {
  vi.setConfig({ testTimeout: 60_000, hookTimeout: 180_000 });
  const token = "peer".padEnd(64, "0123456789abcdef");
  let home = "";
  let port = 0;
  let child: ChildProcess;

  beforeAll(async () => {
    home = mkdtempSync(join(tmpdir(), "korvex-peer-client-"));
    port = await freePort();
    mkdirSync(join(home, "state"));
    writeFileSync(
      join(home, "openclaw.json"),
      JSON.stringify({ gateway: { mode: "local", bind: "loopback", port, auth: { mode: "token", token } }, logging: { file: join(home, "gateway.log") } }),
    );
    child = spawn(node, [entry, "gateway"], {
      detached: true,
      stdio: "ignore",
      env: {
        PATH: `${join(peer!, "bin")}:/usr/bin:/bin`,
        HOME: home,
        OPENCLAW_HOME: home,
        OPENCLAW_STATE_DIR: join(home, "state"),
        OPENCLAW_CONFIG_PATH: join(home, "openclaw.json"),
        OPENCLAW_GATEWAY_PORT: String(port),
        OPENCLAW_GATEWAY_TOKEN: token,
        OPENCLAW_SKIP_CHANNELS: "1",
        OPENCLAW_DISABLE_BONJOUR: "1",
      },
    });
    await healthy(`http://127.0.0.1:${port}`, child);
  });

  afterAll(() => {
    if (child?.pid && child.exitCode === null) process.kill(-child.pid, "SIGKILL");
    if (home) rmSync(home, { recursive: true, force: true });
  });

  it("accepts the signed handshake and answers sessions.list and models.list", async () => {
    vi.spyOn(console, "debug").mockImplementation(() => {});
    const refusals: unknown[] = [];
    vi.spyOn(console, "error").mockImplementation((...args) => void refusals.push(args));
    const connection = new GatewayConnection({
      accessToken: () => null,
      refreshGatewayJwt: async () => null,
      confirmGateway: async () => ({ state: "confirmed" }),
    });
    const settled = new Promise<void>((resolve) => {
      const off = connection.onChange(() => {
        if (connection.status !== "open" && connection.status !== "error") return;
        off();
        resolve();
      });
    });
    connection.setEndpoint({ ws_url: `ws://127.0.0.1:${port}`, token, version: "" });
    await settled;
    expect({ status: connection.status, refusals }).toEqual({ status: "open", refusals: [] });
    const sessions = await gatewayCall(connection, "sessions.list", {});
    const models = await gatewayCall(connection, "models.list", {});
    expect(Array.isArray(sessions.sessions)).toBe(true);
    expect(Array.isArray(listOf(models.models))).toBe(true);
    connection.setEndpoint(null);
  });
});
