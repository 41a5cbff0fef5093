import { useCallback, useEffect, useRef, useState } from "react";

export type Breakpoint = "xs" | "sm" | "md" | "lg" | "xl";

const ORDER: Breakpoint[] = ["xs", "sm", "md", "lg", "xl"];
const FROM: Array<[Breakpoint, number]> = [
  ["xl", 1320],
  ["lg", 1100],
  ["md", 768],
  ["sm", 400],
];
const NO_WINDOW_WIDTH = 1320;

export function breakpointOf(width: number): Breakpoint {
  for (const [name, from] of FROM) if (width >= from) return name;
  return "xs";
}

const currentWidth = () => (typeof window === "undefined" ? NO_WINDOW_WIDTH : window.innerWidth);

export function useBreakpoint() {
  const [width, setWidth] = useState(currentWidth);
  const frame = useRef<number | null>(null);

  useEffect(() => {
    const measure = () => {
      const next = currentWidth();
      setWidth((previous) => (previous === next ? previous : next));
    };
    const onResize = () => {
      if (frame.current !== null) cancelAnimationFrame(frame.current);
      frame.current = requestAnimationFrame(() => {
        frame.current = null;
        measure();
      });
    };
    measure();
    window.addEventListener("resize", onResize);
    return () => {
      window.removeEventListener("resize", onResize);
      if (frame.current !== null) cancelAnimationFrame(frame.current);
    };
  }, []);

  const breakpoint = breakpointOf(width);
  const isAtMost = useCallback((name: Breakpoint) => ORDER.indexOf(breakpoint) <= ORDER.indexOf(name), [breakpoint]);
  const isAtLeast = useCallback((name: Breakpoint) => ORDER.indexOf(breakpoint) >= ORDER.indexOf(name), [breakpoint]);
  return { width, breakpoint, isAtMost, isAtLeast };
}
