// Brush repair of a digital master: ink and paper brushes on a canvas of the
// image's natural size, a bounded undo, and the result as a PNG.

import { Button, ButtonGroup, Slider } from "@heroui/react";
import { useEffect, useRef, useState, type PointerEvent } from "react";
import { UndoStack } from "../undo-stack";
import type { WorkshopCopy } from "../workshop-copy";

export const BRUSH_COLORS = { ink: "#000000", paper: "#ffffff" } as const;
export const BRUSH_MIN = 2;
export const BRUSH_MAX = 40;
export const BRUSH_START = 8;

type Brush = keyof typeof BRUSH_COLORS;

interface RepairCanvasProps {
  imageUrl: string;
  copy: WorkshopCopy;
  busy: boolean;
  onSubmit(png: Blob): void;
  onCancel(): void;
  /** Reports a canvas the browser will not read back (a tainted image) or a PNG that could not be made. */
  onFailure(): void;
}

function canvasPoint(canvas: HTMLCanvasElement, event: PointerEvent<HTMLCanvasElement>) {
  const rect = canvas.getBoundingClientRect();
  return {
    x: ((event.clientX - rect.left) * canvas.width) / (rect.width || 1),
    y: ((event.clientY - rect.top) * canvas.height) / (rect.height || 1),
  };
}

export function RepairCanvas({ imageUrl, copy, busy, onSubmit, onCancel, onFailure }: RepairCanvasProps) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const undo = useRef(new UndoStack<ImageData>());
  const drawing = useRef(false);
  const [state, setState] = useState<"loading" | "ready" | "failed">("loading");
  const [undoCount, setUndoCount] = useState(0);
  const [brush, setBrush] = useState<Brush>("ink");
  const [size, setSize] = useState(BRUSH_START);

  useEffect(() => {
    let cancelled = false;
    setState("loading");
    const image = new Image();
    image.crossOrigin = "anonymous";
    image.onload = () => {
      const canvas = canvasRef.current;
      const context = canvas?.getContext("2d");
      if (cancelled || !canvas || !context) return;
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      context.drawImage(image, 0, 0);
      undo.current.clear();
      setUndoCount(0);
      setState("ready");
    };
    image.onerror = () => {
      if (!cancelled) setState("failed");
    };
    image.src = imageUrl;
    return () => {
      cancelled = true;
    };
  }, [imageUrl]);

  const context = () => canvasRef.current?.getContext("2d") ?? null;

  const onPointerDown = (event: PointerEvent<HTMLCanvasElement>) => {
    const canvas = canvasRef.current;
    const ctx = context();
    if (state !== "ready" || !canvas || !ctx) return;
    try {
      undo.current.push(ctx.getImageData(0, 0, canvas.width, canvas.height));
    } catch {
      onFailure();
      return;
    }
    setUndoCount(undo.current.size);
    const { x, y } = canvasPoint(canvas, event);
    ctx.strokeStyle = BRUSH_COLORS[brush];
    ctx.lineWidth = size;
    ctx.lineCap = "round";
    ctx.lineJoin = "round";
    ctx.beginPath();
    ctx.moveTo(x, y);
    ctx.lineTo(x, y);
    ctx.stroke();
    drawing.current = true;
    canvas.setPointerCapture(event.pointerId);
  };

  const onPointerMove = (event: PointerEvent<HTMLCanvasElement>) => {
    const canvas = canvasRef.current;
    const ctx = context();
    if (!drawing.current || !canvas || !ctx) return;
    const { x, y } = canvasPoint(canvas, event);
    ctx.lineTo(x, y);
    ctx.stroke();
  };

  const stopDrawing = () => {
    drawing.current = false;
  };

  const undoStroke = () => {
    const snapshot = undo.current.pop();
    if (snapshot) context()?.putImageData(snapshot, 0, 0);
    setUndoCount(undo.current.size);
  };

  const submit = () => {
    const canvas = canvasRef.current;
    if (!canvas || state !== "ready") return;
    try {
      canvas.toBlob((png) => (png ? onSubmit(png) : onFailure()), "image/png");
    } catch {
      onFailure();
    }
  };

  return (
    <div className="flex flex-col gap-3" data-testid="repair-canvas">
      <div className="flex flex-wrap items-center gap-3">
        <ButtonGroup size="sm" aria-label={copy.repair}>
          {(["ink", "paper"] as const).map((kind) => (
            <Button key={kind} variant={brush === kind ? "solid" : "flat"} aria-pressed={brush === kind} onPress={() => setBrush(kind)}>
              {kind === "ink" ? copy.brushInk : copy.brushPaper}
            </Button>
          ))}
        </ButtonGroup>
        <Slider
          className="max-w-[220px]"
          size="sm"
          label={copy.brushSize}
          minValue={BRUSH_MIN}
          maxValue={BRUSH_MAX}
          step={1}
          value={size}
          onChange={(value) => setSize(Array.isArray(value) ? value[0] : value)}
        />
        <Button size="sm" variant="flat" isDisabled={undoCount === 0} onPress={undoStroke}>
          {copy.undo}
        </Button>
      </div>
      {state === "failed" ? (
        <p className="rounded-lg border border-default-200 p-6 text-center text-sm text-default-500">{copy.noPreview}</p>
      ) : (
        <div className="max-h-[560px] overflow-auto rounded-lg border border-default-200 bg-default-50">
          <canvas
            ref={canvasRef}
            data-testid="repair-surface"
            data-ready={state === "ready"}
            className="block w-full cursor-crosshair touch-none"
            onPointerDown={onPointerDown}
            onPointerMove={onPointerMove}
            onPointerUp={stopDrawing}
            onPointerLeave={stopDrawing}
          />
        </div>
      )}
      <div className="flex gap-2">
        <Button size="sm" color="primary" isLoading={busy} isDisabled={state !== "ready"} onPress={submit}>
          {copy.submitRepair}
        </Button>
        <Button size="sm" variant="flat" onPress={onCancel}>
          {copy.cancel}
        </Button>
      </div>
    </div>
  );
}
