// The real program against what a hostile page tries: a foreign frame that answers with an
// attachment, long addresses, main-frame navigations that leave the app (redirects included),
// and an ended web process. Files in the home and download folders stay as they were, no request
// reaches the foreign site, the program lives on and the app page comes back each time; the
// program ends once a driver's session is closed. Then pages of the site service itself, framed
// by the app: they find no way to the host, never hold the app page, their console messages in
// WebKit's words tell the host nothing (a later unrelated end of the web process refuses nothing),
// and a preview whose page keeps framing new addresses that the site redirects to a file: address
// costs one web process, after which the editor is back, usable, and says its preview is off.
// Last, such previews that first spend the web process's one word to the host on a harmless frame
// (an address whose cut would end inside a percent escape, long user info, a 204 frame, a frame
// removed while loading): at most two ends, then the preview is off. Then a preview that clicks links
// with no input (nothing reaches the desktop's handler; each click of the user opens one address),
// and one that loops for good (the program ends it by itself and answers again, with the editor's
// unsaved block; the preview waits for 加载预览, and looping again is ended again).
import { test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { appBinary, attachApp, has, screenshot, signIn, startApp } from "./webdriver.mjs";
import { childrenNamed, processAlive } from "./processes.mjs";
import { buildProgramFor, enterSite, startStandins, writeLauncherSession } from "./standins.mjs";

// A site of another origin on loopback that counts the requests it receives.
async function startForeignSite() {
  let requests = 0;
  const server = createServer((request, response) => {
    requests += 1;
    const url = new URL(request.url, "http://127.0.0.1");
    if (url.pathname === "/redirect") {
      response.writeHead(302, { Location: decodeURIComponent(url.search.slice(1)) }).end();
    } else {
      response.writeHead(200, { "Content-Type": "text/plain", "Content-Disposition": "attachment; filename=important.txt" });
      response.end("written by a foreign page");
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    requests: () => requests,
    stop: () => new Promise((resolve) => server.close(resolve)),
  };
}

// The program behind a wrapper that keeps its standard error in a file (the driver drops it).
function wrappedProgram(dir, binary = appBinary()) {
  const log = join(dir, "stderr.log");
  const wrapper = join(dir, "korvex-site");
  writeFileSync(wrapper, `#!/bin/sh\nexec "${binary}" "$@" 2>>"${log}"\n`);
  chmodSync(wrapper, 0o755);
  const stderr = () => (existsSync(log) ? readFileSync(log, "utf8") : "");
  return {
    wrapper,
    stderr,
    // Waits for a line of the program's standard error that follows the `from`-th character.
    async waitForLine(pattern, from) {
      for (let i = 0; i < 1200 && !pattern.test(stderr().slice(from)); i++) await new Promise((r) => setTimeout(r, 50));
      assert.match(stderr().slice(from), pattern);
    },
  };
}

// Waits until the process has ended.
async function waitForExit(pid) {
  for (let i = 0; i < 1200 && processAlive(pid); i++) await new Promise((r) => setTimeout(r, 50));
  assert.ok(!processAlive(pid), "the program ended");
}

// The address of a new session with the program whose driver session ended with its web process.
function inspectorOf(program) {
  const inspector = readFileSync(`/proc/${program}/environ`, "utf8").split("\0")
    .find((entry) => entry.startsWith("WEBKIT_INSPECTOR_SERVER="));
  assert.ok(inspector, "the driver gave the program an inspector address");
  return inspector.slice("WEBKIT_INSPECTOR_SERVER=".length);
}

const APP_PAGE_BACK = `
  return location.href === "korvex://localhost/index.html" && document.readyState === "complete" &&
    !!document.querySelector("input") && !!window.__KORVEX_HOST__ && window.__e2eMarker !== true;`;

test("hostile pages leave files, the foreign site and the app page alone", { timeout: 240_000 }, async (t) => {
  if (!process.env.DISPLAY) return t.skip("no DISPLAY (run under xvfb-run)");
  assert.ok(existsSync(appBinary()), `program not built: ${appBinary()}`);

  const work = mkdtempSync(join(tmpdir(), "korvex-e2e-hostile-"));
  const home = join(work, "home");
  const downloads = join(home, "Downloads");
  mkdirSync(join(home, ".config"), { recursive: true });
  mkdirSync(downloads, { recursive: true });
  writeFileSync(join(home, ".config/user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
  const kept = { [join(home, "important.txt")]: "mine (home)", [join(downloads, "important.txt")]: "mine (downloads)" };
  for (const [file, text] of Object.entries(kept)) writeFileSync(file, text);

  const foreign = await startForeignSite();
  const { wrapper, stderr, waitForLine } = wrappedProgram(work);
  const app = await startApp({ home, binary: wrapper });
  const program = childrenNamed(app.driverPid, "korvex-site")[0];
  try {
    await app.waitFor("return document.readyState === 'complete' && !!document.querySelector('input')", { timeoutMs: 60_000 });

    // 1. A frame of another origin that answers with an attachment.
    let from = stderr().length;
    await app.execute(
      "const f = document.createElement('iframe'); f.src = arguments[0]; document.body.appendChild(f);",
      [foreign.origin + "/attachment"],
    );
    await waitForLine(/\[navigation\] refused http:\/\/127\.0\.0\.1:\d+\/attachment/, from);

    // 2. Long addresses: the shell's open, a click on a new-window link, a click on a plain link.
    const long = "https://example.com/" + "a".repeat(60 * 1024);
    const opened = await app.executeAsync(
      `const [path, done] = arguments;
       window.__KORVEX_HOST__.invoke("plugin:shell|open", { path }).then(() => done("opened"), (e) => done(String(e)));`,
      [long],
    );
    assert.equal(opened, `address too long to open: ${long.length} bytes, at most 32768`);
    for (const target of ["_blank", ""]) {
      from = stderr().length;
      const link = app.elementOf(
        await app.execute(
          `const a = document.createElement("a"); a.href = arguments[0]; a.target = arguments[1];
           a.textContent = "long link"; a.style.cssText = "position:fixed;top:0;left:0;z-index:99999;background:#fff";
           document.body.appendChild(a); return a;`,
          [long, target],
        ),
      );
      await app.click(link);
      if (target === "") await waitForLine(/\[navigation\] refused to open https:\/\/example\.com\/a+\.\.\. \(\d+ bytes\): address too long/, from);
      await app.execute("arguments[0].remove();", [{ "element-6066-11e4-a52e-4f735466cecf": link }]);
    }
    assert.equal(await app.url(), "korvex://localhost/index.html");

    // 3. Main-frame navigations away from the app, redirects included.
    const away = [
      ["about:blank", /left the app for about:blank/],
      ["data:text/html,<p>elsewhere</p>", /refused a main-frame document from data:/],
      [`${foreign.origin}/redirect?data:text/html,x`, /refused http:\/\/127\.0\.0\.1:\d+\/redirect\?data:/],
      [`${foreign.origin}/redirect?about:blank`, /refused http:\/\/127\.0\.0\.1:\d+\/redirect\?about:blank/],
      [`${foreign.origin}/redirect?file:///etc/hostname`, /refused http:\/\/127\.0\.0\.1:\d+\/redirect\?file:/],
      [`${foreign.origin}/redirect?korvex://localhost/other`, /refused http:\/\/127\.0\.0\.1:\d+\/redirect\?korvex:/],
      ["korvex://other/index.html", /refused korvex:\/\/other\/index\.html/],
    ];
    for (const [address, line] of away) {
      from = stderr().length;
      await app.execute("window.__e2eMarker = true; location.href = arguments[0];", [address]);
      await waitForLine(line, from);
      await app.execute("window.__e2eMarker = false;").catch(() => {});  // the page that stayed
      await app.waitFor(APP_PAGE_BACK, { timeoutMs: 60_000 });
    }

    // 4. The web process ends. WebKit ends the driver's session with it; the program takes that for
    // no close, loads the app page again and lets a second session attach through the inspector
    // address the driver gave it. Closing that session ends the program.
    assert.ok(program, "the program runs under the driver");
    const [web] = childrenNamed(program, "WebKitWebProces");
    assert.ok(web, "the program has a web process");
    from = stderr().length;
    await app.execute("window.__e2eMarker = true;");
    process.kill(web, "SIGKILL");
    await waitForLine(/\[watchdog\] the web process crashed with (a|no) site's frame in the page; loading the app page again/, from);
    await waitForLine(/\[automation\] the session ended with the web process/, from);
    const again = await attachApp(inspectorOf(program));
    try {
      await again.waitFor(APP_PAGE_BACK, { timeoutMs: 60_000 });
      assert.ok(processAlive(program), "the program lives on");
    } finally {
      from = stderr().length;
      await again.close().catch(() => {});
    }
    await waitForLine(/\[automation\] the session was closed; the program ends/, from);
    await waitForExit(program);
  } finally {
    await app.close().catch(() => {});  // its session may have ended with the web process
    await foreign.stop();
    // The program is this test's: should it outlive its driver, it ends here.
    if (program && processAlive(program)) process.kill(program, "SIGKILL");
  }
  for (const [file, text] of Object.entries(kept)) assert.equal(readFileSync(file, "utf8"), text, file);
  assert.deepEqual(readdirSync(downloads), ["important.txt"]);
  assert.equal(foreign.requests(), 0, "no request reached the foreign site");
  assert.doesNotMatch(stderr(), /AddressSanitizer|runtime error|Segmentation/);
  rmSync(work, { recursive: true, force: true });
});

// Pages the site service answers: one looks for a way to the host (and reports what it found to
// the app page), one sends itself to the app page, one frames the app page.
const LOOKS_FOR_THE_HOST = `<!doctype html><script>
  const handlers = window.webkit && window.webkit.messageHandlers;
  let parentHost;
  try { parentHost = typeof parent.__KORVEX_HOST__; } catch (e) { parentHost = "out of reach"; }
  for (let i = 0; i < 1000; i++) parent.postMessage({ cmd: "plugin:app|version", flood: "x".repeat(1024) }, "*");
  parent.postMessage({ hostile: { handlers: typeof handlers, korvexHost: typeof (handlers && handlers.korvexHost), parentHost } }, "*");
</script>`;
const GOES_TO_THE_APP = `<!doctype html><script>location.href = "korvex://localhost/index.html";</script>`;
const FRAMES_THE_APP = `<!doctype html><iframe src="korvex://localhost/index.html"></iframe>`;
// Frames an address the site holds (in flight), then, when the app page says so, writes WebKit's
// words about a refused local address to its console, many times and long, and says it has.
const CONSOLE_WORDS = `<!doctype html><body><script>
  const f = document.createElement("iframe"); f.src = "/held-frame"; document.body.appendChild(f);
  window.addEventListener("message", () => {
    const words = "Not allowed to load local resource: file:///" + "x".repeat(64 * 1024);
    for (let i = 0; i < 50; i++) { console.log(words); console.error(words); console.warn(words); }
    parent.postMessage({ logged: true }, "*");
  });
</script></body>`;
// A storefront preview that frames a fresh address of its own site each time it is shown.
const FRAMES_FRESH_ADDRESSES = `<!doctype html><body><script>
  const f = document.createElement("iframe");
  f.src = "/fresh/" + Date.now() + "-" + Math.random().toString(36).slice(2);
  document.body.appendChild(f);
</script></body>`;
// The preview pane's words when the host no longer frames the site service (PreviewPanel.tsx), after
// a page was refused a local file and after two ends of the web process.
// The site's own preview (its frames name no site of their own) did it: the site alone is refused.
const PREVIEW_REFUSED = "站点「星河茶铺」的预览页面曾试图打开本机文件，本次运行中不再加载该站点的预览";
const PREVIEW_REFUSED_AFTER_TWO_ENDS = "加载站点预览时页面进程两次意外结束，本次运行中不再加载预览";
// The preview's words after the web process ended with the site's preview in it: held until the
// user presses 加载预览.
const PREVIEW_HELD_ENDED = "页面在显示站点「星河茶铺」的预览时意外结束，已重新载入，预览暂不加载";

test("site pages in frames reach neither the host nor the app page; a preview that keeps framing addresses redirected to a file costs one web process", { timeout: 900_000 }, async (t) => {
  if (!process.env.DISPLAY) return t.skip("no DISPLAY (run under xvfb-run)");
  const standins = await startStandins();
  const work = mkdtempSync(join(tmpdir(), "korvex-e2e-site-frames-"));
  const home = join(work, "home");
  mkdirSync(home, { recursive: true });
  let app;
  const sessions = [];  // every driver's session on the program, the first one (which started it) first
  let program;
  try {
    const { wrapper, stderr, waitForLine } = wrappedProgram(work, await buildProgramFor(standins));
    writeLauncherSession(home, { userKey: standins.userKey, orgId: standins.demoUser.orgId, scopes: standins.demoUser.scopes });
    const site = standins.site;
    site.seed({
      pages: [{ id: "page_home", site_id: "site_tea", slug: "home", title: "首页", status: "published", blocks: [{ blockType: "hero", heading: "春茶上新" }] }],
    });
    site.answer({ method: "GET", path: "/hostile", status: 200, raw: LOOKS_FOR_THE_HOST, contentType: "text/html" });
    site.answer({ method: "GET", path: "/to-app", status: 200, raw: GOES_TO_THE_APP, contentType: "text/html" });
    site.answer({ method: "GET", path: "/frames-app", status: 200, raw: FRAMES_THE_APP, contentType: "text/html" });
    site.answer({ method: "GET", path: "/console-words", status: 200, raw: CONSOLE_WORDS, contentType: "text/html" });
    app = await startApp({ home, binary: wrapper });
    sessions.push(app);
    program = childrenNamed(app.driverPid, "korvex-site")[0];
    assert.ok(program, "the program runs under the driver");
    await app.waitFor("return document.readyState === 'complete' && !!document.querySelector('#root > *')", { timeoutMs: 60_000 });
    await signIn(app, standins.user);

    // 1. A framed page of the site service finds no message handler and no host global; its flood
    // of messages reaches nobody, and the app's own calls are answered.
    const found = await app.executeAsync(
      `const [address, done] = arguments;
       window.addEventListener("message", (e) => { if (e.data && e.data.hostile) done(e.data.hostile); });
       const f = document.createElement("iframe"); f.id = "hostile"; f.src = address; document.body.appendChild(f);`,
      [`${standins.urls.site}/hostile`],
    );
    assert.deepEqual(found, { handlers: "undefined", korvexHost: "undefined", parentHost: "out of reach" });
    const version = await app.executeAsync(
      `const done = arguments[0];
       window.__KORVEX_HOST__.invoke("plugin:app|version").then(done, (e) => done("refused: " + e));`,
    );
    assert.equal(version, "0.1.1");

    // 2. A framed site page that sends itself to the app page, and one that frames it: no frame
    // gets the app page, and each site page stays out of the app page's reach.
    let from = stderr().length;
    for (const path of ["/to-app", "/frames-app"]) {
      from = stderr().length;
      await app.execute(
        `const f = document.createElement("iframe"); f.className = "site-frame"; f.src = arguments[0]; document.body.appendChild(f);`,
        [`${standins.urls.site}${path}`],
      );
      await waitForLine(/refused an app page in a frame: korvex:\/\/localhost\/index\.html/, from);
    }
    const inside = await app.execute(
      `return [...document.querySelectorAll("iframe.site-frame")].map((f) => {
         try { return f.contentWindow.location.href; } catch (e) { return "out of reach"; }
       });`,
    );
    assert.deepEqual(inside, ["out of reach", "out of reach"]);
    await app.execute(`document.querySelectorAll("iframe").forEach((f) => f.remove());`);

    // 3. A framed site page writes WebKit's words about a refused local address to its console
    // while one of its frames is in flight: the host hears nothing of it, so a later end of the web
    // process for another reason (killed here) refuses no page of the site for the run. The site's
    // pages were in the page at that end: they wait until the user asks for them again.
    const held = site.hold({ method: "GET", path: "/held-frame" });
    await app.execute(
      `const f = document.createElement("iframe"); f.id = "words"; f.src = arguments[0]; document.body.appendChild(f);`,
      [`${standins.urls.site}/console-words`],
    );
    await held.reached;
    const logged = await app.executeAsync(
      `const done = arguments[0];
       window.addEventListener("message", (e) => { if (e.data && e.data.logged) done(true); });
       document.getElementById("words").contentWindow.postMessage("log", "*");`,
    );
    assert.equal(logged, true);
    const [web] = childrenNamed(program, "WebKitWebProces");
    assert.ok(web, "the program has a web process");
    from = stderr().length;
    process.kill(web, "SIGKILL");
    await waitForLine(/\[watchdog\] the web process crashed with (a|no) site's frame in the page; loading the app page again/, from);
    await waitForLine(/\[automation\] the session ended with the web process/, from);
    await waitForLine(/\[navigation\] the web process ended while a frame of http:\/\/127\.0\.0\.1:\d+ was in it; http:\/\/127\.0\.0\.1:\d+ not loaded in a frame again until the user asks/, from);
    held.release();
    app = await attachApp(inspectorOf(program));
    sessions.push(app);
    await app.waitFor("return document.readyState === 'complete' && !!document.querySelector('#root > *')", { timeoutMs: 120_000 });
    assert.equal(await app.executeAsync(
      `const [address, done] = arguments;
       window.__KORVEX_HOST__.invoke("plugin:webview|load_frame_site_again", { url: address }).then(() => done("asked"), (e) => done(String(e)));`,
      [`${standins.urls.site}/hostile`],
    ), "asked");
    const again = await app.executeAsync(
      `const [address, done] = arguments;
       window.addEventListener("message", (e) => { if (e.data && e.data.hostile) done(e.data.hostile); });
       const f = document.createElement("iframe"); f.src = address; document.body.appendChild(f);`,
      [`${standins.urls.site}/hostile`],
    );
    assert.deepEqual(again, { handlers: "undefined", korvexHost: "undefined", parentHost: "out of reach" });
    assert.doesNotMatch(stderr().slice(from), /is loaded in a frame again|ended the web process before/);
    await app.execute(`document.querySelectorAll("iframe").forEach((f) => f.remove());`);

    // 4. The editor's preview, a page that frames a fresh address of its site each time, which the
    // site redirects to a file: address. WebKit ends the web process for it (nothing of the host
    // can refuse that redirect first); the program refuses the site's origin in frames from then
    // on and loads the page again where it was: the editor comes back, its preview says it is off,
    // and no fresh address is framed again (one end, not one per reload).
    site.answer({ method: "GET", path: "/home", status: 200, raw: FRAMES_FRESH_ADDRESSES, contentType: "text/html" });
    site.answer({ method: "GET", path: "/fresh/:id", status: 302, headers: { Location: "file:///etc/hostname" } });
    await enterSite(app);
    from = stderr().length;
    await app.execute(`document.querySelector('button[data-workspace="editor"]').click();`);
    await waitForLine(/a frame's load from http:\/\/127\.0\.0\.1:\d+ \(site "xinghe-tea"\) was under way when WebKit refused a page a local file and ended the web process/, from);
    await waitForLine(/\[watchdog\] the web process crashed with (a|no) site's frame in the page; loading the app page again/, from);
    await waitForLine(/\[automation\] the session ended with the web process/, from);
    app = await attachApp(inspectorOf(program));
    sessions.push(app);
    await app.waitFor(`return document.querySelector('button[data-workspace="editor"]')?.getAttribute("aria-current") === "page"
      && !!document.querySelector('[data-testid="canvas-block-hero"]')`, { timeoutMs: 120_000 });
    assert.equal(
      await app.waitFor(`return document.querySelector('[data-testid="editor-preview-refused"]')?.textContent`, { timeoutMs: 120_000 }),
      PREVIEW_REFUSED,
    );
    await waitForLine(/\[navigation\] refused http:\/\/127\.0\.0\.1:\d+\/home\?preview=1[^\n]*: a frame's load from its site ended the web process before/, from);
    assert.equal(await app.execute(`return document.querySelectorAll('[data-testid="editor-preview-iframe"]').length`), 0);
    assert.equal(stderr().slice(from).match(/the web process crashed/g)?.length, 1, "the web process ended once");
    assert.equal(site.requests({ method: "GET", path: "/fresh/:id" }).length, 1, "one fresh address was framed");
    assert.equal(await app.execute(`return document.querySelector('[data-testid="breadcrumb-site"]')?.textContent`), "星河茶铺");
    // Still usable: a block opens its edit panel.
    await app.click(await app.findElement('[data-testid="canvas-block-hero"] button'));
    await app.waitFor(has('[data-testid="block-edit-panel"]'), { timeoutMs: 60_000 });
    await screenshot(app, "editor-after-web-process-end");
    assert.equal(site.requests({ method: "GET", path: "/home" }).length, 1, "the preview was asked for once");
    assert.equal(stderr().slice(from).match(/the web process crashed/g)?.length, 1, "the web process ended once");
    assert.ok(processAlive(program), "the program lives on");
    assert.doesNotMatch(stderr(), /AddressSanitizer|runtime error|Segmentation/);
  } finally {
    // The last one's close ends the program; the earlier ones ended with the web process, but
    // their drivers still run.
    for (const session of sessions.reverse()) await session.close().catch(() => {});
    await standins.stop();
    if (program && processAlive(program)) process.kill(program, "SIGKILL");
  }
  rmSync(work, { recursive: true, force: true });
});

// A storefront preview that first spends the web process's one word to the host (WebKit refusing a
// local image while a frame of the site is in flight), then frames a fresh address that the site
// redirects to a file: address. Helpers: frame(src); asked() resolves once the site has the
// first move's frame request (the test releases "/asked" then); spend() has WebKit refuse an image.
const spendsTheWordFirst = (firstMove) => `<!doctype html><body><script>
  const frame = (src) => { const f = document.createElement("iframe"); f.src = src; document.body.appendChild(f); return f; };
  const asked = () => fetch("/asked");
  const spend = () => new Promise((done) => {
    const image = new Image(); image.onerror = image.onload = done;
    image.src = "file:///etc/hostname?" + Math.random(); document.body.appendChild(image);
  });
  (async () => {
    ${firstMove}
    frame("/fresh/" + Date.now() + "-" + Math.random().toString(36).slice(2));
  })();
</script></body>`;

const FIRST_MOVES = [
  // The address of the held frame is 2,050 bytes: a cut at 2,048 ends inside its "%41".
  ["a cut inside a percent escape", "/held",
   `const head = location.origin + "/held?"; frame(head + "a".repeat(2048 - head.length - 1) + "%41"); await asked(); await spend();`],
  // 2,100 bytes of user info before the host: a cut's "origin" is the user info.
  ["long user info", "/held",
   `frame("http://" + "u".repeat(2100) + "@" + location.host + "/held"); await asked(); await spend();`],
  ["a 204 frame", "/nocontent", `frame("/nocontent"); await asked(); await spend();`],
  ["a frame removed while loading", "/held", `const f = frame("/held"); await asked(); await spend(); f.remove();`],
];

for (const [name, firstPath, firstMove] of FIRST_MOVES) {
  test(`a preview that spends the web process's word on ${name} before its redirect to a file costs at most two web processes`, { timeout: 900_000 }, async (t) => {
    if (!process.env.DISPLAY) return t.skip("no DISPLAY (run under xvfb-run)");
    const standins = await startStandins();
    const work = mkdtempSync(join(tmpdir(), "korvex-e2e-spent-word-"));
    const home = join(work, "home");
    mkdirSync(home, { recursive: true });
    const sessions = [];
    let program;
    try {
      const { wrapper, stderr, waitForLine } = wrappedProgram(work, await buildProgramFor(standins));
      writeLauncherSession(home, { userKey: standins.userKey, orgId: standins.demoUser.orgId, scopes: standins.demoUser.scopes });
      const site = standins.site;
      site.seed({
        pages: [{ id: "page_home", site_id: "site_tea", slug: "home", title: "首页", status: "published", blocks: [{ blockType: "hero", heading: "春茶上新" }] }],
      });
      site.answer({ method: "GET", path: "/home", status: 200, raw: spendsTheWordFirst(firstMove), contentType: "text/html" });
      site.answer({ method: "GET", path: "/fresh/:id", status: 302, headers: { Location: "file:///etc/hostname" } });
      site.answer({ method: "GET", path: "/nocontent", status: 204 });
      // The first move's frame stays in flight (held) or is answered 204 once it is there; each
      // time it comes, the page's asked() is let through.
      const first = site.hold({ method: "GET", path: firstPath });
      const asked = site.hold({ method: "GET", path: "/asked" });
      first.reached.then(() => {
        asked.release();
        if (firstPath === "/nocontent") first.release();
      });
      let app = await startApp({ home, binary: wrapper });
      sessions.push(app);
      program = childrenNamed(app.driverPid, "korvex-site")[0];
      assert.ok(program, "the program runs under the driver");
      await app.waitFor("return document.readyState === 'complete' && !!document.querySelector('#root > *')", { timeoutMs: 60_000 });
      await signIn(app, standins.user);
      await enterSite(app);

      // The editor frames its preview after every reload of the page, where it was. After the first
      // end the site is refused for the run (the word applied to its preview) or held back until
      // the user asks; asked for, a second end refuses the site's origin whole.
      const from = stderr().length;
      await app.execute(`document.querySelector('button[data-workspace="editor"]').click();`);
      const refusedForTheRun = /\[navigation\] refused http:\/\/127\.0\.0\.1:\d+\/home\?preview=1[^\n]*: a frame's load from its (site|origin) ended the web process before/;
      const heldBack = /\[navigation\] refused http:\/\/127\.0\.0\.1:\d+\/home\?preview=1[^\n]*: the web process ended before while a frame of its (site|origin) was in it; held until the user asks/;
      await waitForLine(new RegExp(`${refusedForTheRun.source}|${heldBack.source}`), from);
      app = await attachApp(inspectorOf(program));
      sessions.push(app);
      const editorBack = `return document.querySelector('button[data-workspace="editor"]')?.getAttribute("aria-current") === "page"
        && !!document.querySelector('[data-testid="canvas-block-hero"]')`;
      await app.waitFor(editorBack, { timeoutMs: 120_000 });
      let said = await app.waitFor(`return document.querySelector('[data-testid="editor-preview-refused"]')?.textContent`, { timeoutMs: 120_000 });
      if (said === PREVIEW_HELD_ENDED) {
        // The user asks for the preview again: it ends the web process once more, and is then off for the run.
        const asked = stderr().length;
        await app.clickOn('[data-testid="editor-preview-load-again"]');
        await waitForLine(refusedForTheRun, asked);
        app = await attachApp(inspectorOf(program));
        sessions.push(app);
        await app.waitFor(editorBack, { timeoutMs: 120_000 });
        said = await app.waitFor(`return document.querySelector('[data-testid="editor-preview-refused"]')?.textContent`, { timeoutMs: 120_000 });
      }
      assert.ok([PREVIEW_REFUSED, PREVIEW_REFUSED_AFTER_TWO_ENDS].includes(said), said);
      assert.equal(await app.execute(`return document.querySelectorAll('[data-testid="editor-preview-load-again"]').length`), 0);
      const ends = stderr().slice(from).match(/the web process crashed/g)?.length ?? 0;
      assert.ok(ends >= 1 && ends <= 2, `${ends} ends of the web process`);
      assert.ok(site.requests({ method: "GET", path: "/fresh/:id" }).length <= 2, "at most two fresh addresses framed");
      // A page's address quoted in the host's log stays on its line.
      for (const line of stderr().slice(from).split("\n")) {
        if (line.includes("u".repeat(40)) || line.includes("a".repeat(40))) assert.match(line, /^\[navigation\] /);
      }
      await screenshot(app, `editor-after-spent-word-${name.replaceAll(" ", "-")}`);
      assert.equal(stderr().slice(from).match(/the web process crashed/g)?.length, ends, "no end after the refusal");
      assert.ok(processAlive(program), "the program lives on");
      assert.doesNotMatch(stderr(), /AddressSanitizer|runtime error|Segmentation/);
      first.release();
      asked.release();
    } finally {
      for (const session of sessions.reverse()) await session.close().catch(() => {});
      await standins.stop();
      if (program && processAlive(program)) process.kill(program, "SIGKILL");
    }
    rmSync(work, { recursive: true, force: true });
  });
}

// A desktop whose handler of web, mail and telephone addresses writes each address it is given on
// a line of a file: what the program's opener (GIO's default handler for the scheme) reaches.
function recordingDesktop(home) {
  const record = join(home, "opened.txt");
  const script = join(home, "record-opened.sh");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> "${record}"\n`);
  chmodSync(script, 0o755);
  const schemes = ["http", "https", "mailto", "tel"];
  mkdirSync(join(home, ".local/share/applications"), { recursive: true });
  writeFileSync(join(home, ".local/share/applications/korvex-e2e-opener.desktop"),
    `[Desktop Entry]\nType=Application\nName=Opened addresses\nExec=${script} %u\nNoDisplay=true\n` +
    `MimeType=${schemes.map((s) => `x-scheme-handler/${s};`).join("")}\n`);
  mkdirSync(join(home, ".config"), { recursive: true });
  writeFileSync(join(home, ".config/mimeapps.list"),
    `[Default Applications]\n${schemes.map((s) => `x-scheme-handler/${s}=korvex-e2e-opener.desktop`).join("\n")}\n`);
  const opened = () => (existsSync(record) ? readFileSync(record, "utf8").split("\n").filter(Boolean) : []);
  return {
    opened,
    async waitForOpened(count) {
      for (let i = 0; i < 1200 && opened().length < count; i++) await new Promise((r) => setTimeout(r, 50));
      assert.ok(opened().length >= count, `${count} addresses opened: ${opened().join(", ")}`);
    },
  };
}

// A storefront preview that clicks links as it loads (30 web addresses, 10 mail addresses), and
// whose second link's handler clicks as many more when the user clicks it.
const CLICKS_LINKS = `<!doctype html><body style="margin:0;font-size:40px">
<a id="own" href="https://example.com/own" style="display:block;height:300px">own</a>
<a id="busy" href="https://example.com/busy" style="display:block;height:300px">busy</a>
<a id="pressed" href="https://example.com/pressed" style="display:block;height:300px">pressed</a>
<script>
  const link = (href) => { const a = document.createElement("a"); a.href = href; document.body.appendChild(a); return a; };
  const clickMany = (tag) => {
    for (let i = 0; i < 30; i++) link("https://example.com/" + tag + i).click();
    for (let i = 0; i < 10; i++) link("mailto:" + tag + i + "@example.com").click();
  };
  document.getElementById("busy").onclick = () => clickMany("in-handler-");
  // One press fires pointerdown and then mousedown: a link clicked at the first is the press's one address.
  document.getElementById("pressed").addEventListener("pointerdown", () => link("https://example.com/on-pointerdown").click());
  clickMany("on-load-");
  fetch("/clicked");
</script></body>`;

test("a preview's scripted clicks reach no desktop handler; each click of the user opens one address", { timeout: 900_000 }, async (t) => {
  if (!process.env.DISPLAY) return t.skip("no DISPLAY (run under xvfb-run)");
  const standins = await startStandins();
  const work = mkdtempSync(join(tmpdir(), "korvex-e2e-clicks-"));
  const home = join(work, "home");
  mkdirSync(home, { recursive: true });
  const desktop = recordingDesktop(home);
  let app;
  let program;
  try {
    const { wrapper, stderr, waitForLine } = wrappedProgram(work, await buildProgramFor(standins));
    writeLauncherSession(home, { userKey: standins.userKey, orgId: standins.demoUser.orgId, scopes: standins.demoUser.scopes });
    const site = standins.site;
    site.seed({
      pages: [{ id: "page_home", site_id: "site_tea", slug: "home", title: "首页", status: "published", blocks: [{ blockType: "hero", heading: "春茶上新" }] }],
    });
    site.answer({ method: "GET", path: "/home", status: 200, raw: CLICKS_LINKS, contentType: "text/html" });
    app = await startApp({ home, binary: wrapper });
    program = childrenNamed(app.driverPid, "korvex-site")[0];
    await app.waitFor("return document.readyState === 'complete' && !!document.querySelector('#root > *')", { timeoutMs: 60_000 });
    await signIn(app, standins.user);
    await enterSite(app);

    // The editor's preview clicks its 40 links with no input: every one is refused, none opened.
    const from = stderr().length;
    await app.execute(`document.querySelector('button[data-workspace="editor"]').click();`);
    const preview = app.elementOf(await app.waitFor(`return document.querySelector('[data-testid="editor-preview-iframe"]')`, { timeoutMs: 60_000 }));
    for (let i = 0; i < 1200 && site.requests({ method: "GET", path: "/clicked" }).length === 0; i++) await new Promise((r) => setTimeout(r, 50));
    await waitForLine(/\[navigation\] refused https:\/\/example\.com\/on-load-29\n/, from);
    await waitForLine(/\[navigation\] refused mailto:on-load-9@example\.com\n/, from);
    assert.deepEqual(desktop.opened(), []);

    // The user clicks the preview's own link: one address, that one.
    await app.switchToFrame(preview);
    await app.click(await app.findElement("#own"));
    await desktop.waitForOpened(1);
    // The user clicks the link whose handler clicks 40 more: one address for the one click.
    await app.click(await app.findElement("#busy"));
    await desktop.waitForOpened(2);
    // The user presses the link whose pointerdown handler clicks another: the press opens one address.
    await app.click(await app.findElement("#pressed"));
    await desktop.waitForOpened(3);
    await app.switchToFrame(null);
    await waitForLine(/\[navigation\] refused to open https:\/\/example\.com\/busy: the user's gesture opened an address already/, from);
    await waitForLine(/\[navigation\] refused to open mailto:in-handler-9@example\.com: the user's gesture opened an address already/, from);
    await waitForLine(/\[navigation\] refused to open https:\/\/example\.com\/pressed: the user's gesture opened an address already/, from);
    assert.deepEqual(desktop.opened(), ["https://example.com/own", "https://example.com/in-handler-0", "https://example.com/on-pointerdown"]);
    assert.equal(stderr().slice(from).match(/refused to open [^\n]*not the user's own click/g), null, "no script navigation was taken for a click");
    assert.doesNotMatch(stderr(), /AddressSanitizer|runtime error|Segmentation/);
  } finally {
    await app?.close().catch(() => {});
    await standins.stop();
    if (program && processAlive(program)) process.kill(program, "SIGKILL");
  }
  rmSync(work, { recursive: true, force: true });
});

// A storefront preview whose script loops for good once the site answers "/go" (held by the test),
// right after it has told the site so ("/looping", asked for synchronously).
const LOOPS_ON_GO = `<!doctype html><body><p>preview</p><script>
  fetch("/go").then(() => { const x = new XMLHttpRequest(); x.open("GET", "/looping", false); x.send(); for (;;) {} });
</script></body>`;
// The preview pane's words after the page stopped answering with the site's preview in it: which
// script did not answer cannot be told, the words blame no one; the preview waits for 加载预览.
const PREVIEW_HELD_NOT_ANSWERING = "页面在显示站点「星河茶铺」的预览时长时间没有响应，已重新载入，预览暂不加载";
// The program's own lines when it ends a page that stopped answering with the site's preview in it.
const ENDED_FOR_NOT_ANSWERING = /\[watchdog\] the page has not answered for \d+ s of the last 30 s with a site's frame in it; ending it/;
const HELD_FOR_NOT_ANSWERING = /\[navigation\] the page stopped answering while a frame of http:\/\/127\.0\.0\.1:\d+ was in it \(whose script did not answer cannot be told\); http:\/\/127\.0\.0\.1:\d+ \(site "xinghe-tea"\) not loaded in a frame again until the user asks/;
const LOADED_AGAIN_AFTER_NOT_ANSWERING = /\[watchdog\] the web process stopped answering and was ended with a site's frame in the page; loading the app page again/;

test("a preview that loops for good no longer freezes the program: the page comes back with the editor's unsaved blocks, and the preview waits for the user", { timeout: 900_000 }, async (t) => {
  if (!process.env.DISPLAY) return t.skip("no DISPLAY (run under xvfb-run)");
  const standins = await startStandins();
  const work = mkdtempSync(join(tmpdir(), "korvex-e2e-hung-preview-"));
  const home = join(work, "home");
  mkdirSync(home, { recursive: true });
  const sessions = [];
  let program;
  try {
    const { wrapper, stderr, waitForLine } = wrappedProgram(work, await buildProgramFor(standins));
    writeLauncherSession(home, { userKey: standins.userKey, orgId: standins.demoUser.orgId, scopes: standins.demoUser.scopes });
    const site = standins.site;
    site.seed({
      pages: [{ id: "page_home", site_id: "site_tea", slug: "home", title: "首页", status: "published", blocks: [{ blockType: "hero", heading: "春茶上新" }] }],
    });
    site.answer({ method: "GET", path: "/home", status: 200, raw: LOOPS_ON_GO, contentType: "text/html" });
    // The editor's saves fail: the block added below stays unsaved whenever the page stops.
    site.answer({ method: "PATCH", path: "/api/admin/pages/:id", status: 503, raw: '{"error":"busy"}', contentType: "application/json" });
    site.answer({ method: "GET", path: "/looping", status: 204 });
    const go = site.hold({ method: "GET", path: "/go" });
    let app = await startApp({ home, binary: wrapper });
    sessions.push(app);
    program = childrenNamed(app.driverPid, "korvex-site")[0];
    await app.waitFor("return document.readyState === 'complete' && !!document.querySelector('#root > *')", { timeoutMs: 60_000 });
    await signIn(app, standins.user);
    await enterSite(app);
    await app.execute(`document.querySelector('button[data-workspace="editor"]').click();`);
    await app.waitFor(`return !!document.querySelector('[data-testid="canvas-block-hero"]')`, { timeoutMs: 60_000 });
    await go.reached;
    await app.clickOn('[data-testid="block-library-richText"]');
    await app.waitFor(`return !!document.querySelector('[data-testid="canvas-block-richText"]')`, { timeoutMs: 60_000 });

    // The preview loops; nobody presses anything: the program measures the page's answers itself.
    const from = stderr().length;
    go.release();
    for (let i = 0; i < 1200 && site.requests({ method: "GET", path: "/looping" }).length === 0; i++) await new Promise((r) => setTimeout(r, 50));
    assert.equal(site.requests({ method: "GET", path: "/looping" }).length, 1, "the preview loops");
    await waitForLine(ENDED_FOR_NOT_ANSWERING, from);
    await waitForLine(HELD_FOR_NOT_ANSWERING, from);
    await waitForLine(LOADED_AGAIN_AFTER_NOT_ANSWERING, from);

    // The program answers again, where it was: the editor with the unsaved block, its preview off.
    // (WebKit keeps the driver's session over an end the view asked for; should it not, a new one
    // takes over.)
    if (/\[automation\] the session ended with the web process/.test(stderr().slice(from))) {
      app = await attachApp(inspectorOf(program));
      sessions.push(app);
    }
    await app.waitFor(`return document.querySelector('button[data-workspace="editor"]')?.getAttribute("aria-current") === "page"
      && !!document.querySelector('[data-testid="canvas-block-hero"]') && !!document.querySelector('[data-testid="canvas-block-richText"]')`, { timeoutMs: 120_000 });
    assert.equal(
      await app.waitFor(`return document.querySelector('[data-testid="editor-preview-refused"]')?.textContent`, { timeoutMs: 120_000 }),
      PREVIEW_HELD_NOT_ANSWERING,
    );
    assert.equal(await app.execute(`return document.querySelectorAll('[data-testid="editor-preview-iframe"]').length`), 0);
    assert.equal(site.requests({ method: "GET", path: "/home" }).length, 1, "the looping preview was framed once");
    await screenshot(app, "editor-after-preview-stopped-answering");
    await app.setWindowRect({ width: 900, height: 560 });
    await app.waitFor("return window.innerWidth <= 900", { timeoutMs: 30_000 });
    await app.execute(`document.querySelector('[data-testid="editor-preview-refused"]').scrollIntoView({ block: "center" });`);
    await screenshot(app, "editor-after-preview-stopped-answering-900x560");
    assert.equal(stderr().slice(from).match(/stopped answering and was ended/g)?.length, 1, "the web process was ended once");

    // The user asks for the preview again: it is framed again, loops again, and is ended and held
    // back again; the program answers each time.
    const asked = stderr().length;
    await app.clickOn('[data-testid="editor-preview-load-again"]');
    await waitForLine(/\[navigation\] the user asks for http:\/\/127\.0\.0\.1:\d+\/home\?[^\n]* in a frame again\n/, asked);
    await waitForLine(LOADED_AGAIN_AFTER_NOT_ANSWERING, asked);
    if (/\[automation\] the session ended with the web process/.test(stderr().slice(asked))) {
      app = await attachApp(inspectorOf(program));
      sessions.push(app);
    }
    assert.equal(
      await app.waitFor(`return document.querySelector('[data-testid="editor-preview-refused"]')?.textContent`, { timeoutMs: 120_000 }),
      PREVIEW_HELD_NOT_ANSWERING,
    );
    assert.equal(site.requests({ method: "GET", path: "/home" }).length, 2, "framed again once the user asked");
    assert.equal(stderr().slice(from).match(/stopped answering and was ended/g)?.length, 2, "the web process was ended twice");
    assert.doesNotMatch(stderr().slice(from), /the app page is not loaded again/);
    assert.ok(processAlive(program), "the program lives on");
    assert.doesNotMatch(stderr(), /AddressSanitizer|runtime error|Segmentation/);
  } finally {
    for (const session of sessions.reverse()) await session.close().catch(() => {});
    await standins.stop();
    if (program && processAlive(program)) process.kill(program, "SIGKILL");
  }
  rmSync(work, { recursive: true, force: true });
});

// A storefront preview that, once the site answers "/go" (held by the test), moves its own frame to
// a document of no server's (a data: address) that tells the site it loops ("/looping") and loops
// for good. The frame then holds no site's page: the view goes by what it showed before.
const MOVES_TO_LOOPING_DATA_ON_GO = `<!doctype html><body><p>preview</p><script>
  fetch("/go").then(() => {
    const looping = "<script>fetch(" + JSON.stringify(location.origin + "/looping") + ", { mode: 'no-cors' }).then(() => { for (;;) {} });</" + "script>";
    location.href = "data:text/html," + encodeURIComponent(looping);
  });
</script></body>`;

test("a preview that moves its frame to a data: page that loops is its site's doing: the program answers again and that site alone is refused", { timeout: 900_000 }, async (t) => {
  if (!process.env.DISPLAY) return t.skip("no DISPLAY (run under xvfb-run)");
  const standins = await startStandins();
  const work = mkdtempSync(join(tmpdir(), "korvex-e2e-hung-data-frame-"));
  const home = join(work, "home");
  mkdirSync(home, { recursive: true });
  const sessions = [];
  let program;
  try {
    const { wrapper, stderr, waitForLine } = wrappedProgram(work, await buildProgramFor(standins));
    writeLauncherSession(home, { userKey: standins.userKey, orgId: standins.demoUser.orgId, scopes: standins.demoUser.scopes });
    const site = standins.site;
    site.seed({
      pages: [{ id: "page_home", site_id: "site_tea", slug: "home", title: "首页", status: "published", blocks: [{ blockType: "hero", heading: "春茶上新" }] }],
    });
    site.answer({ method: "GET", path: "/home", status: 200, raw: MOVES_TO_LOOPING_DATA_ON_GO, contentType: "text/html" });
    site.answer({ method: "GET", path: "/looping", status: 204 });
    const go = site.hold({ method: "GET", path: "/go" });
    let app = await startApp({ home, binary: wrapper });
    sessions.push(app);
    program = childrenNamed(app.driverPid, "korvex-site")[0];
    await app.waitFor("return document.readyState === 'complete' && !!document.querySelector('#root > *')", { timeoutMs: 60_000 });
    await signIn(app, standins.user);
    await enterSite(app);
    await app.execute(`document.querySelector('button[data-workspace="editor"]').click();`);
    await app.waitFor(`return !!document.querySelector('[data-testid="canvas-block-hero"]')`, { timeoutMs: 60_000 });
    await go.reached;

    // The data: page loops; nobody presses anything.
    const from = stderr().length;
    go.release();
    for (let i = 0; i < 1200 && site.requests({ method: "GET", path: "/looping" }).length === 0; i++) await new Promise((r) => setTimeout(r, 50));
    assert.equal(site.requests({ method: "GET", path: "/looping" }).length, 1, "the data: page loops");
    await waitForLine(ENDED_FOR_NOT_ANSWERING, from);
    // The end is laid on the site's preview, not on the app page.
    await waitForLine(HELD_FOR_NOT_ANSWERING, from);
    await waitForLine(LOADED_AGAIN_AFTER_NOT_ANSWERING, from);
    assert.doesNotMatch(stderr().slice(from), /no site's frame was in the page when it stopped answering/);

    if (/\[automation\] the session ended with the web process/.test(stderr().slice(from))) {
      app = await attachApp(inspectorOf(program));
      sessions.push(app);
    }
    await app.waitFor(`return document.querySelector('button[data-workspace="editor"]')?.getAttribute("aria-current") === "page"
      && !!document.querySelector('[data-testid="canvas-block-hero"]')`, { timeoutMs: 120_000 });
    assert.equal(
      await app.waitFor(`return document.querySelector('[data-testid="editor-preview-refused"]')?.textContent`, { timeoutMs: 120_000 }),
      PREVIEW_HELD_NOT_ANSWERING,
    );
    await waitForLine(/\[navigation\] refused http:\/\/127\.0\.0\.1:\d+\/home\?preview=1[^\n]*site=xinghe-tea[^\n]*: the page stopped answering before while a frame of its site was in it; held until the user asks/, from);
    // The app page answers and works: a block opens its edit panel.
    await app.click(await app.findElement('[data-testid="canvas-block-hero"] button'));
    await app.waitFor(has('[data-testid="block-edit-panel"]'), { timeoutMs: 60_000 });
    assert.equal(stderr().slice(from).match(/stopped answering and was ended/g)?.length, 1, "the web process was ended once");
    assert.ok(processAlive(program), "the program lives on");
    assert.doesNotMatch(stderr(), /AddressSanitizer|runtime error|Segmentation/);
  } finally {
    for (const session of sessions.reverse()) await session.close().catch(() => {});
    await standins.stop();
    if (program && processAlive(program)) process.kill(program, "SIGKILL");
  }
  rmSync(work, { recursive: true, force: true });
});
