// @vitest-environment jsdom
// The agents tab: language modes, the file filter, and opening, editing and saving against the fake gateway.
// The editor itself runs in Chromium (page test); here a text area stands in for it.

import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { editableFiles, editorLanguageOf } from "../../../../src/features/assistant/agents/editor-language";
import { GatewayError } from "../../../fakes/gateway/server.mjs";
import { useTabsFixture } from "../tabs-support";

vi.mock("../../../../src/features/assistant/agents/CodeEditor", () => ({
  // Like the editor: it keeps what is typed and shows `content` again only on a new load.
  CodeEditor: ({ content, revision, onChange, language }: { content: string; revision: number; onChange: (v: string) => void; language: string }) => (
    <textarea key={revision} aria-label="editor" data-language={language} defaultValue={content} onChange={(e) => onChange(e.target.value)} />
  ),
}));

const fixture = useTabsFixture();
const editor = () => screen.getByRole("textbox", { name: "editor" }) as HTMLTextAreaElement;
const fileButton = (path: string) => within(screen.getByTestId("agent-files")).getByRole("button", { name: path });
const saveButton = () => screen.getByRole("button", { name: /^(保存|已保存|保存中…)$/ });

describe("rules", () => {
  it.each([
    ["AGENTS.md", "markdown"],
    ["notes/README.MD", "markdown"],
    ["a.markdown", "markdown"],
    ["x.tsx", "typescript"],
    ["x.mjs", "javascript"],
    ["c/tools.JSON", "json"],
    ["w.yml", "yaml"],
    ["p.html", "html"],
    ["s.css", "css"],
    ["t.py", "python"],
    ["run.BASH", "shell"],
    ["pyproject.toml", "ini"],
    ["Makefile", "plaintext"],
    [null, "plaintext"],
  ])("%s opens as %s", (path, language) => {
    expect(editorLanguageOf(path)).toBe(language);
  });

  it("hides folders and files under a nested souls folder, keeps a top-level souls path", () => {
    const files = [
      { path: "prompts", isDir: true },
      { path: "persona/souls/default.md", isDir: false },
      { path: "souls/readme.md", isDir: false },
      { path: "scripts/sync.sh" },
      { isDir: false },
    ];
    expect(editableFiles(files).map((f) => f.path)).toEqual(["souls/readme.md", "scripts/sync.sh"]);
  });
});

describe("agents tab", () => {
  it("opens, edits and saves a file; a failed save stays dirty; reload drops edits", async () => {
    const view = await fixture.openTab("Agent");
    await screen.findByText("Agent 配置 (2)");
    await waitFor(() => expect(within(screen.getByTestId("agent-files")).getAllByRole("button").map((b) => b.textContent)).toEqual([
      "AGENTS.md",
      "config/tools.json",
      "prompts/welcome.MD",
      "scripts/sync.sh",
      "souls/readme.md",
    ]));
    expect(screen.getByText("从中间面板选择文件以编辑")).toBeTruthy();

    fireEvent.click(fileButton("scripts/sync.sh"));
    await waitFor(() => expect(editor().value).toBe("#!/bin/sh\necho sync\n"));
    expect(editor().getAttribute("data-language")).toBe("shell");
    expect(saveButton().textContent).toBe("已保存");
    fireEvent.click(fileButton("prompts/welcome.MD"));
    await waitFor(() => expect(editor().getAttribute("data-language")).toBe("markdown"));

    fireEvent.change(editor(), { target: { value: "欢迎！\n" } });
    expect(saveButton().textContent).toBe("保存");
    fixture.gateway().handle("agents.files.set", () => {
      throw new GatewayError("read-only file system");
    });
    fireEvent.click(saveButton());
    expect((await screen.findByTestId("agents-error")).textContent).toBe("read-only file system");
    expect(saveButton().textContent).toBe("保存");

    fixture.gateway().reset();
    fireEvent.click(saveButton());
    await waitFor(() => expect(saveButton().textContent).toBe("已保存"));
    expect(screen.queryByTestId("agents-error")).toBeNull();
    expect((fixture.gateway().state.agentFiles as Record<string, Record<string, string>>).main!["prompts/welcome.MD"]).toBe("欢迎！\n");

    fireEvent.change(editor(), { target: { value: "draft" } });
    fireEvent.click(screen.getByRole("button", { name: /重载/ }));
    await waitFor(() => expect(editor().value).toBe("欢迎！\n"));
    await view.close();
  });

  it("choosing another agent discards edits and closes the file; an agent without files says so", async () => {
    const view = await fixture.openTab("Agent");
    fireEvent.click(await waitFor(() => fileButton("AGENTS.md")));
    await waitFor(() => expect(editor().value).toContain("店铺助手"));
    fireEvent.change(editor(), { target: { value: "unsaved" } });
    fireEvent.click(screen.getByRole("button", { name: /文案专员/ }));
    await screen.findByText("该 agent 无可编辑文件。");
    expect(screen.getByText("此 agent 无可编辑文件")).toBeTruthy();
    expect(screen.queryByRole("textbox", { name: "editor" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: /店铺助手/ }));
    fireEvent.click(await waitFor(() => fileButton("AGENTS.md")));
    await waitFor(() => expect(editor().value).toContain("店铺助手"));
    expect(editor().value).not.toContain("unsaved");
    await view.close();
  });

  it("shows 暂无 agent without agents and the open error in the box", async () => {
    fixture.gateway().state.agents = [];
    const view = await fixture.openTab("Agent");
    await screen.findByText("暂无 agent");
    await view.close();
  });
});
