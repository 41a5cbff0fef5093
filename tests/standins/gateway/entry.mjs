// The stand-in runtime's `openclaw.mjs`, run by the desktop program as
// `node openclaw.mjs gateway` with OPENCLAW_GATEWAY_PORT and OPENCLAW_GATEWAY_TOKEN set
// (and as `node openclaw.mjs plugins install …` for channel plug-ins, which it accepts).
// It serves the project's fake gateway (web/tests/fakes/gateway) when that is present,
// else only the health path, and ends when the program that started it has gone
// (KORVEX_PARENT_PID), so a killed demo leaves nothing behind.

import { existsSync } from "node:fs";
import { createServer } from "node:http";
import { fileURLToPath, pathToFileURL } from "node:url";

const FAKE_GATEWAY = fileURLToPath(new URL("../../../web/tests/fakes/gateway/server.mjs", import.meta.url));
const PARENT_CHECK_MS = 1000;

function parentGone(pid) {
  try {
    process.kill(pid, 0);
    return false;
  } catch (error) {
    return error.code === "ESRCH";
  }
}

function watchParent() {
  const pid = Number(process.env.KORVEX_PARENT_PID);
  if (!Number.isInteger(pid) || pid <= 1) return;
  setInterval(() => {
    if (parentGone(pid)) process.exit(0);
  }, PARENT_CHECK_MS).unref();
}

// Only the health path, answered with the gateway token.
async function healthOnly({ port, token, host }) {
  const server = createServer((req, res) => {
    const ok = req.method === "GET" && new URL(req.url ?? "/", "http://gateway").pathname === "/_health";
    const authorised = req.headers.authorization === `Bearer ${token}`;
    res.writeHead(!ok ? 404 : authorised ? 200 : 401, { "Content-Type": "text/plain" });
    res.end(!ok ? "not found" : authorised ? "ok" : "unauthorized");
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, resolve);
  });
  return `http://${host}:${port}`;
}

async function serveGateway() {
  const port = Number(process.env.OPENCLAW_GATEWAY_PORT);
  const token = process.env.OPENCLAW_GATEWAY_TOKEN ?? "";
  const host = process.env.OPENCLAW_GATEWAY_BIND_HOST || "127.0.0.1";
  const version = process.env.KORVEX_STANDIN_RUNTIME_VERSION || undefined;
  if (!Number.isInteger(port) || port <= 0 || token === "") {
    process.stderr.write("stand-in gateway: OPENCLAW_GATEWAY_PORT and OPENCLAW_GATEWAY_TOKEN are required\n");
    process.exit(2);
  }
  let url;
  if (existsSync(FAKE_GATEWAY)) {
    const { startFakeGateway } = await import(pathToFileURL(FAKE_GATEWAY).href);
    const gateway = await startFakeGateway({ token, port, version });
    url = gateway.httpUrl ?? gateway.url;
  } else {
    url = await healthOnly({ port, token, host });
  }
  process.stdout.write(`stand-in gateway listening on ${url}\n`);
  for (const signal of ["SIGTERM", "SIGINT", "SIGHUP"]) process.on(signal, () => process.exit(0));
  watchParent();
}

const [command] = process.argv.slice(2);
if (command === "gateway") {
  await serveGateway();
} else if (command === "--version") {
  process.stdout.write(`${process.env.KORVEX_STANDIN_RUNTIME_VERSION ?? "stand-in"}\n`);
}
