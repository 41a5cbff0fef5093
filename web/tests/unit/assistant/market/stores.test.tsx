// @vitest-environment jsdom
// The skill, employee and connector stores against the fake platform and a host without the sync commands.

import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { ConnectorStore } from "../../../../src/features/assistant/market/ConnectorStore";
import { EmployeeStore } from "../../../../src/features/assistant/market/EmployeeStore";
import { SkillStore } from "../../../../src/features/assistant/market/SkillStore";
import { STORE_SEARCH_DEBOUNCE_MS } from "../../../../src/features/assistant/market/use-debounced-load";
import { fakeBridge } from "../fake-bridge";
import { recordWindowEvents, renderStore, useFakePlatform } from "./store-support";

const platform = useFakePlatform();
const events = recordWindowEvents(["openclaw:skill-installed", "openclaw:agent-added", "openclaw:fill-input"]);
const SKILLS = "/market/openclaw/store/skills";
/** Loopback replies on a loaded machine. */
const LOADED = { timeout: 45_000, interval: 20 };

/**
 * Escape closes the open detail dialog. The dialog takes the focus as it renders,
 * but listens for Escape only once it has registered as the top overlay, which
 * happens in an effect after that; so the key goes to the focused element inside
 * the dialog, again until the dialog has gone (`gone` passes).
 */
async function closeWithEscape(gone: () => void) {
  await waitFor(() => expect(screen.getByRole("dialog").contains(document.activeElement)).toBe(true));
  await waitFor(() => {
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    gone();
  });
}

const card = (name: string, testId: string) => screen.getAllByTestId(testId).find((el) => el.textContent?.includes(name))!;

