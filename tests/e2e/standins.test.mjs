// The real program built against the local stand-ins (tests/e2e/standins.mjs): the demo user
// signs in through the login page, and the program installs and starts the stand-in
// platform's gateway runtime for that user; closing the window stops it again.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { processAlive } from "./processes.mjs";
import { startStandinProgram } from "./standins.mjs";

const invoke = (app, command, args) =>
  app.executeAsync(
    `const [command, args, done] = arguments;
     window.__KORVEX_HOST__.invoke(command, args).then((value) => done({ ok: value }), (error) => done({ error: String(error) }));`,
    [command, args],
  );

test("the demo user signs in and the program starts the stand-in platform's gateway", { timeout: 900_000 }, async (t) => {
  if (!process.env.DISPLAY) return t.skip("no DISPLAY (run under xvfb-run)");
  const run = await startStandinProgram();
  let gatewayPid;
  const runtimeDir = join(run.home, ".korvex/runtime");
  try {
    const { app, standins } = run;
    // The shell names the user from the stand-in platform's profile.
    await app.waitFor("return document.querySelector('[data-testid=\"avatar-button\"]')?.title === '林夏'");
    const signIns = standins.core.log.filter((r) => r.path === "/api/v1/auth/headless-login");
    assert.equal(signIns.length, 1);

    // A token of the signed-in user, as the assistant passes it to the program.
    const jwt = standins.core.issueTokens(standins.core.userBy(standins.demoUser.sub)).access_token;
    const started = await invoke(app, "start_openclaw_runtime", { jwt, coreBaseUrl: standins.urls.core, enterpriseId: standins.demoUser.orgId });
    assert.deepEqual(started, { ok: "running" });
    const endpoint = (await invoke(app, "get_openclaw_endpoint", {})).ok;
    const health = await fetch(`${endpoint.base_url}/_health`, { headers: { Authorization: `Bearer ${endpoint.token}` } });
    assert.equal(health.status, 200);
    assert.equal(endpoint.version, "2026.10.2");

    gatewayPid = Number(readFileSync(join(runtimeDir, "openclaw.pid"), "utf8"));
    assert.equal(readFileSync(join(runtimeDir, "openclaw.userkey"), "utf8"), standins.userKey);
    const asked = new Set(standins.core.log.map((r) => r.path));
    for (const path of ["/api/v1/openclaw/me/agents", "/api/v1/openclaw/me/skills/manifest", "/api/v1/openclaw/me/channels", "/api/v1/platform/openclaw/llm-config/default"]) {
      assert.ok(asked.has(path), `the program did not ask for ${path}`);
    }
    const [userRoot] = readdirSync(join(run.home, ".korvex/users"));
    const gatewayHome = join(run.home, ".korvex/users", userRoot, ".openclaw");
    const config = JSON.parse(readFileSync(join(gatewayHome, "openclaw.json"), "utf8"));
    for (const agent of ["copilot", "analyst"]) assert.match(JSON.stringify(config.agents), new RegExp(`"${agent}"`));
    assert.ok(existsSync(join(gatewayHome, "state/skills/order-digest/SKILL.md")), "the store skill was not installed");
  } finally {
    await run.close();
  }
  for (let i = 0; i < 200 && processAlive(gatewayPid); i++) await new Promise((r) => setTimeout(r, 50));
  assert.ok(!processAlive(gatewayPid), "gateway still running after the window closed");
});
