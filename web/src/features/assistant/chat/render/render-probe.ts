// A seam for the speed checks: a page may install `window.__openclawRenderProbe`
// to count how often each message bubble renders. Nothing is counted otherwise.

type RenderProbe = (messageId: string) => void;

export function noteBubbleRender(messageId: string): void {
  const probe = (globalThis as { __openclawRenderProbe?: RenderProbe }).__openclawRenderProbe;
  if (typeof probe === "function") probe(messageId);
}
