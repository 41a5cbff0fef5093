// The demo of scripts/run, run once headless by scripts/test: the launcher checks its command
// line before building, prints the sign-in block, opens the window, and leaves nothing running
// and nothing in the user's own home when it is stopped; the printed credentials sign in.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { childrenNamed, processAlive } from "../../tests/e2e/processes.mjs";
import { REPO_ROOT, signIn, signOutFromGate, startApp } from "../../tests/e2e/webdriver.mjs";
import { enterSite } from "../../tests/e2e/standins.mjs";
import { parseRunOptions } from "./run-options.mjs";

const RUN = join(REPO_ROOT, "scripts/run");
const LAUNCHER = join(REPO_ROOT, "tools/demo/run.mjs");

test("scripts/run refuses a bad platform address before it builds anything", async () => {
  const cases = [
    [["--platform", "core.example.com"], /--platform "core\.example\.com": must start with http:\/\/ or https:\/\//],
    [["--platform", "https://admin:pw@core.example.com"], /must not hold a user name or password/],
    [["--platform", "https://core.example.com?x=1"], /must not hold a query/],
    [["--platform"], /--platform needs an address/],
    [["--site-web", "https://site.example.com"], /--site-web needs --platform as well/],
    [["--platform", "https://core.example.com", "--site-web", "sites"], /--site-web "sites": must start with http:\/\/ or https:\/\/ \(for example https:\/\/sites\.example\.com\)/],
    [["--platform", "https:// core"], /--platform "https:\/\/ core": not an address/],
    [["--frobnicate"], /unknown option --frobnicate \(arguments for the program go after --, as in scripts\/run -- --frobnicate/],
    [["-v"], /unknown option -v \(arguments for the program go after --, as in scripts\/run -- -v/],
  ];
  for (const [args, message] of cases) {
    const result = await runToEnd("bash", [RUN, ...args], { env: { ...process.env, VITE_CORE_API_URL: "", VITE_SITE_WEB_URL: "" } });
    assert.equal(result.code, 2, `${args.join(" ")}: ${result.output}`);
    assert.match(result.output, message);
    assert.doesNotMatch(result.output, /\[setup\]|\[standins\]|\[run\]/, "something ran before the check");
  }
  const fromEnvironment = await runToEnd("bash", [RUN], { env: { ...process.env, VITE_CORE_API_URL: "localhost:8080/api/v1" } });
  assert.equal(fromEnvironment.code, 2);
  assert.match(fromEnvironment.output, /VITE_CORE_API_URL "localhost:8080\/api\/v1": must start with http/);
  for (const [site, message] of [
    ["https://sites.example.com", /VITE_SITE_WEB_URL needs VITE_CORE_API_URL \(or --platform\) as well/],
    ["nope", /VITE_SITE_WEB_URL needs VITE_CORE_API_URL/],
  ]) {
    const siteAlone = await runToEnd("bash", [RUN], { env: { ...process.env, VITE_CORE_API_URL: "", VITE_SITE_WEB_URL: site } });
    assert.equal(siteAlone.code, 2, siteAlone.output);
    assert.match(siteAlone.output, message);
    assert.doesNotMatch(siteAlone.output, /\[setup\]|\[standins\]|\[run\]/, "something ran before the check");
  }
});

test("scripts/run hands the words after -- to the program, options among them", () => {
  const ticket = "a".repeat(40);
  const cases = [
    [["--", `--handoff=${ticket}`], "demo", [`--handoff=${ticket}`]],
    [["--platform", "https://core.example.com", "--", "--help", "--"], "platform", ["--help", "--"]],
    [[`korvex-site://handoff?ticket=${ticket}`], "demo", [`korvex-site://handoff?ticket=${ticket}`]],
  ];
  for (const [args, mode, programArgs] of cases) {
    const parsed = parseRunOptions(args, {});
    assert.equal(parsed.mode, mode, args.join(" "));
    assert.deepEqual(parsed.programArgs, programArgs, args.join(" "));
  }
});

function runToEnd(program, args, options) {
  return new Promise((resolve) => {
    const child = spawn(program, args, { ...options, stdio: ["ignore", "pipe", "pipe"] });
    let output = "";
    child.stdout.on("data", (c) => (output += c));
    child.stderr.on("data", (c) => (output += c));
    child.once("exit", (code) => resolve({ code, output }));
  });
}

const hasWindow = (title) => {
  try {
    return execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" }).includes(`"${title}"`);
  } catch {
    return false;
  }
};

const until = async (what, check, timeoutMs = 600_000) => {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 200));
  }
};

// Starts the launcher as scripts/run does (after its checks) and waits for the window.
async function startLauncher(env) {
  const child = spawn(process.execPath, [LAUNCHER], { env, stdio: ["ignore", "pipe", "pipe"] });
  const output = { text: "" };
  child.stdout.on("data", (c) => (output.text += c));
  child.stderr.on("data", (c) => (output.text += c));
  const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  const banner = await until("the sign-in block", () => /Close the window or press Ctrl\+C/.test(output.text) && output.text);
  const program = await until("the program", () => childrenNamed(child.pid, "korvex-site")[0]);
  await until("the window", () => hasWindow("KorVEX Site"));
  return { child, output, exited, banner, program };
}

