// @vitest-environment jsdom
// The configuration tab: governed keys, masked secrets, form and raw saving, the provider list.

import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { GOVERNED_REFUSAL } from "../../../../src/features/assistant/config/ConfigView";
import {
  findRefusedKey,
  isHiddenInForm,
  MASK,
  maskSecrets,
  notAnObjectText,
  numberFieldRefusal,
  parseConfigText,
  readConfigNumber,
  restoreSecrets,
  withValueAt,
} from "../../../../src/features/assistant/config/config-rules";
import { configFailureText } from "../../../../src/features/assistant/config/config-failure";
import { GatewayCallError } from "../../../../src/features/assistant/gateway/gateway-connection";
import { GatewayError } from "../../../fakes/gateway/server.mjs";
import { useTabsFixture } from "../tabs-support";

const fixture = useTabsFixture();
const sets = () => (fixture.gateway().state.config as { sets: unknown[] } | undefined)?.sets ?? [];
const nested = (levels: number, leaf: Record<string, unknown>) => {
  let node: Record<string, unknown> = leaf;
  for (let i = 0; i < levels; i++) node = { [`l${i}`]: node };
  return node;
};

describe("rules", () => {
  it.each([
    [{ apiKey: "x" }, "apiKey"],
    [{ a: { OPENAI: {} } }, "OPENAI"],
    [{ "llm.providers": [] }, "llm.providers"],
    [{ list: [{ my_api_key: "x" }] }, "my_api_key"],
    [{ llmish: 1, anthropicVersion: 2 }, null],
    [nested(5, { apiKey: "x" }), "apiKey"],
    [nested(6, { apiKey: "x" }), null],
  ])("refused key in %j: %s", (config, key) => {
    expect(findRefusedKey(config)).toBe(key);
  });

  it.each([
    ["llmProviders", true],
    ["OpenAI", true],
    ["anthropic_model", true],
    ["apiKey", false],
    ["gateway", false],
  ])("%s hidden in the form: %s", (key, hidden) => {
    expect(isHiddenInForm(key)).toBe(hidden);
  });

  it.each([
    ['{"gateway":{"port":1}}', { config: { gateway: { port: 1 } } }],
    ["{}", { config: {} }],
    ["[1,2,3]", { error: notAnObjectText("数组") }],
    ["null", { error: notAnObjectText("null") }],
    ["42", { error: notAnObjectText("数字") }],
    ['"text"', { error: notAnObjectText("文本") }],
    ["true", { error: notAnObjectText("布尔值") }],
  ])("takes the raw text %s as %j", (raw, expected) => {
    expect(parseConfigText(raw)).toEqual(expected);
  });

  it.each([
    ["8", 8],
    [" -2.5 ", -2.5],
    ["1e3", 1000],
    ["", null],
    ["   ", null],
    ["0x10", null],
    ["Infinity", null],
    ["1e999", null],
    ["12abc", null],
    ["1e-400", null],
    ["5e-324", null],
    ["12345678901234567891", null],
    ["9007199254740993", null],
    ["0.1000000000000000000000001", null],
    ["123456789012345", 123456789012345],
    ["0.000001", 0.000001],
    ["0", 0],
    ["-0.0", -0],
    ["1e20", null],
  ])("reads the number field's text %j as %j", (text, number) => {
    expect(readConfigNumber(text)).toBe(number);
  });

  it.each([
    ["save", new GatewayCallError("config is read-only", "refused"), "保存失败：网关拒绝了更改（config is read-only）"],
    ["save", new GatewayCallError("  ", "refused"), "保存失败：网关拒绝了更改"],
    ["save", new GatewayCallError("<html><body>502</body></html>", "refused"), "保存失败：网关拒绝了更改"],
    ["save", new GatewayCallError("x".repeat(5000), "refused"), `保存失败：网关拒绝了更改（${"x".repeat(200)}…）`],
    ...["Internal Server Error", "500 Internal Server Error", "[object Object]", "undefined", "socket hang up", "Unexpected end of JSON input", "ECONNRESET"].map(
      (reason) => ["save", new GatewayCallError(reason, "refused"), "保存失败：网关拒绝了更改"] as const,
    ),
    ["save", new GatewayCallError("ws not open", "not-sent"), "保存失败：未连接到网关"],
    ["save", new GatewayCallError("rpc timeout: config.set", "unanswered"), "保存失败：网关没有回应，更改可能已生效，请重新打开设置查看"],
    ["load", new GatewayCallError("rpc timeout: config.get", "unanswered"), "加载失败：网关没有回应"],
    ["load", new Error("Unexpected token < in JSON"), "加载失败"],
  ] as const)("a %s failing with %o reads %j", (action, reason, line) => {
    expect(configFailureText(action, reason)).toBe(line);
  });

  it("says why a raw text does not parse", () => {
    const parsed = parseConfigText("{ broken");
    expect("error" in parsed && parsed.error).toMatch(/^JSON 解析失败:.+/);
  });

  it("masks secrets at any depth and restores the unchanged ones", () => {
    const original = { token: "t-1", nested: { clientSecret: "s-1", password: "", list: [{ api_key: "k-1" }] }, name: "n" };
    const masked = maskSecrets(original);
    expect(masked).toEqual({ token: MASK, nested: { clientSecret: MASK, password: "", list: [{ api_key: MASK }] }, name: "n" });
    const edited = withValueAt(masked, "nested.clientSecret", "s-2");
    expect(restoreSecrets(edited, original)).toEqual({ token: "t-1", nested: { clientSecret: "s-2", password: "", list: [{ api_key: "k-1" }] }, name: "n" });
    expect(withValueAt({}, "a.b.c", 1)).toEqual({ a: { b: { c: 1 } } });
  });
});

