// A session as a Markdown file: its messages, then its tool calls.

import { downloadText } from "../../download";
import type { ChatMessage, ToolMessage } from "../model/types";

function messagePart(message: ChatMessage): string {
  switch (message.role) {
    case "user":
      return `## 🧑 用户\n\n${message.content}\n`;
    case "assistant":
      return `## 🤖 助手${message.aborted ? "(已中止)" : ""}\n\n${message.content}\n`;
    case "error":
      return `> ⚠️ 错误: ${message.content}\n`;
    default:
      return "";
  }
}

function json(value: unknown): string {
  try {
    return JSON.stringify(value, null, 2) ?? "null";
  } catch {
    return String(value);
  }
}

function toolPart(tool: ToolMessage): string {
  const call = tool.content.find((b) => b.type === "toolcall");
  const result = tool.content.find((b) => b.type === "toolresult");
  const name = call?.name || "tool";
  let part = `### 🔧 调用 ${name}\n\n\`\`\`json\n${json(call?.type === "toolcall" ? call.arguments : undefined)}\n\`\`\``;
  if (result?.type === "toolresult" && result.text) part += `\n\n### 📦 结果 ${name}\n\n\`\`\`\n${result.text}\n\`\`\``;
  return part;
}

/** The file's text: "# OpenClaw 会话 <title>", the messages, and "## 🛠 工具调用" with the tool calls when there are any. */
export function sessionMarkdown(title: string, messages: ChatMessage[], tools: ToolMessage[]): string {
  const messagesPart = messages.map(messagePart).join("\n");
  const toolsPart = tools.map(toolPart).join("\n\n");
  const body = [messagesPart, toolsPart ? `## 🛠 工具调用\n\n${toolsPart}` : ""].filter((part) => part !== "").join("\n\n");
  return `# OpenClaw 会话 ${title}\n\n${body}`;
}

export const exportFileName = (sessionKey: string) => `openclaw-${sessionKey}.md`;

/** Exports a session as "openclaw-<session key>.md". */
export function exportSession(session: { sessionKey: string; title?: string }, messages: ChatMessage[], tools: ToolMessage[]): void {
  const title = session.title?.trim() ? session.title : session.sessionKey;
  downloadText(exportFileName(session.sessionKey), sessionMarkdown(title, messages, tools), "text/markdown");
}
