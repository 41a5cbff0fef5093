// The scripts a built front end loads before its first screen: the entry chunk named by
// dist/index.html and every chunk it imports statically (what the browser must fetch, parse
// and run before anything renders), with their sizes uncompressed.
//
//   node bench/chunk-sizes.mjs [web/dist]

import { readFileSync, statSync } from "node:fs";
import { dirname, join, posix } from "node:path";

const dist = process.argv[2] ?? new URL("../web/dist", import.meta.url).pathname;
const html = readFileSync(join(dist, "index.html"), "utf8");
const entry = /<script type="module"[^>]*src="\/([^"]+)"/.exec(html)?.[1];
if (!entry) throw new Error(`no module script in ${dist}/index.html`);

// Static imports at the top level of a chunk: `import … from "./x.js"` and `import "./x.js"`.
function staticImports(file) {
  const text = readFileSync(join(dist, file), "utf8");
  const found = new Set();
  for (const match of text.matchAll(/(?:^|[;}\n])\s*import\s*(?:[\w$*{}\s,]+from\s*)?["']([^"']+\.js)["']/g)) {
    found.add(posix.normalize(posix.join(dirname(file), match[1])));
  }
  return [...found];
}

const loaded = new Map();
const visit = (file) => {
  if (loaded.has(file)) return;
  loaded.set(file, statSync(join(dist, file)).size);
  for (const next of staticImports(file)) visit(next);
};
visit(entry);

const kB = (bytes) => `${(bytes / 1000).toFixed(1)} kB`;
const total = [...loaded.values()].reduce((a, b) => a + b, 0);
console.log(`entry ${entry}: ${kB(loaded.get(entry))}`);
for (const [file, size] of loaded) if (file !== entry) console.log(`  + ${file}: ${kB(size)}`);
console.log(`scripts before the first screen: ${loaded.size} files, ${kB(total)}`);
