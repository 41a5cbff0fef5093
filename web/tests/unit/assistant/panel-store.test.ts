import { describe, expect, it } from "vitest";
import { createPanelStore } from "../../../src/features/assistant/panel/panel-store";
import { CHOICE_KEYS } from "../../../src/features/assistant/panel/stored-choices";

describe("panel store", () => {
  it("clears the search when another session is chosen and the selection when another agent is", () => {
    const store = createPanelStore();
    const s = () => store.getState();
    s().setActiveAgent("main");
    s().selectConversation({ sessionKey: "a" });
    s().setSearchTerm("标题");
    s().selectConversation({ sessionKey: "a", title: "same session" });
    expect(s().searchTerm).toBe("标题");
    s().selectConversation({ sessionKey: "b" });
    expect(s().searchTerm).toBe("");
    s().setActiveAgent("main");
    expect(s().activeConversation?.sessionKey).toBe("b");
    s().setActiveAgent("writer");
    expect([s().activeConversation, localStorage.getItem(CHOICE_KEYS.agent)]).toEqual([null, "writer"]);
  });

  it.each([
    [{}, "medium", true],
    [{ "openclaw:think": "high", "openclaw:show-tool-calls": "false" }, "high", false],
    [{ "openclaw:think": "max", "openclaw:default-think": "low" }, "low", true],
    [{ "openclaw:think": "", "openclaw:default-think": "x" }, "medium", true],
  ])("reads the stored choices %j", (stored, level, toolCalls) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    const state = createPanelStore().getState();
    expect([state.thinkingLevel, state.showToolCalls]).toEqual([level, toolCalls]);
    expect(localStorage.getItem(CHOICE_KEYS.think)).toBe(level);
  });

  it("gives the selected session the title its listed row has, whichever way it was selected", () => {
    const store = createPanelStore();
    const s = () => store.getState();
    s().selectConversation({ sessionKey: "agent:main:main" });
    expect([s().sessionsListed, s().activeConversation?.title]).toEqual([false, undefined]);
    s().sessionsLoaded([{ sessionKey: "agent:main:main", title: "周报助手" }, { sessionKey: "agent:main:direct:x" }]);
    expect([s().sessionsListed, s().activeConversation]).toEqual([true, { sessionKey: "agent:main:main", title: "周报助手" }]);
    s().selectConversation({ sessionKey: "agent:main:direct:x" });
    s().selectConversation({ sessionKey: "agent:main:main" });
    expect(s().activeConversation).toEqual({ sessionKey: "agent:main:main", title: "周报助手" });
    // A later list holds another label; a listed row without one takes the title away.
    s().sessionsLoaded([{ sessionKey: "agent:main:main", title: "月报助手" }]);
    expect(s().activeConversation?.title).toBe("月报助手");
    s().sessionsLoaded([{ sessionKey: "agent:main:main" }]);
    expect(s().activeConversation).toEqual({ sessionKey: "agent:main:main" });
    // A list that does not hold the selected session leaves its title alone.
    s().sessionTitled("agent:main:main", "本地标题");
    s().sessionsLoaded([{ sessionKey: "agent:other:main", title: "别的" }]);
    expect(s().activeConversation?.title).toBe("本地标题");
    s().selectConversation({ sessionKey: "agent:other:main" });
    expect(s().activeConversation?.title).toBe("别的");
  });

  describe("the agent on screen is the agent of the selected session", () => {
    const agents = ["main", "Sales-Assistant"];

    it("follows a session chosen from another agent, in the same step, and is kept", () => {
      const store = createPanelStore();
      const s = () => store.getState();
      const seen: Array<[string | null, string | null]> = [];
      store.subscribe((next) => seen.push([next.activeAgentId, next.activeConversation?.sessionKey ?? null]));
      s().agentsLoaded(agents);
      s().setActiveAgent("Sales-Assistant");
      s().selectConversation({ sessionKey: "agent:sales-assistant:main" });
      s().selectConversation({ sessionKey: "agent:main:main", title: "周报助手" });
      expect([s().activeAgentId, localStorage.getItem(CHOICE_KEYS.agent)]).toEqual(["main", "main"]);
      // At no moment did the agent and the session name different agents.
      for (const [agent, session] of seen) if (agent && session) expect(session.startsWith(`agent:${agent.toLowerCase()}:`)).toBe(true);
      // Back to a session of the other agent: its spelling from the configuration.
      s().selectConversation({ sessionKey: "agent:sales-assistant:direct:x" });
      expect(s().activeAgentId).toBe("Sales-Assistant");
      expect(s().activeConversation?.sessionKey).toBe("agent:sales-assistant:direct:x");
    });

    it.each([
      ["a key of no agent", "global"],
      ["an agent the configuration does not grant", "agent:ops:main"],
    ])("stays with %s", (_case, sessionKey) => {
      const store = createPanelStore();
      store.getState().agentsLoaded(agents);
      store.getState().setActiveAgent("main");
      store.getState().selectConversation({ sessionKey });
      expect([store.getState().activeAgentId, store.getState().activeConversation?.sessionKey]).toEqual(["main", sessionKey]);
    });

    it("takes the configuration's spelling once it loads, keeping the session; an agent no longer granted gives way to the first", () => {
      const store = createPanelStore();
      const s = () => store.getState();
      s().selectConversation({ sessionKey: "agent:sales-assistant:main" });
      expect(s().activeAgentId).toBe("sales-assistant");
      s().agentsLoaded(agents);
      expect([s().activeAgentId, s().activeConversation?.sessionKey]).toEqual(["Sales-Assistant", "agent:sales-assistant:main"]);
      s().agentsLoaded(["writer"]);
      expect([s().activeAgentId, s().activeConversation]).toEqual(["writer", null]);
    });
  });
});
