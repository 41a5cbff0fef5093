// The slash-command table: the built-in commands, in their order, followed by
// the commands the gateway lists for the active agent. One table for the whole
// front end (the composer's slash list and the help text read it).

import { createStore } from "zustand";
import type { GatewayCommand } from "../gateway/catalogue";

export type CommandCategory = "session" | "model" | "agents" | "tools";

export interface CommandEntry {
  cmd: string;
  help: string;
  args?: string;
  cat: CommandCategory;
  executeLocal: boolean;
  aliases?: string[];
  /** Set on the entries that came from the gateway. */
  remote?: true;
}

const local = (cmd: string, cat: CommandCategory, help: string, extra: Partial<CommandEntry> = {}): CommandEntry => ({ cmd, help, cat, executeLocal: true, ...extra });
const agent = (cmd: string, cat: CommandCategory, help: string, extra: Partial<CommandEntry> = {}): CommandEntry => ({ cmd, help, cat, executeLocal: false, ...extra });

export const BUILT_IN_COMMANDS: readonly CommandEntry[] = Object.freeze([
  local("/new", "session", "开新会话"),
  agent("/reset", "session", "重置当前会话(发 /reset 给 agent)"),
  local("/clear", "session", "清空聊天历史 + sessions.reset RPC"),
  local("/stop", "session", "中止当前响应", { aliases: ["/abort"] }),
  local("/compact", "session", "会话压缩 checkpoint"),
  local("/export", "session", "导出本会话为 markdown", { aliases: ["/export-session"] }),
  local("/model", "model", "切换 LLM 模型", { args: "<name>" }),
  local("/think", "model", "设置思考等级", { args: "<low|medium|high>" }),
  local("/think low", "model", "思考等级:低"),
  local("/think medium", "model", "思考等级:中"),
  local("/think high", "model", "思考等级:高"),
  local("/fast", "model", "使用快速模型"),
  local("/verbose", "model", "切换详细日志"),
  local("/agents", "agents", "切换/列出 agents", { args: "[id]" }),
  local("/focus", "agents", "聚焦到指定 agent", { args: "<id>" }),
  local("/unfocus", "agents", "解除 agent 聚焦"),
  local("/kill", "agents", "杀掉运行中的 agent", { args: "<id>" }),
  local("/steer", "agents", "向运行中 agent 发 steering 消息", { args: "<message>" }),
  local("/redirect", "agents", "中止并以新消息重启", { args: "[id] <message>" }),
  local("/help", "tools", "查看命令帮助", { aliases: ["/commands"] }),
  local("/status", "tools", "显示连接/Agent/sessionKey/think"),
  local("/usage", "tools", "查看 token / 成本用量"),
  local("/trace", "tools", "跳转到日志视图"),
  agent("/tools", "tools", "列出可用工具"),
  agent("/skill", "tools", "提示 LLM 使用某个 skill", { args: "<id> [args...]" }),
  agent("/tts", "tools", "语音输出最后一条消息"),
]);

const CATEGORIES: readonly string[] = ["session", "model", "agents", "tools"];

/** The table with the gateway's commands merged in (earlier gateway entries replaced); an empty list changes nothing. */
export function mergeRemoteCommands(table: readonly CommandEntry[], commands: readonly GatewayCommand[]): readonly CommandEntry[] {
  if (commands.length === 0) return table;
  const next = table.filter((entry) => !entry.remote);
  // Looked up by name, so that a long list of the gateway's costs once over it, not once per entry.
  const taken = new Set(next.map((entry) => entry.cmd));
  for (const command of commands) {
    const name = typeof command?.name === "string" ? command.name.trim() : "";
    if (!name) continue;
    const cmd = name.startsWith("/") ? name : `/${name}`;
    if (taken.has(cmd)) continue;
    taken.add(cmd);
    const entry: CommandEntry = {
      cmd,
      help: typeof command.description === "string" && command.description ? command.description : name,
      cat: CATEGORIES.includes(command.category ?? "") ? (command.category as CommandCategory) : "tools",
      executeLocal: command.executeLocal === true,
      remote: true,
    };
    if (typeof command.args === "string" && command.args) entry.args = command.args;
    next.push(entry);
  }
  return next;
}

/** The shared table. */
export const commandTable = createStore<{ commands: readonly CommandEntry[] }>()(() => ({ commands: BUILT_IN_COMMANDS }));

export function setRemoteCommands(commands: readonly GatewayCommand[]): void {
  commandTable.setState((s) => ({ commands: mergeRemoteCommands(s.commands, commands) }));
}

/** Back to the built-in commands: the gateway's were another user's. */
export function forgetRemoteCommands(): void {
  commandTable.setState({ commands: BUILT_IN_COMMANDS });
}

/** The entry of exactly that `cmd`, or undefined. */
export function commandEntry(table: readonly CommandEntry[], cmd: string): CommandEntry | undefined {
  return table.find((entry) => entry.cmd === cmd);
}

/** The commands whose `cmd` begins with the input's first word (the slash list). */
export function slashMatches(table: readonly CommandEntry[], input: string): CommandEntry[] {
  if (!input.startsWith("/")) return [];
  const word = input.split(/\s/, 1)[0];
  return table.filter((entry) => entry.cmd.startsWith(word));
}

export const ALIASES: Readonly<Record<string, string>> = { "/abort": "/stop", "/export-session": "/export", "/commands": "/help" };

export interface SlashInput {
  /** The command with its leading "/", aliases resolved. */
  command: string;
  /** The remaining words joined by single blanks. */
  args: string;
}

/** A text beginning with "/" as command and arguments; null for other texts. */
export function parseSlash(text: string): SlashInput | null {
  if (!text.startsWith("/")) return null;
  const [first, ...rest] = text.split(/\s+/).filter(Boolean);
  return { command: ALIASES[first] ?? first, args: rest.join(" ") };
}
