// @vitest-environment jsdom
// The runtime bootstrap: what it asks the host, which screen it shows, and the token hand-over.

import { act, fireEvent, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { OpenclawSpace } from "../../../src/features/assistant/OpenclawSpace";
import type { FakeGateway } from "../../fakes/gateway/server.mjs";
import { waitUntil } from "./gateway-support";
import { deferred, fakeBridge } from "./fake-bridge";
import { renderInHost, useComponentGateway } from "./render-space";
import { jwt } from "../support/tokens";
import { gatewayStopReason, STOPPED_TITLE } from "../../../src/features/assistant/runtime/gateway-stop";

// Real sockets and rendering: waits follow events, and a loaded machine may take its time.
vi.setConfig({ testTimeout: 60_000, hookTimeout: 60_000 });

const fixture = useComponentGateway("boot-token");
let gateway: FakeGateway;
beforeEach(() => {
  gateway = fixture.gateway();
});
const endpoint = fixture.endpoint;
const status = (s: string) => ({ status: s, version: null, last_error: null });

const panelShown = () => screen.findByTestId("openclaw-panel");
/** Under fake timers: vi.waitFor, which lets the fake clock move while it polls. */
const panelShownOnFakeClock = () => waitUntil(() => screen.getByTestId("openclaw-panel"));

describe("status check", () => {
  it("uses a running runtime without starting it", async () => {
    const bridge = fakeBridge({ get_openclaw_status: status("running"), get_openclaw_endpoint: endpoint() });
    const view = renderInHost(<OpenclawSpace />, { bridge });
    await panelShown();
    expect(bridge.commands()).toEqual(["get_openclaw_status", "get_openclaw_endpoint"]);
    view.unmount();
  });

  it.each(["idle", "failed"])("starts the runtime when it is %s, with the token, core base and enterprise", async (initial) => {
    const start = deferred();
    const bridge = fakeBridge({ get_openclaw_status: status(initial), start_openclaw_runtime: start.promise, get_openclaw_endpoint: endpoint() });
    const view = renderInHost(<OpenclawSpace />, { bridge, tokens: { accessToken: "jwt-1", orgId: null } });
    await screen.findByTestId("runtime-preparing");
    expect(screen.getByText("首次启动正在下载与初始化 openclaw runtime…")).toBeTruthy();
    act(() => bridge.emit("openclaw-download-progress", { phase: "downloading", downloaded: 1_048_576, total: 4_194_304, message: "x" }));
    expect(screen.getByTestId("state-message").textContent).toBe("下载中 25%");
    expect(screen.getByText("1.0 / 4.0 MB")).toBeTruthy();
    start.resolve("running");
    await panelShown();
    expect(bridge.calls.find((c) => c.command === "start_openclaw_runtime")?.args).toEqual({
      jwt: "jwt-1",
      coreBaseUrl: "http://core.test",
      enterpriseId: null,
    });
    view.unmount();
  });

  it("stays on the preparing screen when the started runtime gives no endpoint", async () => {
    const bridge = fakeBridge({ get_openclaw_status: status("idle"), start_openclaw_runtime: "running", get_openclaw_endpoint: null });
    renderInHost(<OpenclawSpace />, { bridge });
    await waitUntil(() => expect(bridge.commands()).toContain("get_openclaw_endpoint"));
    expect(screen.getByTestId("runtime-preparing")).toBeTruthy();
  });

  it.each([
    ["the status", { get_openclaw_status: new Error("bridge broken") }, "bridge broken", null],
    [
      "the start",
      { get_openclaw_status: status("idle"), start_openclaw_runtime: new Error("openclaw runtime install failed: manifest GET: HTTP 404 Not Found") },
      "openclaw runtime install failed: manifest GET: HTTP 404 Not Found",
      "💡 manifest 端点未注册或无可用版本",
    ],
    [
      "the start (platform down)",
      { get_openclaw_status: status("failed"), start_openclaw_runtime: new Error("http error: connect ECONNREFUSED") },
      "http error: connect ECONNREFUSED",
      "💡 连接被拒",
    ],
  ])("shows the failure of %s with its text, hint and a retry that starts", async (_case, answers, message, hint) => {
    const bridge = fakeBridge(answers);
    renderInHost(<OpenclawSpace />, { bridge });
    await screen.findByTestId("runtime-failure");
    expect(screen.getByText("AI 助手启动失败")).toBeTruthy();
    expect(screen.getByTestId("state-message").textContent).toBe(message);
    if (hint) expect(screen.getByTestId("failure-hint").textContent).toContain(hint);
    else expect(screen.queryByTestId("failure-hint")).toBeNull();
    if (hint === "💡 连接被拒") expect(screen.getByText("curl http://core.test/_health")).toBeTruthy();

    bridge.answers.start_openclaw_runtime = deferred().promise;
    fireEvent.click(screen.getByTestId("runtime-retry"));
    await screen.findByTestId("runtime-preparing");
    expect(bridge.commands().at(-1)).toBe("start_openclaw_runtime");
  });

  // A start refused for a folder of another user says so in the interface's words, naming the
  // folder and its owner, with what to do and the program's own words; it is no "identity change".
  it.each([
    [
      "the session folder",
      "the launcher's session is not read: /home/u/.korvex is a folder of another user (uid 1001)",
      "文件夹 /home/u/.korvex 属于另一个用户（uid 1001），AI 助手不会在其中读取或写入。",
    ],
    [
      "the runtime folder, a link",
      "io error: /home/u/.korvex/runtime is a link of another user (uid 1001)",
      "/home/u/.korvex/runtime 是另一个用户（uid 1001）的链接，AI 助手不会跟随它。",
    ],
    [
      "the user's link to another user's folder",
      "the launcher's session is not read: /home/u/.korvex links to /mnt/k, a folder of another user (uid 0)",
      "/home/u/.korvex 指向 /mnt/k，那里属于另一个用户（uid 0），AI 助手不会使用它。",
    ],
  ])("shows a refused folder (%s) with the folder, its owner and what to do", async (_case, error, said) => {
    const bridge = fakeBridge({ get_openclaw_status: status("idle"), start_openclaw_runtime: new Error(error) });
    renderInHost(<OpenclawSpace />, { bridge });
    await screen.findByTestId("runtime-failure");
    expect(screen.getByTestId("state-message").textContent).toBe(said);
    const hint = screen.getByTestId("failure-hint").textContent ?? "";
    expect(hint).toContain("💡 这个文件夹不属于您");
    expect(hint).toContain("点「重试」");
    expect(hint).toContain(`程序的原话：${error}`);
    expect(document.body.textContent).not.toContain("identity changed");
  });

  // A folder that cannot be used for another reason (a file in its place, a link to a disk not
  // mounted), and a session file that is there but cannot be read: said in the interface's words,
  // with what to do and the program's own words, never as a change of user.
  it.each([
    [
      "a file in the runtime folder's place",
      "the launcher's session is not read: /home/u/.korvex/runtime: Not a directory (os error 20)",
      "/home/u/.korvex/runtime 应当是一个文件夹，但那里不是文件夹（例如是一个文件），AI 助手无法使用它。",
      ["💡 这个文件夹无法使用", "把那里的文件移走或重命名"],
    ],
    [
      "a link to a disk not mounted",
      "the launcher's session is not read: /home/u/.korvex/runtime links to /mnt/gone/runtime: No such file or directory (os error 2)",
      "/home/u/.korvex/runtime 指向 /mnt/gone/runtime，但那里什么也没有（它所在的磁盘可能没有挂载），AI 助手无法使用它。",
      ["💡 这个文件夹无法使用", "挂载链接所指的磁盘"],
    ],
    [
      "a session file with a byte-order mark",
      "the launcher's session file is not read: /home/u/.korvex/runtime/korvex-session.json: it begins with a byte-order mark",
      "无法读取 KorVEX 启动器的会话文件 /home/u/.korvex/runtime/korvex-session.json：文件开头有字节顺序标记（BOM）。",
      ["💡 会话文件无法读取", "在 KorVEX 启动器中重新登录"],
    ],
    [
      "a session file cut short",
      "the launcher's session file is not read: /home/u/.korvex/runtime/korvex-session.json: it holds no session record",
      "无法读取 KorVEX 启动器的会话文件 /home/u/.korvex/runtime/korvex-session.json：其中没有有效的会话记录。",
      ["💡 会话文件无法读取"],
    ],
  ])("shows %s in the interface's words", async (_case, error, said, hints) => {
    const bridge = fakeBridge({ get_openclaw_status: status("idle"), start_openclaw_runtime: new Error(error) });
    renderInHost(<OpenclawSpace />, { bridge });
    await screen.findByTestId("runtime-failure");
    expect(screen.getByTestId("state-message").textContent).toBe(said);
    const hint = screen.getByTestId("failure-hint").textContent ?? "";
    for (const part of hints) expect(hint).toContain(part);
    expect(hint).toContain(`程序的原话：${error}`);
    expect(hint).not.toContain("这个文件夹不属于您");
    expect(document.body.textContent).not.toContain("identity changed");
  });

  it("asks again every 2 s while a start that is not its own is under way", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const bridge = fakeBridge({
      get_openclaw_status: (n: number) => status(["downloading", "spawning", "running"][n - 1] ?? "running"),
      get_openclaw_endpoint: endpoint(),
    });
    renderInHost(<OpenclawSpace />, { bridge });
    await waitUntil(() => expect(bridge.commands()).toEqual(["get_openclaw_status"]));
    await act(async () => {});
    await act(() => vi.advanceTimersByTimeAsync(1_999));
    expect(bridge.commands()).toEqual(["get_openclaw_status"]);
    await act(() => vi.advanceTimersByTimeAsync(1));
    await waitUntil(() => expect(bridge.commands()).toHaveLength(2));
    await act(async () => {});
    await act(() => vi.advanceTimersByTimeAsync(2_000));
    await panelShownOnFakeClock();
    expect(bridge.commands()).toEqual(["get_openclaw_status", "get_openclaw_status", "get_openclaw_status", "get_openclaw_endpoint"]);
    expect(bridge.commands()).not.toContain("start_openclaw_runtime");
  });

  it("drops a status reply that arrives after a newer token set", async () => {
    const first = deferred();
    const bridge = fakeBridge({
      get_openclaw_status: (n: number) => (n === 1 ? first.promise : status("downloading")),
      start_openclaw_runtime: "running",
      get_openclaw_endpoint: endpoint(),
    });
    const view = renderInHost(<OpenclawSpace />, { bridge, tokens: { accessToken: "jwt-1", orgId: "e" } });
    view.rerenderHost({ bridge, tokens: { accessToken: "jwt-2", orgId: "e" } });
    await waitUntil(() => expect(bridge.commands()).toEqual(["get_openclaw_status", "get_openclaw_status"]));
    first.resolve(status("idle"));
    await act(async () => {
      await first.promise;
    });
    expect(bridge.commands()).not.toContain("start_openclaw_runtime");
    view.unmount();
  });
});

