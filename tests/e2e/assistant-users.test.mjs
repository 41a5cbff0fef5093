// Two users of one computer in the real program: the assistant's gateway serves only the user it
// was started for. A user of one enterprise signs in, opens the assistant and writes; signs out;
// a user of another enterprise signs in and opens the assistant; then a hand-off ticket of the
// first user takes over; then that user's session ends ("会话已过期，请重新登录"). At every change
// the gateway of the user before is gone with their token in `user-jwt`, and the next user's
// panel is connected to a gateway started for them, showing nothing of the user before.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { processAlive, waitForCondition } from "./processes.mjs";
import { enterSection, enterSite, startStandinProgram, writeLauncherSession } from "./standins.mjs";
import { KEY, has, screenshot, settle, signIn } from "./webdriver.mjs";

const CONNECTED = '[data-testid="connection-indicator"][data-status="open"]';
const OTHER_USERS_TOKEN = "jwt not stored: the openclaw gateway here belongs to another user";

/** The page's access token, enterprise and the subject in the token (the signed-in user), or null. */
const SESSION_NOW = `(() => {
  const stored = JSON.parse(sessionStorage.getItem("korvex_tokens") || "null");
  if (!stored) return null;
  const part = stored.accessToken.split(".")[1].replace(/-/g, "+").replace(/_/g, "/");
  return { token: stored.accessToken, orgId: stored.orgId, sub: JSON.parse(atob(part)).sub };
})()`;

