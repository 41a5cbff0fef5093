import { afterEach, describe, expect, it, vi } from "vitest";
import {
  exchangeLauncherTicket,
  followSession,
  headlessLogin,
  keepSessionAlive,
  logoutSession,
  refreshTokens,
  restoreSession,
  SCOPE_DENIED,
  SESSION_EXPIRED,
  storeTokensWithRollback,
  authorizedFetch,
} from "../../../src/features/auth/session/session-core";
import {
  bumpGeneration,
  currentScopes,
  getAccessToken,
  getDisplayName,
  isSessionLive,
  onUserChanged,
  readStoredTokens,
  storeTokens,
} from "../../../src/features/auth/session/tokens";
import { sessionNotice, setSessionNotice } from "../../../src/features/auth/session/session-notice";
import { PLATFORM_UNREACHABLE } from "../../../src/lib/api/platform-fetch";
import * as navigation from "../../../src/lib/navigation";
import { answerRaw, useFakeCore } from "../support/fake-core";
import { installScriptedHost } from "../support/fake-host";
import { jwt, tokenSet } from "../support/tokens";

const { core, apiBase } = useFakeCore();
const opts = () => ({ apiBase: apiBase(), productId: "site" });
const alice = { companyName: "Acme", username: "alice", password: "secret" };

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function signedIn() {
  const tokens = await headlessLogin(alice, opts());
  storeTokens(tokens, "Acme · alice");
  return tokens;
}

describe("sign-in", () => {
  it("builds the token set from the platform's reply and sends the product id", async () => {
    const tokens = await headlessLogin(alice, opts());
    expect(tokens.orgId).toBe("ent-1");
    expect(tokens.scopes).toEqual(["launcher:site:read"]);
    expect(tokens.expiresAt).toBeGreaterThan(Date.now());
    const [request] = core.log.filter((r) => r.path === "/api/v1/auth/headless-login");
    expect(request.body).toEqual({ ...alice, productId: "site" });
    expect(request.contentType).toBe("application/json");
  });

  it("refuses an account without the product's scope and stores nothing", async () => {
    core.config.users[0].scopes = ["launcher:other:read"];
    await expect(headlessLogin(alice, opts())).rejects.toThrow(SCOPE_DENIED);
    expect(readStoredTokens()).toBeNull();
  });

  it("accepts the platform administrator scope", async () => {
    core.config.users[0].scopes = ["platform:admin"];
    await expect(headlessLogin(alice, opts())).resolves.toMatchObject({ orgId: "ent-1" });
  });

  it("shows the platform's message, else the fixed text", async () => {
    await expect(headlessLogin({ ...alice, password: "wrong" }, opts())).rejects.toThrow("用户名或密码错误");
    answerRaw(core, (path) => path === "/api/v1/auth/headless-login", { status: 500, body: "<html>oops</html>", contentType: "text/html" });
    await expect(headlessLogin(alice, opts())).rejects.toThrow("登录失败，请检查公司名称、用户名和密码");
  });

  it.each([
    ["Spring Boot's default body", 500, { timestamp: "2026-12-16T09:00:00Z", status: 500, error: "Internal Server Error", message: "No message available", path: "/api/v1/auth/headless-login" }],
    ["NestJS's default body", 500, { statusCode: 500, message: "Internal server error" }],
    ["a gateway's page as message", 502, { message: "<html><head><title>502 Bad Gateway</title></head></html>" }],
    ["a status phrase", 503, { message: "Service Unavailable" }],
  ])("a failed sign-in with %s shows the fixed text, not the framework's words", async (_name, status, body) => {
    answerRaw(core, (path) => path === "/api/v1/auth/headless-login", { status, body: JSON.stringify(body), contentType: "application/json" });
    await expect(headlessLogin(alice, opts())).rejects.toThrow("登录失败，请检查公司名称、用户名和密码");
  });

  it("drops a reply whose body arrives after a newer session action started", async () => {
    const realFetch = globalThis.fetch;
    vi.spyOn(globalThis, "fetch").mockImplementation(async (...args) => {
      const response = await realFetch(...args);
      const json = response.json.bind(response);
      response.json = async () => {
        bumpGeneration();
        return json();
      };
      return response;
    });
    await expect(headlessLogin(alice, opts())).rejects.toThrow("session changed");
  });

  it("lets the later of two quick sign-ins win", async () => {
    const first = headlessLogin(alice, opts());
    const second = headlessLogin(alice, opts());
    await expect(first).rejects.toThrow("session changed");
    await expect(second).resolves.toMatchObject({ orgId: "ent-1" });
  });
});

