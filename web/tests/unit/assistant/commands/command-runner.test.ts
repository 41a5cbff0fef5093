// @vitest-environment jsdom
// The command runner against the fake gateway: every handler's reply texts, the
// local commands, and the checks before a gateway command runs.

import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { ChatOps } from "../../../../src/features/assistant/chat/state/chat-ops";
import { runCommand, TEXT_KEPT, type RunnerContext } from "../../../../src/features/assistant/commands/command-runner";
import { BUILT_IN_COMMANDS, mergeRemoteCommands } from "../../../../src/features/assistant/commands/command-table";
import { GatewayCallError } from "../../../../src/features/assistant/gateway/gateway-connection";
import { KEPT_WAITING } from "../../../../src/features/assistant/queue/outgoing";
import { startFakeGateway, type FakeGateway } from "../../../fakes/gateway/server.mjs";
import { newConnection, statusReached, endpointOf, waitUntil } from "../gateway-support";

vi.setConfig({ testTimeout: 60_000, hookTimeout: 60_000 });

const SESSION = "agent:main:direct:7f1c2d3e-0000-4000-8000-00000000a001";
let gateway: FakeGateway;
let connection: ReturnType<typeof newConnection>["connection"];

beforeAll(async () => {
  gateway = await startFakeGateway({ token: "runner-token" });
  connection = newConnection().connection;
  connection.setEndpoint(endpointOf(gateway));
  await statusReached(connection, "open");
  await waitUntil(() => expect(connection.userConfig.loaded).toBe(true));
});
afterAll(async () => {
  connection.setEndpoint(null);
  await gateway.stop();
});

function fakeChat(sessionKey: string | null) {
  const notices: string[] = [];
  const calls: string[] = [];
  let key = sessionKey;
  const chat = {
    sessionKey: () => key,
    selectSession: (s: unknown) => {
      key = typeof s === "string" ? s : (s as { sessionKey: string }).sessionKey;
      calls.push(`select ${key}`);
    },
    clearSession: () => (key = null),
    appendNotice: (text: string) => notices.push(text),
    clearMessages: () => calls.push("clearMessages"),
    clearToolMessages: () => calls.push("clearToolMessages"),
    clearStatuses: () => calls.push("clearStatuses"),
  } as unknown as ChatOps;
  return { chat, notices, calls };
}

function context(overrides: Partial<RunnerContext> & { session?: string | null; status?: string } = {}) {
  const { chat, notices, calls } = fakeChat(overrides.session === undefined ? SESSION : overrides.session);
  const views: string[] = [];
  const ctx: RunnerContext = {
    client: { status: (overrides.status ?? "open") as never, call: connection.call, userConfig: connection.userConfig },
    chat,
    activeAgentId: "main",
    thinkingLevel: "medium",
    table: BUILT_IN_COMMANDS,
    closeSideResult: () => calls.push("closeSideResult"),
    showView: (view) => views.push(view),
    newId: () => "00000000-0000-4000-8000-000000000001",
    ...overrides,
  };
  return { ctx, notices, calls, views };
}

async function run(command: string, args = "", overrides: Parameters<typeof context>[0] = {}) {
  const c = context(overrides);
  const handled = await runCommand(command, args, c.ctx);
  return { handled, ...c };
}

beforeEach(() => gateway.reset());

const running = (key: string, extra = {}) => ({ key, status: "running", ...extra });

