// @vitest-environment jsdom
// Diagrams are drawn once per source: a chat shown again (the assistant visited anew) gets the
// image it was drawn as, so the page holds one image of it rather than a new one per showing.

import { beforeEach, describe, expect, it, vi } from "vitest";
import { KEPT_DIAGRAMS, renderDiagram } from "../../../../src/features/assistant/chat/render/markdown/mermaid-loader";

const drawn = vi.hoisted(() => ({ sources: [] as string[] }));

vi.mock("mermaid", () => ({
  default: {
    initialize: () => {},
    render: async (id: string, source: string) => {
      drawn.sources.push(source);
      if (source.includes("broken")) throw new Error("Parse error on line 2");
      return { svg: `<svg id="${id}" style="max-width: 120px;"><text>${source}</text></svg>` };
    },
  },
}));

beforeEach(() => {
  drawn.sources.length = 0;
});

describe("renderDiagram", () => {
  it("draws a source once and gives the same image when it is shown again", async () => {
    const first = await renderDiagram("graph TD\n  A --> B");
    const again = await renderDiagram("graph TD\n  A --> B");
    expect(again).toBe(first);
    expect(first.maxWidth).toBe(120);
    expect(drawn.sources).toEqual(["graph TD\n  A --> B"]);
  });

  it("draws a source that failed again the next time it is shown", async () => {
    await expect(renderDiagram("graph TD\n  broken -->")).rejects.toThrow("Parse error on line 2");
    await expect(renderDiagram("graph TD\n  broken -->")).rejects.toThrow("Parse error on line 2");
    expect(drawn.sources).toEqual(["graph TD\n  broken -->", "graph TD\n  broken -->"]);
  });

  it("keeps the diagrams shown last: the one shown longest ago is drawn anew", async () => {
    const sources = Array.from({ length: KEPT_DIAGRAMS + 1 }, (_, i) => `graph LR\n  N${i} --> M${i}`);
    // The last one pushes the first out.
    for (const source of sources) await renderDiagram(source);
    // Shown again, the second moves to the end, so the next new one pushes the third out.
    await renderDiagram(sources[1]);
    await renderDiagram("graph LR\n  one more");
    drawn.sources.length = 0;
    await renderDiagram(sources[1]);
    await renderDiagram(sources[KEPT_DIAGRAMS]);
    expect(drawn.sources).toEqual([]);
    await renderDiagram(sources[0]);
    await renderDiagram(sources[2]);
    expect(drawn.sources).toEqual([sources[0], sources[2]]);
  });
});
