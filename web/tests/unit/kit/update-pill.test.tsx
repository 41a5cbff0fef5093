import { render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { UpdatePill } from "../../../src/components/update-pill/UpdatePill";
import { useFakeCore } from "../support/fake-core";

const { core, apiBase } = useFakeCore();
let removeRoutes: (() => void) | null = null;
afterEach(() => {
  removeRoutes?.();
  removeRoutes = null;
});

function train(components: unknown[]) {
  removeRoutes = core.addRoutes(({ res, url }) => url.pathname.includes("release-train") && core.json(res, 200, { train: "t", components }));
}

function renderPill(currentVersion: string) {
  render(
    <UpdatePill
      config={{ productId: "site", apiBase: `${apiBase()}/`, getAccessToken: () => "tok", getCurrentVersion: async () => currentVersion }}
      accent="#123456"
      muted="#999999"
    />,
  );
}

describe("update pill", () => {
  it.each([
    ["0.1.1", { version: "0.1.2", enforcement: "optional" }, "可升级0.1.2", "升级 site 到 0.1.2"],
    ["0.1.1", { version: "0.3.0", minVersion: "0.2.0", enforcement: "recommended" }, "升级必需0.3.0", "升级 site 到 0.3.0"],
    ["", { version: 2, enforcement: "forced" }, "升级必需2", "升级 site 到 2"],
    ["", { version: { major: 1 }, enforcement: "forced" }, "升级必需[object Object]", "升级 site 到 [object Object]"],
  ])("current %j against %j reads %s", async (current, component, text, name) => {
    train([{ component: "site", componentType: "desktop", ...component }]);
    renderPill(current);
    const pill = await screen.findByTestId("update-pill");
    expect(pill.textContent).toBe(text);
    expect(pill.getAttribute("aria-label")).toBe(name);
    expect(core.log.filter((r) => r.path.includes("release-train")).map((r) => `${r.path}${r.query}`)).toEqual([
      "/api/v1/platform/release-train/current?channel=stable",
    ]);
  });
});
