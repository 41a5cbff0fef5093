import { describe, expect, it } from "vitest";
import { createRoot } from "react-dom/client";
import { act } from "react";
import { App } from "../src/App";

describe("App", () => {
  it("renders the product name into the root", async () => {
    const container = document.createElement("div");
    document.body.appendChild(container);
    await act(async () => {
      createRoot(container).render(<App />);
    });
    expect(container.querySelector("[data-testid=app-root]")?.textContent).toContain("KorVEX Site");
  });
});
