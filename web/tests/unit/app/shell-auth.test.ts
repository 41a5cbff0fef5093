import { describe, expect, it, vi } from "vitest";
import { getSelectedOrgId, getUser, hasAnyScope } from "../../../src/app/shell-auth";
import { deriveAuth, useAuthStore } from "../../../src/features/auth/stores/auth-store";
import { storeTokens } from "../../../src/features/auth/session/tokens";
import { createPermissionSet } from "../../../src/features/auth/utils/permissions";
import { jwt, tokenSet } from "../support/tokens";

describe("the store's sign-in state", () => {
  const future = Date.now() + 3600_000;
  it.each([
    ["no set", null, null, null],
    ["an expired set", { ...tokenSet(), expiresAt: Date.now() - 1 }, null, null],
    ["a non-numeric expiry", { ...tokenSet(), expiresAt: "soon" as unknown as number }, null, null],
    ["a two-part token", { ...tokenSet(), accessToken: "a.b" }, null, null],
    ["the set's enterprise", { ...tokenSet({ orgId: "ent-9" }), expiresAt: future }, "token", "ent-9"],
    ["the payload's enterprise", { ...tokenSet(), orgId: "", accessToken: jwt({ enterprise_id: "E" }) }, "token", "E"],
    ["the payload's org", { ...tokenSet(), orgId: "", accessToken: jwt({ org_id: "O" }) }, "token", "O"],
  ])("%s", (_name, set, token, enterprise) => {
    const derived = deriveAuth(set);
    expect(derived.token === null ? null : "token").toBe(token);
    expect(derived.enterpriseId).toBe(enterprise);
  });

  it("follows every token change", () => {
    const set = tokenSet({ orgId: "ent-5" });
    storeTokens(set);
    expect(useAuthStore.getState()).toMatchObject({ token: set.accessToken, enterpriseId: "ent-5" });
  });

  it("refuses expired and undecodable dev tokens", async () => {
    for (const token of ["x.y", "a.%%%.c", `a.${btoa("not json")}.c`]) {
      await expect(useAuthStore.getState().loginWithDevToken(token)).rejects.toThrow(new Error("Invalid JWT"));
    }
    await expect(useAuthStore.getState().loginWithDevToken(jwt({ exp: 1 }))).rejects.toThrow("Expired token");
  });

  it("logs an undecodable or expired token given to setToken and changes nothing", async () => {
    const set = tokenSet({ orgId: "ent-5" });
    storeTokens(set);
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    for (const token of ["a.%%%.c", jwt({ exp: 1 })]) await useAuthStore.getState().setToken(token);
    expect(logged.mock.calls).toEqual([["Invalid token"], ["Invalid token"]]);
    expect(useAuthStore.getState()).toMatchObject({ token: set.accessToken, enterpriseId: "ent-5" });
    logged.mockRestore();
  });
});

describe("the shell's user", () => {
  it.each([
    ["Acme · alice", { name: "Acme · alice", username: "alice" }],
    ["Solo", { name: "Solo", username: "Solo" }],
    ["", { name: "商户", username: "" }],
  ])("display name %j", (displayName, user) => {
    storeTokens(tokenSet(), displayName);
    expect(getUser()).toEqual(user);
  });

  it("is nobody when signed out", () => {
    useAuthStore.setState({ token: null, enterpriseId: null });
    expect(getUser()).toBeNull();
  });

  it("takes the enterprise from the usable set", () => {
    storeTokens(tokenSet({ orgId: "ent-7" }));
    expect(getSelectedOrgId()).toBe("ent-7");
  });
});

describe("scope tests", () => {
  it("passes with no scope asked, even signed out", () => {
    useAuthStore.setState({ token: null, enterpriseId: null });
    expect(hasAnyScope()).toBe(true);
    expect(hasAnyScope("site:read")).toBe(false);
  });

  it.each([
    [["site:read"], ["site:write", "site:read"], true],
    [["site:read"], ["site:write"], false],
    [[], ["x"], false],
  ])("scopes %j asked %j", (granted, asked, answer) => {
    storeTokens({ ...tokenSet(), scopes: granted });
    expect(hasAnyScope(...asked)).toBe(answer);
  });

  it("falls back to the token's scope claim", () => {
    storeTokens({ ...tokenSet(), scopes: [], accessToken: jwt({ scope: "a b" }) });
    expect(hasAnyScope("b")).toBe(true);
  });

  it("derives platform rights from roles and scopes", () => {
    expect(createPermissionSet([], ["platform_admin"], false).hasPlatformOpenclaw).toBe(true);
    expect(createPermissionSet(["platform:openclaw:read"], [], false).isPlatformAdmin).toBe(false);
    expect(createPermissionSet(["platform:openclaw:read"], [], false).hasPlatformOpenclaw).toBe(true);
    expect(createPermissionSet(["a"], [], true).hasAny()).toBe(false);
  });
});