describe("gateway commands", () => {
  it.each<[string, string, (g: FakeGateway) => void, string]>([
    ["/compact", "", () => {}, "Context compacted successfully (48,210 → 9,875 tokens)."],
    ["/compact", "", (g) => (g.state.compactReply = { compacted: false, reason: " too short " }), "Compaction skipped: too short"],
    ["/compact", "", (g) => (g.state.compactReply = { compacted: false }), "Compaction skipped."],
    ["/model", "", () => {}, "**Current model:** `deepseek/deepseek-chat`\n**Available:** `deepseek/deepseek-chat`, `qwen/qwen-max`"],
    ["/model", "qwen/qwen-max", () => {}, "Model set to `qwen/qwen-max`."],
    ["/think", "", (g) => (g.state.sessions[1].key = SESSION), "Current thinking level: **medium**.\n\nValid levels: low, medium, high."],
    ["/think", "HIGH", () => {}, "Thinking level set to **high**."],
    ["/think", "max", () => {}, 'Unrecognized thinking level "max". Valid levels: low, medium, high.'],
    ["/fast", "status", (g) => (g.state.sessions[1].fastMode = true), "Current fast mode: **on**.\n\nValid: status, on, off."],
    ["/fast", "on", () => {}, "Fast mode enabled."],
    ["/fast", "off", () => {}, "Fast mode disabled."],
    ["/fast", "turbo", () => {}, 'Unrecognized fast mode "turbo". Valid: status, on, off.'],
    ["/verbose", "", () => {}, "Current verbose level: **off**.\n\nValid: on, full, off."],
    ["/verbose", "everything", () => {}, "Verbose mode set to **full**."],
    ["/verbose", "yes", () => {}, "Verbose mode set to **on**."],
    ["/verbose", "loud", () => {}, 'Unrecognized verbose level "loud". Valid levels: off, on, full.'],
    ["/usage", "", () => {}, "No active session."],
    ["/agents", "", (g) => (g.handle("agents.list", () => ({ agents: [{ id: "main", identity: { name: "店铺助手" }, agentRuntime: { id: "pi" } }, { id: "writer" }], defaultId: "main" }))), "**Agents** (2)\n- `main` — 店铺助手 *(default)* · runtime `pi`\n- `writer` — writer"],
    ["/agents", "", (g) => g.handle("agents.list", () => ({ agents: [] })), "No agents configured."],
    ["/kill", "", () => {}, "Usage: `/kill <id|all>`"],
    ["/kill", "all", () => {}, "No active sub-agent sessions found."],
    ["/kill", "zzz", () => {}, "No matching sub-agent sessions found for `zzz`."],
    ["/steer", "", () => {}, "Usage: `/steer <message>`"],
    ["/steer", "go left", () => {}, "No active run. Use the chat input or `/redirect` instead."],
    ["/steer", "go left", (g) => g.state.sessions.push(running(SESSION)), "Steered."],
    ["/redirect", "", () => {}, "Usage: `/redirect <message>`"],
    ["/redirect", "start over please", () => {}, "Redirected."],
    ["/nosuch", "", () => {}, "Unknown command: `/nosuch`"],
  ])("%s %s", async (command, args, arrange, notice) => {
    // The model patch needs the session listed; most rows use the fixture's second session.
    gateway.state.sessions[1] = { ...gateway.state.sessions[1], sessionKey: undefined, key: SESSION };
    if (command === "/usage" || command === "/steer") gateway.state.sessions.splice(1, 1);
    arrange(gateway);
    const result = await run(command, args);
    // Without a run to steer, "/steer" did not take its text: it stays in the composer.
    expect(result.handled).toBe(notice.startsWith("No active run") ? TEXT_KEPT : true);
    expect(result.notices).toEqual([notice]);
  });

  it("kills the matching sub-agent sessions and counts only the aborted ones", async () => {
    gateway.state.sessions = [
      running(SESSION),
      running("agent:main:sub:one"),
      running("agent:main:sub:two"),
      running("agent:main:direct:ended", { endedAt: 5 }),
      { key: "agent:main:direct:idle", status: "idle" },
      running("agent:main:main"),
    ];
    gateway.state.abortResults = { "agent:main:sub:one": { aborted: true }, "agent:main:sub:two": { aborted: false } };
    expect((await run("/kill", "all")).notices).toEqual(["Aborted 1 of 2 sub-agent sessions."]);
    const aborts = gateway.requests.filter((r) => r.method === "chat.abort").map((r) => r.params.sessionKey);
    expect(aborts.sort()).toEqual(["agent:main:sub:one", "agent:main:sub:two"]);
    gateway.state.abortResults["agent:main:sub:two"] = { aborted: true };
    expect((await run("/kill", "all")).notices).toEqual(["Aborted 2 sub-agent sessions."]);
    expect((await run("/kill", "SUB:ONE")).notices).toEqual(["Aborted 1 matching sub-agent session for `SUB:ONE`."]);
    gateway.state.abortResults["agent:main:direct:idle"] = "boom";
    expect((await run("/kill", "idle")).notices).toEqual(["No active runs to abort."]);
  });

  it("reports the usage of the session row", async () => {
    gateway.state.sessions.push({ key: SESSION, inputTokens: 1_200, outputTokens: 800, contextTokens: 10_000, model: "qwen/qwen-max" });
    expect((await run("/usage")).notices).toEqual(["**Session Usage**\nInput: **1.2k** tokens\nOutput: **800** tokens\nTotal: **2k** tokens\nContext: **20%** of 10k\nModel: `qwen/qwen-max`"]);
  });

  it.each([
    ["/compact", "sessions.compact", "Compaction failed: down"],
    ["/model", "sessions.list", "Failed to get model info: down"],
    ["/redirect", "sessions.steer", "Failed to redirect: down"],
    ["/agents", "agents.list", "Failed to list agents: down"],
  ])("%s reports a refused %s", async (command, method, notice) => {
    gateway.handle(method, () => {
      throw new Error("down");
    });
    expect((await run(command, command === "/redirect" ? "x" : "")).notices).toEqual([notice]);
  });
});

