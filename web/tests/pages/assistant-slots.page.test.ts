// The host's style slots in Chromium: the test page gives every slot the class
// "host-<slot>", and each slot's class is found on the element that the slot names
// (one row per slot; every slot has a row).

import type { Locator, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { STYLE_SLOTS, type StyleSlot } from "../../src/features/assistant/host/style-slots";
import { playEvents, replyEvents } from "../fakes/gateway/chat-streams.mjs";
import { endpointOf, openAssistant, useFakeGateway } from "./assistant-support";
import { usePageBrowser } from "./harness";

const browser = usePageBrowser();
const gateway = useFakeGateway();

const MAIN = "agent:main:main";

/** What the page shows when a row is checked; the stages run in this order. */
type Stage = "failure" | "chat" | "tool card" | "picker" | "slash list" | "reply" | "banner" | "side result" | "skill card" | "usage";

const markdown = (p: Page) => p.getByTestId("message-assistant").getByTestId("markdown");

const PLACES: ReadonlyArray<[StyleSlot, Stage, (page: Page) => Locator]> = [
  ["spaceShell", "failure", (p) => p.getByTestId("runtime-failure").locator("xpath=..")],
  ["stateShell", "failure", (p) => p.getByTestId("runtime-failure")],
  ["textPrimary", "failure", (p) => p.getByTestId("runtime-failure").getByRole("heading")],
  ["textMuted", "failure", (p) => p.getByTestId("state-message")],
  ["accentButton", "failure", (p) => p.getByTestId("runtime-retry")],
  ["chatShell", "chat", (p) => p.getByTestId("openclaw-panel")],
  ["viewContainer", "chat", (p) => p.getByTestId("openclaw-panel").locator("main")],
  ["toolbar", "chat", (p) => p.getByTestId("assistant-topbar")],
  ["brandIcon", "chat", (p) => p.getByTestId("brand-icon")],
  ["buttonHover", "chat", (p) => p.getByTestId("tab-skills")],
  ["iconButton", "chat", (p) => p.getByTestId("palette-button")],
  ["sidebarRail", "chat", (p) => p.getByTestId("sessions-sidebar").getByRole("navigation")],
  ["sidebarPanel", "chat", (p) => p.getByTestId("sidebar-panel-conversation")],
  ["newConversationButton", "chat", (p) => p.getByTestId("new-conversation")],
  ["chatShellInner", "chat", (p) => p.getByTestId("chat-tab").locator("section")],
  ["pickerButton", "chat", (p) => p.getByTestId("picker-agent")],
  ["subToolbar", "chat", (p) => p.getByTestId("chat-subtoolbar")],
  ["divider", "chat", (p) => p.getByTestId("pinned-divider")],
  ["messageBubbleUser", "chat", (p) => p.getByTestId("message-user").last().getByTestId("bubble")],
  ["userAvatar", "chat", (p) => p.getByTestId("message-user").last().getByTestId("avatar")],
  ["messageBubbleSystem", "chat", (p) => p.getByTestId("message-system").getByTestId("bubble")],
  ["systemAvatar", "chat", (p) => p.getByTestId("message-system").getByTestId("avatar")],
  ["assistantAvatar", "chat", (p) => p.getByTestId("message-assistant").getByTestId("avatar")],
  ["thinkingBlock", "chat", (p) => p.getByTestId("thinking-block")],
  ["mdBlockquote", "chat", (p) => markdown(p).locator("blockquote")],
  ["mdHr", "chat", (p) => markdown(p).locator("hr")],
  ["mdTableShell", "chat", (p) => markdown(p).locator("table").locator("xpath=..")],
  ["mdTableHead", "chat", (p) => markdown(p).locator("thead")],
  ["mdTableRow", "chat", (p) => markdown(p).locator("tbody tr")],
  ["mdTableCell", "chat", (p) => markdown(p).locator("td").first()],
  ["mdImage", "chat", (p) => markdown(p).getByRole("img", { name: "店招" })],
  ["mdInlineCode", "chat", (p) => markdown(p).locator("p code")],
  ["mdCodeBlock", "chat", (p) => p.getByTestId("code-block")],
  ["mdCodeCopyButton", "chat", (p) => p.getByTestId("code-block").getByRole("button")],
  ["inputShell", "chat", (p) => p.getByTestId("chat-composer")],
  ["inputBox", "chat", (p) => p.getByTestId("composer-box")],
  ["sendButton", "chat", (p) => p.getByTestId("send-button")],
  ["toolCallCard", "tool card", (p) => p.getByTestId("tool-card")],
  ["pickerButtonActive", "picker", (p) => p.getByTestId("picker-model")],
  ["popupShell", "picker", (p) => p.getByTestId("picker-model-panel").locator(':scope > [data-slot="content"]')],
  ["popupHeader", "picker", (p) => p.getByTestId("picker-model-panel").getByText("选择模型").locator("xpath=..")],
  ["popupListItem", "picker", (p) => p.getByTestId("picker-model-panel").getByRole("option").first()],
  ["slashDropdown", "slash list", (p) => p.getByTestId("slash-list")],
  ["pendingPill", "reply", (p) => p.getByTestId("pending-pill").getByRole("status")],
  ["abortButton", "reply", (p) => p.getByTestId("abort-button")],
  ["statusBanner", "banner", (p) => p.getByTestId("gateway-banner")],
  ["sidePanel", "side result", (p) => p.getByTestId("side-result")],
  ["tooltipShell", "skill card", (p) => p.getByRole("tooltip").locator('[data-slot="content"]')],
  ["statCard", "usage", (p) => p.getByTestId("stat-card").first()],
];

async function check(page: Page, stage: Stage) {
  for (const [slot, , locate] of PLACES.filter(([, s]) => s === stage)) {
    const element = locate(page);
    // Attached is enough: with the host's classes in place of the built-in ones an element may have no size.
    await element.waitFor({ state: "attached" });
    expect(await element.getAttribute("class"), slot).toContain(`host-${slot}`);
  }
}

describe("style slots", () => {
  it("has a place for every slot", () => {
    expect(PLACES.map(([slot]) => slot).sort()).toEqual([...STYLE_SLOTS].sort());
  });

  it("finds each slot's class on its element of the runtime screens", async () => {
    const { context, page } = await openAssistant(browser(), {
      runtime: { status: "idle", endpoint: endpointOf(gateway()), startError: "openclaw runtime install failed: manifest GET: HTTP 404 Not Found" },
      query: "?slots",
    });
    await check(page, "failure");
    await context.close();
  });

  it("finds each slot's class on its element of the panel, the chat and the tabs", async () => {
    const g = gateway();
    g.state.histories[MAIN] = [
      { id: "u1", role: "user", content: "看看店招" },
      { id: "s1", role: "system", content: "已切换模型" },
      {
        id: "a1",
        role: "assistant",
        content: [
          { type: "thinking", thinking: "先看图片" },
          {
            type: "text",
            text: ["> 引用一句", "---", "| 项 | 值 |\n|---|---|\n| 宽 | 960 |", "![店招](http://127.0.0.1:9/banner.png)", "用 `inline` 代码", "```js\nconst width = 960;\n```"].join("\n\n"),
          },
        ],
      },
    ];
    const { context, page } = await openAssistant(browser(), {
      runtime: { status: "running", endpoint: endpointOf(g) },
      query: "?slots",
      storage: { "openclaw:active-agent": "main", "openclaw:show-tool-calls": "true" },
    });
    await page.getByTestId("message-user").getByTestId("action-pin").click({ force: true });
    await check(page, "chat");

    await playEvents(g, replyEvents({ sessionKey: MAIN, runId: "r-tool", lifecycle: false, tools: [{ id: "t1", name: "orders.query", args: { status: "open" }, result: "3 单" }] })).done;
    await page.getByTestId("tool-chip").click();
    await check(page, "tool card");

    await page.getByTestId("picker-model").click();
    await check(page, "picker");
    await page.keyboard.press("Escape");
    await page.getByTestId("picker-model-panel").waitFor({ state: "detached" });

    await page.getByTestId("composer-input").fill("/");
    await check(page, "slash list");
    await page.getByTestId("composer-input").fill("还在吗");
    await page.getByTestId("composer-input").press("Enter");
    await check(page, "reply");

    g.push("shutdown", { reason: "升级" });
    await check(page, "banner");
    g.push("chat.side_result", { sessionKey: MAIN, toolName: "orders.query", result: { rows: 3 } });
    await check(page, "side result");
    await page.keyboard.press("Escape");
    await page.getByTestId("side-result").waitFor({ state: "detached" });

    await page.getByTestId("rail-skills").click();
    await page.getByTestId("skill-row").first().hover();
    await check(page, "skill card");

    await page.getByTestId("tab-usage").click();
    await check(page, "usage");
    await context.close();
  });
});
