import { describe, expect, it } from "vitest";
import { checkProductAccess } from "../../../src/features/auth/access/check-product-access";
import { storeTokens } from "../../../src/features/auth/session/tokens";
import { answerRaw, useFakeCore } from "../support/fake-core";
import { tokenSet } from "../support/tokens";

const { core, apiBase } = useFakeCore();

function answerAccess(status: number, body: string) {
  answerRaw(core, (path) => path.endsWith("/access"), { status, body, contentType: "application/json" });
}

describe("product access check", () => {
  it("asks for the product under the API base with the session's token and enterprise", async () => {
    const set = tokenSet({ orgId: "ent-3" });
    storeTokens(set);
    answerAccess(200, JSON.stringify({ productId: "site", authorized: true }));
    await expect(checkProductAccess("site", { apiBase: apiBase() })).resolves.toBeUndefined();
    const [request] = core.log;
    expect(request).toMatchObject({
      method: "GET",
      path: "/api/v1/platform/products/site/access",
      authorization: `Bearer ${set.accessToken}`,
      enterprise: "ent-3",
    });
  });

  it.each([
    [403, JSON.stringify({ message: "forbidden" }), "当前账号未获授权使用此应用，请联系管理员单独授权。", true],
    [401, JSON.stringify({ message: "no" }), "暂时无法验证应用授权，请重试。", false],
    [503, "<html>busy</html>", "暂时无法验证应用授权，请重试。", false],
    [200, JSON.stringify({ productId: "site", authorized: false }), "应用授权验证失败，请重试。", true],
    [200, JSON.stringify({ productId: "other", authorized: true }), "应用授权验证失败，请重试。", true],
    [200, JSON.stringify({ productId: "site", authorized: "true" }), "应用授权验证失败，请重试。", true],
    [200, "<html>proxy</html>", "应用授权验证失败，请重试。", false],
  ])("status %i with %s fails with %s (withdraws the right: %s)", async (status, body, message, definitive) => {
    storeTokens(tokenSet());
    answerAccess(status, body);
    await expect(checkProductAccess("site", { apiBase: apiBase() })).rejects.toMatchObject({ message, definitive });
  });

  it("passes on the failure of the request itself as a passing fault", async () => {
    storeTokens(tokenSet());
    const error = await checkProductAccess("site", { apiBase: "http://127.0.0.1:1/api/v1" }).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe("无法连接平台，请检查网络后重试");
    expect((error as { definitive?: boolean }).definitive).toBeUndefined();
  });
});
