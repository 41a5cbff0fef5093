import { afterEach, describe, expect, it } from "vitest";
import {
  type AccessSource,
  type AccessState,
  bindAccessState,
  currentAccess,
  onAccessChange,
  signedInUser,
} from "../../../src/lib/access/access-state";
import { useAuthStore } from "../../../src/features/auth/stores/auth-store";

function fakeSource(state: AccessState): AccessSource & { set(next: AccessState): void } {
  const listeners = new Set<() => void>();
  return {
    getState: () => state,
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    set(next) {
      state = next;
      for (const listener of Array.from(listeners)) listener();
    },
  };
}

const jwt = (payload: object) => `h.${btoa(JSON.stringify(payload)).replace(/=+$/, "")}.s`;

afterEach(() => bindAccessState(useAuthStore));

describe("changes of the signed-in state", () => {
  it("are told with what was and what is, from whichever store is bound later, once per change", () => {
    const seen: Array<[string | null, string | null]> = [];
    const stop = onAccessChange((previous, next) => seen.push([previous.token, next.token]));
    const source = fakeSource({ token: "a", enterpriseId: "e" });
    bindAccessState(source);
    expect(currentAccess().token).toBe("a");
    source.set({ token: "a", enterpriseId: "e" });
    source.set({ token: null, enterpriseId: null });
    source.set({ token: "b", enterpriseId: "e" });
    stop();
    source.set({ token: "c", enterpriseId: "e" });
    expect(seen).toEqual([
      ["a", null],
      [null, "b"],
    ]);
  });

  it.each([
    ["a token's subject and the enterprise", { token: jwt({ sub: "u1" }), enterpriseId: "e1" }, "u1:e1"],
    ["no enterprise", { token: jwt({ sub: "u1" }), enterpriseId: null }, "u1:none"],
    ["a token without a text subject", { token: jwt({ sub: 7 }), enterpriseId: "e1" }, "unknown:e1"],
    ["a token that does not decode", { token: "not-a-jwt", enterpriseId: "e1" }, "unknown:e1"],
    ["nobody signed in", { token: null, enterpriseId: "e1" }, null],
  ])("name the user by %s", (_, state, user) => {
    expect(signedInUser(state)).toBe(user);
  });
});