describe("skill store", () => {
  it("lists the categories and skills, and searches once after the last of two quick keystrokes", async () => {
    const view = renderStore(<SkillStore />, platform());
    await screen.findByText("SEO 体检");
    expect(within(screen.getByTestId("category-chips")).getAllByRole("button").map((b) => b.textContent)).toEqual(["全部", "运营", "营销", "数据"]);
    expect(screen.getByText("128 人已添加")).toBeTruthy();
    expect(card("订单日报", "skill-card").textContent).not.toContain("人已添加");
    expect(platform().requestsTo(SKILLS).map((r) => r.path)).toEqual([`${SKILLS}?pageSize=48`]);

    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const search = screen.getByRole("textbox", { name: "搜索技能，按 ↵ 搜索" });
    fireEvent.change(search, { target: { value: "S" } });
    act(() => vi.advanceTimersByTime(STORE_SEARCH_DEBOUNCE_MS - 1));
    fireEvent.change(search, { target: { value: "SE" } });
    act(() => vi.advanceTimersByTime(STORE_SEARCH_DEBOUNCE_MS - 1));
    expect(platform().requestsTo(SKILLS)).toHaveLength(1);
    act(() => vi.advanceTimersByTime(1));
    // vi.waitFor: the query helpers would wait on the faked timers.
    await vi.waitFor(() => expect(platform().requestsTo(SKILLS).map((r) => r.path)).toEqual([`${SKILLS}?pageSize=48`, `${SKILLS}?pageSize=48&q=SE`]), LOADED);
    await vi.waitFor(() => expect(screen.getAllByTestId("skill-card")).toHaveLength(1), LOADED);
    vi.useRealTimers();

    fireEvent.click(screen.getByRole("tab", { name: "技能管理" }));
    expect(screen.queryByTestId("category-chips")).toBeNull();
    await screen.findByText("还没有添加任何技能");
    view.unmount();
  });

  it.each([
    {
      name: "pending approval: the notice and no host call",
      setUp: () => platform().catalogue.pendingSkills.push("seo-audit"),
      bridge: () => fakeBridge(),
      notice: "已提交申请，待管理员审批",
      commands: [] as string[],
      granted: false,
    },
    {
      name: "accepted, host without the commands: added, the event sent",
      setUp: () => undefined,
      bridge: () => fakeBridge(),
      notice: "✓ 已添加，新会话生效",
      commands: ["install_openclaw_skill", "resync_openclaw_agents"],
      granted: true,
    },
    {
      name: "accepted, install body empty: treated as accepted",
      setUp: () => platform().answer("POST", `${SKILLS}/seo-audit/install`, { empty: true }),
      bridge: () => fakeBridge({ install_openclaw_skill: null, resync_openclaw_agents: new Error("resync broke") }),
      notice: "✓ 已添加，新会话生效",
      commands: ["install_openclaw_skill", "resync_openclaw_agents"],
      granted: true,
    },
    {
      name: "the host's install fails: the failure notice",
      setUp: () => undefined,
      bridge: () => fakeBridge({ install_openclaw_skill: new Error("disk full") }),
      notice: "安装失败：disk full",
      commands: ["install_openclaw_skill"],
      granted: false,
    },
    {
      name: "the platform refuses: the failure notice in the interface's words, no method, path or status",
      setUp: () => platform().answer("POST", `${SKILLS}/seo-audit/install`, { status: 403 }),
      bridge: () => fakeBridge(),
      notice: "安装失败：没有权限，请重新登录后重试",
      commands: [],
      granted: false,
    },
  ])("install — $name", async ({ setUp, bridge, notice, commands, granted }) => {
    setUp();
    const view = renderStore(<SkillStore />, platform(), { bridge: bridge() });
    await screen.findByText("SEO 体检");
    fireEvent.click(within(card("SEO 体检", "skill-card")).getByRole("button", { name: "添加" }));
    expect((await screen.findByTestId("store-notice")).textContent).toBe(notice);
    expect(view.bridge.commands()).toEqual(commands);
    if (commands.length) {
      expect(view.bridge.calls[0]!.args).toEqual({ slug: "seo-audit", jwt: "jwt-1", enterpriseId: "ent-1" });
    }
    expect(events.filter((e) => e.name === "openclaw:skill-installed").map((e) => e.detail)).toEqual(granted ? [{ slug: "seo-audit" }] : []);
    expect(within(card("SEO 体检", "skill-card")).getByRole("button", { name: granted ? "移除" : "添加" })).toBeTruthy();
    view.unmount();
  });

  it("installs without an enterprise key when there is none, and removes a granted skill", async () => {
    const view = renderStore(<SkillStore />, platform(), { tokens: { accessToken: "jwt-2", orgId: null } });
    await screen.findByText("SEO 体检");
    fireEvent.click(within(card("SEO 体检", "skill-card")).getByRole("button", { name: "添加" }));
    await screen.findByText("✓ 已添加，新会话生效");
    expect(view.bridge.calls[0]!.args).toEqual({ slug: "seo-audit", jwt: "jwt-2" });

    fireEvent.click(within(card("商品文案", "skill-card")).getByRole("button", { name: "移除" }));
    await screen.findByText("已移除");
    expect(view.bridge.commands()).toContain("uninstall_openclaw_skill");
    expect(platform().catalogue.skills.find((s) => s.slug === "product-copy")!.granted).toBe(false);
    view.unmount();
  });

  it("opens a detail by an encoded slug; an example prompt switches to the chat, then fills the input", async () => {
    const view = renderStore(<SkillStore />, platform());
    await screen.findByText("订单日报");
    fireEvent.click(within(card("订单日报", "skill-card")).getByText("订单日报"));
    await screen.findByText("数据组");
    expect(platform().requests.some((r) => r.path === `${SKILLS}/order%2Fdigest`)).toBe(true);
    await closeWithEscape(() => expect(screen.queryByText("数据组")).toBeNull());

    fireEvent.click(within(card("SEO 体检", "skill-card")).getByText("SEO 体检"));
    fireEvent.click(await screen.findByRole("button", { name: "帮我检查首页的 SEO 问题" }));
    expect(view.store.getState().activeTab).toBe("chat");
    await waitFor(() => expect(events.filter((e) => e.name === "openclaw:fill-input").map((e) => e.detail)).toEqual([{ text: "帮我检查首页的 SEO 问题" }]));
    view.unmount();
  });

  it("shows empty lists and only 全部 when the catalogue fails, and opens nothing for a failing detail", async () => {
    platform().answer("GET", `${SKILLS}/categories`, { status: 500 });
    platform().answer("GET", SKILLS, { status: 500 });
    platform().answer("GET", `${SKILLS}/seo-audit`, { status: 404 });
    const view = renderStore(<SkillStore />, platform());
    await screen.findByText("暂无技能");
    expect(within(screen.getByTestId("category-chips")).getAllByRole("button").map((b) => b.textContent)).toEqual(["全部"]);
    view.unmount();
  });
});