describe("configuration tab", () => {
  it("shows the form by the schema with secrets masked, saves the form with secrets restored, and lists the providers", async () => {
    const log = [vi.spyOn(console, "log"), vi.spyOn(console, "info"), vi.spyOn(console, "warn"), vi.spyOn(console, "error")];
    const view = await fixture.openTab("设置");
    await screen.findByTestId("config-form");
    const fields = screen.getAllByTestId("config-field").map((f) => f.querySelector(".font-mono")!.textContent);
    expect(fields).toEqual(["defaultModel", "maxConcurrentRuns", "sandbox", "workspace", "webhookSecret", "gateway"]);
    expect((screen.getByRole("textbox", { name: "webhookSecret" }) as HTMLInputElement).value).toBe(MASK);
    expect(document.body.textContent).not.toContain("whsec-live");
    await waitFor(() => expect(screen.getAllByTestId("provider-row").map((r) => r.textContent)).toEqual(["DeepSeekdeepseek-chat启用", "通义千问qwen-max禁用"]));
    const providerRequest = fixture.platform().requestsTo("/platform/openclaw/llm-providers")[0]!;
    expect(providerRequest.headers).toMatchObject({ authorization: "Bearer jwt-1", "x-enterprise-id": undefined });

    const save = screen.getByRole("button", { name: /保存/ });
    expect(save.hasAttribute("disabled")).toBe(true);
    fireEvent.change(screen.getByRole("spinbutton", { name: "maxConcurrentRuns" }), { target: { value: "8" } });
    const sandbox = screen.getAllByTestId("config-field").find((f) => f.textContent?.startsWith("sandbox"))!;
    fireEvent.click(within(sandbox).getByRole("checkbox"));
    fireEvent.click(save);
    await waitFor(() => expect(sets()).toHaveLength(1));
    expect(sets()[0]).toMatchObject({ maxConcurrentRuns: 8, sandbox: false, webhookSecret: "whsec-live-0123456789", gateway: { port: 18789 } });
    await waitFor(() => expect(screen.getByRole("button", { name: /保存/ }).hasAttribute("disabled")).toBe(true));
    for (const spy of log) expect(JSON.stringify(spy.mock.calls)).not.toContain("whsec");
    await view.close();
  });

  it("refuses a governed key, reports a parse error, and saves the form's object after a raw edit", async () => {
    const view = await fixture.openTab("设置");
    await screen.findByTestId("config-form");

    fireEvent.click(screen.getByRole("button", { name: /JSON/ }));
    const raw = () => screen.getByRole("textbox", { name: "JSON" });
    fireEvent.change(raw(), { target: { value: "{ broken" } });
    fireEvent.click(screen.getByRole("button", { name: /保存/ }));
    expect((await screen.findByTestId("config-error")).textContent).toMatch(/^JSON 解析失败:.+/);

    // Anything but an object is not a configuration: refused with the reason, nothing sent.
    fireEvent.change(raw(), { target: { value: "[1,2,3]" } });
    fireEvent.click(screen.getByRole("button", { name: /保存/ }));
    await waitFor(() => expect(screen.getByTestId("config-error").textContent).toBe(notAnObjectText("数组")));
    expect(raw()).toHaveProperty("value", "[1,2,3]");
    expect(sets()).toEqual([]);

    fireEvent.change(raw(), { target: { value: JSON.stringify(nested(5, { apiKey: "sk-1" })) } });
    fireEvent.click(screen.getByRole("button", { name: /保存/ }));
    await waitFor(() => expect(screen.getByTestId("config-error").textContent).toBe(GOVERNED_REFUSAL));

    fireEvent.change(raw(), { target: { value: JSON.stringify(nested(6, { apiKey: "sk-1" })) } });
    fireEvent.click(screen.getByRole("button", { name: /保存/ }));
    await waitFor(() => expect(sets()).toEqual([nested(6, { apiKey: "sk-1" })]));
    expect(fixture.gateway().requests.filter((r) => r.method === "config.set")).toHaveLength(1);

    // Raw edit, back to the form: the form's object (the reloaded configuration) is saved.
    fireEvent.click(screen.getByRole("button", { name: /表单/ }));
    const gatewayField = () => screen.getAllByTestId("config-field").find((f) => f.textContent?.startsWith("gateway"))!;
    await waitFor(() => expect(gatewayField().querySelector("pre")!.textContent).toBe("null"));
    fireEvent.click(screen.getByRole("button", { name: /JSON/ }));
    fireEvent.change(raw(), { target: { value: '{"workspace":"from raw"}' } });
    fireEvent.click(screen.getByRole("button", { name: /表单/ }));
    fireEvent.click(screen.getByRole("button", { name: /保存/ }));
    await waitFor(() => expect(sets()).toHaveLength(2));
    expect(sets()[1]).toEqual(nested(6, { apiKey: "sk-1" }));
    await view.close();
  });

  it("saves nothing while a number field is emptied, says why, and saves the number typed next", async () => {
    const view = await fixture.openTab("设置");
    await screen.findByTestId("config-form");
    const field = () => screen.getByRole("spinbutton", { name: "maxConcurrentRuns" }) as HTMLInputElement;
    fireEvent.change(field(), { target: { value: "" } });
    expect(field().value).toBe("");
    expect(field().getAttribute("aria-invalid")).toBe("true");
    const box = screen.getAllByTestId("config-field").find((f) => f.textContent?.startsWith("maxConcurrentRuns"))!;
    expect(box.textContent).toContain("请输入数字");
    fireEvent.click(screen.getByRole("button", { name: /保存/ }));
    await waitFor(() => expect(screen.getByTestId("config-error").textContent).toBe(numberFieldRefusal("maxConcurrentRuns")));
    expect(fixture.gateway().requests.filter((r) => r.method === "config.set")).toHaveLength(0);

    fireEvent.change(field(), { target: { value: "6" } });
    expect(field().getAttribute("aria-invalid")).not.toBe("true");
    fireEvent.click(screen.getByRole("button", { name: /保存/ }));
    await waitFor(() => expect(sets()).toHaveLength(1));
    expect(sets()[0]).toMatchObject({ maxConcurrentRuns: 6 });
    await view.close();
  });

  it("shows load and save failures and the missing provider line", async () => {
    fixture.platform().answer("GET", "/platform/openclaw/llm-providers", { status: 401 });
    fixture.gateway().handle("config.set", () => {
      throw new GatewayError("config is read-only");
    });
    const view = await fixture.openTab("设置");
    await screen.findByTestId("config-form");
    await screen.findByText("未拉取到(可能未登录或 korvex-core 未启动)");
    fireEvent.change(screen.getByRole("textbox", { name: "workspace" }), { target: { value: "/tmp/ws" } });
    fireEvent.click(screen.getByRole("button", { name: /保存/ }));
    expect((await screen.findByTestId("config-error")).textContent).toBe("保存失败：网关拒绝了更改（config is read-only）");
    const b = within(screen.getByTestId("config-view")).getByRole("button", { name: /保存/ });
    expect(b.hasAttribute("disabled")).toBe(false);
    // Loaded once, when the tab opened: a failed save keeps the edits.
    expect(fixture.gateway().requests.filter((r) => r.method === "config.get")).toHaveLength(1);
    await view.close();
  });
});
