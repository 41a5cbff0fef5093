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
});
