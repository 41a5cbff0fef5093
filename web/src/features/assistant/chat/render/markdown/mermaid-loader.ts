// The diagram library, loaded on first use and set up once: no automatic start,
// the dark theme, the strict security level.

import type { Mermaid } from "mermaid";

let loading: Promise<Mermaid> | null = null;

export function loadMermaid(): Promise<Mermaid> {
  loading ??= import("mermaid").then(({ default: mermaid }) => {
    mermaid.initialize({ startOnLoad: false, theme: "dark", securityLevel: "strict" });
    return mermaid;
  });
  return loading;
}

/** An element id for one diagram: "mermaid-<random base-36>". */
export const diagramId = () => `mermaid-${Math.random().toString(36).slice(2, 10)}`;

export interface DrawnDiagram {
  /** The SVG as a data URL, shown as an image: nothing in it can run. */
  url: string;
  /** The diagram's natural width in pixels, when the SVG tells it. */
  maxWidth: number | null;
}

/** Draws a diagram as an image. */
export async function renderDiagram(source: string): Promise<DrawnDiagram> {
  const mermaid = await loadMermaid();
  const id = diagramId();
  try {
    const { svg } = await mermaid.render(id, source);
    const width = /max-width:\s*([\d.]+)px/.exec(svg)?.[1];
    return { url: `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`, maxWidth: width ? Number(width) : null };
  } finally {
    // A failed render may leave its scratch element behind.
    document.getElementById(`d${id}`)?.remove();
    document.getElementById(id)?.remove();
  }
}
