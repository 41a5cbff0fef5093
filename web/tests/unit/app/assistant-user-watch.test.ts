// The program ends the assistant's gateway and token of a user who leaves: a sign-out, an ended
// session, or a hand-off ticket of another user. A renewal or a sign-in ends nothing.

import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { followAssistantUser } from "../../../src/app/assistant-user-watch";
import { logoutSession } from "../../../src/features/auth/session/session-core";
import { clearSession, storeTokens } from "../../../src/features/auth/session/tokens";
import { DesktopHostBridge } from "../../../src/host/desktop-host-bridge";
import { useFakeCore } from "../support/fake-core";
import { installScriptedHost, type ScriptedHost } from "../support/fake-host";
import { tokenSet } from "../support/tokens";

const { apiBase } = useFakeCore();
// The host bridge's module is loaded on first use: loaded here, a call reaches the host within
// one turn of the event loop, so a turn after the change shows every call it made.
beforeAll(() => DesktopHostBridge.invoke("load").catch(() => undefined));

let host: ScriptedHost;
let stopFollowing: () => void;
beforeEach(() => {
  clearSession();
  host = installScriptedHost({ stop_openclaw_runtime: () => null, clear_session_credential: () => null });
  stopFollowing = followAssistantUser();
});
afterEach(() => stopFollowing());

const userA = tokenSet({ sub: "u-a", orgId: "ent-a" });
const userARenewed = tokenSet({ sub: "u-a", orgId: "ent-a", expiresAt: Date.now() + 7200_000 });
const userB = tokenSet({ sub: "u-b", orgId: "ent-b" });
const stopsOf = () => host.calls.filter((c) => c.command === "stop_openclaw_runtime").map((c) => c.args);
const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("the user the program is told to end", () => {
  it.each([
    ["a sign-in", async () => storeTokens(userA), []],
    [
      "a renewal of the same user's token",
      async () => {
        storeTokens(userA);
        storeTokens(userARenewed);
      },
      [],
    ],
    [
      "a sign-out",
      async () => {
        storeTokens(userA);
        await logoutSession({ apiBase: apiBase(), redirectTo: null });
      },
      [{ jwt: userA.accessToken, enterpriseId: "ent-a" }],
    ],
    [
      "a session that ended (会话已过期，请重新登录)",
      async () => {
        storeTokens(userA);
        clearSession();
      },
      [{ jwt: userA.accessToken, enterpriseId: "ent-a" }],
    ],
    [
      "a hand-off ticket of another enterprise's user",
      async () => {
        storeTokens(userA);
        storeTokens(userB);
      },
      [{ jwt: userA.accessToken, enterpriseId: "ent-a" }],
    ],
  ])("%s", async (_case, steps, stops) => {
    await steps();
    await settled();
    expect(stopsOf()).toEqual(stops);
  });

  it("asks nothing outside the desktop host", async () => {
    host.remove();
    storeTokens(userA);
    clearSession();
    await settled();
    expect(host.calls).toEqual([]);
  });
});
