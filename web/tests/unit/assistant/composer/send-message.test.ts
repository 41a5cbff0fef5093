// The send algorithm with a scripted client and chat: commands, queueing, the
// session choice, and what a failure restores.

import { describe, expect, it, vi } from "vitest";
import type { ChatOps } from "../../../../src/features/assistant/chat/state/chat-ops";
import { BUILT_IN_COMMANDS } from "../../../../src/features/assistant/commands/command-table";
import { TEXT_KEPT, type CommandHandled } from "../../../../src/features/assistant/commands/command-runner";
import {
  AGENT_GONE,
  KEPT_WAITING,
  NO_AGENT_SEND,
  NO_SESSION_OFFLINE,
  OFFLINE_ATTACHMENTS,
  QUEUE_FULL,
  sendMessage,
  type SendContext,
} from "../../../../src/features/assistant/composer/send-message";
import { GatewayCallError } from "../../../../src/features/assistant/gateway/gateway-connection";

type Reply = unknown | Error;

function setup(
  options: {
    status?: string;
    session?: string | null;
    agents?: string[];
    loaded?: boolean;
    reply?: Reply;
    handled?: CommandHandled;
    queueAccepts?: boolean;
    agent?: string | null;
    model?: string | null;
    defaultSession?: string | null;
  } = {},
) {
  const log: string[] = [];
  const calls: Array<{ method: string; params: Record<string, unknown> }> = [];
  let session = options.session === undefined ? "agent:main:main" : options.session;
  let input = "typed";
  const chat = {
    sessionKey: () => session,
    selectSession: (key: string) => {
      session = key;
      log.push(`select ${key}`);
    },
    clearSession: () => {
      session = null;
      log.push("clearSession");
    },
    addUserMessage: (text: string) => (log.push(`user ${text}`), "u1"),
    rollbackUserMessage: (id: string) => log.push(`rollback ${id}`),
    startPlaceholder: (runId: string) => log.push(`placeholder ${runId}`),
    rollbackPlaceholder: (runId: string) => log.push(`rollbackPlaceholder ${runId}`),
    exportMarkdown: () => log.push("export"),
    abort: async () => void log.push("abort"),
  } as unknown as ChatOps;
  const ctx: SendContext = {
    client: {
      status: (options.status ?? "open") as never,
      gateway: "gw-a",
      userConfig: { loaded: options.loaded ?? true, agents: (options.agents ?? ["main"]).map((id) => ({ id })), models: [], skills: [], souls: [], scopes: [], roles: [] },
      call: async (method, params = {}) => {
        calls.push({ method, params });
        const reply = method === "chat.send" ? options.reply : { ok: true };
        if (reply instanceof Error) throw reply;
        return reply ?? { ok: true };
      },
    },
    chat,
    activeAgentId: options.agent === undefined ? "Main" : options.agent,
    activeModelId: options.model === undefined ? "qwen/qwen-max" : options.model,
    table: BUILT_IN_COMMANDS,
    attachments: { tokens: [], gateway: "gw-a" },
    runCommand: vi.fn(async (command: string, args: string) => (log.push(`run ${command} ${args}`), options.handled ?? true)),
    enqueue: vi.fn((sessionKey: string, text: string, key: string) => {
      log.push(`enqueue ${sessionKey} ${text} ${key}`);
      return options.queueAccepts ?? true;
    }),
    outgoing: {
      keep: (sessionKey, text, key, kept) => {
        log.push(`keep ${sessionKey} ${text} ${key}${kept ? ` ${kept.tokens.join(",")}@${kept.gateway}` : ""}`);
        return options.queueAccepts ?? true;
      },
      forget: (sessionKey, key) => void log.push(`forget ${sessionKey} ${key}`),
      release: (sessionKey, key) => void log.push(`release ${sessionKey} ${key}`),
    },
    defaultSession: () => (options.defaultSession === undefined ? "agent:main:main" : options.defaultSession),
    setInput: (text) => {
      input = text;
      log.push(`input ${JSON.stringify(text)}`);
    },
    pushHistory: (text) => log.push(`history ${text}`),
    setSending: (sending) => log.push(`sending ${sending}`),
    toastError: (text) => log.push(`toast ${text}`),
    toastInfo: (text) => log.push(`info ${text}`),
    sent: (key, message) => log.push(`sent ${key} ${message}`),
    keptWaiting: (key, message) => log.push(`kept ${key} ${message}`),
    newId: () => "run-1",
  };
  return { ctx, log, calls, input: () => input };
}

