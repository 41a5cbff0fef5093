import { describe, expect, it } from "vitest";
import { decodeJwtPayload, readJwtPayload, userKeyOf } from "../../../src/features/auth/utils/jwt";
import { jwt } from "../support/tokens";

describe("token payloads", () => {
  it.each([
    ["two parts", "aaa.bbb"],
    ["four parts", "a.b.c.d"],
    ["bad base64", "a.%%%.c"],
    ["non-JSON payload", `a.${btoa("not json")}.c`],
    ["JSON that is not an object", `a.${btoa("42")}.c`],
  ])("refuses a token with %s with the fixed text", (_name, token) => {
    expect(() => decodeJwtPayload(token)).toThrow(new Error("Invalid JWT"));
  });

  it("reads base64url payloads with UTF-8 text and missing padding", () => {
    const token = jwt({ sub: "用户-1?>", exp: 1 });
    expect(decodeJwtPayload(token)).toEqual({ sub: "用户-1?>", exp: 1 });
  });

  it.each([
    [jwt({ sub: "u1" }), "ent", "u1:ent"],
    [jwt({ sub: "u1" }), null, "u1:"],
    [jwt({}), "ent", ":ent"],
    ["garbage", "ent", ":ent"],
  ])("user key of %s and %s is %s", (token, org, key) => {
    expect(userKeyOf(token, org)).toBe(key);
  });

  it("reads nothing from an unreadable payload", () => {
    expect(readJwtPayload("a.!!!.c")).toBeNull();
    expect(readJwtPayload(undefined)).toBeNull();
  });
});
