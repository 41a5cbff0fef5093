/// <reference types="vitest/config" />
import { resolve } from "node:path";
import { createServer, defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { firstPaint } from "./vite-plugins/first-paint";

/**
 * Writes korvex-host.json beside index.html: the settings the desktop host reads from the
 * front end it embeds. `frameOrigins`: the origins whose pages the view may show in frames (the
 * site service's storefront previews); the host loads no other web page.
 */
function hostSettings(): Plugin {
  let siteWebUrl = "";
  return {
    name: "korvex-host-settings",
    apply: "build",
    configResolved(config) {
      // The same fallback as src/config/build-settings.ts.
      siteWebUrl = config.env.VITE_SITE_WEB_URL || "http://localhost:9000";
    },
    generateBundle() {
      const frameOrigins = URL.canParse(siteWebUrl) ? [new URL(siteWebUrl).origin] : [];
      this.emitFile({ type: "asset", fileName: "korvex-host.json", source: JSON.stringify({ frameOrigins }) });
    },
  };
}

/**
 * The UI kit's theme defines the classes of all its components in one module, each a top-level
 * `var name = tv({...})` whose arguments read other modules' objects, so the bundler keeps every
 * one of them. Each becomes a pure immediately called function: a chunk keeps only the
 * definitions of the components it uses.
 */
interface SourceRange {
  start: number;
  end: number;
}
interface Expression extends SourceRange {
  type: string;
  name?: string;
  callee?: Expression;
}
interface TopLevelStatement {
  type: string;
  declarations?: Array<{ init: Expression | null }>;
}

function pureThemeDefinitions(): Plugin {
  return {
    name: "korvex-pure-theme-definitions",
    apply: "build",
    transform(code, id) {
      if (!/\/node_modules\/@heroui\/theme\/dist\/[^/]+\.mjs$/.test(id) || !code.includes("tv(")) return null;
      const program = this.parse(code) as unknown as { body: TopLevelStatement[] };
      const calls: SourceRange[] = [];
      for (const statement of program.body) {
        for (const { init } of statement.type === "VariableDeclaration" ? (statement.declarations ?? []) : []) {
          if (init?.type === "CallExpression" && init.callee?.type === "Identifier" && init.callee.name === "tv") calls.push(init);
        }
      }
      let out = code;
      for (const call of calls.reverse()) {
        out = `${out.slice(0, call.start)}/* @__PURE__ */ (() => ${out.slice(call.start, call.end)})()${out.slice(call.end)}`;
      }
      return { code: out, map: null };
    },
  };
}

/**
 * Puts the login page's picture (src/app/login-picture.tsx) into the application's index.html,
 * rendered from the login page's own components, with the head's script that hides it on a start
 * that keeps a session or a login history.
 */
function loginPicture(): Plugin {
  let root = "";
  return {
    name: "korvex-login-picture",
    apply: "build",
    configResolved(config) {
      root = config.root;
    },
    async transformIndexHtml(html, context) {
      if (context.filename !== resolve(root, "index.html")) return html;
      const renderer = await createServer({
        root,
        configFile: false,
        plugins: [react()],
        logLevel: "error",
        appType: "custom",
        server: { middlewareMode: true, hmr: false, watch: null },
        // Only one module is rendered on the server side, and the server is closed at once: no
        // scan of the application for dependencies to pre-bundle (cut short by the close, it
        // printed a page of errors into every build).
        optimizeDeps: { noDiscovery: true, include: [] },
      });
      try {
        const picture = (await renderer.ssrLoadModule("/src/app/login-picture.tsx")) as typeof import("./src/app/login-picture");
        const withPicture = html.replace('<div id="root"></div>', `<div id="root">${picture.loginPictureHtml()}</div>`);
        if (withPicture === html) throw new Error('index.html has no empty <div id="root"></div> for the login picture');
        return withPicture.replace("</head>", `<script>${picture.keptStartScript()}</script>\n  </head>`);
      } finally {
        await renderer.close();
      }
    },
  };
}

export default defineConfig({
  plugins: [react(), tailwindcss(), hostSettings(), pureThemeDefinitions(), loginPicture(), firstPaint()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    chunkSizeWarningLimit: 4096,
    rollupOptions: {
      output: {
        // The libraries that the login page and every later screen use, nearly whole, in one
        // chunk beside the login page's own script. (Not the router, which only the signed-in
        // application uses; not the UI kit or the animation library: the later screens use much
        // more of them than the login page, which would then load it.)
        manualChunks(id) {
          return /\/node_modules\/(react|react-dom|scheduler|tailwind-merge|tailwind-variants)\//.test(id) ? "vendor" : undefined;
        },
      },
    },
  },
  test: {
    environment: "happy-dom",
    include: ["tests/unit/**/*.test.{ts,tsx}"],
    setupFiles: ["tests/unit/setup.ts"],
    // Limits for a loaded machine; tests wait on what they check, never on the clock.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
