import { afterEach, describe, expect, it, vi } from "vitest";
import { orderListQuery } from "../../../src/features/sites/api/site-query";
import { normalizeExternalUrl, openExternal } from "../../../src/features/sites/utils/open-external";
import { platformHost, siteHost, siteUrl } from "../../../src/features/sites/utils/site-address";
import { installScriptedHost } from "../support/fake-host";

const DOMAIN = "shops.example";

describe("siteUrl and siteHost", () => {
  it.each([
    ["a bare custom domain gets https", { domain: "shop.acme.test", primary_url: "https://p.test", slug: "s" }, "https://shop.acme.test", "shop.acme.test"],
    ["a custom domain with a scheme is kept", { domain: "http://shop.acme.test/x", slug: "s" }, "http://shop.acme.test/x", "http://shop.acme.test/x"],
    ["a domain that only begins with http is a host", { domain: "httpbin.shop", slug: "s" }, "https://httpbin.shop", "httpbin.shop"],
    ["the primary URL comes next", { domain: "", primary_url: "https://brand.shops.example", system_hostname: "sys.shops.example", slug: "s" }, "https://brand.shops.example", "sys.shops.example"],
    ["then the system host name", { system_hostname: "sys.shops.example", slug: "s" }, "https://sys.shops.example", "sys.shops.example"],
    ["a .localhost host uses http and port 3100", { system_hostname: "brand.korvex.localhost", slug: "s" }, "http://brand.korvex.localhost:3100", "brand.korvex.localhost"],
    ["else the slug under the storefront domain", { domain: null, primary_url: null, system_hostname: null, slug: "brand" }, "https://brand.shops.example", "brand.shops.example"],
    ["a record without any address", { slug: "" }, "", ""],
  ])("%s", (_name, site, url, host) => {
    expect(siteUrl(site, DOMAIN)).toBe(url);
    expect(siteHost(site, DOMAIN)).toBe(host);
  });

  // The one reading of the platform's host: the settings' 系统域名 and the wizard's 访问域名 show it too.
  it.each([
    ["the system host name", { system_hostname: " sys.shops.example ", slug: "brand", domain: "own.test" }, "sys.shops.example"],
    ["else the slug under the storefront domain", { system_hostname: "  ", slug: "brand" }, "brand.shops.example"],
    ["nothing without either", { system_hostname: null, slug: "" }, ""],
  ])("the platform host is %s", (_name, site, host) => {
    expect(platformHost(site, DOMAIN)).toBe(host);
  });

  it("a slug under a .localhost storefront domain gives the development address", () => {
    expect(siteUrl({ slug: "brand" }, "localhost")).toBe("http://brand.localhost:3100");
    expect(siteUrl({ slug: "brand" }, "sites.localhost")).toBe("http://brand.sites.localhost:3100");
  });
});

describe("normalizeExternalUrl", () => {
  it.each([
    ["  shop.example.com/path  ", "https://shop.example.com/path"],
    ["HTTPS://Shop.Example", "HTTPS://Shop.Example"],
    ["http://127.0.0.1:3100/", "http://127.0.0.1:3100/"],
    ["//cdn.example/x", "https://cdn.example/x"],
    ["a-b.c-d.e", "https://a-b.c-d.e"],
    ["shop example.com", null],
    ["localhost", null],
    ["example.com:8080", null],
    ["javascript:alert(1)", null],
    ["   ", null],
  ])("%j gives %j", (text, url) => {
    expect(normalizeExternalUrl(text)).toBe(url);
  });
});

describe("openExternal", () => {
  afterEach(() => vi.restoreAllMocks());

  it("inside the host asks the shell plug-in to open the address", async () => {
    const host = installScriptedHost({ "plugin:shell|open": () => null });
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    await openExternal(" shop.example/a ");
    expect(host.calls).toEqual([{ command: "plugin:shell|open", args: { path: "https://shop.example/a" } }]);
    expect(open).not.toHaveBeenCalled();
  });

  it("falls back to a new browsing context when the host cannot open it", async () => {
    installScriptedHost({ "plugin:shell|open": () => Promise.reject("denied") });
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    await openExternal("https://shop.example");
    expect(error).toHaveBeenCalledWith("[openExternal] failed:", expect.any(Error));
    expect(open).toHaveBeenCalledWith("https://shop.example", "_blank", "noopener,noreferrer");
  });

  it("outside the host opens a new browsing context without opener", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    await openExternal("//shop.example");
    expect(open).toHaveBeenCalledWith("https://shop.example", "_blank", "noopener,noreferrer");
  });

  it("an unusable address only logs", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    await openExternal("not a url");
    expect(error).toHaveBeenCalledWith("[openExternal] invalid URL:", "not a url");
    expect(open).not.toHaveBeenCalled();
  });
});

describe("orderListQuery", () => {
  it.each([
    [undefined, ""],
    [{}, ""],
    [{ limit: 0, status: "pending" }, "?limit=0&status=pending"],
    [{ offset: 20, limit: 10, q: "张 三" }, "?limit=10&offset=20&q=%E5%BC%A0+%E4%B8%89"],
    [{ status: "", q: "" }, ""],
    [{ created_at: { gte: "2025-01-01", lte: "" } }, "?created_at%5Bgte%5D=2025-01-01"],
    [{ limit: 5, status: "paid", created_at: { gte: "a b", lte: "c" } }, "?limit=5&status=paid&created_at%5Bgte%5D=a+b&created_at%5Blte%5D=c"],
  ])("%j gives %j", (query, text) => {
    expect(orderListQuery(query)).toBe(text);
  });
});
