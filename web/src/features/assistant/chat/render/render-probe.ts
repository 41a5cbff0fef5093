// A seam for the speed checks: a test page may install probes that count how often each
// message bubble renders and how much markdown the chat parses. Nothing is counted otherwise,
// and the product reads no global for it.

type RenderProbe = (messageId: string) => void;
type ParseProbe = (chars: number) => void;

let probe: RenderProbe | null = null;
let parseProbe: ParseProbe | null = null;

/** Installs (or, with null, removes) the probe; only test pages call it. */
export function installRenderProbe(next: RenderProbe | null): void {
  probe = next;
}

/** Installs (or, with null, removes) the probe told the length of every piece of markdown parsed; only test pages call it. */
export function installParseProbe(next: ParseProbe | null): void {
  parseProbe = next;
}

export function noteBubbleRender(messageId: string): void {
  probe?.(messageId);
}

export function noteMarkdownParse(chars: number): void {
  parseProbe?.(chars);
}