describe("malformed successful replies", () => {
  const answer = (path: string, body: string) => answerRaw(core, (p) => p === path, { status: 200, body, contentType: "application/json" });

  it.each([
    ["a body that is not JSON", "<html>proxy</html>"],
    ["no access token", JSON.stringify({ refresh_token: "r", expires_in: 60, org_id: "ent-1", scopes: ["launcher:site:read"] })],
    ["no lifetime", JSON.stringify({ access_token: "a.b.c", refresh_token: "r", org_id: "ent-1", scopes: ["launcher:site:read"] })],
  ])("a sign-in answered with %s fails with the fixed text", async (_name, body) => {
    answer("/api/v1/auth/headless-login", body);
    await expect(headlessLogin(alice, opts())).rejects.toThrow("登录失败，请检查公司名称、用户名和密码");
    expect(readStoredTokens()).toBeNull();
  });

  it.each([
    ["a body that is not JSON", "<html>proxy</html>"],
    ["no access token", JSON.stringify({ refresh_token: "r", expires_in: 60 })],
  ])("a refresh answered with %s is a temporary failure that keeps the session", async (_name, body) => {
    const tokens = await signedIn();
    answer("/api/v1/auth/refresh", body);
    await expect(refreshTokens(undefined, opts())).rejects.toThrow("会话续期暂时失败（HTTP 200），请稍后重试");
    expect(readStoredTokens()?.accessToken).toBe(tokens.accessToken);
    expect(localStorage.getItem("refresh_token")).toBe(tokens.refreshToken);
  });
});

describe("usable and live", () => {
  it.each([
    [-10_000, true, false],
    [-40_000, false, false],
    [60_000, true, true],
  ])("a set expiring %i ms from now: access token %s, live %s", (offset, hasToken, live) => {
    storeTokens(tokenSet({ expiresAt: Date.now() + offset }));
    expect(getAccessToken() !== null).toBe(hasToken);
    expect(isSessionLive()).toBe(live);
  });

  it("reads a corrupt stored set as no session", () => {
    sessionStorage.setItem("korvex_tokens", "{not json");
    expect(readStoredTokens()).toBeNull();
    expect(getAccessToken()).toBeNull();
  });

  it("takes the scopes from the set, else from the token", () => {
    const set = tokenSet();
    storeTokens({ ...set, scopes: undefined, accessToken: jwt({ sub: "u", scope: "a  b" }) });
    expect(currentScopes()).toEqual(["a", "b"]);
  });
});

describe("refresh", () => {
  it("clears the session and the local refresh token when the platform answers 401, and says so on the login page", async () => {
    await signedIn();
    core.config.refreshStatus = 401;
    await expect(refreshTokens(undefined, opts())).rejects.toThrow(SESSION_EXPIRED);
    expect(readStoredTokens()).toBeNull();
    expect(localStorage.getItem("refresh_token")).toBeNull();
    expect(sessionNotice()).toBe(SESSION_EXPIRED);
    await signedIn();
    expect(sessionNotice()).toBeNull();
  });

  it("keeps the session on a temporary failure and names the status", async () => {
    const tokens = await signedIn();
    core.config.refreshStatus = 503;
    await expect(refreshTokens(undefined, opts())).rejects.toThrow("会话续期暂时失败（HTTP 503），请稍后重试");
    expect(readStoredTokens()?.accessToken).toBe(tokens.accessToken);
  });

  it("shares one request between callers with the same inputs", async () => {
    await signedIn();
    const [a, b] = await Promise.all([refreshTokens(undefined, opts()), refreshTokens(undefined, opts())]);
    expect(a).toBe(b);
    expect(core.log.filter((r) => r.path === "/api/v1/auth/refresh")).toHaveLength(1);
  });

  it("does not announce a user change for the same user", async () => {
    await signedIn();
    const changes: unknown[] = [];
    const off = onUserChanged((id) => changes.push(id));
    await refreshTokens(undefined, opts());
    off();
    expect(changes).toEqual([]);
  });

  it.each([
    ["6 minutes", 6 * 60_000, 0],
    ["4 minutes", 4 * 60_000, 1],
  ])("keep-alive with %s left sends %i refreshes", async (_name, left, count) => {
    const tokens = await signedIn();
    storeTokens({ ...tokens, expiresAt: Date.now() + left });
    core.log = [];
    await keepSessionAlive(opts());
    expect(core.log.filter((r) => r.path === "/api/v1/auth/refresh")).toHaveLength(count);
  });
});

