// The stand-in runtime's `openclaw.mjs`, run by the desktop program as
// `node openclaw.mjs gateway` with OPENCLAW_GATEWAY_PORT and OPENCLAW_GATEWAY_TOKEN set
// (and as `node openclaw.mjs plugins install …` for channel plug-ins, which it accepts).
// It serves the project's fake gateway (web/tests/fakes/gateway) with the demo's agents,
// skills and conversations (demo-state.mjs), and ends when the program that started it has
// gone (KORVEX_PARENT_PID), so a killed demo leaves nothing behind.

import { readFileSync } from "node:fs";
import { startFakeGateway } from "../../../web/tests/fakes/gateway/server.mjs";
import { demoGatewayState } from "./demo-state.mjs";
import { serveHeavyReplies } from "./heavy-replies.mjs";
import { serveBreakEvents } from "./break-events.mjs";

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

async function serveGateway() {
  const port = Number(process.env.OPENCLAW_GATEWAY_PORT);
  const token = process.env.OPENCLAW_GATEWAY_TOKEN ?? "";
  if (!Number.isInteger(port) || port <= 0 || token === "") {
    process.stderr.write("stand-in gateway: OPENCLAW_GATEWAY_PORT and OPENCLAW_GATEWAY_TOKEN are required\n");
    process.exit(2);
  }
  const gateway = await startFakeGateway({ token, port, version: process.env.KORVEX_STANDIN_RUNTIME_VERSION || undefined });
  Object.assign(gateway.state, demoGatewayState(Date.now()));
  // A test can lay state of its own over the demo's (a long history, say): a JSON file.
  const extraState = process.env.KORVEX_STANDIN_GATEWAY_STATE;
  if (extraState) Object.assign(gateway.state, JSON.parse(readFileSync(extraState, "utf8")));
  serveHeavyReplies(gateway);
  serveBreakEvents(gateway);
  process.stdout.write(`stand-in gateway listening on ${gateway.url}\n`);
  for (const signal of ["SIGTERM", "SIGINT", "SIGHUP"]) process.on(signal, () => process.exit(0));
  watchParent();
}

const [command] = process.argv.slice(2);
if (command === "gateway") {
  await serveGateway();
} else if (command === "--version") {
  process.stdout.write(`${process.env.KORVEX_STANDIN_RUNTIME_VERSION ?? "stand-in"}\n`);
}