describe("while running", () => {
  // A renewal while a reply streams must not cut it: the same gateway keeps the panel's
  // connection; the renewed token reaches the gateway through the program.
  it("hands a renewed token to the runtime once and keeps the connection to the same gateway", async () => {
    const bridge = fakeBridge({ get_openclaw_status: status("running"), get_openclaw_endpoint: () => endpoint(), refresh_openclaw_jwt: null });
    const view = renderInHost(<OpenclawSpace />, { bridge, tokens: { accessToken: "jwt-1", orgId: "ent-1" } });
    await gateway.waitForHandshakes(1);
    await waitUntil(() => expect(screen.getByTestId("connection-indicator").getAttribute("data-status")).toBe("open"));
    view.rerenderHost({ bridge, tokens: { accessToken: "jwt-2", orgId: "ent-1" } });
    await waitUntil(() => expect(bridge.commands().filter((c) => c === "get_openclaw_endpoint")).toHaveLength(2));
    await waitUntil(() =>
      expect(bridge.calls.filter((c) => c.command === "refresh_openclaw_jwt")).toEqual([
        { command: "refresh_openclaw_jwt", args: { jwt: "jwt-2", enterpriseId: "ent-1" } },
      ]),
    );
    // The connection's hello-ok, then the renewal's check, told the program that the connection works.
    expect(bridge.calls.filter((c) => c.command === "get_openclaw_status").map((c) => c.args)).toEqual([
      { jwt: "jwt-1", enterpriseId: "ent-1", purpose: "look", socket: "none" },
      { jwt: "jwt-1", enterpriseId: "ent-1", purpose: "look", socket: "working" },
      { jwt: "jwt-2", enterpriseId: "ent-1", purpose: "look", socket: "working" },
    ]);
    expect(gateway.handshakes).toHaveLength(1);
    expect(gateway.closes).toHaveLength(0);
    view.unmount();
    await gateway.waitForIdle();
  });

  it("connects afresh when the renewal's check finds another gateway (a new token)", async () => {
    const bridge = fakeBridge({
      get_openclaw_status: status("running"),
      get_openclaw_endpoint: (n: number) => (n === 1 ? endpoint() : { ...endpoint(), token: gateway.token, ws_url: `${gateway.url}/` }),
      refresh_openclaw_jwt: null,
    });
    const view = renderInHost(<OpenclawSpace />, { bridge, tokens: { accessToken: "jwt-1", orgId: "ent-1" } });
    await gateway.waitForHandshakes(1);
    view.rerenderHost({ bridge, tokens: { accessToken: "jwt-2", orgId: "ent-1" } });
    await gateway.waitForHandshakes(2);
    expect(gateway.handshakes[1].params.jwt).toBe("jwt-2");
    view.unmount();
    await gateway.waitForIdle();
  });

  it("starts again without a click when the token changes after a failed start", async () => {
    const bridge = fakeBridge({
      get_openclaw_status: (n: number) => status(n === 1 ? "idle" : "failed"),
      start_openclaw_runtime: (n: number) => (n === 1 ? new Error("spawn failed") : deferred().promise),
      get_openclaw_endpoint: endpoint(),
      refresh_openclaw_jwt: null,
    });
    const view = renderInHost(<OpenclawSpace />, { bridge, tokens: { accessToken: "jwt-1", orgId: "e" } });
    await screen.findByTestId("runtime-failure");
    view.rerenderHost({ bridge, tokens: { accessToken: "jwt-2", orgId: "e" } });
    await screen.findByTestId("runtime-preparing");
    expect(bridge.commands().filter((c) => c === "start_openclaw_runtime")).toHaveLength(2);
    expect(bridge.commands()).not.toContain("refresh_openclaw_jwt");
  });

  it("on a restart drops the endpoint and fetches it again 200 ms later", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const bridge = fakeBridge({ get_openclaw_status: status("running"), get_openclaw_endpoint: () => endpoint() });
    const view = renderInHost(<OpenclawSpace />, { bridge });
    await panelShownOnFakeClock();
    act(() => bridge.emit("openclaw-restarted", null));
    expect(screen.queryByTestId("openclaw-panel")).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(199));
    expect(bridge.commands().filter((c) => c === "get_openclaw_endpoint")).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    await panelShownOnFakeClock();
    expect(bridge.commands().filter((c) => c === "get_openclaw_endpoint")).toHaveLength(2);
    view.unmount();
  });
});

