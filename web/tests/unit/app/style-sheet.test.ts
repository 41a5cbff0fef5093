import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// Each test loads the module afresh: it applies the sheet once per page.
async function freshStyleSheetApplied() {
  vi.resetModules();
  return (await import("../../../src/app/style-sheet")).styleSheetApplied;
}

beforeEach(() => {
  document.head.innerHTML = "";
});
afterEach(() => {
  delete window.__korvexStyleSheet;
});

describe("the application's style sheet", () => {
  it("is put in place once from the text the head fetched", async () => {
    window.__korvexStyleSheet = { href: "/assets/index-C3.css", text: Promise.resolve("body{margin:0}") };
    const styleSheetApplied = await freshStyleSheetApplied();
    await Promise.all([styleSheetApplied(), styleSheetApplied()]);
    const styles = document.head.querySelectorAll("style");
    expect(styles).toHaveLength(1);
    expect(styles[0].textContent).toBe("body{margin:0}");
    expect(styles[0].dataset.href).toBe("/assets/index-C3.css");
  });

  it("is linked when the head's fetch failed, and counts as there once the link has loaded or failed", async () => {
    const failed = Promise.reject(new Error("style sheet: 500"));
    failed.catch(() => undefined); // as the head's script does
    window.__korvexStyleSheet = { href: "/assets/index-C3.css", text: failed };
    const styleSheetApplied = await freshStyleSheetApplied();
    const applied = styleSheetApplied();
    await vi.waitFor(() => expect(document.head.querySelector("link")).not.toBeNull());
    const link = document.head.querySelector("link")!;
    expect(link.rel).toBe("stylesheet");
    expect(link.getAttribute("href")).toBe("/assets/index-C3.css");
    link.dispatchEvent(new Event("error"));
    await applied;
    expect(document.head.querySelector("style")).toBeNull();
  });

  it("needs nothing when the page has no fetched sheet (development server)", async () => {
    const styleSheetApplied = await freshStyleSheetApplied();
    await styleSheetApplied();
    expect(document.head.children).toHaveLength(0);
  });
});
