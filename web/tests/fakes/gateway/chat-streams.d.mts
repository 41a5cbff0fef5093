// Types of the scripted replies (chat-streams.mjs) for the TypeScript tests.

import type { FakeGateway } from "./server.mjs";

export interface ScriptedEvent {
  event: string;
  payload: Record<string, any>;
}

export interface ScriptedTool {
  id: string;
  name: string;
  args?: unknown;
  partial?: unknown;
  result?: unknown;
}

export interface ReplyScript {
  sessionKey: string;
  runId: string;
  text?: string;
  thinking?: string;
  deltas?: number;
  tools?: ScriptedTool[];
  error?: string;
  lifecycle?: boolean;
  startTs?: number;
}

export declare function cumulativeTexts(text: string, count: number): string[];
export declare function replyEvents(script: ReplyScript): ScriptedEvent[];
export declare function playEvents(gateway: FakeGateway, events: ScriptedEvent[], options?: { intervalMs?: number }): { done: Promise<boolean>; stop(): void };
export declare const DEMO_REPLY_TEXT: string;
export declare function demoReplyEvents(sessionKey: string, runId: string): ScriptedEvent[];
