// Builds the front end (web/) into a folder with Vite's own configuration, telling how far it is:
// one line per progress step on standard output: "modules <n>" while modules are transformed,
// "writing" when the chunks are rendered and minified, "finishing" when index.html and the last
// assets are made and "saving" when the files are written. The caller reads those lines (see
// buildFrontEnd).
//   node build-front-end.mjs <web folder> <output folder>

import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [webRoot, outDir] = process.argv.slice(2);
const { build } = await import(pathToFileURL(join(webRoot, "node_modules/vite/dist/node/index.js")).href);

function progress() {
  let modules = 0;
  let told = 0;
  return {
    name: "korvex-build-progress",
    apply: "build",
    transform() {
      modules += 1;
      // Every 50 modules is often enough for a line that changes in place.
      if (modules - told >= 50) {
        told = modules;
        process.stdout.write(`modules ${modules}\n`);
      }
      return null;
    },
    renderStart() {
      process.stdout.write(`modules ${modules}\nwriting\n`);
    },
    // First of the plug-ins: index.html (with the login page's picture) is made after it.
    generateBundle: {
      order: "pre",
      handler() {
        process.stdout.write("finishing\n");
      },
    },
    writeBundle() {
      process.stdout.write("saving\n");
    },
  };
}

await build({
  root: webRoot,
  logLevel: "warn",
  build: { outDir, emptyOutDir: true },
  plugins: [progress()],
});