describe("restore", () => {
  it("rebuilds a session from the local refresh token with exactly one refresh", async () => {
    await signedIn();
    sessionStorage.clear();
    core.log = [];
    expect(await restoreSession(opts())).toBe(true);
    expect(isSessionLive()).toBe(true);
    expect(core.log.map((r) => r.path)).toEqual(["/api/v1/auth/refresh"]);
    expect(core.log[0].body).toMatchObject({ organizationId: "ent-1" });
  });

  it("leaves the session to a later keep-alive when the platform cannot be reached, and tells why", async () => {
    await signedIn();
    sessionStorage.clear();
    const offline = { ...opts(), apiBase: "http://127.0.0.1:1/api/v1" };
    expect(await restoreSession(offline)).toBe(false);
    expect(sessionNotice()).toBe(PLATFORM_UNREACHABLE);
    expect(localStorage.getItem("refresh_token")).not.toBeNull();
    await keepSessionAlive(opts());
    expect(isSessionLive()).toBe(true);
    expect(sessionNotice()).toBeNull();
  });

  it("sends nothing while the session is live", async () => {
    await signedIn();
    core.log = [];
    expect(await restoreSession(opts())).toBe(true);
    expect(core.log).toEqual([]);
  });
});

describe("launcher hand-off", () => {
  it.each([
    ["a past expires_at", { expires_at: Date.now() - 1000 }],
    ["no org_id", { org_id: "" }],
    ["no refresh token", { refresh_token: "" }],
    ["no access token", { access_token: null }],
  ])("refuses a reply with %s", async (_name, extra) => {
    core.config.tickets = { t1: "u-alice" };
    core.config.ticketReplies = { t1: extra };
    expect(await exchangeLauncherTicket("t1", opts())).toBe(false);
    expect(readStoredTokens()).toBeNull();
  });

  it("stores the session without a display name", async () => {
    core.config.tickets = { t1: "u-alice" };
    expect(await exchangeLauncherTicket("t1", opts())).toBe(true);
    expect(isSessionLive()).toBe(true);
    expect(getDisplayName()).toBe("用户");
  });

  it("answers false for a used or empty ticket without failing", async () => {
    core.config.tickets = { t1: "u-alice" };
    expect(await exchangeLauncherTicket("t1", opts())).toBe(true);
    expect(await exchangeLauncherTicket("t1", opts())).toBe(false);
    core.log = [];
    expect(await exchangeLauncherTicket("  ", opts())).toBe(false);
    expect(core.log).toEqual([]);
  });
});

describe("sign-out", () => {
  it("clears everything, tells the platform and goes to the login address", async () => {
    const go = vi.spyOn(navigation, "navigatePage").mockImplementation(() => {});
    await signedIn();
    await logoutSession(opts());
    expect(readStoredTokens()).toBeNull();
    expect(localStorage.getItem("refresh_token")).toBeNull();
    expect(localStorage.getItem("selected_org_id")).toBeNull();
    expect(core.log.some((r) => r.path === "/api/v1/auth/logout")).toBe(true);
    expect(go).toHaveBeenCalledWith("/login");
  });

  it("sends the sign-out with the session's bearer, so the platform revokes its refresh token", async () => {
    vi.spyOn(navigation, "navigatePage").mockImplementation(() => {});
    const tokens = await signedIn();
    await logoutSession(opts());
    const [request] = core.log.filter((r) => r.path === "/api/v1/auth/logout");
    expect(request.authorization).toBe(`Bearer ${tokens.accessToken}`);
    localStorage.setItem("refresh_token", tokens.refreshToken);
    await expect(refreshTokens("ent-1", opts())).rejects.toThrow(SESSION_EXPIRED);
  });

  it("signs out here when the platform cannot be reached", async () => {
    const go = vi.spyOn(navigation, "navigatePage").mockImplementation(() => {});
    await signedIn();
    setSessionNotice("old notice");
    await logoutSession({ ...opts(), apiBase: "http://127.0.0.1:1/api/v1" });
    expect(readStoredTokens()).toBeNull();
    expect(sessionNotice()).toBeNull();
    expect(go).toHaveBeenCalledWith("/login");
  });
});

