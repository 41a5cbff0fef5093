// @vitest-environment jsdom
// Whose assistant it is: the user key, the user a change of the signed-in state ends, and the
// stored state that belongs to one user.

import { describe, expect, it } from "vitest";
import {
  assistantUserKey,
  claimStoredState,
  endedUser,
  STORED_STATE_OWNER_KEY,
} from "../../../src/features/assistant/runtime/assistant-user";
import { jwt } from "../support/tokens";

const tokenA = jwt({ sub: "u-a", exp: 1 });
const tokenA2 = jwt({ sub: "u-a", exp: 2 }); // A's renewed token
const tokenB = jwt({ sub: "u-b" });

describe("the user key", () => {
  it.each([
    ["subject and enterprise", jwt({ sub: "u1" }), "e1", "u1:e1"],
    ["no enterprise", jwt({ sub: "u1" }), null, "u1:none"],
    ["a token that is no JWT", "opaque-token", "e1", "unknown:e1"],
    ["a subject that is no text", jwt({ sub: 42 }), "e1", "unknown:e1"],
    ["no subject", jwt({ name: "x" }), "e1", "unknown:e1"],
  ])("%s", (_case, token, enterprise, key) => {
    expect(assistantUserKey(token, enterprise)).toBe(key);
  });
});

describe("the user a change of the signed-in state ends", () => {
  const signedIn = (token: string, enterpriseId: string | null = "e1") => ({ token, enterpriseId });
  const nobody = { token: null, enterpriseId: null };
  it.each([
    ["a sign-in", nobody, signedIn(tokenA), null],
    ["a renewal of the same user's token", signedIn(tokenA), signedIn(tokenA2), null],
    ["a sign-out or an ended session", signedIn(tokenA), nobody, { jwt: tokenA, enterpriseId: "e1" }],
    ["a hand-off ticket of another user", signedIn(tokenA), signedIn(tokenB), { jwt: tokenA, enterpriseId: "e1" }],
    ["the same subject in another enterprise", signedIn(tokenA, "e1"), signedIn(tokenA2, "e2"), { jwt: tokenA, enterpriseId: "e1" }],
    ["nobody before and after", nobody, nobody, null],
  ])("%s", (_case, previous, next, ended) => {
    expect(endedUser(previous, next)).toEqual(ended);
  });
});

describe("the stored assistant state", () => {
  const fill = () => {
    localStorage.clear();
    sessionStorage.clear();
    localStorage.setItem("openclaw:queue:agent:main:main", '[{"text":"A 的消息"}]');
    localStorage.setItem("openclaw:session-titles", '{"agent:main:main":"A 的标题"}');
    localStorage.setItem("openclaw.sidebar.filesRoot", "/home/a/private");
    localStorage.setItem("korvex.openclaw.device.v1", "{device}");
    localStorage.setItem("korvex_display_name", "someone");
    sessionStorage.setItem("openclaw:pinned:agent:main:main", '["m1"]');
  };
  const assistantKeys = () =>
    [...Object.keys(localStorage), ...Object.keys(sessionStorage)].filter((key) => key.startsWith("openclaw")).sort();

  it.each([
    ["kept for the same user", "u-a:e1", "u-a:e1", false],
    ["another user's", "u-a:e1", "u-b:e2", true],
    ["kept before owners were noted", null, "u-b:e2", false],
  ])("%s", (_case, owner, claimant, cleared) => {
    fill();
    if (owner) localStorage.setItem(STORED_STATE_OWNER_KEY, owner);
    expect(claimStoredState(claimant)).toBe(cleared);
    expect(localStorage.getItem(STORED_STATE_OWNER_KEY)).toBe(claimant);
    expect(assistantKeys()).toEqual(
      cleared
        ? [STORED_STATE_OWNER_KEY]
        : [STORED_STATE_OWNER_KEY, "openclaw.sidebar.filesRoot", "openclaw:pinned:agent:main:main", "openclaw:queue:agent:main:main", "openclaw:session-titles"].sort(),
    );
    // Nothing of the sign-in kit or of the device goes.
    expect(localStorage.getItem("korvex.openclaw.device.v1")).toBe("{device}");
    expect(localStorage.getItem("korvex_display_name")).toBe("someone");
  });
});
