// The market client against the fake platform on loopback: bases, headers, failures, empty replies.

import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { apiBaseOf, createMarketClient, imageBaseOf, imageUrlOf } from "../../../../src/features/assistant/market/market-client";
import { marketPaths, storeQuery } from "../../../../src/features/assistant/market/market-paths";
import { isCommandNotFound } from "../../../../src/features/assistant/market/native-sync";
import { startFakePlatform, type FakePlatform } from "../../../fakes/platform/server";

let platform: FakePlatform;
beforeAll(async () => {
  platform = await startFakePlatform();
});
afterAll(() => platform.stop());
beforeEach(() => platform.reset());

describe("bases", () => {
  it.each([
    ["http://core.test", "http://core.test/api/v1", "http://core.test"],
    ["http://core.test/", "http://core.test/api/v1", "http://core.test/"],
    ["http://core.test/api/v1", "http://core.test/api/v1", "http://core.test"],
    ["http://core.test/api/v1/", "http://core.test/api/v1", "http://core.test"],
    ["http://core.test/gw", "http://core.test/gw/api/v1", "http://core.test/gw"],
  ])("%s → API %s, images %s", (core, api, images) => {
    expect(apiBaseOf(core)).toBe(api);
    expect(imageBaseOf(core)).toBe(images);
  });

  it.each([
    ["/files/a.svg", "http://core.test/files/a.svg"],
    ["files/a.svg", "http://core.test/files/a.svg"],
    ["https://cdn.example.test/a.png", "https://cdn.example.test/a.png"],
    ["//cdn.example.test/a.png", "//cdn.example.test/a.png"],
    ["data:image/png;base64,AAAA", "data:image/png;base64,AAAA"],
    ["", null],
    [undefined, null],
  ])("image %s → %s", (path, url) => {
    expect(imageUrlOf("http://core.test", path)).toBe(url);
  });
});

describe("paths", () => {
  it.each([
    ["全部", "", "pageSize=48"],
    ["全部", "  seo  ", "pageSize=48&q=seo"],
    ["营销", "", "pageSize=48&category=%E8%90%A5%E9%94%80"],
    ["营销", "a b", "pageSize=48&category=%E8%90%A5%E9%94%80&q=a+b"],
  ])("skills query for %s / %j", (category, search, query) => {
    expect(storeQuery(category, search, 48)).toBe(query);
  });

  it("keeps record values one path segment each and ends the bare connector list with ?", () => {
    expect(marketPaths.skill("order/digest")).toBe("/market/openclaw/store/skills/order%2Fdigest");
    expect(marketPaths.installSkill("a?b#c")).toBe("/market/openclaw/store/skills/a%3Fb%23c/install");
    expect(marketPaths.connect("shopify/plus")).toBe("/market/openclaw/store/connectors/shopify%2Fplus/connect");
    expect(marketPaths.installJobTemplate("../x")).toBe("/market/openclaw/store/cron-templates/..%2Fx/install");
    expect(marketPaths.connectors("全部", " ")).toBe("/market/openclaw/store/connectors?");
  });
});

describe("requests", () => {
  it.each([
    [{ accessToken: "tok", orgId: "ent-9" }, "Bearer tok", "ent-9"],
    [{ accessToken: null, orgId: "ent-9" }, undefined, "ent-9"],
    [{ accessToken: "tok", orgId: null }, "Bearer tok", undefined],
    [{ accessToken: null, orgId: null }, undefined, undefined],
  ])("headers for %j", async (who, authorization, enterprise) => {
    const client = createMarketClient({ coreBaseUrl: `${platform.url}/api/v1/`, ...who });
    expect(client.apiBase).toBe(`${platform.url}/api/v1`);
    await client.get(marketPaths.skillCategories);
    expect(platform.requests[0]).toMatchObject({
      method: "GET",
      path: "/market/openclaw/store/skills/categories",
      headers: { authorization, "x-enterprise-id": enterprise, "content-type": "application/json" },
    });
  });

  it("fails with the method, path and status, and reads an empty POST reply as {}", async () => {
    const client = createMarketClient({ coreBaseUrl: platform.url, accessToken: "tok", orgId: "ent-1" });
    platform.answer("GET", "/market/openclaw/agents", { status: 403 });
    platform.answer("POST", "/market/openclaw/store/skills/seo-audit/install", { status: 500 });
    await expect(client.get(marketPaths.employees)).rejects.toThrow("GET /market/openclaw/agents → 403");
    await expect(client.post(marketPaths.installSkill("seo-audit"))).rejects.toThrow("POST /market/openclaw/store/skills/seo-audit/install → 500");

    platform.answer("POST", "/market/openclaw/store/skills/seo-audit/install", { empty: true });
    await expect(client.post(marketPaths.installSkill("seo-audit"))).resolves.toEqual({});
    await client.post(marketPaths.installEmployee, { listingId: "emp-ops" });
    expect(platform.requestsTo("/market/openclaw/agents/install")[0]!.body).toEqual({ listingId: "emp-ops" });
    expect(platform.requestsTo("/market/openclaw/store/skills/seo-audit/install")[0]!.body).toBeNull();
  });
});

describe("host answers", () => {
  it.each([
    ["Command install_openclaw_skill not found", true],
    ["unknown command: resync_openclaw_agents", true],
    ["not found: command x", true],
    [new Error("COMMAND foo NOT FOUND"), true],
    ["skill archive not found", false],
    ["permission denied", false],
    [null, false],
  ])("%j means an absent service: %s", (answer, absent) => {
    expect(isCommandNotFound(answer)).toBe(absent);
  });
});
