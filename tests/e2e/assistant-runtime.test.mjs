// The main road of the assistant: the page asks the real program to start the gateway.
// The program fetches the runtime from the (fake) platform, checks its digest, unpacks it,
// starts its `node` (the fake node), waits for health, and hands the endpoint to the page.
// Closing the window stops the gateway this program started.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { appBinary, REPO_ROOT, startApp } from "./webdriver.mjs";
import { startFakePlatform } from "./fake-platform.mjs";
import { processAlive } from "./processes.mjs";

const fakeNode = () => resolve(REPO_ROOT, process.env.KORVEX_TEST_PROGRAMS_DIR ?? "build/test-asan/test-programs", "fake_node");

function base64url(value) {
  return Buffer.from(JSON.stringify(value)).toString("base64url");
}

// A runtime archive: the fake node as `node` (executable) beside `openclaw.mjs`. Every
// member has the fixed time of a bare ZipInfo, so the same inputs give the same bytes.
function buildRuntimeZip(file, behaviour) {
  const script = `
import sys, zipfile
out, node, behaviour = sys.argv[1], sys.argv[2], sys.argv[3]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    info = zipfile.ZipInfo("node"); info.create_system = 3; info.external_attr = 0o100755 << 16
    z.writestr(info, open(node, "rb").read())
    z.writestr(zipfile.ZipInfo("openclaw.mjs"), behaviour)
`;
  execFileSync("python3", ["-c", script, file, fakeNode(), JSON.stringify(behaviour)]);
  return readFileSync(file);
}

test("the page starts the gateway through the program and closing the window stops it", { timeout: 180_000 }, async (t) => {
  if (!process.env.DISPLAY) return t.skip("no DISPLAY (run under xvfb-run)");
  assert.ok(existsSync(appBinary()), `program not built: ${appBinary()}`);
  assert.ok(existsSync(fakeNode()), `fake node not built: ${fakeNode()}`);

  const work = mkdtempSync(join(tmpdir(), "korvex-e2e-runtime-"));
  const archive = buildRuntimeZip(join(work, "runtime.zip"), { healthy_after_ms: 300 });
  const platform = await startFakePlatform();
  platform.setRoutes([
    {
      path: "/api/v1/platform/velmor/linux-x64/manifest",
      body_json: {
        platform: "linux-x64",
        version: "2026.9.1",
        downloadUrl: platform.baseUrl + "/runtime.zip",
        sha256: createHash("sha256").update(archive).digest("hex"),
        sizeBytes: archive.length,
        archiveType: "zip",
      },
    },
    { path: "/runtime.zip", body_file: join(work, "runtime.zip") },
  ]);
  const home = mkdtempSync(join(tmpdir(), "korvex-e2e-home-"));
  const jwt = `${base64url({ alg: "none" })}.${base64url({ sub: "u1" })}.sig`;
  mkdirSync(join(home, ".korvex/runtime"), { recursive: true });
  writeFileSync(
    join(home, ".korvex/runtime/korvex-session.json"),
    JSON.stringify({
      version: 1, accessToken: jwt, refreshToken: "r", expiresAt: 4102444800, orgId: "e1",
      userKey: "u1:e1", scopes: ["site"], updatedAt: 1, updatedBy: "korvex-launcher",
    }),
  );

  const app = await startApp({ home });
  let gatewayPid;
  try {
    await app.waitFor("return document.readyState === 'complete' && !!window.__KORVEX_HOST__");
    const invoke = (command, args) =>
      app.executeAsync(
        `const [command, args, done] = arguments;
         window.__KORVEX_HOST__.invoke(command, args).then((value) => done({ ok: value }), (error) => done({ error: String(error) }));`,
        [command, args],
      );
    assert.deepEqual(await invoke("get_openclaw_status", {}), { ok: { status: "idle", version: null, last_error: null } });
    const started = await invoke("start_openclaw_runtime", { jwt, coreBaseUrl: platform.baseUrl + "/", enterpriseId: "e1" });
    assert.deepEqual(started, { ok: "running" });
    const endpoint = (await invoke("get_openclaw_endpoint", {})).ok;
    assert.match(endpoint.base_url, /^http:\/\/127\.0\.0\.1:\d+$/);
    assert.equal(endpoint.ws_url, endpoint.base_url.replace("http:", "ws:"));
    assert.equal(endpoint.version, "2026.9.1");
    assert.equal(endpoint.token.length, 64);
    const health = await fetch(endpoint.base_url + "/_health", { headers: { Authorization: `Bearer ${endpoint.token}` } });
    assert.equal(health.status, 200);
    assert.deepEqual(await invoke("get_openclaw_status", {}), { ok: { status: "running", version: "2026.9.1", last_error: null } });

    const runtimeDir = join(home, ".korvex/runtime");
    gatewayPid = Number(readFileSync(join(runtimeDir, "openclaw.pid"), "utf8"));
    assert.equal(readFileSync(join(runtimeDir, "openclaw.userkey"), "utf8"), "u1:e1");
    const manifestRequest = platform.requests().find((r) => r.path.endsWith("/manifest"));
    assert.equal(manifestRequest.headers.authorization, `Bearer ${jwt}`);
    assert.equal(manifestRequest.query, "compat=korvex-desktop-2026.10");
  } finally {
    await app.close();
    platform.stop();
  }
  // The window closed: the gateway this program started is gone with its port and token files.
  // Polled until gone; the limit only keeps a broken run from hanging (a loaded machine is slow).
  for (const until = Date.now() + 120_000; gatewayPid && processAlive(gatewayPid) && Date.now() < until; ) {
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.ok(!processAlive(gatewayPid), "gateway still running after the window closed");
  assert.ok(!existsSync(join(home, ".korvex/runtime/openclaw.port")));
  assert.ok(!existsSync(join(home, ".korvex/runtime/openclaw.token")));
  assert.ok(existsSync(join(home, ".korvex/runtime/openclaw.pid")));
  rmSync(work, { recursive: true, force: true });
  rmSync(home, { recursive: true, force: true });
});