describe("/steer keeps its message until the gateway answers", () => {
  /** An outgoing store that notes what is done with each message, in order. */
  function notingStore(full = false) {
    const done: string[] = [];
    return {
      done,
      store: {
        keep: (sessionKey: string, message: string, key: string) => (done.push(`keep ${message} ${key}`), !full),
        forget: (_sessionKey: string, key: string) => void done.push(`forget ${key}`),
        release: (_sessionKey: string, key: string) => void done.push(`release ${key}`),
      },
    };
  }
  const KEY = "00000000-0000-4000-8000-000000000001";
  /** The fixture's connection, except that "chat.send" fails as given. */
  const sendFails = (reason: Error) => (method: string, params?: unknown) =>
    method === "chat.send" ? Promise.reject(reason) : connection.call(method as never, params as never);

  it.each([
    ["answered", null, "Steered.", [`keep 向左 ${KEY}`, `forget ${KEY}`]],
    ["without an answer", new GatewayCallError("ws closed", "unanswered"), KEPT_WAITING, [`keep 向左 ${KEY}`, `release ${KEY}`]],
    ["refused", new GatewayCallError("busy", "refused"), "Failed to steer: busy", [`keep 向左 ${KEY}`, `forget ${KEY}`]],
  ] as const)("%s", async (_case, failure, notice, done) => {
    gateway.state.sessions.push(running(SESSION));
    const noting = notingStore();
    const c = context({ outgoing: noting.store });
    if (failure) c.ctx.client = { ...c.ctx.client, call: sendFails(failure) as never };
    await runCommand("/steer", "向左", c.ctx);
    expect(c.notices).toEqual([notice]);
    expect(noting.done).toEqual(done);
  });

  it.each([
    ["the socket is given up while the run is looked up", { failSessionsList: true }, "Failed to steer: ws closed: 4408 gateway silent"],
    ["the panel is not connected", { status: "reconnecting" }, "Cannot run `/steer`: Control UI is not connected to the Gateway."],
    ["there is no session", { session: null }, "Cannot run `/steer`: no active session."],
  ] as const)("leaves its text in the composer and stores nothing when %s", async (_case, arrange, notice) => {
    gateway.state.sessions.push(running(SESSION));
    const noting = notingStore();
    const c = context({ outgoing: noting.store, ...("status" in arrange ? { status: arrange.status } : {}), ...("session" in arrange ? { session: arrange.session } : {}) });
    if ("failSessionsList" in arrange) {
      const lost = new GatewayCallError("ws closed: 4408 gateway silent", "unanswered");
      c.ctx.client = { ...c.ctx.client, call: ((method: string, params?: unknown) => (method === "sessions.list" ? Promise.reject(lost) : connection.call(method as never, params as never))) as never };
    }
    expect(await runCommand("/steer", "向左", c.ctx)).toBe(TEXT_KEPT);
    expect(c.notices).toEqual([notice]);
    expect(noting.done).toEqual([]);
    expect(gateway.requests.some((r) => r.method === "chat.send")).toBe(false);
  });

  it.each([
    ["answered", null, true],
    ["without an answer: stored, it goes once to the next gateway", new GatewayCallError("ws closed", "unanswered"), true],
    ["refused: the stored copy is gone", new GatewayCallError("busy", "refused"), TEXT_KEPT],
  ] as const)("takes its text from the composer only when the message is sent or stored (%s)", async (_case, failure, handled) => {
    gateway.state.sessions.push(running(SESSION));
    const c = context({ outgoing: notingStore().store });
    if (failure) c.ctx.client = { ...c.ctx.client, call: sendFails(failure) as never };
    expect(await runCommand("/steer", "向左", c.ctx)).toBe(handled);
  });

  it("/redirect that failed leaves its text in the composer", async () => {
    gateway.handle("sessions.steer", () => {
      throw new Error("down");
    });
    expect((await run("/redirect", "从头开始")).handled).toBe(TEXT_KEPT);
    expect((await run("/redirect", "从头开始", { status: "closed" })).handled).toBe(TEXT_KEPT);
  });

  it("sends nothing while the session's queue is full", async () => {
    gateway.state.sessions.push(running(SESSION));
    const noting = notingStore(true);
    const full = await run("/steer", "向左", { outgoing: noting.store });
    expect(full.notices).toEqual(["Failed to steer: 离线队列已满（50 条）"]);
    expect(full.handled).toBe(TEXT_KEPT);
    expect(gateway.requests.some((r) => r.method === "chat.send")).toBe(false);
  });
});