describe("a gateway the program gave up", () => {
  const missesText = "openclaw gateway did not answer /_health at 3 checks over 30s, and nothing came from it on the page's connection";

  it.each([
    [missesText, "网关连续 3 次健康检查都没有答复（历时 30 秒以上），页面的连接也没有收到它的任何消息"],
    [
      "openclaw gateway did not answer /_health within 2s, and the page had no working connection to it",
      "点击「重新连接」时，网关 2 秒内没有答复健康检查，页面与它也没有可用的连接",
    ],
    ["openclaw gateway exited (signal: 9 (SIGKILL))", "网关进程已自行退出（signal: 9 (SIGKILL)）"],
    ["openclaw runtime install failed: manifest GET: HTTP 404 Not Found", null],
    [null, null],
  ])("is said in the interface's words: %s", (lastError, expected) => {
    expect(gatewayStopReason(lastError)).toBe(expected);
  });

  it("keeps the panel while the next gateway starts and says why it was stopped", async () => {
    const started = deferred();
    const bridge = fakeBridge({
      get_openclaw_status: (n: number) => (n === 1 ? status("running") : { status: "failed", version: null, last_error: missesText }),
      get_openclaw_endpoint: () => endpoint(),
      start_openclaw_runtime: started.promise,
      refresh_openclaw_jwt: null,
    });
    const view = renderInHost(<OpenclawSpace />, { bridge, tokens: { accessToken: "jwt-1", orgId: "e" } });
    await panelShown();
    view.rerenderHost({ bridge, tokens: { accessToken: "jwt-2", orgId: "e" } });
    const reason = await screen.findByTestId("gateway-stopped-reason");
    expect(reason.textContent).toBe("原因：网关连续 3 次健康检查都没有答复（历时 30 秒以上），页面的连接也没有收到它的任何消息");
    expect(screen.getByTestId("gateway-stopped").textContent).toContain(STOPPED_TITLE);
    expect(screen.getByTestId("openclaw-panel")).toBeTruthy();
    expect(screen.queryByTestId("runtime-preparing")).toBeNull();
    started.resolve("running");
    await waitUntil(() => expect(bridge.commands().filter((c) => c === "get_openclaw_endpoint")).toHaveLength(2));
    expect(screen.getByTestId("openclaw-panel")).toBeTruthy();
    fireEvent.click(screen.getByTestId("gateway-stopped-dismiss"));
    expect(screen.queryByTestId("gateway-stopped")).toBeNull();
    view.unmount();
    await gateway.waitForIdle();
  });
});

