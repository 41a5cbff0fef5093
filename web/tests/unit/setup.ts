import { cleanup, configure } from "@testing-library/react";
import { format } from "node:util";
import { afterEach } from "vitest";
import { RenderUpdateWarnings } from "../react-warnings";

// happy-dom rejects the "finished" promise of a cancelled Web Animation, which
// nobody awaits when a component unmounts mid-animation; animation libraries
// fall back to timers without it.
Object.defineProperty(Element.prototype, "animate", { value: undefined, configurable: true, writable: true });

// jsdom has no ResizeObserver; the UI kit's tab strips measure themselves with one.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
};

// The suite runs beside builds and other suites: a query waits for what it looks for
// as long as a loaded machine may need, and only a real absence times out.
configure({ asyncUtilTimeout: 15_000 });

// A state update during another component's render fails the test (a test that silences
// console.error itself does not reach this).
const renderUpdates = new RenderUpdateWarnings();
const logError = console.error.bind(console);
console.error = (...args: unknown[]) => {
  if (typeof args[0] === "string") renderUpdates.note(format(...args));
  logError(...args);
};

afterEach(() => {
  cleanup();
  sessionStorage.clear();
  localStorage.clear();
  delete window.__KORVEX_HOST__;
  renderUpdates.check();
});
