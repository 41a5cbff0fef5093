// Types of the heavy replies (heavy-replies.mjs) for the TypeScript tests.

export interface HeavyReply {
  text(): string;
  deltas: number;
  intervalMs: number;
  finalText?: string;
}

export declare const streamedText: () => string;
export declare function codeBlockText(): string;
export declare const nestedListText: (levels?: number) => string;
export declare function tableText(rows?: number): string;
export declare function diagramText(edges?: number): string;
export declare const hugeEventText: () => string;
export declare const HEAVY_REPLIES: Record<string, HeavyReply>;
export declare const partialText: (text: string, step: number, steps: number) => string;
