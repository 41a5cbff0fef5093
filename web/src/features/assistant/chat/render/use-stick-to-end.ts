// Keeps the plain message list at its end while the content below grows (code being
// highlighted, diagrams drawn, images decoded), until the user scrolls up.
//
// Only the user lets go of the end: a wheel or touch scroll upwards, the keys that move
// up, or dragging the scroll bar up. A scroll position that moves up by itself is not
// the user: when content shrinks the browser pulls the position up to the new end, and
// WebKit reports that scroll one frame later, when a diagram loading in the meantime
// may already have made the content taller again.

import { useEffect, useRef, type RefObject } from "react";

const KEYS_UP = new Set(["ArrowUp", "PageUp", "Home"]);

function isEditable(target: EventTarget | null): boolean {
  return target instanceof HTMLElement && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName));
}

/**
 * Follows the end of `scroller` as `content` changes size, while the view counts as at the
 * end. Returns the flag, so the list can set it when it scrolls itself to the end.
 */
export function useStickToEnd(scroller: RefObject<HTMLElement | null>, content: RefObject<HTMLElement | null>, thresholdPx: number) {
  const atEnd = useRef(true);

  useEffect(() => {
    const el = scroller.current;
    const inner = content.current;
    if (!el || !inner || typeof ResizeObserver === "undefined") return;
    const distanceToEnd = () => el.scrollHeight - el.scrollTop - el.clientHeight;
    // Only where there is something above to go to.
    const letGo = () => {
      if (el.scrollTop > 0) atEnd.current = false;
    };
    let lastTop = el.scrollTop;
    let draggingBar = false;
    let touchY: number | null = null;

    const onScroll = () => {
      const movedDown = el.scrollTop >= lastTop;
      if (draggingBar && !movedDown) atEnd.current = false;
      // Back near the end by scrolling down: follow again.
      else if (movedDown && distanceToEnd() <= thresholdPx) atEnd.current = true;
      lastTop = el.scrollTop;
    };
    const onWheel = (event: WheelEvent) => {
      if (event.deltaY < 0) letGo();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (isEditable(event.target)) return;
      if (KEYS_UP.has(event.key) || (event.key === " " && event.shiftKey)) letGo();
    };
    const onTouchStart = (event: TouchEvent) => {
      touchY = event.touches[0]?.clientY ?? null;
    };
    const onTouchMove = (event: TouchEvent) => {
      const y = event.touches[0]?.clientY;
      // A finger moving down scrolls the content up.
      if (touchY !== null && y !== undefined && y > touchY) letGo();
      touchY = y ?? touchY;
    };
    // A press on the scroller itself (not on a message) is on its scroll bar.
    const onPointerDown = (event: PointerEvent) => {
      if (event.target === el) draggingBar = true;
    };
    const onPointerUp = () => {
      draggingBar = false;
    };
    const observer = new ResizeObserver(() => {
      if (atEnd.current) el.scrollTop = el.scrollHeight;
    });

    el.addEventListener("scroll", onScroll, { passive: true });
    el.addEventListener("wheel", onWheel, { passive: true });
    el.addEventListener("keydown", onKeyDown);
    el.addEventListener("touchstart", onTouchStart, { passive: true });
    el.addEventListener("touchmove", onTouchMove, { passive: true });
    el.addEventListener("pointerdown", onPointerDown);
    window.addEventListener("pointerup", onPointerUp);
    window.addEventListener("pointercancel", onPointerUp);
    observer.observe(inner);
    return () => {
      el.removeEventListener("scroll", onScroll);
      el.removeEventListener("wheel", onWheel);
      el.removeEventListener("keydown", onKeyDown);
      el.removeEventListener("touchstart", onTouchStart);
      el.removeEventListener("touchmove", onTouchMove);
      el.removeEventListener("pointerdown", onPointerDown);
      window.removeEventListener("pointerup", onPointerUp);
      window.removeEventListener("pointercancel", onPointerUp);
      observer.disconnect();
    };
  }, [scroller, content, thresholdPx]);

  return atEnd;
}