describe("whose gateway", () => {
  const tokenA = jwt({ sub: "u-a" });
  const tokenB = jwt({ sub: "u-b" });
  const userA = { accessToken: tokenA, orgId: "ent-a" };
  const userB = { accessToken: tokenB, orgId: "ent-b" };
  const argsOf = (bridge: ReturnType<typeof fakeBridge>, command: string) => bridge.calls.filter((c) => c.command === command).map((c) => c.args);

  it("asks the status and the endpoint for the signed-in user", async () => {
    const bridge = fakeBridge({ get_openclaw_status: status("running"), get_openclaw_endpoint: endpoint() });
    const view = renderInHost(<OpenclawSpace />, { bridge, tokens: userA });
    await panelShown();
    expect(argsOf(bridge, "get_openclaw_status")).toEqual([{ jwt: tokenA, enterpriseId: "ent-a", purpose: "look", socket: "none" }]);
    expect(argsOf(bridge, "get_openclaw_endpoint")).toEqual([{ jwt: tokenA, enterpriseId: "ent-a" }]);
    view.unmount();
    await gateway.waitForIdle();
  });

  it("hides the first user's panel at once when another user takes over, and starts that user's own gateway", async () => {
    const secondStatus = deferred();
    const bridge = fakeBridge({
      get_openclaw_status: (n: number) => (n === 1 ? status("running") : secondStatus.promise),
      get_openclaw_endpoint: () => endpoint(),
      start_openclaw_runtime: "running",
    });
    const view = renderInHost(<OpenclawSpace />, { bridge, tokens: userA });
    await panelShown();
    await gateway.waitForHandshakes(1);
    view.rerenderHost({ bridge, tokens: userB });
    expect(screen.queryByTestId("openclaw-panel")).toBeNull();
    // The program answers for the second user: nothing of theirs runs yet.
    secondStatus.resolve(status("idle"));
    await panelShown();
    expect(argsOf(bridge, "start_openclaw_runtime")).toEqual([{ jwt: tokenB, coreBaseUrl: "http://core.test", enterpriseId: "ent-b" }]);
    expect(argsOf(bridge, "get_openclaw_endpoint").at(-1)).toEqual({ jwt: tokenB, enterpriseId: "ent-b" });
    expect(bridge.commands()).not.toContain("refresh_openclaw_jwt");
    view.unmount();
    await gateway.waitForIdle();
  });

  it("never hands the panel an endpoint fetched for the user before", async () => {
    const firstEndpoint = deferred();
    const bridge = fakeBridge({
      get_openclaw_status: (n: number) => (n === 1 ? status("running") : deferred().promise),
      get_openclaw_endpoint: firstEndpoint.promise,
    });
    const view = renderInHost(<OpenclawSpace />, { bridge, tokens: userA });
    await waitUntil(() => expect(bridge.commands()).toContain("get_openclaw_endpoint"));
    view.rerenderHost({ bridge, tokens: userB });
    await waitUntil(() => expect(bridge.commands().filter((c) => c === "get_openclaw_status")).toHaveLength(2));
    firstEndpoint.resolve(endpoint());
    await act(async () => {
      await firstEndpoint.promise;
    });
    expect(screen.queryByTestId("openclaw-panel")).toBeNull();
    expect(screen.getByTestId("runtime-preparing")).toBeTruthy();
    expect(gateway.handshakes).toHaveLength(0);
    view.unmount();
  });

  // What the first user's page has out when another user takes over: the change of user tears
  // its connection down, and what that failure makes of the message must not reach the new user.
  const outWhenUserChanges: Array<[string, "panel shown" | "before", () => Promise<void>]> = [
    [
      "a message the composer sent, its reply still out",
      "panel shown",
      async () => {
        const input = await screen.findByTestId("composer-input");
        await waitUntil(() => expect(gateway.requests.some((r) => r.method === "chat.history")).toBe(true));
        fireEvent.change(input, { target: { value: "A 的消息", selectionStart: 5 } });
        fireEvent.keyDown(input, { key: "Enter" });
      },
    ],
    [
      "a queued message a flush is sending",
      "before",
      async () => {
        localStorage.setItem(
          "openclaw:queue:agent:main:main",
          JSON.stringify([{ id: "q_1_abcd", sessionKey: "agent:main:main", message: "A 的消息", idempotencyKey: "k-a", queuedAt: 1, attempts: 0 }]),
        );
      },
    ],
  ];

  it.each(outWhenUserChanges)("never hands the next user what the first had out: %s", async (_case, when, putOut) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    localStorage.setItem("openclaw:owner", "u-a:ent-a");
    localStorage.setItem("openclaw:active-agent", "main");
    gateway.hold("chat.send");
    const bridge = fakeBridge({ get_openclaw_status: status("running"), get_openclaw_endpoint: () => endpoint() });
    if (when === "before") await putOut();
    const view = renderInHost(<OpenclawSpace />, { bridge, tokens: userA });
    await panelShown();
    if (when === "panel shown") await putOut();
    await gateway.waitForHeld("chat.send");

    view.rerenderHost({ bridge, tokens: userB });
    await waitUntil(() => expect(gateway.handshakes).toHaveLength(2));
    await screen.findByTestId("composer-input");
    await waitUntil(() => expect(gateway.requests.filter((r) => r.method === "chat.history").length).toBeGreaterThanOrEqual(2));
    expect(localStorage.getItem("openclaw:owner")).toBe("u-b:ent-b");
    expect(Object.keys(localStorage).filter((key) => key.startsWith("openclaw:queue:") || key.startsWith("openclaw:dead-letter:"))).toEqual([]);
    // (The fake gateway, shared here by both users, lists what it ran in its history; nothing waits locally.)
    expect(screen.queryByText(/⏳$/)).toBeNull();
    expect(screen.queryByTestId("queue-badge")).toBeNull();
    gateway.release("chat.send");
    expect(gateway.requests.filter((r) => r.method === "chat.send")).toHaveLength(1);
    view.unmount();
    await gateway.waitForIdle();
    localStorage.clear();
  });

  it.each([
    ["another user's", "u-a:ent-a", userB, false],
    ["the same user's", "u-b:ent-b", userB, true],
  ])("keeps the stored state only when it is the user's: %s goes first", async (_case, owner, tokens, kept) => {
    localStorage.setItem("openclaw:owner", owner);
    localStorage.setItem("openclaw:queue:agent:main:main", '[{"text":"A 的消息"}]');
    localStorage.setItem("openclaw:draft:agent:main:main", "A 的草稿");
    const bridge = fakeBridge({ get_openclaw_status: deferred().promise });
    const view = renderInHost(<OpenclawSpace />, { bridge, tokens });
    await waitUntil(() => expect(bridge.commands()).toEqual(["get_openclaw_status"]));
    expect(localStorage.getItem("openclaw:queue:agent:main:main") !== null).toBe(kept);
    expect(localStorage.getItem("openclaw:draft:agent:main:main") !== null).toBe(kept);
    expect(localStorage.getItem("openclaw:owner")).toBe("u-b:ent-b");
    view.unmount();
  });
});