describe("what the gateway sent, in a command's notice", () => {
  const LONG = "长".repeat(300_000);
  const longest = (notice: string) => Math.max(...notice.split("\n").map((line) => line.length));

  it.each([
    ["/agents: many agents with long names, ids and runtimes", "/agents", (g: FakeGateway) =>
      g.handle("agents.list", () => ({
        agents: [{ id: `a${LONG}`, name: LONG, agentRuntime: { id: LONG } }, ...Array.from({ length: 2_000 }, (_, i) => ({ id: `agent-${i}`, name: `助手 ${i}` }))],
        defaultId: "agent-0",
      })), ["**Agents** (2001)", "- … +1951 more"]],
    ["/model: a long current model", "/model", (g: FakeGateway) => g.state.sessions.push({ key: SESSION, model: `m\n\`${LONG}` }), ["**Current model:** `m '长"]],
    ["/compact: a long reason", "/compact", (g: FakeGateway) => (g.state.compactReply = { compacted: false, reason: LONG }), ["Compaction skipped: 长"]],
    ["/compact: a long refusal", "/compact", (g: FakeGateway) => g.handle("sessions.compact", () => { throw new Error(LONG); }), ["Compaction failed: 长"]],
    ["/usage: a long model", "/usage", (g: FakeGateway) => g.state.sessions.push({ key: SESSION, inputTokens: 1, model: LONG }), ["Model: `长"]],
  ])("%s is drawn cut, the list counted", async (_case, command, arrange, parts) => {
    arrange(gateway);
    const [notice] = (await run(command)).notices;
    for (const part of parts) expect(notice).toContain(part);
    expect(notice.length).toBeLessThan(20_000);
    expect(longest(notice)).toBeLessThanOrEqual(1_100);
  });

  it("cuts a long agent id and session key in /status, and a long command name of the gateway's that runs nowhere", async () => {
    const [status] = (await run("/status", "", { activeAgentId: LONG, session: `agent:x:direct:${LONG}` })).notices;
    expect(status.length).toBeLessThan(2_000);
    expect(status).toContain("Agent: `长");
    const name = `/local${"名".repeat(100_000)}`;
    const table = mergeRemoteCommands(BUILT_IN_COMMANDS, [{ name, executeLocal: true }]);
    const [unknown] = (await run(name, "", { table })).notices;
    expect(unknown.length).toBeLessThan(1_000);
    expect(unknown).toMatch(/^Unknown command: `\/local名+…`$/);
  });
});

describe("local commands and checks", () => {
  it("starts a new session of the active agent, or refuses without one", async () => {
    const started = await run("/new", "", { activeAgentId: "Main" });
    expect(started.calls).toEqual(["select agent:main:direct:00000000-0000-4000-8000-000000000001", "closeSideResult", "clearStatuses"]);
    expect(started.notices).toEqual(["Starting new session..."]);
    expect((await run("/new", "", { activeAgentId: null })).notices).toEqual(["未授权任何 Agent,无法新建会话。请联系主管申请 Agent 权限。"]);
  });

  it("clears the history through sessions.reset, or reports the failure", async () => {
    const cleared = await run("/clear");
    expect(gateway.state.resets).toEqual([SESSION]);
    expect(cleared.calls).toEqual(["clearMessages", "clearToolMessages", "closeSideResult", "clearStatuses"]);
    expect(cleared.notices).toEqual(["Chat history cleared."]);
    gateway.handle("sessions.reset", () => {
      throw new Error("locked");
    });
    const failed = await run("/clear");
    expect(failed.notices).toEqual(["Failed to clear: locked"]);
    expect(failed.calls).toEqual([]);
  });

  it("answers focus, status, help and trace; leaves reset and the agent's commands to the agent", async () => {
    expect((await run("/focus")).notices).toEqual(["Toggled focus mode."]);
    expect((await run("/status", "", { status: "reconnecting", session: null, activeAgentId: null })).notices).toEqual([
      "**Status**\nWebSocket: `reconnecting`\nAgent: `未选`\nSession: `无`\nThinking: `medium`\nVerbose: `off`\nModels: 2\nSkills: 3",
    ]);
    expect((await run("/help")).notices[0]).toMatch(/^\*\*Available Commands\*\*/);
    const trace = await run("/trace");
    expect([trace.handled, trace.views]).toEqual([true, ["logs"]]);
    for (const command of ["/reset", "/tools", "/skill", "/tts"]) expect((await run(command, "x")).handled).toBe(false);
    const table = mergeRemoteCommands(BUILT_IN_COMMANDS, [{ name: "weather" }, { name: "localonly", executeLocal: true }]);
    expect((await run("/weather", "", { table })).handled).toBe(false);
    expect((await run("/localonly", "", { table })).notices).toEqual(["Unknown command: `/localonly`"]);
  });

  it("refuses gateway commands while not connected or without a session", async () => {
    expect((await run("/compact", "", { status: "closed" })).notices).toEqual(["Cannot run `/compact`: Control UI is not connected to the Gateway."]);
    expect((await run("/model", "x", { session: null })).notices).toEqual(["Cannot run `/model`: no active session."]);
    expect(gateway.requests.filter((r) => r.method.startsWith("sessions."))).toEqual([]);
  });
});
