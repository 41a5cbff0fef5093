// Types of the heavy replies (heavy-replies.mjs) for the TypeScript tests.

export interface HeavyReply {
  text(): string;
  deltas: number;
  intervalMs: number;
  finalText?: string;
  /** Pushed as "chat.side_result" before the reply. */
  sideResult?: () => { toolName: string; result: unknown };
  /** Called (start and result "agent" tool events) before the reply. */
  tool?: () => { name: string; args: unknown; result: unknown };
}

export declare const streamedText: () => string;
export declare function codeBlockText(): string;
export declare const nestedListText: (levels?: number) => string;
export declare function tableText(rows?: number): string;
export declare function diagramText(edges?: number): string;
export declare const hugeEventText: () => string;
export declare const hugeOutput: (bytes?: number) => string;
export declare const hugeLine: (bytes?: number) => string;
export declare function hugeArgs(bytes?: number): { query: string; options: Record<string, unknown>; rows: Array<{ sku: string; name: string; qty: number; price: number }> };
export declare const manyItems: <T>(count: number, item: (i: number) => T) => T[];
export declare function deepValue(depth: number, inner?: string): unknown;
export declare const HEAVY_REPLIES: Record<string, HeavyReply>;
export declare const partialText: (text: string, step: number, steps: number) => string;
