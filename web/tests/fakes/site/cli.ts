// Runs the fake site service until SIGINT/SIGTERM and prints one JSON line with its address:
//   npx vite-node tests/fakes/site/cli.ts [--port N]

import { startFakeSiteService } from "./start";

const portArg = process.argv.indexOf("--port");
const port = portArg !== -1 ? Number(process.argv[portArg + 1]) : 0;
const service = await startFakeSiteService({ port });
process.stdout.write(`${JSON.stringify({ url: service.url })}\n`);
const stop = () => void service.stop().then(() => process.exit(0));
process.on("SIGINT", stop);
process.on("SIGTERM", stop);