describe("a platform that cannot be reached", () => {
  it.each([
    ["a refused connection", "http://127.0.0.1:1/api/v1"],
    ["an address that does not parse", "http://[not an address/api/v1"],
  ])("fails sign-in and access requests with one Chinese text: %s", async (_, base) => {
    await expect(headlessLogin(alice, { ...opts(), apiBase: base })).rejects.toThrow(PLATFORM_UNREACHABLE);
    await expect(authorizedFetch("/platform/products/site/access", {}, { ...opts(), apiBase: base })).rejects.toThrow(PLATFORM_UNREACHABLE);
  });

  it("keeps an aborted request an abort", async () => {
    const controller = new AbortController();
    controller.abort();
    const error = await authorizedFetch("/platform/products/site/access", { signal: controller.signal }, opts()).catch((e: unknown) => e);
    expect((error as Error).name).toBe("AbortError");
  });
});

describe("authorized requests", () => {
  it("sends the token and enterprise to the core platform only", async () => {
    const tokens = await signedIn();
    await authorizedFetch("/platform/products/site/access", {}, opts());
    const other = `http://localhost:${new URL(core.url).port}/api/v1/platform/products/site/access`;
    await authorizedFetch(other, {}, opts());
    const [own, foreign] = core.log.filter((r) => r.path.endsWith("/access"));
    expect(own.authorization).toBe(`Bearer ${tokens.accessToken}`);
    expect(own.enterprise).toBe("ent-1");
    expect(foreign.authorization).toBeNull();
    expect(foreign.enterprise).toBeNull();
  });
});

