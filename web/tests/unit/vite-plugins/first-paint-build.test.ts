// A small application built with the first-paint plug-in: what its index.html and its lazily
// loaded chunks ask for.

import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { build, type Rollup } from "vite";
import { firstPaint } from "../../../vite-plugins/first-paint";

// An entry whose shared module brings the one style sheet, a lazily loaded chunk that uses the
// shared module, and a chunk that one loads in turn (its preloads name the entry's files).
const FIXTURE: Record<string, string> = {
  "index.html":
    '<!doctype html><html><head><title>t</title></head><body><div id="root"><p class="a">x</p></div>' +
    '<script type="module" src="/main.js"></script></body></html>',
  "main.js": 'import { shared } from "./shared.js";\ndocument.body.dataset.s = shared;\nimport("./lazy.js").then((m) => m.run());\n',
  "shared.js": 'import "./style.css";\nexport const shared = "1";\n',
  "lazy.js": 'import { shared } from "./shared.js";\nexport function run() { document.body.dataset.l = shared; return import("./later.js"); }\n',
  "later.js": 'import { shared } from "./shared.js";\nexport const later = shared + "2";\n',
  "style.css": ".a{color:red}.b{color:blue}\n",
};

let root = "";
let output: (Rollup.OutputChunk | Rollup.OutputAsset)[] = [];

beforeAll(async () => {
  root = mkdtempSync(join(tmpdir(), "korvex-first-paint-"));
  for (const [name, text] of Object.entries(FIXTURE)) writeFileSync(join(root, name), text);
  const result = await build({
    root,
    configFile: false,
    logLevel: "silent",
    plugins: [firstPaint()],
    build: { write: false },
  });
  output = (Array.isArray(result) ? result[0] : (result as Rollup.RollupOutput)).output;
}, 60_000);

afterAll(() => rmSync(root, { recursive: true, force: true }));

function file(pattern: RegExp) {
  const found = output.find((entry) => pattern.test(entry.fileName));
  if (!found) throw new Error(`no built file like ${pattern}: ${output.map((entry) => entry.fileName).join(", ")}`);
  return found;
}

describe("the first-paint build", () => {
  it("fetches the style sheet from index.html's head instead of linking it", () => {
    const sheet = file(/^assets\/index-.*\.css$/).fileName;
    const html = file(/^index\.html$/) as Rollup.OutputAsset;
    expect(html.source).toContain(`fetch("/${sheet}")`);
    expect(html.source).not.toContain('rel="stylesheet"');
  });

  it("has no lazily loaded chunk preload the entry's style sheet or script", () => {
    const sheet = file(/^assets\/index-.*\.css$/).fileName;
    const entry = file(/^assets\/index-.*\.js$/).fileName;
    const lazy = file(/^assets\/lazy-.*\.js$/) as Rollup.OutputChunk;
    // The chunk that loads another names that one's files for preloading (so the list is there).
    expect(lazy.code).toMatch(/later-[-\w]+\.js/);
    for (const chunk of output) {
      if (chunk.type !== "chunk") continue;
      expect(chunk.code, chunk.fileName).not.toContain(sheet);
      expect(chunk.code, chunk.fileName).not.toMatch(new RegExp(`["'\`]${entry.replace(/[.]/g, "\\.")}["'\`]`));
    }
  });
});
