import { describe, expect, it } from "vitest";
import { createCoreApiClient, CoreApiError } from "../../../src/lib/api/core-api-client";
import { answerRaw, useFakeCore } from "../support/fake-core";

const { core } = useFakeCore();
let removeRoutes: (() => void) | null = null;

function client(overrides: Partial<Parameters<typeof createCoreApiClient>[0]> = {}) {
  return createCoreApiClient({ baseUrl: `${core.url}/`, tokenProvider: async () => "tok", orgIdProvider: () => "ent-1", ...overrides });
}

function answer(status: number, body: string, type = "application/json", statusText?: string) {
  removeRoutes = answerRaw(core, (path) => path.startsWith("/api/v1/x"), { status, body, contentType: status === 204 ? undefined : type, statusText });
}

describe("core API client", () => {
  it("sends the token, the enterprise and JSON to base + /api/v1 + path", async () => {
    answer(200, '{"ok":1}');
    await expect(client().request("/x/y", { method: "POST", body: JSON.stringify({ a: 1 }) })).resolves.toEqual({ ok: 1 });
    const [request] = core.log;
    expect(request.path).toBe("/api/v1/x/y");
    expect(request.authorization).toBe("Bearer tok");
    expect(request.enterprise).toBe("ent-1");
    expect(request.contentType).toBe("application/json");
  });

  it("leaves out the headers of providers that fail or give nothing", async () => {
    answer(200, "{}");
    await client({ tokenProvider: () => Promise.reject(new Error("x")), orgIdProvider: () => null }).request("/x");
    expect(core.log[0].authorization).toBeNull();
    expect(core.log[0].enterprise).toBeNull();
  });

  it("fails with the status, the body and the parsed body", async () => {
    answer(404, '{"code":"missing"}');
    const error = (await client().request("/x/me").catch((e) => e)) as CoreApiError;
    expect(error.message).toBe('API 404 /x/me: {"code":"missing"}');
    expect(error.status).toBe(404);
    expect(error.responseBody).toEqual({ code: "missing" });
  });

  it("uses the status text for an empty error body and keeps a non-JSON body as text", async () => {
    answer(500, "", "text/plain", "Internal Server Error");
    await expect(client().request("/x/me")).rejects.toThrow("API 500 /x/me: Internal Server Error");
    removeRoutes?.();
    answer(502, "<html>bad gateway</html>", "text/html");
    const error = (await client().request("/x/me").catch((e) => e)) as CoreApiError;
    expect(error.message).toBe("API 502 /x/me: <html>bad gateway</html>");
    expect(error.responseBody).toBeUndefined();
  });

  it("resolves a 204 with nothing and fails on a success body that is not JSON", async () => {
    answer(204, "");
    await expect(client().request("/x", { method: "DELETE" })).resolves.toBeUndefined();
    removeRoutes?.();
    answer(200, "not json", "text/plain");
    const error = await client().request("/x").catch((e) => e);
    expect(error).toBeInstanceOf(SyntaxError);
  });

  it("fails with one Chinese text when the platform cannot be reached", async () => {
    const error = (await client({ baseUrl: "http://127.0.0.1:1" }).request("/users/me").catch((e) => e)) as Error;
    expect(error.message).toBe("无法连接平台，请检查网络后重试");
  });

  it("sends form data with the transport's multipart type", async () => {
    answer(200, "{}");
    const form = new FormData();
    form.append("file", new Blob(["png"]), "avatar.png");
    await client().request("/x/upload", { method: "POST", body: form });
    expect(core.log[0].contentType).toMatch(/^multipart\/form-data; boundary=/);
  });

  it("keeps a content type that the caller set", async () => {
    answer(200, "{}");
    await client().request("/x", { method: "POST", body: "a=1", headers: { "Content-Type": "text/plain" } });
    expect(core.log[0].contentType).toBe("text/plain");
  });

  it("sends no credentials to an absolute address of another origin", async () => {
    answer(200, "{}");
    const other = `http://localhost:${new URL(core.url).port}/api/v1/x`;
    await client().request(other);
    await client().request(`${core.url}/api/v1/x`);
    expect(core.log.map((r) => r.authorization)).toEqual([null, "Bearer tok"]);
  });
});