describe("slash commands", () => {
  it.each([
    ["/export", ["export", 'input ""']],
    ["/export-session", ["export", 'input ""']],
    ["/stop", ["abort", 'input ""']],
    ["/abort now", ["abort", 'input ""']],
    ["/think   high", ["run /think high", 'input ""']],
    ["/commands", ["run /help ", 'input ""']],
  ])("%s", async (text, log) => {
    const s = setup();
    expect(await sendMessage(text, s.ctx)).toBe("command");
    expect(s.log).toEqual(log);
    expect(s.calls).toEqual([]);
  });

  it("ends a local command the runner did not take, and sends the others as text", async () => {
    const local = setup({ handled: false });
    expect(await sendMessage("/compact", local.ctx)).toBe("command");
    expect(local.calls).toEqual([]);
    for (const text of ["/reset", "/skill seo-audit 首页", "/weather 杭州"]) {
      const s = setup({ handled: false });
      expect(await sendMessage(text, s.ctx)).toBe("sent");
      expect(s.calls.find((c) => c.method === "chat.send")?.params.message).toBe(text);
    }
  });

  it("leaves the text in the composer when the command did not take it, and sends nothing", async () => {
    const s = setup({ handled: TEXT_KEPT });
    s.ctx.setInput("/steer 向左转");
    s.log.length = 0;
    expect(await sendMessage("/steer 向左转", s.ctx)).toBe("command");
    expect(s.log).toEqual(["run /steer 向左转"]);
    expect(s.input()).toBe("/steer 向左转");
    expect(s.calls).toEqual([]);
  });
});

