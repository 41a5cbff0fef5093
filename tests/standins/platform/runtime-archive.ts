// The gateway runtime the stand-in platform offers: a ZIP with `node` and `openclaw.mjs`,
// laid out like the real runtime. Its `node` hands over to this machine's Node.js, and its
// `openclaw.mjs` loads the stand-in gateway of this checkout (tests/standins/gateway).

import { pathToFileURL } from "node:url";
import { zipArchive } from "../zip";

export interface RuntimeArchiveOptions {
  /** The Node.js program the runtime's `node` runs. */
  nodeProgram: string;
  /** The stand-in gateway module (absolute path). */
  gatewayModule: string;
  version: string;
}

const shellQuote = (text: string) => `'${text.replace(/'/g, `'\\''`)}'`;

export function runtimeArchive(options: RuntimeArchiveOptions): Buffer {
  const entry =
    `// Stand-in runtime ${options.version}: the gateway comes from the project's test stand-ins.\n` +
    `process.env.KORVEX_STANDIN_RUNTIME_VERSION ??= ${JSON.stringify(options.version)};\n` +
    `await import(${JSON.stringify(pathToFileURL(options.gatewayModule).href)});\n`;
  return zipArchive([
    { name: "node", data: `#!/bin/sh\nexec ${shellQuote(options.nodeProgram)} "$@"\n`, mode: 0o755 },
    { name: "openclaw.mjs", data: entry },
  ]);
}
