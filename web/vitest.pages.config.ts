import { defineConfig } from "vitest/config";

// Page tests: the production build against a fake core platform, driven in Debian's chromium.
export default defineConfig({
  test: {
    include: ["tests/pages/**/*.page.test.ts"],
    environment: "node",
    globalSetup: ["tests/pages/global-setup.ts"],
    // A minute is what one page walk takes on a busy CI machine beside the other shard; two leave room.
    testTimeout: 120_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
