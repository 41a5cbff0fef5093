import { afterEach, describe, expect, it, vi } from "vitest";

afterEach(() => {
  vi.unstubAllEnvs();
  vi.resetModules();
});

async function sessionCoreBuiltWith(coreApiUrl: string) {
  vi.stubEnv("VITE_CORE_API_URL", coreApiUrl);
  vi.resetModules();
  return import("../../../src/features/auth/session/session-core");
}

describe("API base of the session core", () => {
  it.each([
    ["no options", {}, "https://core.example.test/api/v1"],
    ["the build setting named by the caller", { apiBaseEnv: "VITE_CORE_API_URL" }, "https://core.example.test/api/v1"],
    ["a setting the build lacks", { apiBaseEnv: "VITE_NOT_SET" }, "https://core.example.test/api/v1"],
    ["an explicit base", { apiBase: "https://other.example.test/api/v1/" }, "https://other.example.test/api/v1"],
  ])("with %s", async (_name, options, base) => {
    const { resolveApiBase } = await sessionCoreBuiltWith("https://core.example.test/api/v1");
    expect(resolveApiBase(options)).toBe(base);
  });
});

describe("core platform base", () => {
  it.each([
    ["https://core.example.test/api/v1", "https://core.example.test"],
    ["https://core.example.test/api/v1/", "https://core.example.test"],
    ["https://core.example.test/gw/api/v1", "https://core.example.test/gw"],
    ["https://core.example.test/api/v10", "https://core.example.test/api/v10"],
    ["https://core.example.test", "https://core.example.test"],
  ])("of %s is %s", async (apiBase, base) => {
    const { coreBaseOf } = await import("../../../src/config/build-settings");
    expect(coreBaseOf(apiBase)).toBe(base);
  });
});
