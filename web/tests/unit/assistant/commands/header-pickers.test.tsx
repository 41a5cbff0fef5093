// @vitest-environment jsdom
// The header pickers inside the panel against the fake gateway, and the Soul list's scope rule.

import { fireEvent, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { soulOptions } from "../../../../src/features/assistant/commands/pickers/picker-options";
import { OpenclawPanel } from "../../../../src/features/assistant/panel/OpenclawPanel";
import type { FakeGateway } from "../../../fakes/gateway/server.mjs";
import { fakeBridge } from "../fake-bridge";
import { waitUntil } from "../gateway-support";
import { renderInHost, useComponentGateway } from "../render-space";

vi.setConfig({ testTimeout: 60_000, hookTimeout: 60_000 });
Element.prototype.scrollTo ??= function scrollTo() {};

const fixture = useComponentGateway("pickers-token");
let gateway: FakeGateway;
beforeEach(() => {
  gateway = fixture.gateway();
  localStorage.clear();
});

async function openPanel() {
  const view = renderInHost(<OpenclawPanel endpoint={fixture.endpoint()} />, { bridge: fakeBridge() });
  await screen.findByText("已连接");
  await waitUntil(() => expect(screen.getByTestId("picker-agent").textContent).toContain("店铺助手"));
  return async () => {
    view.unmount();
    await gateway.waitForIdle();
  };
}

async function openPicker(testId: string) {
  fireEvent.click(screen.getByTestId(testId));
  return screen.findByTestId(`${testId}-panel`);
}

describe("header pickers", () => {
  it("switches the agent, remembers it, and moves to its main session", async () => {
    const close = await openPanel();
    const panel = await openPicker("picker-agent");
    expect(within(panel).getByText("切换 Agent")).toBeTruthy();
    expect(within(panel).getByText("2 个")).toBeTruthy();
    fireEvent.click(within(panel).getByRole("option", { name: /文案专员/ }));
    await waitUntil(() => expect(screen.getByTestId("picker-agent").textContent).toContain("文案专员"));
    expect(localStorage.getItem("openclaw:active-agent")).toBe("writer");
    // The chat then opens the new agent's main session.
    await waitUntil(() => expect(gateway.requests.some((r) => r.method === "chat.history" && r.params.sessionKey === "agent:writer:main")).toBe(true));
    await close();
  });

  it("lists models with their default mark and disabled ones, and patches the session; a refusal becomes a notice", async () => {
    gateway.state.models.push({ id: "off/model", displayName: "停用模型", provider: "off", enabled: false });
    const close = await openPanel();
    await waitUntil(() => expect(screen.getByTestId("picker-model").textContent).toContain("DeepSeek Chat"));
    const panel = await openPicker("picker-model");
    expect(within(panel).getByText("2/3")).toBeTruthy();
    expect(within(panel).getByRole("option", { name: /停用模型/ }).getAttribute("aria-disabled")).toBe("true");
    fireEvent.click(within(panel).getByRole("option", { name: /通义千问 Max/ }));
    const patch = await gateway.waitForRequest("sessions.patch", 1);
    expect(patch.params).toEqual({ key: "agent:main:main", model: "qwen/qwen-max" });
    expect(localStorage.getItem("openclaw:active-model")).toBe("qwen/qwen-max");

    gateway.handle("sessions.patch", () => {
      throw new Error("model locked by policy");
    });
    fireEvent.click(within(await openPicker("picker-model")).getByRole("option", { name: /DeepSeek Chat/ }));
    await screen.findByText("切换 Model 失败: model locked by policy");
    await close();
  });

  it("shows the recent sessions and starts a new conversation", async () => {
    const close = await openPanel();
    await gateway.waitForRequest("sessions.list", 1);
    expect(gateway.requests.some((r) => r.method === "sessions.list" && r.params.limit === 20)).toBe(true);
    const panel = await openPicker("picker-session");
    await waitUntil(() => expect(within(panel).getAllByRole("option")).toHaveLength(4));
    fireEvent.click(within(panel).getByRole("option", { name: /春季新品文案/ }));
    await waitUntil(() => expect(screen.getByTestId("picker-session").textContent).toContain("春季新品文案"));
    fireEvent.click(within(await openPicker("picker-session")).getByRole("button", { name: "新对话" }));
    await waitUntil(() => expect(screen.getByTestId("picker-session").textContent).not.toContain("春季新品文案"));
    const soul = await openPicker("picker-soul");
    expect(within(soul).getByText("无可用 Soul 模板")).toBeTruthy();
    await close();
  });
});

describe("Soul list", () => {
  it("puts the default entry first and disables templates whose scopes are not all held", () => {
    const { options, allowed } = soulOptions({
      souls: [{ id: "calm", name: "沉稳" }, { id: "sales", name: "销售", requiredScopes: ["crm.read", "crm.write"] }],
      scopes: ["crm.read"],
    });
    expect(allowed).toBe(1);
    expect(options).toEqual([
      { key: "__none__", label: "无(默认)", description: "使用 agent 内建系统提示" },
      { key: "calm", label: "沉稳" },
      { key: "sales", label: "销售", disabled: true, title: "缺少 scope: crm.write" },
    ]);
  });
});
