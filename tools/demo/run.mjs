// scripts/run: builds and starts KorVEX Site. Without a platform, the demo: the stand-in
// platform on 127.0.0.1, a front end built against it and a demo home under build/demo.
// With --platform (or VITE_CORE_API_URL), a front end built against that platform and the
// user's own home, and no stand-ins. See run-options.mjs for the command line.
//
// The program runs in a process group of its own; Ctrl+C (or SIGTERM/SIGHUP) here ends it,
// and when it ends, for whatever reason, every stand-in and the gateway it left are stopped.

import { spawn } from "node:child_process";
import { join } from "node:path";
import { buildProgramFor } from "../../tests/e2e/standins.mjs";
import { REPO_ROOT } from "../../tests/e2e/webdriver.mjs";
import { demoBanner, demoEnvironment, prepareDemo, stopLeftoverGateway } from "./demo.mjs";
import { parseRunOptions, RUN_HELP, RunOptionError } from "./run-options.mjs";

const say = (message) => process.stderr.write(`[run] ${message}\n`);

let options;
try {
  options = parseRunOptions(process.argv.slice(2), process.env);
} catch (error) {
  if (!(error instanceof RunOptionError)) throw error;
  process.stderr.write(`scripts/run: ${error.message}\n`);
  process.exit(2);
}
if (options.mode === "help") {
  process.stdout.write(RUN_HELP);
  process.exit(0);
}

// Runs the program until it ends; a signal to this launcher ends it first.
function runProgram(binary, args, env) {
  return new Promise((resolve) => {
    const child = spawn(binary, args, { env, stdio: "inherit", detached: true });
    const forward = (signal) => {
      say(`${signal}: closing KorVEX Site`);
      try {
        process.kill(-child.pid, "SIGTERM");
      } catch {
        // already gone
      }
    };
    const signals = ["SIGINT", "SIGTERM", "SIGHUP"];
    for (const signal of signals) process.on(signal, forward);
    child.once("error", (error) => {
      say(`cannot start ${binary}: ${error.message}`);
      resolve(1);
    });
    child.once("exit", (code, signal) => {
      for (const s of signals) process.off(s, forward);
      resolve(code ?? (signal === "SIGTERM" ? 0 : 1));
    });
  });
}

async function runDemo() {
  let demo;
  try {
    demo = await prepareDemo();
  } catch (error) {
    say(error.message);
    return 1;
  }
  const stopAll = async () => {
    stopLeftoverGateway(demo.home);
    await demo.standins.stop();
  };
  // Signals that arrive while the window opens are handled by runProgram; these cover the
  // moments before it.
  process.stdout.write(`${demoBanner(demo)}\n`);
  try {
    return await runProgram(demo.binary, options.programArgs, demoEnvironment(demo.home));
  } finally {
    await stopAll();
    say("stopped the program, the stand-ins and the gateway");
  }
}

async function runAgainstPlatform() {
  const root = join(REPO_ROOT, "build/platform");
  let binary;
  try {
    binary = await buildProgramFor({ buildEnv: options.buildEnv }, root);
  } catch (error) {
    say(error.message);
    return 1;
  }
  say(`KorVEX Site against ${Object.values(options.buildEnv).join(", ")}`);
  return runProgram(binary, options.programArgs, process.env);
}

process.exitCode = options.mode === "demo" ? await runDemo() : await runAgainstPlatform();
