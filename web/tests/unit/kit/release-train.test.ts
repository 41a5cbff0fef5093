import { describe, expect, it } from "vitest";
import {
  compareVersions,
  componentOf,
  fetchReleaseTrain,
  launcherUpgradeLink,
  parseVersion,
  releaseTrainUrl,
  updateTierOf,
} from "../../../src/components/update-pill/release-train";
import { useFakeCore } from "../support/fake-core";

describe("versions", () => {
  it.each([
    ["v0.1.1-beta+5", [0, 1, 1]],
    ["1.2", [1, 2, 0]],
    ["", [0, 0, 0]],
    [undefined, [0, 0, 0]],
    ["release 2.x.7", [2, 0, 7]],
    ["3.4.5.6", [3, 4, 5]],
    [2, [2, 0, 0]],
    [null, [0, 0, 0]],
  ])("parses %j as %j", (text, parts) => {
    expect(parseVersion(text as string)).toEqual(parts);
  });

  it.each([
    ["1.10.0", "1.9.9", 1],
    ["0.1.1", "0.1.1", 0],
    ["0.1.1", "0.1.2", -1],
  ])("compares %s with %s", (a, b, sign) => {
    expect(Math.sign(compareVersions(a, b))).toBe(sign);
  });

  it.each([
    ["0.1.1", { version: "0.1.1" }, "uptodate"],
    ["0.1.1", { version: "0.1.2", enforcement: "optional" }, "optional"],
    ["0.1.1", { version: "0.1.2", enforcement: "recommended" }, "recommended"],
    ["0.1.1", { version: "0.3.0", minVersion: "0.2.0", enforcement: "recommended" }, "forced"],
    ["0.1.1", { version: "0.1.2", enforcement: "forced" }, "forced"],
    ["0.2.5", { version: "0.3.0", minVersion: "0.2.0" }, "optional"],
    ["", { version: "0.1.2", enforcement: "recommended" }, "optional"],
    [undefined, { version: "0.1.2", enforcement: "forced" }, "forced"],
  ])("current %j against %j is %s", (current, component, tier) => {
    expect(updateTierOf(current as string, { component: "site", ...component })).toBe(tier);
  });
});

describe("release train", () => {
  const { core } = useFakeCore();

  it.each([
    ["http://h/api/v1/", "http://h/api/v1/platform/release-train/current?channel=stable"],
    ["http://h/api/v1", "http://h/api/v1/platform/release-train/current?channel=stable"],
    ["http://h", "http://h/api/v1/platform/release-train/current?channel=stable"],
  ])("base %s gives %s", (base, url) => {
    expect(releaseTrainUrl(base)).toBe(url);
  });

  it("sends only the bearer token and fails with the status", async () => {
    const remove = core.addRoutes(({ res, url }) => url.pathname.includes("release-train") && core.json(res, 503, {}));
    await expect(fetchReleaseTrain(`${core.url}/api/v1/`, "tok", "beta channel")).rejects.toThrow("release-train 503");
    remove();
    expect(core.log[0]).toMatchObject({ authorization: "Bearer tok", enterprise: null, query: "?channel=beta%20channel" });
  });

  it("matches this product but never a service of the same name", () => {
    const train = {
      components: [
        { component: "site", componentType: "service", version: "9.0.0" },
        { component: "site", componentType: "desktop", version: "0.2.0" },
      ],
    };
    expect(componentOf(train, "site")?.version).toBe("0.2.0");
    expect(componentOf({ components: [train.components[0]] }, "site")).toBeUndefined();
    expect(componentOf({} as never, "site")).toBeUndefined();
  });

  it("builds the launcher's upgrade link", () => {
    expect(launcherUpgradeLink("site")).toBe("korvex-launcher://product/site?action=upgrade");
    expect(launcherUpgradeLink("a b")).toBe("korvex-launcher://product/a%20b?action=upgrade");
  });
});