describe("sending", () => {
  it("sends into the selected session with a user message, a placeholder and the title hint, stored until the gateway answers", async () => {
    const s = setup();
    s.ctx.attachments = { tokens: ["att-token-1"], gateway: "gw-a" };
    expect(await sendMessage("  你好  ", s.ctx)).toBe("sent");
    expect(s.calls).toEqual([{ method: "chat.send", params: { sessionKey: "agent:main:main", message: "你好", deliver: false, idempotencyKey: "run-1", attachments: ["att-token-1"] } }]);
    expect(s.log).toEqual([
      "keep agent:main:main 你好 run-1 att-token-1@gw-a",
      "sending true",
      'input ""',
      "history 你好",
      "user 你好",
      "placeholder run-1",
      "forget agent:main:main run-1",
      "sent agent:main:main 你好",
      "sending false",
    ]);
  });

  it("sends nothing while 50 messages wait in the session's queue: the text stays in the composer, with the reason", async () => {
    const s = setup({ queueAccepts: false });
    expect(await sendMessage("hello", s.ctx)).toBe("queue-full");
    expect(s.calls).toEqual([]);
    expect(s.log).toEqual(["keep agent:main:main hello run-1", `toast ${QUEUE_FULL}`]);
    expect(s.input()).toBe("typed");
  });

  it("ignores blank texts", async () => {
    const s = setup();
    expect(await sendMessage("  \n ", s.ctx)).toBe("empty");
    expect(s.log).toEqual([]);
  });

  it("opens the active agent's main session (and sets its model) when none is selected or its agent is gone", async () => {
    for (const session of [null, "agent:old:direct:1"]) {
      const s = setup({ session, agents: ["Main", "writer"] });
      await sendMessage("hi", s.ctx);
      expect(s.log[0]).toBe("select agent:main:main");
      expect(s.calls.map((c) => [c.method, c.params.sessionKey ?? c.params.key, c.params.model])).toEqual([
        ["sessions.patch", "agent:main:main", "qwen/qwen-max"],
        ["chat.send", "agent:main:main", undefined],
      ]);
    }
    const notLoaded = setup({ session: "agent:old:direct:1", loaded: false });
    await sendMessage("hi", notLoaded.ctx);
    expect(notLoaded.calls[0].params.sessionKey).toBe("agent:old:direct:1");
  });

  it.each([
    ["agent:sales-assistant:main", ["Sales-Assistant"]],
    ["agent:sales-assistant:direct:7f3e", ["Sales-Assistant", "writer"]],
    ["agent:Sales-Assistant:main", ["Sales-Assistant"]],
    ["agent:main:main", ["MAIN"]],
  ])("keeps %s for the granted agents %o (agent ids compared as keys hold them)", async (session, agents) => {
    const s = setup({ session, agents, agent: agents[0] });
    expect(await sendMessage("hi", s.ctx)).toBe("sent");
    expect(s.calls.map((c) => [c.method, c.params.sessionKey])).toEqual([["chat.send", session]]);
  });

  it("refuses without a session and without an agent", async () => {
    const s = setup({ session: null, agent: null });
    expect(await sendMessage("hi", s.ctx)).toBe("no-agent");
    expect(s.log).toEqual([`toast ${NO_AGENT_SEND}`]);
  });

  it.each([
    [new Error("gateway busy"), "toast 发送失败: gateway busy", false],
    [new Error(`x${"y".repeat(200)}`), `toast 发送失败: x${"y".repeat(119)}`, false],
    [new Error("Unknown Agent: main"), `toast ${AGENT_GONE}`, true],
    [new Error("agent main no longer exists in configuration"), `toast ${AGENT_GONE}`, true],
  ])("rolls back and restores the text when chat.send fails with %s", async (reply, toast, cleared) => {
    const s = setup({ reply });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(await sendMessage("hello", s.ctx)).toBe("failed");
    expect(s.input()).toBe("hello");
    expect(s.log).toEqual([
      "keep agent:main:main hello run-1",
      "sending true",
      'input ""',
      "history hello",
      "user hello",
      "placeholder run-1",
      "rollback u1",
      "rollbackPlaceholder run-1",
      "forget agent:main:main run-1",
      'input "hello"',
      toast,
      ...(cleared ? ["clearSession"] : []),
      "sending false",
    ]);
  });
});

describe("offline", () => {
  it("queues with a new key (the chat shows it from the stored queue), or keeps the text when the queue refuses", async () => {
    const s = setup({ status: "reconnecting" });
    expect(await sendMessage("离线消息", s.ctx)).toBe("queued");
    expect(s.log).toEqual(["enqueue agent:main:main 离线消息 run-1", "history 离线消息", 'input ""']);
    const full = setup({ status: "closed", queueAccepts: false });
    expect(await sendMessage("one more", full.ctx)).toBe("queue-full");
    expect(full.log).toEqual(["enqueue agent:main:main one more run-1", `toast ${QUEUE_FULL}`]);
    expect(full.input()).toBe("typed");
  });

  // The queue keeps text only: a file never goes with a later message than the one it was added to.
  it.each(["reconnecting", "closed", "error"])("keeps a message with attachments in the composer while %s, with the reason", async (status) => {
    const s = setup({ status });
    s.ctx.attachments = { tokens: ["att-token-1"], gateway: "gw-a" };
    expect(await sendMessage("请看附件", s.ctx)).toBe("attachments-offline");
    expect(s.log).toEqual([`toast ${OFFLINE_ATTACHMENTS}`]);
    expect(s.input()).toBe("typed");
    expect(s.calls).toEqual([]);
  });
});

