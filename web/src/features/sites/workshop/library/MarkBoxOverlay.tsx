// The master image of a library template with the workshop mark's box: the stored one dashed,
// and, in mark mode, a box drawn with the pointer in canvas units.

import { useRef, useState, type PointerEvent } from "react";
import type { MarkBox } from "../workshop-types";

export const MIN_MARK_SIDE = 4;

/** The rectangle between two points: smallest x and y, absolute width and height. */
export function boxBetween(a: { x: number; y: number }, b: { x: number; y: number }): MarkBox {
  return { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), w: Math.abs(b.x - a.x), h: Math.abs(b.y - a.y) };
}

/** A drawn box worth sending: wider and higher than 4 canvas units; rounded to integers. */
export function markToSend(box: MarkBox): MarkBox | null {
  if (!(box.w > MIN_MARK_SIDE && box.h > MIN_MARK_SIDE)) return null;
  return { x: Math.round(box.x), y: Math.round(box.y), w: Math.round(box.w), h: Math.round(box.h) };
}

interface MarkBoxOverlayProps {
  imageUrl: string;
  canvas: { w: number; h: number };
  storedBox: MarkBox | null;
  marking: boolean;
  drawn: MarkBox | null;
  onDraw(box: MarkBox | null): void;
  onFinish(box: MarkBox): void;
  alt: string;
  onImageError(): void;
}

export function MarkBoxOverlay({ imageUrl, canvas, storedBox, marking, drawn, onDraw, onFinish, alt, onImageError }: MarkBoxOverlayProps) {
  const start = useRef<{ x: number; y: number } | null>(null);
  const [dragging, setDragging] = useState(false);

  const toCanvas = (event: PointerEvent<SVGSVGElement>) => {
    const rect = event.currentTarget.getBoundingClientRect();
    return {
      x: ((event.clientX - rect.left) * canvas.w) / (rect.width || 1),
      y: ((event.clientY - rect.top) * canvas.h) / (rect.height || 1),
    };
  };

  const onPointerDown = (event: PointerEvent<SVGSVGElement>) => {
    if (!marking) return;
    const point = toCanvas(event);
    start.current = point;
    setDragging(true);
    onDraw({ x: point.x, y: point.y, w: 0, h: 0 });
    event.currentTarget.setPointerCapture(event.pointerId);
  };
  const onPointerMove = (event: PointerEvent<SVGSVGElement>) => {
    if (!dragging || !start.current) return;
    onDraw(boxBetween(start.current, toCanvas(event)));
  };
  const onPointerUp = (event: PointerEvent<SVGSVGElement>) => {
    if (!dragging || !start.current) return;
    const box = boxBetween(start.current, toCanvas(event));
    start.current = null;
    setDragging(false);
    onDraw(box);
    onFinish(box);
  };

  return (
    <div className="relative w-full" style={{ aspectRatio: `${canvas.w} / ${canvas.h}` }}>
      <img src={imageUrl} alt={alt} className="absolute inset-0 h-full w-full" onError={onImageError} draggable={false} />
      <svg
        data-testid="mark-overlay"
        data-marking={marking}
        className={`absolute inset-0 h-full w-full touch-none ${marking ? "cursor-crosshair" : "pointer-events-none"}`}
        viewBox={`0 0 ${canvas.w} ${canvas.h}`}
        preserveAspectRatio="none"
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
      >
        {drawn ? (
          <rect data-testid="mark-drawn" x={drawn.x} y={drawn.y} width={drawn.w} height={drawn.h} fill="rgba(37,99,235,0.15)" stroke="#2563eb" strokeWidth={5} />
        ) : (
          storedBox && (
            <rect
              data-testid="mark-stored"
              x={storedBox.x}
              y={storedBox.y}
              width={storedBox.w}
              height={storedBox.h}
              fill="none"
              stroke="#d97706"
              strokeWidth={5}
              strokeDasharray="12 8"
            />
          )
        )}
      </svg>
    </div>
  );
}
