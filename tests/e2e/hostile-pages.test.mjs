// The real program against what a hostile page tries: a foreign frame that answers with an
// attachment, long addresses, main-frame navigations that leave the app (redirects included),
// and an ended web process. Files in the home and download folders stay as they were, no request
// reaches the foreign site, the program lives on and the app page comes back each time; the
// program ends once a driver's session is closed.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { appBinary, attachApp, startApp } from "./webdriver.mjs";
import { childrenNamed, processAlive } from "./processes.mjs";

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
function wrappedProgram(dir) {
  const log = join(dir, "stderr.log");
  const wrapper = join(dir, "korvex-site");
  writeFileSync(wrapper, `#!/bin/sh\nexec "${appBinary()}" "$@" 2>>"${log}"\n`);
  chmodSync(wrapper, 0o755);
  return { wrapper, log };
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
  const { wrapper, log } = wrappedProgram(work);
  const stderr = () => (existsSync(log) ? readFileSync(log, "utf8") : "");
  const app = await startApp({ home, binary: wrapper });
  const program = childrenNamed(app.driverPid, "korvex-site")[0];
  // Waits until the process has ended.
  const waitForExit = async (pid) => {
    for (let i = 0; i < 1200 && processAlive(pid); i++) await new Promise((r) => setTimeout(r, 50));
    assert.ok(!processAlive(pid), "the program ended");
  };
  // Waits for a line of the program's standard error that follows the `from`-th character.
  const waitForLine = async (pattern, from) => {
    for (let i = 0; i < 1200 && !pattern.test(stderr().slice(from)); i++) await new Promise((r) => setTimeout(r, 50));
    assert.match(stderr().slice(from), pattern);
  };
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
    await waitForLine(/\[navigation\] the web process crashed; loading the app page again/, from);
    const inspector = readFileSync(`/proc/${program}/environ`, "utf8").split("\0")
      .find((entry) => entry.startsWith("WEBKIT_INSPECTOR_SERVER="));
    assert.ok(inspector, "the driver gave the program an inspector address");
    await waitForLine(/\[automation\] the session ended with the web process/, from);
    const again = await attachApp(inspector.slice("WEBKIT_INSPECTOR_SERVER=".length));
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