describe("offline without a selected session", () => {
  it.each([
    // After a reload or another agent's choice nothing is selected: the message waits where the same send would go.
    ["the default session", "agent:writer:direct:9", "queued", ["enqueue agent:writer:direct:9 写好的 run-1", "select agent:writer:direct:9", "history 写好的", 'input ""'], ""],
    // Nowhere to go (no agent known yet): the text stays, with the reason.
    ["no session to go to", null, "no-session", [`toast ${NO_SESSION_OFFLINE}`], "typed"],
  ])("with %s", async (_case, fallback, outcome, log, input) => {
    const s = setup({ status: "error", session: null, defaultSession: fallback });
    expect(await sendMessage("写好的", s.ctx)).toBe(outcome);
    expect(s.log).toEqual(log);
    expect(s.input()).toBe(input);
  });
});

describe("attachments not ready", () => {
  it.each(["reconnecting", "open"])("keeps text and files in the composer with the reason while %s, and sends nothing", async (status) => {
    const s = setup({ status });
    s.ctx.attachments = { blocked: "附件上传中：上传完成后再发送，文字和附件已保留" };
    expect(await sendMessage("请看附件", s.ctx)).toBe("attachments-not-ready");
    expect(s.log).toEqual(["toast 附件上传中：上传完成后再发送，文字和附件已保留"]);
    expect(s.input()).toBe("typed");
    expect(s.calls).toEqual([]);
  });

  it("still runs a slash command", async () => {
    const s = setup();
    s.ctx.attachments = { blocked: "not yet" };
    expect(await sendMessage("/export", s.ctx)).toBe("command");
  });
});

describe("a send without an answer", () => {
  const unanswered = [
    ["the call timed out", new GatewayCallError("rpc timeout: chat.send", "unanswered")],
    ["the connection dropped", new GatewayCallError("ws closed: 1006 ", "unanswered")],
    ["the gateway fell silent", new GatewayCallError("ws closed: 4408 gateway silent", "unanswered")],
    ["the client was replaced", new GatewayCallError("client unmounted", "unanswered")],
  ] as const;

  it.each(unanswered)("is kept waiting with its idempotency key when %s: never put back as unsent", async (_case, reply) => {
    const s = setup({ reply });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(await sendMessage("hello", s.ctx)).toBe("waiting");
    expect(s.input()).toBe("");
    expect(s.log.slice(6)).toEqual(["rollback u1", "rollbackPlaceholder run-1", "release agent:main:main run-1", "kept agent:main:main hello", `info ${KEPT_WAITING}`, "sending false"]);
    expect(s.log.filter((l) => l.startsWith("forget"))).toEqual([]);
  });

  it("keeps its attachments with it, for the gateway that issued them", async () => {
    const s = setup({ reply: unanswered[0][1] });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    s.ctx.attachments = { tokens: ["att-token-1", "att-token-2"], gateway: "gw-a" };
    expect(await sendMessage("请看附件", s.ctx)).toBe("waiting");
    expect(s.log[0]).toBe("keep agent:main:main 请看附件 run-1 att-token-1,att-token-2@gw-a");
    expect(s.log).toContain("release agent:main:main run-1");
  });

  it.each([
    ["text only: it waits in the queue", [], "queued", "", ["release agent:main:main run-1"]],
    ["with attachments: text and files stay, with the reason", ["att-token-1"], "failed", "hello", ["forget agent:main:main run-1", `toast ${OFFLINE_ATTACHMENTS}`]],
  ])("a send that never left (connection gone just before), %s", async (_case, tokens, outcome, input, tail) => {
    const s = setup({ reply: new GatewayCallError("ws not open", "not-sent") });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    s.ctx.attachments = { tokens, gateway: "gw-a" };
    expect(await sendMessage("hello", s.ctx)).toBe(outcome);
    expect(s.input()).toBe(input);
    expect(s.log.filter((l) => /^(enqueue|toast|release|forget)/.test(l))).toEqual(tail);
  });
});
