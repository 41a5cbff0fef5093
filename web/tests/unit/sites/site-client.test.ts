import { describe, expect, it } from "vitest";
import { errorText } from "../../../src/lib/errors/error-text";
import { useAuthStore } from "../../../src/features/auth/stores/auth-store";
import { siteApi } from "../../../src/features/sites/api/site-api";
import { failureMessage, SiteServiceError, siteFetch, siteUpload } from "../../../src/features/sites/api/site-client";
import { useActiveSiteStore } from "../../../src/features/sites/stores/active-site-store";
import { testToken, useFakeSite } from "../support/fake-site";

const site = useFakeSite();

async function failureOf(promise: Promise<unknown>): Promise<SiteServiceError> {
  return (await promise.then(
    () => {
      throw new Error("expected a failure");
    },
    (error: unknown) => error,
  )) as SiteServiceError;
}

describe("site service requests", () => {
  it("carry JSON, the bearer token and no X-Site-Id while no site is entered", async () => {
    await siteApi.stores.list();
    const [request] = site.log;
    expect(request.method).toBe("GET");
    expect(request.headers["content-type"]).toBe("application/json");
    expect(request.headers.authorization).toBe(`Bearer ${testToken()}`);
    expect(request.headers).not.toHaveProperty("x-site-id");
  });

  it("carry the entered site in X-Site-Id, and the caller's headers win", async () => {
    useActiveSiteStore.getState().enterSite("site_7");
    await siteFetch("/api/admin/stores", { headers: { "content-type": "text/plain", "X-Extra": "1" } });
    const { headers } = site.log[0];
    expect(headers["x-site-id"]).toBe("site_7");
    expect(headers["content-type"]).toBe("text/plain");
    expect(headers["x-extra"]).toBe("1");
  });

  it("without a token fail with \"请先登录\" and send nothing", async () => {
    useAuthStore.setState({ token: null });
    await expect(siteApi.stores.list()).rejects.toThrow("请先登录");
    const form = new FormData();
    await expect(siteUpload("/api/admin/commerce/uploads", form)).rejects.toThrow("请先登录");
    await expect(siteApi.orders.capture("o1")).rejects.toThrow("请先登录");
    expect(site.log).toEqual([]);
  });

  it.each([
    ["the body's error", 400, { raw: '{"error":"e","message":"m"}', contentType: "application/json" }, "e"],
    ["else its message", 400, { body: { message: "x" } }, "x"],
    ["the message when the error field is not a text", 409, { body: { error: 12, message: "冲突" } }, "冲突"],
    // No words of the service: neither the status nor its phrase is a message, so the view's own words show.
    ["nothing for an object without them", 500, { body: {} }, ""],
    ["nothing for an empty body, whatever the status phrase", 500, { raw: "", statusText: "Internal Server Error" }, ""],
    ["nothing for a body that is not JSON", 502, { raw: "<html>bad</html>", statusText: "Bad Gateway" }, ""],
    ["nothing for a body that is not an object", 400, { raw: '["error"]', contentType: "application/json" }, ""],
    ["nothing for fields that are not texts", 422, { body: { error: { code: 1 }, message: 7 } }, ""],
    ["nothing for empty texts", 503, { body: { error: "", message: "" } }, ""],
    // Frameworks' stand-ins are not the service's words: Spring's status phrase, Nest's, a proxy's page.
    ["nothing for a Spring Boot error body", 500, { body: { timestamp: "2026-12-16T09:00:00Z", status: 500, error: "Internal Server Error", path: "/api/admin/stores" } }, ""],
    ["nothing for Spring's stand-in message", 500, { body: { status: 500, error: "Internal Server Error", message: "No message available" } }, ""],
    ["Spring's real message behind its status phrase", 409, { body: { status: 409, error: "Conflict", message: "站点名称已存在" } }, "站点名称已存在"],
    ["nothing for a NestJS error body", 500, { body: { statusCode: 500, message: "Internal server error" } }, ""],
    ["nothing for an upstream page as message", 502, { body: { message: "<html><head><title>502 Bad Gateway</title></head><body>nginx</body></html>" } }, ""],
  ])("failures give %s", async (_name, status, answer, message) => {
    site.fail({ path: "/api/admin/stores", status, ...answer });
    const error = await failureOf(siteApi.stores.list());
    expect(error.message).toBe(message);
    expect(error.status).toBe(status);
  });

  it("a reply without the service's words reads as the view's own failure text", async () => {
    site.fail({ path: "/api/admin/stores", status: 500, raw: "", statusText: "Internal Server Error" });
    const error = await failureOf(siteApi.stores.list());
    expect(errorText(error, "加载失败")).toBe("加载失败");
    expect(failureMessage("<html>Internal Server Error</html>")).toBe("");
  });

  it("uploads fail with the same message and without a status", async () => {
    site.fail({ path: "/api/admin/commerce/uploads", status: 413, body: { message: "文件太大" } });
    const error = await failureOf(siteApi.uploads.create([new Blob(["x"])]));
    expect(error.message).toBe("文件太大");
    expect(error.status).toBeUndefined();
  });

  it.each([
    ["a 204", { status: 204 }],
    ["an empty 200 body", { status: 200, raw: "" }],
  ])("%s resolves with the empty object", async (_name, answer) => {
    site.fail({ method: "DELETE", path: "/api/admin/stores/:id", ...answer });
    await expect(siteApi.stores.delete("s1")).resolves.toEqual({});
  });

  it("a success body that is not JSON fails without a message, never with the parser's English", async () => {
    site.fail({ path: "/api/admin/stores", status: 200, raw: "<html><body><h1>Maintenance</h1></body></html>", contentType: "text/html" });
    const error = await failureOf(siteApi.stores.list());
    expect(error).toBeInstanceOf(SiteServiceError);
    expect(error.message).toBe("");
    expect(errorText(error, "加载失败")).toBe("加载失败");
  });
});
