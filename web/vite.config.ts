/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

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

export default defineConfig({
  plugins: [react(), tailwindcss(), hostSettings()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    chunkSizeWarningLimit: 4096,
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
