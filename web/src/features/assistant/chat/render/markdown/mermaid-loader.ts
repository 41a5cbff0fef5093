// The diagram library, loaded on first use and set up once: no automatic start,
// the dark theme, the strict security level. Edge labels ("是", "否") stand on the diagram's
// own dark background, not on the theme's mid grey, so their light text stays readable.

import type { Mermaid } from "mermaid";
import { randomBase36 } from "../../../local-ids";

/** The background diagrams are drawn on (MermaidDiagram's box). */
export const DIAGRAM_BACKGROUND = "#1e1e1e";

let loading: Promise<Mermaid> | null = null;

export function loadMermaid(): Promise<Mermaid> {
  loading ??= import("mermaid").then(({ default: mermaid }) => {
    mermaid.initialize({
      startOnLoad: false,
      theme: "dark",
      securityLevel: "strict",
      themeVariables: { edgeLabelBackground: DIAGRAM_BACKGROUND },
    });
    return mermaid;
  });
  return loading;
}

/** An element id for one diagram: "mermaid-<8 random base-36 characters>". */
export const diagramId = () => `mermaid-${randomBase36(8)}`;

export interface DrawnDiagram {
  /** The SVG as a data URL, shown as an image: nothing in it can run. */
  url: string;
  /** The diagram's natural width in pixels, when the SVG tells it. */
  maxWidth: number | null;
}

// The diagrams drawn last, by source, the one used last at the end. A chat shown again (the
// assistant visited anew, a tab switched back to) draws its diagrams from here: the same source
// gives the same image URL, so the page keeps one image of it rather than a new one per showing.
export const KEPT_DIAGRAMS = 24;
const drawnBySource = new Map<string, Promise<DrawnDiagram>>();

/** Draws a diagram as an image, or gives the image it was drawn as lately. */
export function renderDiagram(source: string): Promise<DrawnDiagram> {
  const kept = drawnBySource.get(source);
  if (kept) {
    drawnBySource.delete(source);
    drawnBySource.set(source, kept);
    return kept;
  }
  const drawing = drawDiagram(source);
  drawnBySource.set(source, drawing);
  if (drawnBySource.size > KEPT_DIAGRAMS) drawnBySource.delete(drawnBySource.keys().next().value as string);
  // A failed drawing is not kept: the next showing tries again.
  drawing.catch(() => {
    if (drawnBySource.get(source) === drawing) drawnBySource.delete(source);
  });
  return drawing;
}

async function drawDiagram(source: string): Promise<DrawnDiagram> {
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
