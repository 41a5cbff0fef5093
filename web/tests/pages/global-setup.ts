// Starts the fake core platform, builds the front end against it and serves
// the build; the tests reach both through inject("coreUrl") / inject("appUrl").

import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { build } from "vite";
import type { TestProject } from "vitest/node";
import { FakeCore } from "../fakes/core/server";
import { logsRenderUpdates } from "../react-warnings";
import { installAppKitRoutes } from "../fakes/core/app-kit-routes";
import { startFakeSiteService } from "../fakes/site/start";
import { startStaticServer } from "./static-server";

declare module "vitest" {
  export interface ProvidedContext {
    coreUrl: string;
    appUrl: string;
    siteUrl: string;
  }
}

export default async function setup(project: TestProject) {
  const webRoot = resolve(__dirname, "../..");
  const core = new FakeCore();
  installAppKitRoutes(core);
  await core.start();
  const site = await startFakeSiteService();
  const outDir = mkdtempSync(join(tmpdir(), "korvex-web-pages-"));
  process.env.VITE_CORE_API_URL = `${core.url}/api/v1`;
  process.env.VITE_AVATAR_SERVICE_URL = `${core.url}/avatars`;
  process.env.VITE_SITE_WEB_URL = site.url;
  process.env.VITE_WORKSHOP_ASSET_URL = `${site.url}/kpf`;
  await build({
    root: webRoot,
    configFile: join(webRoot, "vite.config.ts"),
    logLevel: "warn",
    build: {
      outDir,
      emptyOutDir: true,
      // The assistant's and the storefront's test pages are built beside the application.
      rollupOptions: {
        input: {
          index: join(webRoot, "index.html"),
          assistant: join(webRoot, "tests/pages/assistant-harness/index.html"),
          storefront: join(webRoot, "tests/pages/storefront-harness/index.html"),
          // The template workshop console, which the extension console mounts (tests/pages/workshop-harness).
          workshop: join(webRoot, "tests/pages/workshop-harness/index.html"),
        },
      },
    },
  });
  // The harness fails a test on React's render-update warning, which only React's development
  // build logs; the build has it because Vitest's NODE_ENV is "test". Without it that check
  // would pass unseen.
  const assets = join(outDir, "assets");
  if (!readdirSync(assets).some((file) => file.endsWith(".js") && logsRenderUpdates(readFileSync(join(assets, file), "utf8")))) {
    await core.stop();
    await site.stop();
    rmSync(outDir, { recursive: true, force: true });
    throw new Error("the page tests' build has no React development warnings (built for production?): the harness could not see a state update during render");
  }
  const app = await startStaticServer(outDir);
  project.provide("coreUrl", core.url);
  project.provide("appUrl", app.url);
  project.provide("siteUrl", site.url);
  return async () => {
    await app.close();
    await core.stop();
    await site.stop();
    rmSync(outDir, { recursive: true, force: true });
  };
}
