// The shared fake enterprise platform (velmor/tests/support/fake_platform.py), driven from Node.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { REPO_ROOT } from "./webdriver.mjs";

export async function startFakePlatform(routes = []) {
  const dir = mkdtempSync(join(tmpdir(), "korvex-e2e-platform-"));
  const routesFile = join(dir, "routes.json");
  const logFile = join(dir, "requests.jsonl");
  const setRoutes = (table) => {
    writeFileSync(routesFile + ".tmp", JSON.stringify(table));
    renameSync(routesFile + ".tmp", routesFile);
  };
  setRoutes(routes);
  writeFileSync(logFile, "");
  const child = spawn("python3", [join(REPO_ROOT, "velmor/tests/support/fake_platform.py"), "--routes", routesFile, "--log", logFile], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const port = await new Promise((resolvePort, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once("line", (line) => resolvePort(Number(line)));
    child.once("exit", (code) => reject(new Error(`fake platform exited with ${code}`)));
  });
  return {
    baseUrl: `http://127.0.0.1:${port}`,
    setRoutes,
    requests: () =>
      readFileSync(logFile, "utf8").split("\n").filter(Boolean).map((line) => JSON.parse(line)),
    stop() {
      child.kill("SIGKILL");
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
