import { describe, expect, it } from "vitest";
import {
  buildUserConfig,
  defaultModelOf,
  grantsOfToken,
  hasRequiredScopes,
} from "../../../src/features/assistant/gateway/user-config";
import { gatewayCall, listOf } from "../../../src/features/assistant/gateway/catalogue";
import { parseIncomingFrame } from "../../../src/features/assistant/gateway/frames";

const jwt = (claims: unknown) => `e30.${Buffer.from(JSON.stringify(claims)).toString("base64url")}.s`;

describe("user configuration rules", () => {
  it.each([
    ["scopes list", jwt({ scopes: ["a", "b", 3], roles: ["owner"] }), { scopes: ["a", "b"], roles: ["owner"] }],
    ["scope text", jwt({ scope: " a  b " }), { scopes: ["a", "b"], roles: [] }],
    ["not a JWT", "0123456789abcdef", { scopes: [], roles: [] }],
    ["two parts", "a.b", { scopes: [], roles: [] }],
    ["unreadable middle part", "a.%%%.c", { scopes: [], roles: [] }],
  ])("reads grants from a token with a %s", (_case, token, expected) => {
    expect(grantsOfToken(token)).toEqual(expected);
  });

  it("treats missing or malformed reply lists as empty", () => {
    const config = buildUserConfig({ agents: null, models: { models: "x" }, skills: { skills: [{ skillKey: "k", name: "K", eligible: true, userInvocable: true }] } }, "t");
    expect(config).toEqual({ agents: [], models: [], skills: [{ id: "k", name: "K", enabled: true }], souls: [], scopes: [], roles: [], loaded: true });
  });

  it.each([
    [undefined, [], true],
    [[], [], true],
    [["a"], ["a", "b"], true],
    [["a", "c"], ["a", "b"], false],
    [["a"], [], false],
  ])("scope test: required %o with %o gives %s", (required, scopes, allowed) => {
    expect(hasRequiredScopes(required, scopes)).toBe(allowed);
  });

  const m1 = { id: "m1" };
  const m2 = { id: "m2", defaultForRoles: ["owner"] };
  const m3 = { id: "m3", defaultForRoles: ["admin", "ops"] };
  it.each([
    [[], ["owner"], null],
    [[m1, m2], [], "m1"],
    [[m1, m2, m3], ["ops"], "m3"],
    [[m1, m2], ["guest"], "m1"],
  ])("default model of %j for roles %j", (models, roles, expected) => {
    expect(defaultModelOf(models, roles)?.id ?? null).toBe(expected);
  });
});

describe("frames and typed calls", () => {
  it.each([
    [new ArrayBuffer(2), null],
    ["[1]", null],
    ["{", null],
    ['{"type":"res","id":"c1","ok":true}', { type: "res", id: "c1", ok: true }],
    ['{"type":"res","id":7,"ok":true}', null],
    ['{"type":"event","event":"cron"}', { type: "event", event: "cron" }],
    ['{"type":"hello"}', null],
  ])("reads %s as %j", (data, frame) => {
    expect(parseIncomingFrame(data)).toEqual(frame);
  });

  it("gives an empty object for a reply without payload and lists for anything list-shaped", async () => {
    const client = { call: async () => undefined };
    await expect(gatewayCall(client, "sessions.list", {})).resolves.toEqual({});
    expect([listOf(undefined), listOf("x"), listOf([1])]).toEqual([[], [], [1]]);
  });
});
