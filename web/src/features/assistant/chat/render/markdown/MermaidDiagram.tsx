// A "mermaid" code block drawn as a diagram; while the reply still streams its
// source is shown as it grows, and a source that does not parse shows the error box.

import { useEffect, useState } from "react";
import { errorText } from "../../../../../lib/errors/error-text";
import { renderDiagram, type DrawnDiagram } from "./mermaid-loader";

type DiagramState = { kind: "drawing" } | { kind: "drawn"; diagram: DrawnDiagram } | { kind: "failed"; error: string };

export function MermaidDiagram({ source, streaming }: { source: string; streaming: boolean }) {
  const [state, setState] = useState<DiagramState>({ kind: "drawing" });

  useEffect(() => {
    if (streaming) return;
    let live = true;
    setState({ kind: "drawing" });
    renderDiagram(source).then(
      (diagram) => live && setState({ kind: "drawn", diagram }),
      (reason) => live && setState({ kind: "failed", error: errorText(reason, String(reason)) }),
    );
    return () => {
      live = false;
    };
  }, [source, streaming]);

  if (state.kind === "failed") {
    return (
      <div className="my-2 rounded-lg border border-danger-200 bg-danger-50 p-3 text-xs text-danger-700" data-testid="mermaid-error" role="alert">
        <div className="font-medium">Mermaid 渲染失败</div>
        <div className="mt-1 whitespace-pre-wrap">{state.error}</div>
        <pre className="mt-2 overflow-x-auto whitespace-pre rounded bg-white/60 p-2 text-default-700">{source}</pre>
      </div>
    );
  }
  if (state.kind === "drawn" && !streaming) {
    const { url, maxWidth } = state.diagram;
    return (
      <div className="my-2 overflow-x-auto rounded-lg bg-[#1e1e1e] p-3" data-testid="mermaid-diagram">
        <img src={url} alt="Mermaid diagram" className="mx-auto block h-auto w-full" style={maxWidth ? { maxWidth } : undefined} />
      </div>
    );
  }
  return (
    <pre className="my-2 overflow-x-auto rounded-lg bg-[#1e1e1e] p-3 text-[13px] text-[#d4d4d4]" data-testid="mermaid-pending">
      {source}
    </pre>
  );
}
