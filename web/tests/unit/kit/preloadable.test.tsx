import { act, render, screen } from "@testing-library/react";
import { Suspense } from "react";
import { describe, expect, it, vi } from "vitest";
import { PageErrorBoundary } from "../../../src/app/PageErrorBoundary";
import { preloadable } from "../../../src/lib/lazy/preloadable";

function Greeting({ name }: { name: string }) {
  return <p>hello {name}</p>;
}

/** A chunk whose arrival the test decides. */
function controlledChunk() {
  const attempts: Array<{ resolve(): void; reject(error: Error): void }> = [];
  const load = vi.fn(
    () =>
      new Promise<typeof Greeting>((resolve, reject) => {
        attempts.push({ resolve: () => resolve(Greeting), reject });
      }),
  );
  return { load, attempts };
}

const inSuspense = (node: React.ReactNode) => <Suspense fallback={<p>loading</p>}>{node}</Suspense>;

describe("preloadable component", () => {
  it("shows the fallback until its chunk arrives, then the component with its props", async () => {
    const chunk = controlledChunk();
    const Lazy = preloadable(chunk.load);
    render(inSuspense(<Lazy name="linxia" />));
    expect(screen.getByText("loading")).toBeTruthy();
    await act(async () => chunk.attempts[0].resolve());
    expect(await screen.findByText("hello linxia")).toBeTruthy();
    expect(chunk.load).toHaveBeenCalledTimes(1);
  });

  it("renders at once, without the fallback, when its chunk was fetched ahead", async () => {
    const chunk = controlledChunk();
    const Lazy = preloadable(chunk.load);
    const first = Lazy.preload();
    expect(Lazy.preload()).toBe(first);
    chunk.attempts[0].resolve();
    await first;
    const seen: string[] = [];
    function Fallback() {
      seen.push("fallback");
      return <p>loading</p>;
    }
    render(
      <Suspense fallback={<Fallback />}>
        <Lazy name="zhou" />
      </Suspense>,
    );
    // The very first commit already holds the component.
    expect(screen.getByText("hello zhou")).toBeTruthy();
    expect(seen).toEqual([]);
    expect(chunk.load).toHaveBeenCalledTimes(1);
  });

  it("hands a failed fetch to the page's error boundary", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const chunk = controlledChunk();
    const Lazy = preloadable(chunk.load);
    render(<PageErrorBoundary>{inSuspense(<Lazy name="again" />)}</PageErrorBoundary>);
    await act(async () => chunk.attempts[0].reject(new Error("chunk fetch failed")));
    expect(await screen.findByText("chunk fetch failed")).toBeTruthy();
    expect(screen.queryByText("loading")).toBeNull();
  });
});
