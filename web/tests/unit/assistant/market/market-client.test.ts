// The market client against the fake platform on loopback: bases, headers, failures, empty replies.

import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { PLATFORM_UNREACHABLE } from "../../../../src/lib/api/platform-fetch";
import {
  apiBaseOf,
  createMarketClient,
  imageBaseOf,
  imageUrlOf,
  MARKET_NOT_ALLOWED,
  MARKET_NOT_FOUND,
  MARKET_REFUSED,
  MARKET_UNAVAILABLE,
  MARKET_UNREADABLE,
  marketFailureText,
  MarketRequestError,
} from "../../../../src/features/assistant/market/market-client";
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

  it("fails in the interface's words, keeping method, path and status on the error, and reads an empty POST reply as {}", async () => {
    const client = createMarketClient({ coreBaseUrl: platform.url, accessToken: "tok", orgId: "ent-1" });
    platform.answer("GET", "/market/openclaw/agents", { status: 403 });
    platform.answer("POST", "/market/openclaw/store/skills/seo-audit/install", { status: 500 });
    const refused = await client.get(marketPaths.employees).catch((error: unknown) => error);
    expect(refused).toBeInstanceOf(MarketRequestError);
    expect(refused).toMatchObject({ message: MARKET_NOT_ALLOWED, method: "GET", path: "/market/openclaw/agents", status: 403 });
    await expect(client.post(marketPaths.installSkill("seo-audit"))).rejects.toThrow(MARKET_UNAVAILABLE);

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

describe("market failure lines", () => {
  it.each([
    [503, "", MARKET_UNAVAILABLE],
    [401, "", MARKET_NOT_ALLOWED],
    [404, "<html><body>Not Found</body></html>", MARKET_NOT_FOUND],
    [409, "", MARKET_REFUSED],
    [409, JSON.stringify({ message: "该技能已安装" }), "该技能已安装"],
    [500, JSON.stringify({ statusCode: 500, message: "Internal server error" }), MARKET_UNAVAILABLE],
    [500, JSON.stringify({ error: "Internal Server Error", message: "No message available" }), MARKET_UNAVAILABLE],
    [502, JSON.stringify({ message: "<html><title>502 Bad Gateway</title></html>" }), MARKET_UNAVAILABLE],
  ])("a %i with %j reads %j", (status, body, line) => {
    expect(marketFailureText(status, body)).toBe(line);
  });

  it("a reply that is not JSON, or no reply at all, is told in the interface's words", async () => {
    const page = () => Promise.resolve(new Response("<html>maintenance</html>", { status: 200, headers: { "Content-Type": "text/html" } }));
    const proxied = createMarketClient({ coreBaseUrl: platform.url, accessToken: null, orgId: null, fetch: page });
    await expect(proxied.get(marketPaths.employees)).rejects.toThrow(MARKET_UNREADABLE);
    const offline = createMarketClient({ coreBaseUrl: platform.url, accessToken: null, orgId: null, fetch: () => Promise.reject(new TypeError("Failed to fetch")) });
    await expect(offline.get(marketPaths.employees)).rejects.toThrow(PLATFORM_UNREACHABLE);
  });
});