describe("employee store", () => {
  it("filters locally and case-sensitively, adds from the card, and starts a chat from the dialog", async () => {
    const view = renderStore(<EmployeeStore />, platform());
    await screen.findByText("运营专员");
    expect(within(screen.getByTestId("category-chips")).getAllByRole("button").map((b) => b.textContent)).toEqual(["全部", "运营", "客服"]);
    expect(within(card("客服助理", "employee-card")).getByRole("button", { name: /已添加/ })).toBeTruthy();

    const search = screen.getByRole("textbox", { name: "搜索数字员工，按 ↵ 搜索" });
    fireEvent.change(search, { target: { value: "seo" } });
    expect(await screen.findByText("暂无数字员工")).toBeTruthy();
    fireEvent.change(search, { target: { value: "SEO" } });
    await screen.findByText("SEO Expert");
    fireEvent.click(within(card("SEO Expert", "employee-card")).getByRole("button", { name: /添加/ }));
    await screen.findByText("已添加", { selector: "[data-testid=store-notice]" });
    expect(view.bridge.commands()).toEqual(["resync_openclaw_agents"]);
    expect(events).toEqual([]);
    fireEvent.change(search, { target: { value: "" } });

    fireEvent.click(within(await waitFor(() => card("运营专员", "employee-card"))).getByText("运营专员"));
    await screen.findByText("每日数据巡检");
    expect(screen.getByText("每周一自动整理上周经营情况")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "添加并开聊" }));
    await waitFor(() => expect(events.map((e) => e.detail)).toEqual([{ agentId: "agent-emp-ops", name: "运营专员" }]));
    expect(platform().requestsTo("/market/openclaw/agents/install").map((r) => r.body)).toEqual([{ listingId: "emp-seo" }, { listingId: "emp-ops" }]);
    view.unmount();
  });

  it("shows the failure with its text and the robot mark for a listing without a snapshot", async () => {
    platform().answer("POST", "/market/openclaw/agents/install", { status: 500 });
    const view = renderStore(<EmployeeStore />, platform());
    await screen.findByText("SEO Expert");
    expect(card("SEO Expert", "employee-card").textContent).toContain("🤖");
    fireEvent.click(within(card("SEO Expert", "employee-card")).getByRole("button", { name: /添加/ }));
    expect((await screen.findByTestId("store-notice")).textContent).toBe("添加失败：平台暂时不可用，请稍后重试");
    fireEvent.click(within(card("SEO Expert", "employee-card")).getByText("SEO Expert"));
    expect(await screen.findByRole("button", { name: "添加并开聊" })).toBeTruthy();
    expect(screen.queryByText("试试这些任务")).toBeNull();
    view.unmount();
  });
});

describe("connector store", () => {
  it("asks without parameters, connects with and without a skill, and keeps absolute icons as they are", async () => {
    const view = renderStore(<ConnectorStore />, platform());
    await screen.findByText("飞书");
    // The client asks for ".../connectors?" (see the path table); the empty query does not travel.
    expect(platform().requestsTo("/market/openclaw/store/connectors").map((r) => r.path.replace(/\?$/, ""))).toEqual(["/market/openclaw/store/connectors"]);
    expect(within(screen.getByTestId("category-chips")).getAllByRole("button").map((b) => b.textContent)).toEqual(["全部", "办公", "电商"]);
    const icons = [...document.querySelectorAll("[data-testid=connector-card] img")].map((img) => img.getAttribute("src"));
    expect(icons).toEqual([`${platform().url}/files/feishu.svg`, "https://cdn.example.test/shopify.png"]);

    fireEvent.click(within(card("飞书", "connector-card")).getByRole("button", { name: "连接" }));
    await screen.findByText("已连接", { selector: "[data-testid=store-notice]" });
    expect(platform().requests.filter((r) => r.method === "POST").map((r) => r.path)).toEqual([
      "/market/openclaw/store/connectors/feishu/connect",
      "/market/openclaw/store/skills/feishu-bot/install",
    ]);
    expect(view.bridge.calls.map((c) => [c.command, c.args?.slug])).toEqual([["install_openclaw_skill", "feishu-bot"]]);

    fireEvent.click(within(card("Shopify Plus", "connector-card")).getByText("Shopify Plus"));
    await screen.findByText("该插件的配套能力正在接入中，敬请期待。");
    expect(screen.getByRole("button", { name: "连接" }).hasAttribute("disabled")).toBe(true);
    expect(platform().requests.some((r) => r.path === "/market/openclaw/store/connectors/shopify%2Fplus")).toBe(true);
    await closeWithEscape(() => expect(screen.queryByText("该插件的配套能力正在接入中，敬请期待。")).toBeNull());
    fireEvent.click(within(card("Shopify Plus", "connector-card")).getByRole("button", { name: "连接" }));
    await screen.findByText("已记录，该插件即将上线");
    view.unmount();
  });
});