test("the demo opens the window and stops everything it started; a second run starts at once", { timeout: 1_800_000 }, async (t) => {
  if (!process.env.DISPLAY) return t.skip("no DISPLAY (run under xvfb-run)");
  const userHome = mkdtempSync(join(tmpdir(), "korvex-demo-user-"));
  const demoRoot = mkdtempSync(join(tmpdir(), "korvex-demo-root-"));
  const env = { ...process.env, HOME: userHome, KORVEX_DEMO_ROOT: demoRoot };
  delete env.VITE_CORE_API_URL;
  try {
    // First run: Ctrl+C.
    const first = await startLauncher(env);
    assert.match(first.banner, /公司名称 {2}星河贸易/);
    assert.match(first.banner, /用户名 {4}linxia/);
    assert.match(first.banner, /密码 {6}korvex-demo/);
    assert.ok(first.banner.includes(`Demo home (in place of ~/.korvex): ${join(demoRoot, "home")}`));
    const coreUrl = /core platform (http:\/\/127\.0\.0\.1:\d+)/.exec(first.banner)[1];
    assert.equal((await fetch(`${coreUrl}/api/v1/platform/release-train/current`)).status, 200);
    const session = JSON.parse(readFileSync(join(demoRoot, "home/.korvex/runtime/korvex-session.json"), "utf8"));
    assert.equal(session.userKey, "u-linxia:ent-xinghe");

    first.child.kill("SIGINT");
    const ended = await first.exited;
    assert.equal(ended.code, 0, first.output.text);
    assert.ok(!processAlive(first.program), "the program still runs");
    await assert.rejects(fetch(`${coreUrl}/api/v1/platform/release-train/current`), "the core stand-in still answers");

    // Second run: same port, nothing to build again; the program ends on its own (as when
    // its window is closed) and the launcher stops the rest.
    const second = await startLauncher(env);
    assert.ok(second.banner.includes(coreUrl), "the stand-in did not keep its port");
    assert.doesNotMatch(second.output.text, /building the front end/);
    process.kill(second.program, "SIGTERM");
    assert.equal((await second.exited).code, 0);
    await assert.rejects(fetch(`${coreUrl}/api/v1/platform/release-train/current`));

    assert.deepEqual(readdirSync(userHome), [], "the demo wrote into the user's own home");
  } finally {
    rmSync(userHome, { recursive: true, force: true });
    rmSync(demoRoot, { recursive: true, force: true });
  }
});

test("the printed credentials sign in, open a site and connect its assistant; the user without the product sees the refusal; the next run comes back signed in", { timeout: 1_800_000 }, async (t) => {
  if (!process.env.DISPLAY) return t.skip("no DISPLAY (run under xvfb-run)");
  const { prepareDemo } = await import("./demo.mjs");
  const home = mkdtempSync(join(tmpdir(), "korvex-demo-home-"));
  const platformState = mkdtempSync(join(tmpdir(), "korvex-demo-platform-"));
  let demo = await prepareDemo({ home, platformState });
  let app;
  let gatewayPid;
  try {
    app = await startApp({ binary: demo.binary, home });
    assert.equal(await signIn(app, demo.standins.refusedUser), "refused");
    await signOutFromGate(app);
    assert.equal(await signIn(app, demo.standins.user), "app");
    // The dashboard lists the demo's three sites; the tea shop opens in its workspace.
    await app.waitFor("return document.querySelectorAll('[data-testid=\"site-card\"]').length === 3");
    await enterSite(app);
    await app.waitFor("return !!document.querySelector('[data-testid=\"site-overview\"]')");
    // "copilot": the program installs the stand-in runtime, starts its gateway, and the
    // assistant connects to it.
    await app.clickOn('button[data-workspace="copilot"]');
    await app.waitFor("return document.querySelector('[data-testid=\"connection-indicator\"]')?.dataset.status === 'open'", { timeoutMs: 180_000 });
    assert.equal(await app.execute("return document.querySelector('[data-testid=\"connection-indicator\"]').textContent.trim()"), "已连接");
    gatewayPid = Number(readFileSync(join(home, ".korvex/runtime/openclaw.pid"), "utf8"));
    assert.ok(processAlive(gatewayPid));
    // The assistant's skill store shows the stand-in platform's market.
    await app.clickOn('[data-testid="tab-skills"]');
    await app.waitFor("return document.querySelectorAll('[data-testid=\"skill-card\"]').length === 4", { timeoutMs: 60_000 });
    const skills = await app.execute("return [...document.querySelectorAll('[data-testid=\"skill-card\"]')].map((card) => card.textContent)");
    assert.ok(skills.some((text) => text.includes("订单日报")) && skills.some((text) => text.includes("补货预测")), skills.join(" | "));

    // The next run: the program and the stand-ins end and start again on the same home. The
    // restarted platform still knows the session the program kept, so the program opens
    // signed in: no login page, no "session expired".
    await app.close();
    app = undefined;
    await demo.standins.stop();
    await until("the gateway to end with the window", () => !processAlive(gatewayPid), 20_000);
    demo = await prepareDemo({ home, platformState });
    app = await startApp({ binary: demo.binary, home });
    const first = await app.waitFor(
      `const card = document.querySelector('[data-testid="site-card"]');
       const login = document.querySelector('[data-testid="login-page"]');
       return card ? "app" : login ? "login: " + (document.querySelector('[data-testid="login-error"]')?.textContent ?? "") : null;`,
      { timeoutMs: 120_000 },
    );
    assert.equal(first, "app");
    await app.waitFor("return document.querySelectorAll('[data-testid=\"site-card\"]').length === 3");
    assert.doesNotMatch(await app.execute("return document.body.textContent"), /会话已过期/);
  } finally {
    await app?.close();
    await demo.standins.stop();
    assert.ok(existsSync(join(home, ".korvex/runtime/korvex-session.json")));
    rmSync(home, { recursive: true, force: true });
    rmSync(platformState, { recursive: true, force: true });
  }
});