test("the assistant serves only the signed-in user across a sign-out, another enterprise's user, a hand-off and an ended session", { timeout: 1_800_000 }, async (t) => {
  if (!process.env.DISPLAY) return t.skip("no DISPLAY (run under xvfb-run)");
  // A runtime folder of its own: a second copy of the program (the hand-off) finds this one there.
  const runDir = mkdtempSync(join(tmpdir(), "korvex-e2e-run-"));
  const run = await startStandinProgram({ env: { XDG_RUNTIME_DIR: runDir } });
  const { app, standins, home } = run;
  const runtimeFile = (name) => join(home, ".korvex/runtime", name);
  const read = (name) => (existsSync(runtimeFile(name)) ? readFileSync(runtimeFile(name), "utf8") : null);
  const session = () => app.execute(`return ${SESSION_NOW}`);
  const invoke = (command, args) =>
    app.executeAsync(
      `const [command, args, done] = arguments;
       window.__KORVEX_HOST__.invoke(command, args).then((value) => done({ ok: value }), (error) => done({ error: String(error) }));`,
      [command, args],
    );
  const pageText = () => app.execute("return document.body.textContent");

  /** Opens the assistant of a site from wherever the application is and waits for "已连接". */
  async function openAssistant() {
    // The dashboard, or a site's workspace the application kept open: from there, home first.
    const where = await app.waitFor(
      `return document.querySelector('[data-testid="breadcrumb-site"]') ? "site" : document.querySelector('[data-testid="site-manage-btn"]') ? "dashboard" : null`,
      { timeoutMs: 60_000 },
    );
    if (where === "site") await app.clickOn('button[aria-label="回到主页"]');
    await enterSite(app);
    await enterSection(app, "copilot");
    await app.waitFor(has(CONNECTED), { timeoutMs: 600_000 });
    return { pid: Number(read("openclaw.pid")), token: read("openclaw.token") };
  }
  /** Sends a message from the composer and waits until the chat shows it. */
  async function send(text) {
    await app.type(await app.findElement('[data-testid="composer-input"]'), `${text}${KEY.enter}`);
    await app.waitFor(`return [...document.querySelectorAll('[data-testid="chat-message-view"] *')].some((e) => e.textContent === ${JSON.stringify(text)})`, { timeoutMs: 60_000 });
  }
  /** The gateway of the user before is gone, with its address and token files and the user's token. */
  async function expectGone(gateway, who) {
    await waitForCondition(() => !processAlive(gateway.pid), `${who}'s gateway still runs`);
    await waitForCondition(() => read("openclaw.port") === null && read("openclaw.token") === null, `${who}'s gateway files stayed`);
    await waitForCondition(() => read("user-jwt") === null, `${who}'s token stayed in user-jwt`);
  }

  let gateways = [];
  try {
    // The first user, 林夏 of 星河贸易, writes to the assistant.
    const first = await openAssistant();
    gateways.push(first.pid);
    assert.equal(read("openclaw.userkey"), standins.userKey);
    await send("只属于林夏的消息");
    // Her token is handed to her gateway (what a renewal does): it lies beside her gateway.
    const firstSession = await session();
    assert.deepEqual(await invoke("refresh_openclaw_jwt", { jwt: firstSession.token, enterpriseId: firstSession.orgId }), { ok: null });
    assert.equal(read("user-jwt"), firstSession.token);

    // She signs out.
    await app.click(await app.findElement('[data-testid="avatar-button"]'));
    await app.clickOn("//li[@role='menuitem'][contains(., '退出登录')]");
    await app.waitFor(has('[data-testid="login-submit"]'), { timeoutMs: 60_000 });
    await expectGone(first, "the first user");
    // The next user starts from a login page loaded anew (the one the sign-out left may still
    // be drawn again while the platform answers).
    await app.execute('window.__beforeNextUser = true; location.assign("/login"); return true;');
    await app.waitFor(`return !window.__beforeNextUser && document.readyState === "complete" && ${has('[data-testid="login-submit"]').replace(/^return /, "")}`, { timeoutMs: 60_000 });

    // A user of another enterprise, 陈雨 of 云帆科技, signs in (the launcher wrote his session).
    // His tokens are short-lived: every focus renews them, as the keep-alive does near expiry.
    standins.core.config.tokenTtlSeconds = 200;
    writeLauncherSession(home, { userKey: standins.otherUserKey, orgId: standins.otherDemoUser.orgId, scopes: standins.otherDemoUser.scopes });
    assert.equal(await signIn(app, standins.otherUser), "app");
    const second = await openAssistant();
    gateways.push(second.pid);
    assert.notEqual(second.pid, first.pid);
    assert.ok(processAlive(second.pid), "no gateway behind the second user's panel");
    assert.equal(read("openclaw.userkey"), standins.otherUserKey);
    assert.notEqual(second.token, first.token);
    const secondSession = await session();
    assert.equal(secondSession.sub, standins.otherDemoUser.sub);
    const endpoint = await invoke("get_openclaw_endpoint", { jwt: secondSession.token, enterpriseId: secondSession.orgId });
    assert.equal(endpoint.ok.token, second.token, "the panel's endpoint is the second user's gateway");
    assert.equal((await pageText()).includes("只属于林夏的消息"), false, "the first user's conversation shows");
    await send("只属于陈雨的消息");
    // A renewal hands his new token to his own gateway.
    await app.execute("window.dispatchEvent(new Event('focus')); return true;");
    await waitForCondition(() => read("user-jwt") !== null, "the renewed token never reached user-jwt");
    const renewed = await session();
    await waitForCondition(() => read("user-jwt") === renewed.token, "user-jwt holds another token than the page's");
    // The first user's token is never written beside his gateway.
    assert.deepEqual(await invoke("refresh_openclaw_jwt", { jwt: firstSession.token, enterpriseId: firstSession.orgId }), { error: OTHER_USERS_TOKEN });
    assert.equal(read("user-jwt"), renewed.token);
    await settle(app);
    await screenshot(app, "assistant-second-user");
    const size = await app.windowRect();
    await app.setWindowRect({ width: 900, height: 560 });
    await app.waitFor(has('[data-testid="drawer-toggle"]'));
    await screenshot(app, "assistant-second-user-minimum");
    await app.setWindowRect({ width: size.width, height: size.height });

    // A hand-off ticket of the first user reaches the program through a second copy (the
    // launcher hands over its own user, whose session it wrote).
    const ticket = "0123456789abcdef0123456789abcdef01234567";
    standins.core.config.tickets[ticket] = standins.demoUser.sub;
    writeLauncherSession(home, { userKey: standins.userKey, orgId: standins.demoUser.orgId, scopes: standins.demoUser.scopes });
    const copy = spawn(run.binary, [`--handoff=${ticket}`], { env: { ...process.env, HOME: home, XDG_RUNTIME_DIR: runDir }, stdio: "ignore" });
    assert.equal(await new Promise((resolve) => copy.once("exit", resolve)), 0, "the second copy did not hand its ticket over");
    await app.waitFor(`return ${SESSION_NOW}?.sub === ${JSON.stringify(standins.demoUser.sub)}`, { timeoutMs: 60_000 });
    await expectGone(second, "the second user");
    const third = await openAssistant();
    gateways.push(third.pid);
    assert.equal(read("openclaw.userkey"), standins.userKey);
    assert.notEqual(third.pid, second.pid);
    assert.equal((await pageText()).includes("只属于陈雨的消息"), false, "the second user's conversation shows");
    await app.execute("window.dispatchEvent(new Event('focus')); return true;");
    await waitForCondition(() => read("user-jwt") !== null, "the first user's renewed token never reached user-jwt");

    // Her session ends: the platform refuses the next renewal.
    standins.core.config.refreshStatus = 401;
    await app.execute("window.dispatchEvent(new Event('focus')); return true;");
    await app.waitFor("return document.body.textContent.includes('会话已过期，请重新登录')", { timeoutMs: 60_000 });
    await expectGone(third, "the user whose session ended");
    await screenshot(app, "assistant-session-ended");
  } finally {
    await run.close();
    rmSync(runDir, { recursive: true, force: true });
  }
  for (const pid of gateways) {
    await waitForCondition(() => !processAlive(pid), `gateway ${pid} still runs after the window closed`);
  }
});