describe("shared session through a host", () => {
  it("behaves like a plain browser when the host has no session commands", async () => {
    const host = installScriptedHost();
    await signedIn();
    sessionStorage.clear();
    expect(await restoreSession(opts())).toBe(true);
    core.config.tickets = { t1: "u-alice" };
    expect(await exchangeLauncherTicket("t1", opts())).toBe(true);
    expect(host.calls.map((c) => c.command)).toContain("read_session_credential");
  });

  it("retries a write while the host's session lock is busy, 100 ms then 200 ms apart", async () => {
    vi.useFakeTimers();
    let answers = ["session lock busy", "session lock busy"];
    const host = installScriptedHost({
      write_session_credential: () => {
        const next = answers.shift();
        if (next) throw next;
        return null;
      },
    });
    const write = storeTokensWithRollback(tokenSet(), "x");
    const writes = () => host.calls.filter((c) => c.command === "write_session_credential").length;
    await vi.advanceTimersByTimeAsync(0);
    expect(writes()).toBe(1);
    await vi.advanceTimersByTimeAsync(99);
    expect(writes()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(writes()).toBe(2);
    await vi.advanceTimersByTimeAsync(199);
    expect(writes()).toBe(2);
    await vi.advanceTimersByTimeAsync(1);
    await write;
    expect(writes()).toBe(3);
    answers = [];
  });

  it("puts the previous session back when the shared write fails", async () => {
    const before = tokenSet({ sub: "old" });
    storeTokens(before, "Old Co · old");
    installScriptedHost({
      write_session_credential: () => {
        throw "disk full";
      },
    });
    await expect(storeTokensWithRollback(tokenSet({ sub: "new" }), "New Co · new")).rejects.toThrow("disk full");
    expect(readStoredTokens()?.accessToken).toBe(before.accessToken);
    expect(getDisplayName()).toBe("Old Co · old");
  });

  it("re-reads the shared record when a refresh's compare-and-swap write finds it changed", async () => {
    const tokens = await signedIn();
    const newer = tokenSet({ sub: "u-alice", refreshToken: "rt-other" });
    let record: Record<string, unknown> | null = null;
    const host = installScriptedHost({
      read_session_credential: () => record,
      write_session_credential: () => {
        record = { ...newer, userKey: "u-alice:ent-1", updatedAt: 2 };
        throw "session changed";
      },
    });
    await expect(refreshTokens(tokens.orgId, opts())).rejects.toThrow("session changed");
    expect(readStoredTokens()?.refreshToken).toBe("rt-other");
    expect(host.calls.filter((c) => c.command === "read_session_credential").length).toBeGreaterThan(1);
  });

  it("publishes a live local session into an empty shared store, expecting no record", async () => {
    const tokens = await signedIn();
    const host = installScriptedHost({ read_session_credential: () => null, write_session_credential: () => null });
    expect(await restoreSession(opts())).toBe(true);
    const writes = host.calls.filter((c) => c.command === "write_session_credential");
    expect(writes).toHaveLength(1);
    expect(writes[0].args).toMatchObject({
      accessToken: tokens.accessToken,
      refreshToken: tokens.refreshToken,
      orgId: "ent-1",
      userKey: "u-alice:ent-1",
      expectedSession: { accessToken: null, refreshToken: null, userKey: null, updatedAt: null },
    });
  });

  it("takes over a shared session of another user after clearing the local one", async () => {
    await signedIn();
    const other = tokenSet({ sub: "u-bob", orgId: "ent-2", refreshToken: "rt-bob" });
    installScriptedHost({ read_session_credential: () => ({ ...other, userKey: "u-bob:ent-2", updatedAt: 5 }) });
    const changes: Array<[string | null, string | null]> = [];
    const off = onUserChanged((id, previous) => changes.push([id, previous]));
    expect(await restoreSession(opts())).toBe(true);
    off();
    expect(readStoredTokens()?.accessToken).toBe(other.accessToken);
    expect(getDisplayName()).toBe("用户");
    expect(changes).toEqual([
      [null, "u-alice:ent-1"],
      ["u-bob:ent-2", null],
    ]);
  });

  it("follows the shared session: restores at start and again on each change, and after the stop listens no more", async () => {
    await signedIn();
    const host = installScriptedHost({ read_session_credential: () => null, write_session_credential: () => null });
    const reads = () => host.calls.filter((c) => c.command === "read_session_credential").length;
    let restored = 0;
    const stop = followSession(opts(), () => (restored += 1));
    await vi.waitFor(() => expect(restored).toBe(1));
    await vi.waitFor(() => expect(host.listenerCount("korvex-session-changed")).toBe(1));
    const before = reads();
    host.emit("korvex-identity-changed");
    host.emit("korvex-session-changed");
    await vi.waitFor(() => expect(reads()).toBe(before + 2));
    expect(restored).toBe(1);
    stop();
    expect(host.listenerCount("korvex-identity-changed")).toBe(0);
    expect(host.listenerCount("korvex-session-changed")).toBe(0);
  });

  it("stopped at once, never reports the restore and releases the listeners that arrive later", async () => {
    const host = installScriptedHost({ read_session_credential: () => null });
    let restored = 0;
    followSession(opts(), () => (restored += 1))();
    await vi.waitFor(() => expect(host.calls.length).toBeGreaterThan(0));
    await new Promise((r) => setTimeout(r, 10));
    expect(restored).toBe(0);
    expect(host.listenerCount("korvex-identity-changed")).toBe(0);
    expect(host.listenerCount("korvex-session-changed")).toBe(0);
  });

  it("signs out locally when the shared record says so", async () => {
    await signedIn();
    installScriptedHost({ read_session_credential: () => ({ loggedOut: true }) });
    expect(await restoreSession(opts())).toBe(false);
    expect(readStoredTokens()).toBeNull();
  });

  it("keeps the local session when the host cannot clear the shared one", async () => {
    await signedIn();
    installScriptedHost({
      clear_session_credential: () => {
        throw "store unavailable";
      },
    });
    await expect(logoutSession(opts())).rejects.toThrow("store unavailable");
    expect(isSessionLive()).toBe(true);
  });
});
