#!/usr/bin/env node
// Runs the fake gateway as a program, the way the desktop program starts a
// runtime's entry script: `node main.mjs gateway` with OPENCLAW_GATEWAY_PORT and
// OPENCLAW_GATEWAY_TOKEN in the environment. Stops on SIGTERM or SIGINT.

import { startFakeGateway } from "./server.mjs";

const port = Number(process.env.OPENCLAW_GATEWAY_PORT ?? 0);
const token = process.env.OPENCLAW_GATEWAY_TOKEN;
if (!token) {
  console.error("fake gateway: OPENCLAW_GATEWAY_TOKEN is not set");
  process.exit(78);
}
if (!Number.isInteger(port) || port < 0 || port > 65535) {
  console.error(`fake gateway: bad OPENCLAW_GATEWAY_PORT ${process.env.OPENCLAW_GATEWAY_PORT}`);
  process.exit(78);
}

const gateway = await startFakeGateway({
  token,
  port,
  version: process.env.KORVEX_FAKE_GATEWAY_VERSION || undefined,
  log: process.env.KORVEX_FAKE_GATEWAY_LOG === "1",
});
console.log(`[gateway] fake gateway listening on ${gateway.url}`);

const stop = async (signal) => {
  console.log(`[gateway] ${signal}: stopping`);
  await gateway.stop();
  process.exit(0);
};
process.on("SIGTERM", () => void stop("SIGTERM"));
process.on("SIGINT", () => void stop("SIGINT"));
