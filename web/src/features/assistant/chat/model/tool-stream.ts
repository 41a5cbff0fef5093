// Tool calls of the selected session as the gateway's "agent" tool stream tells
// them: entries by call id in arrival order (the latest 50), each turned into a
// tool message (a card) with its call and, once there is output, its result.

import { jsonText } from "../../gateway-text/text-bounds";
import { isObject, textBlocksOf } from "./message-text";
import type { ToolCallBlock, ToolMessage, ToolResultBlock } from "./types";

export const MAX_TOOL_ENTRIES = 50;
export const MAX_TOOL_OUTPUT = 120_000;

export interface ToolStreamEntry {
  toolCallId: string;
  runId?: string;
  sessionKey?: string;
  name: string;
  args?: unknown;
  output?: string;
  /** Set once the "result" phase has arrived, so that a finished tool with an empty output is not shown as running. */
  finished?: boolean;
  /** Set on a call still running when the connection dropped: its result will not come over it. */
  cut?: boolean;
  startedAt: number;
  updatedAt: number;
  message: ToolMessage;
}

/**
 * The output text of a tool value: none for none; numbers and booleans as text; text
 * unchanged; an object's `text`; else the text of its "text" blocks; else its JSON.
 * Longer than 120,000 characters it is cut, with a line that says so.
 */
export function toolOutputText(value: unknown): string | undefined {
  if (value === undefined || value === null) return undefined;
  let text: string;
  if (typeof value === "string") text = value;
  else if (typeof value === "number" || typeof value === "boolean") text = String(value);
  else if (isObject(value) && typeof value.text === "string") text = value.text;
  else {
    const blocks = isObject(value) && Array.isArray(value.content) ? textBlocksOf(value.content, "\n") : null;
    text = blocks ?? jsonOf(value);
  }
  if (text.length > MAX_TOOL_OUTPUT) {
    return `${text.slice(0, MAX_TOOL_OUTPUT)}\n\n… truncated (${text.length} chars, showing first ${MAX_TOOL_OUTPUT}).`;
  }
  return text;
}

/**
 * Characters of a value's JSON written out, at most: twice what a frame may hold (only the
 * indentation of deep nesting makes more), so that a value nested deep and wide costs no more.
 * Beyond it the count of the cut line counts what was written.
 */
export const MAX_JSON_OUTPUT = 64 * 1024 * 1024;

/** The value's JSON with two-space indentation, as far as MAX_JSON_OUTPUT (written without recursion). */
const jsonOf = (value: unknown) => jsonText(value, MAX_JSON_OUTPUT).text;

function messageOf(entry: Omit<ToolStreamEntry, "message">): ToolMessage {
  const call: ToolCallBlock = { type: "toolcall", name: entry.name, arguments: entry.args };
  const content: Array<ToolCallBlock | ToolResultBlock> = [call];
  if (entry.output || entry.finished) content.push({ type: "toolresult", name: entry.name, text: entry.output ?? "" });
  const message: ToolMessage = { role: "assistant", toolCallId: entry.toolCallId, content, timestamp: entry.startedAt };
  if (entry.runId) message.runId = entry.runId;
  if (entry.cut && !entry.finished) message.cut = true;
  return message;
}

export interface ToolEvent {
  runId?: string;
  sessionKey?: string;
  ts?: unknown;
  data: Record<string, unknown>;
}

/** The per-session tool entries; `apply` takes one tool event, `messages` builds the card list. */
export class ToolStream {
  private entries = new Map<string, ToolStreamEntry>();
  private order: string[] = [];

  /** Applies a tool event; returns its phase, or null when the event names no call. */
  apply(event: ToolEvent, now: number): string | null {
    const { data } = event;
    const toolCallId = typeof data.toolCallId === "string" && data.toolCallId ? data.toolCallId : null;
    if (!toolCallId) return null;
    const name = typeof data.name === "string" && data.name ? data.name : "tool";
    const phase = typeof data.phase === "string" ? data.phase : "";
    const args = phase === "start" ? data.args : undefined;
    const hasOutput = phase === "update" || phase === "result";
    const output = phase === "update" ? toolOutputText(data.partialResult) : phase === "result" ? toolOutputText(data.result) : undefined;

    const existing = this.entries.get(toolCallId);
    let entry: Omit<ToolStreamEntry, "message">;
    if (existing) {
      // A later event of a call cut off by a lost connection takes it up again.
      const { message: _message, cut: _cut, ...kept } = existing;
      entry = { ...kept, name, updatedAt: now };
      if (args !== undefined) entry.args = args;
      // A given output replaces the old one; an empty one clears it.
      if (hasOutput && output !== undefined) entry.output = output || undefined;
    } else {
      entry = {
        toolCallId,
        runId: event.runId,
        sessionKey: event.sessionKey,
        name,
        args,
        output: output || undefined,
        startedAt: typeof event.ts === "number" && Number.isFinite(event.ts) ? event.ts : now,
        updatedAt: now,
      };
      this.order.push(toolCallId);
    }
    if (phase === "result") entry.finished = true;
    this.entries.set(toolCallId, { ...entry, message: messageOf(entry) });
    while (this.order.length > MAX_TOOL_ENTRIES) this.entries.delete(this.order.shift() as string);
    return phase;
  }

  /**
   * The connection dropped: the calls still running will not be finished over it. Each is marked
   * cut (shown as such, no longer as running); true when any was.
   */
  cutRunning(): boolean {
    let changed = false;
    for (const id of this.order) {
      const entry = this.entries.get(id) as ToolStreamEntry;
      if (entry.finished || entry.cut) continue;
      const { message: _message, ...rest } = entry;
      const cut = { ...rest, cut: true };
      this.entries.set(id, { ...cut, message: messageOf(cut) });
      changed = true;
    }
    return changed;
  }

  /** The tool messages, in arrival order. */
  messages(): ToolMessage[] {
    return this.order.map((id) => (this.entries.get(id) as ToolStreamEntry).message);
  }
}
