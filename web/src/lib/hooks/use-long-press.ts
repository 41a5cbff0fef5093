import { useCallback, useEffect, useRef, type MouseEvent, type PointerEvent } from "react";

export interface LongPressOptions<E extends Element = Element> {
  onLongPress: (event: PointerEvent<E> | MouseEvent<E>) => void;
  delayMs?: number;
  moveTolerancePx?: number;
  treatContextMenuAsLongPress?: boolean;
}

export function useLongPress<E extends Element = Element>({
  onLongPress,
  delayMs = 500,
  moveTolerancePx = 8,
  treatContextMenuAsLongPress = true,
}: LongPressOptions<E>) {
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const start = useRef<{ x: number; y: number } | null>(null);
  const triggered = useRef(false);
  const callback = useRef(onLongPress);
  callback.current = onLongPress;

  const cancel = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
    start.current = null;
  }, []);

  useEffect(() => cancel, [cancel]);

  const bind = {
    onPointerDown: (event: PointerEvent<E>) => {
      cancel();
      triggered.current = false;
      start.current = { x: event.clientX, y: event.clientY };
      event.persist?.();
      timer.current = setTimeout(() => {
        timer.current = null;
        triggered.current = true;
        callback.current(event);
      }, delayMs);
    },
    onPointerMove: (event: PointerEvent<E>) => {
      if (timer.current === null || !start.current) return;
      const dx = event.clientX - start.current.x;
      const dy = event.clientY - start.current.y;
      if (Math.hypot(dx, dy) > moveTolerancePx) cancel();
    },
    onPointerUp: () => cancel(),
    onPointerCancel: () => cancel(),
    onContextMenu: (event: MouseEvent<E>) => {
      if (!treatContextMenuAsLongPress) return;
      event.preventDefault();
      if (!triggered.current) {
        triggered.current = true;
        if (timer.current !== null) clearTimeout(timer.current);
        timer.current = null;
        callback.current(event);
      }
    },
  };
  return {
    bind,
    get hasTriggered() {
      return triggered.current;
    },
    cancel,
  };
}
