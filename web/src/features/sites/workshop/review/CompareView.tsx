// Source and master side by side with one shared zoom (wheel) and pan (drag).

import { useEffect, useRef, useState, type PointerEvent } from "react";
import type { WorkshopCopy } from "../workshop-copy";
import { zoomAfterWheel } from "../review-rules";

interface Pane {
  label: string;
  url: string | null;
}

function ComparePane({ pane, transform, noPreview }: { pane: Pane; transform: string; noPreview: string }) {
  const [failed, setFailed] = useState(false);
  useEffect(() => setFailed(false), [pane.url]);
  return (
    <div className="relative h-[520px] flex-1 overflow-hidden rounded-lg border border-default-200 bg-default-50">
      <span className="absolute left-2 top-2 z-10 rounded bg-black/60 px-2 py-0.5 text-xs text-white">{pane.label}</span>
      {pane.url && !failed ? (
        <img
          src={pane.url}
          alt={pane.label}
          draggable={false}
          onError={() => setFailed(true)}
          className="pointer-events-none h-full w-full select-none object-contain"
          style={{ transform, transformOrigin: "center" }}
        />
      ) : (
        <p className="flex h-full items-center justify-center text-sm text-default-500">{noPreview}</p>
      )}
    </div>
  );
}

export function CompareView({ source, master, copy }: { source: string | null; master: string | null; copy: WorkshopCopy }) {
  const [scale, setScale] = useState(1);
  const [offset, setOffset] = useState({ x: 0, y: 0 });
  const drag = useRef<{ pointerX: number; pointerY: number; x: number; y: number } | null>(null);
  const area = useRef<HTMLDivElement>(null);

  // A native listener: React's wheel handler is passive and cannot keep the page from scrolling.
  useEffect(() => {
    const element = area.current;
    if (!element) return;
    const onWheel = (event: WheelEvent) => {
      event.preventDefault();
      setScale((current) => zoomAfterWheel(current, event.deltaY));
    };
    element.addEventListener("wheel", onWheel, { passive: false });
    return () => element.removeEventListener("wheel", onWheel);
  }, []);

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    drag.current = { pointerX: event.clientX, pointerY: event.clientY, x: offset.x, y: offset.y };
    event.currentTarget.setPointerCapture(event.pointerId);
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const start = drag.current;
    if (!start) return;
    setOffset({ x: start.x + event.clientX - start.pointerX, y: start.y + event.clientY - start.pointerY });
  };
  const endDrag = () => {
    drag.current = null;
  };

  const transform = `translate(${offset.x}px, ${offset.y}px) scale(${scale})`;
  return (
    <div>
      <div
        ref={area}
        data-testid="compare-view"
        data-scale={scale}
        role="group"
        aria-label={`${copy.source} / ${copy.master}`}
        className="flex cursor-grab touch-none gap-3 rounded-lg active:cursor-grabbing"
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={endDrag}
        onPointerCancel={endDrag}
      >
        <ComparePane pane={{ label: copy.source, url: source }} transform={transform} noPreview={copy.noPreview} />
        <ComparePane pane={{ label: copy.master, url: master }} transform={transform} noPreview={copy.noPreview} />
      </div>
      <p className="mt-1 text-xs text-default-500">
        {copy.zoom} {Math.round(scale * 100)}%
      </p>
    </div>
  );
}
