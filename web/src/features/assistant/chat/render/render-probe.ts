// A seam for the speed checks: a test page may install a probe that counts how often each
// message bubble renders. Nothing is counted otherwise, and the product reads no global for it.

type RenderProbe = (messageId: string) => void;

let probe: RenderProbe | null = null;

/** Installs (or, with null, removes) the probe; only test pages call it. */
export function installRenderProbe(next: RenderProbe | null): void {
  probe = next;
}

export function noteBubbleRender(messageId: string): void {
  probe?.(messageId);
}
