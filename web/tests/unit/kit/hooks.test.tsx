import { act, fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { breakpointOf, useBreakpoint } from "../../../src/lib/hooks/use-breakpoint";
import { useLongPress } from "../../../src/lib/hooks/use-long-press";

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function Pressable({ onLongPress }: { onLongPress: (e: unknown) => void }) {
  const { bind } = useLongPress<HTMLDivElement>({ onLongPress });
  return <div data-testid="target" {...bind} />;
}

function press(target: HTMLElement, moves: Array<[number, number]>) {
  fireEvent.pointerDown(target, { clientX: 10, clientY: 10 });
  for (const [x, y] of moves) fireEvent.pointerMove(target, { clientX: x, clientY: y });
}

describe("long press", () => {
  it.each([
    ["stays still", [], 1],
    ["moves 8 px", [[18, 10]], 1],
    ["moves 9 px", [[19, 10]], 0],
    ["moves diagonally beyond 8 px", [[17, 17]], 0],
  ] as Array<[string, Array<[number, number]>, number]>)("fires %s: %i time(s)", (_name, moves, times) => {
    vi.useFakeTimers();
    const onLongPress = vi.fn();
    const { getByTestId } = render(<Pressable onLongPress={onLongPress} />);
    press(getByTestId("target"), moves);
    act(() => vi.advanceTimersByTime(500));
    expect(onLongPress).toHaveBeenCalledTimes(times);
  });

  it("does not fire when released early", () => {
    vi.useFakeTimers();
    const onLongPress = vi.fn();
    const { getByTestId } = render(<Pressable onLongPress={onLongPress} />);
    press(getByTestId("target"), []);
    act(() => vi.advanceTimersByTime(499));
    fireEvent.pointerUp(getByTestId("target"));
    act(() => vi.advanceTimersByTime(10));
    expect(onLongPress).not.toHaveBeenCalled();
  });

  it("fires at once for a right click, and only once for a touch press that raises the context menu", () => {
    vi.useFakeTimers();
    const onLongPress = vi.fn();
    const { getByTestId } = render(<Pressable onLongPress={onLongPress} />);
    const target = getByTestId("target");
    const menu = fireEvent.contextMenu(target);
    expect(menu).toBe(false);
    expect(onLongPress).toHaveBeenCalledTimes(1);
    onLongPress.mockClear();
    press(target, []);
    act(() => vi.advanceTimersByTime(500));
    fireEvent.contextMenu(target);
    expect(onLongPress).toHaveBeenCalledTimes(1);
  });
});

describe("breakpoints", () => {
  it.each([
    [399, "xs"],
    [400, "sm"],
    [767, "sm"],
    [768, "md"],
    [1099, "md"],
    [1100, "lg"],
    [1319, "lg"],
    [1320, "xl"],
  ])("width %i is %s", (width, name) => {
    expect(breakpointOf(width)).toBe(name);
  });

  it("updates once per animation frame for a burst of resizes", () => {
    const frames: Array<() => void> = [];
    vi.stubGlobal("requestAnimationFrame", (cb: () => void) => frames.push(cb));
    vi.stubGlobal("cancelAnimationFrame", (id: number) => {
      frames[id - 1] = () => {};
    });
    let renders = 0;
    let seen: ReturnType<typeof useBreakpoint> | null = null;
    function Probe() {
      renders += 1;
      seen = useBreakpoint();
      return null;
    }
    window.innerWidth = 1400;
    render(<Probe />);
    const before = renders;
    for (const width of [900, 800, 500]) {
      window.innerWidth = width;
      window.dispatchEvent(new Event("resize"));
    }
    expect(renders).toBe(before);
    act(() => frames.forEach((f) => f()));
    expect(seen!.width).toBe(500);
    expect(seen!.breakpoint).toBe("sm");
    expect(seen!.isAtMost("md")).toBe(true);
    expect(seen!.isAtLeast("md")).toBe(false);
    expect(renders).toBe(before + 1);
  });
});
