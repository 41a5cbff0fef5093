// The assistant's chat in Chromium against the fake gateway: hostile content stays
// inert, long sessions stay virtualised, a streaming reply re-renders only its own
// bubble, and the highlighter and the diagram library load once.

import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { playEvents, replyEvents } from "../fakes/gateway/chat-streams.mjs";
import { openConnected, useFakeGateway } from "./assistant-support";
import { screenshot, usePageBrowser } from "./harness";

const browser = usePageBrowser();
const gateway = useFakeGateway();

const MAIN = "agent:main:main";
const SHOW_TOOLS = { "openclaw:show-tool-calls": "true" };

const pwned = (page: Page) => page.evaluate(() => (window as unknown as { __pwned?: unknown }).__pwned ?? null);

/** Counts each bubble's renders in `window.__renders` (the chat's render seam). */
async function countRenders(page: Page) {
  await page.addInitScript(() => {
    const renders: Record<string, number> = {};
    Object.assign(window, { __renders: renders, __openclawRenderProbe: (id: string) => void (renders[id] = (renders[id] ?? 0) + 1) });
  });
}
const renderCounts = (page: Page) => page.evaluate(() => ({ ...(window as unknown as { __renders: Record<string, number> }).__renders }));

describe("history", () => {
  it("shows the loaded history while the gateway's edit list has not answered, and applies the edits when it does", async () => {
    gateway().state.histories[MAIN] = [
      { id: "u1", role: "user", content: "原来的问题" },
      { id: "a1", role: "assistant", content: "第一段回答" },
    ];
    gateway().state.messageEdits[MAIN] = [{ messageId: "u1", content: "改过的问题" }];
    gateway().hold("chat.message-edits.list");
    const { context, page } = await openConnected(browser(), gateway());
    await gateway().waitForHeld("chat.message-edits.list");
    await page.getByText("第一段回答").waitFor();
    await page.getByText("原来的问题").waitFor();
    gateway().release("chat.message-edits.list");
    await page.getByText("改过的问题").waitFor();
    expect(await page.getByText("原来的问题").count()).toBe(0);
    await context.close();
  });
});

describe("tool chips", () => {
  it("shows a tool's prefix and name as one word", async () => {
    const { context, page } = await openConnected(browser(), gateway(), { storage: SHOW_TOOLS });
    await playEvents(gateway(), replyEvents({ sessionKey: MAIN, runId: "r-tool", lifecycle: false, tools: [{ id: "t1", name: "orders.query", args: { status: "open" }, result: "3 单" }] })).done;
    const name = page.getByTestId("tool-chip-name");
    await name.waitFor();
    expect(await name.innerText()).toBe("orders.query");
    const [prefix, rest] = await name.locator(":scope > span").evaluateAll((spans) => spans.map((s) => s.getBoundingClientRect()));
    expect(Math.abs(rest.left - prefix.right)).toBeLessThan(0.5);
    await context.close();
  });
});

describe("hostile content", () => {
  it("runs no script from markdown, links, raw HTML or SVG and HTML tool results", async () => {
    gateway().state.histories[MAIN] = [
      { id: "u1", role: "user", content: '<img src=x onerror="window.__pwned=\'user\'">看看这个' },
      {
        id: "a1",
        role: "assistant",
        content: [
          "# 结果",
          '<script>window.__pwned = "script"</script>',
          '<img src="x" onerror="window.__pwned = \'img\'">',
          '<svg onload="window.__pwned = \'svg\'"><circle r="5"/></svg>',
          '<iframe srcdoc="<script>parent.__pwned = \'frame\'</script>"></iframe>',
          "[点我](javascript:window.__pwned='link') 和 <a href=\"javascript:window.__pwned='a'\">这里</a>",
          "![图](javascript:window.__pwned='image')",
        ].join("\n\n"),
      },
    ];
    const { context, page } = await openConnected(browser(), gateway(), { storage: SHOW_TOOLS });
    await page.getByRole("heading", { name: "结果" }).waitFor();
    await playEvents(gateway(), replyEvents({
      sessionKey: MAIN,
      runId: "r-canvas",
      lifecycle: false,
      tools: [
        { id: "svg", name: "canvas.draw", args: { prompt: "logo" }, result: '<svg xmlns="http://www.w3.org/2000/svg" onload="window.__pwned=\'canvas-svg\'"><script>window.__pwned="canvas-svg-script"</script><rect width="40" height="20" fill="teal"/></svg>' },
        { id: "html", name: "canvas.page", args: { prompt: "page" }, result: '<!doctype html><html><body><script>parent.__pwned = "canvas-html"; window.top.__pwned = "canvas-top"</script>页面</body></html>' },
      ],
    })).done;
    await page.getByTestId("tool-chip").nth(1).waitFor();
    for (const chip of await page.getByTestId("tool-chip").all()) await chip.click();
    await page.getByTestId("canvas-svg").waitFor();
    await page.getByTestId("canvas-html").waitFor();

    for (const link of await page.getByTestId("markdown").getByRole("link").all()) await link.click({ modifiers: [] }).catch(() => {});
    // Let every frame and image finish loading before looking.
    await page.evaluate(() => new Promise((resolve) => (document.readyState === "complete" ? requestAnimationFrame(resolve) : addEventListener("load", resolve))));
    await page.waitForFunction(() => [...document.querySelectorAll("iframe, img")].every((e) => (e instanceof HTMLImageElement ? e.complete : true)));

    expect(await pwned(page)).toBeNull();
    const markdown = page.getByTestId("markdown");
    expect(await markdown.locator("script, iframe, svg, [onerror], [onload]").count()).toBe(0);
    expect(await markdown.locator('a[href^="javascript" i], img[src^="javascript" i]').count()).toBe(0);
    expect(await page.getByTestId("canvas-html").getAttribute("sandbox")).toBe("");
    expect(await page.getByTestId("canvas-svg").evaluate((img) => (img as HTMLImageElement).src.startsWith("data:image/svg+xml"))).toBe(true);
    expect(await page.locator('[data-testid="chat-message-view"] svg script').count()).toBe(0);
    await context.close();
  });
});

describe("long sessions", () => {
  it("opens 5,000 messages and 50 tool cards with the last 200 in a virtualised list", async () => {
    const history = Array.from({ length: 5_000 }, (_, i) => ({ id: `h${i}`, role: i % 2 ? "assistant" : "user", content: `第 ${i} 条消息` }));
    // The history reply carries the whole session, so the chat's own cap applies.
    gateway().handle("chat.history", () => ({ messages: history }));
    const { context, page } = await openConnected(browser(), gateway(), { storage: SHOW_TOOLS });
    await page.getByTestId("message-list-virtual").waitFor();
    const tools = Array.from({ length: 50 }, (_, i) => ({ id: `t${i}`, name: "web.fetch", args: { url: `https://shop.example/${i}` }, result: "ok" }));
    await playEvents(gateway(), replyEvents({ sessionKey: MAIN, runId: "r-tools", lifecycle: false, tools })).done;
    await page.getByText("第 4999 条消息").waitFor();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="tool-card"]').length > 0);

    const bubbles = await page.locator('[data-testid^="message-"][data-message-id]').count();
    expect(bubbles).toBeGreaterThan(0);
    expect(bubbles).toBeLessThan(100);
    await screenshot(page, "chat-long-session");

    // Scrolled to the top: the notice of the hidden messages and the first of the 200 listed.
    await page.getByTestId("message-list-virtual").evaluate((list) => {
      const scroller = list.querySelector("[data-virtuoso-scroller]") ?? list;
      scroller.dispatchEvent(new WheelEvent("wheel", { deltaY: -300 })); // the user scrolls up
      scroller.scrollTop = 0;
    });
    await page.getByText("仅显示最近 200 条消息(4800 条已隐藏)。").waitFor();
    await page.getByText("第 4800 条消息", { exact: true }).waitFor();
    expect(await page.getByText("第 4799 条消息", { exact: true }).count()).toBe(0);
    await context.close();
  });

  it("keeps 49 items in a plain list and virtualises from the 50th", async () => {
    gateway().state.histories[MAIN] = Array.from({ length: 49 }, (_, i) => ({ id: `h${i}`, role: i % 2 ? "assistant" : "user", content: `消息 ${i}` }));
    const { context, page } = await openConnected(browser(), gateway());
    await page.getByTestId("message-list-plain").getByText("消息 48").waitFor();
    await playEvents(gateway(), replyEvents({ sessionKey: MAIN, runId: "r-50", text: "第五十条", deltas: 1, lifecycle: false })).done;
    await page.getByTestId("message-list-virtual").getByText("第五十条").waitFor();
    await context.close();
  });
});

describe("streaming", () => {
  it("streams 300 deltas to their end and re-renders only the streaming bubble", async () => {
    gateway().state.histories[MAIN] = Array.from({ length: 20 }, (_, i) => ({ id: `h${i}`, role: i % 2 ? "assistant" : "user", content: `**历史** ${i}` }));
    const { context, page } = await openConnected(browser(), gateway());
    // The probe must be there before the chat renders: install it and load again.
    await countRenders(page);
    await page.reload();
    await page.getByTestId("connection-indicator").filter({ hasText: "已连接" }).waitFor();
    await page.getByText("历史 19").waitFor();
    const before = await renderCounts(page);

    const text = Array.from({ length: 300 }, (_, i) => `字${i % 10}`).join("");
    await page.evaluate((expected) => {
      const w = window as unknown as { __finishedAt?: number };
      const observer = new MutationObserver(() => {
        const bubble = document.querySelector('[data-message-id="m_r-stream"]');
        if (bubble && !bubble.querySelector('[data-testid="caret"]') && bubble.textContent?.includes(expected)) {
          w.__finishedAt = Date.now();
          observer.disconnect();
        }
      });
      observer.observe(document.body, { subtree: true, childList: true, characterData: true });
    }, text);
    const play = playEvents(gateway(), replyEvents({ sessionKey: MAIN, runId: "r-stream", text, deltas: 300, lifecycle: false }), { intervalMs: 20 });
    expect(await play.done).toBe(true);
    const streamEnded = Date.now();
    await page.waitForFunction(() => (window as unknown as { __finishedAt?: number }).__finishedAt !== undefined);
    const finishedAt = await page.evaluate(() => (window as unknown as { __finishedAt: number }).__finishedAt);
    // How far the view trails the gateway is a measurement, not a pass mark: a loaded machine stretches it.
    console.info(`[chat] last delta shown ${finishedAt - streamEnded} ms after the gateway's last event`);

    const after = await renderCounts(page);
    const changed = Object.keys(after).filter((id) => after[id] !== before[id]);
    expect(changed).toEqual(["m_r-stream"]);
    await screenshot(page, "chat-streamed");
    await context.close();
  });
});

describe("heavy renderers", () => {
  it("loads the highlighter and the diagram library once for several blocks, and keeps the view at its end as they draw", async () => {
    gateway().state.histories[MAIN] = [
      ...Array.from({ length: 12 }, (_, i) => ({ id: `h${i}`, role: i % 2 ? "assistant" : "user", content: `消息 ${i}` })),
      { id: "a1", role: "assistant", content: "```ts\nconst a: number = 1;\n```\n\n```mermaid\ngraph TD\n  A[下单] --> B[发货]\n```" },
      { id: "a2", role: "assistant", content: "```python\nprint('hi')\n```\n\n```mermaid\nsequenceDiagram\n  顾客->>店铺: 付款\n```\n\n```mermaid\ngraph TD\n  A --> \n```" },
    ];
    const { context, page } = await openConnected(browser(), gateway());
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="code-block"] pre[data-highlighted="true"]').length === 2);
    await page.waitForFunction(() => document.querySelectorAll('[data-testid="mermaid-diagram"] img').length === 2);
    await page.getByText("Mermaid 渲染失败").waitFor();
    const list = page.getByTestId("message-list-plain");
    expect(await list.evaluate((el) => el.scrollHeight > el.clientHeight)).toBe(true);
    await page.waitForFunction(() => {
      const el = document.querySelector('[data-testid="message-list-plain"]')!;
      return el.scrollHeight - el.scrollTop - el.clientHeight <= 2;
    });
    const loaded = await page.evaluate(() => performance.getEntriesByType("resource").map((e) => new URL(e.name).pathname.split("/").pop()!));
    expect(loaded.filter((file) => file.startsWith("mermaid.core"))).toHaveLength(1);
    expect(loaded.filter((file) => file.startsWith("dark-plus"))).toHaveLength(1);
    await screenshot(page, "chat-code-and-diagrams");
    await context.close();
  });
});

describe("the plain list's end", () => {
  /** Content drawn late at the list's end (as a diagram is): resized by the page, then two frames (scroll events, resize observers). */
  const resizeLateContent = (page: Page, heights: number[]) =>
    page.getByTestId("message-list-plain").evaluate(async (list, sizes) => {
      let late = list.querySelector<HTMLElement>("[data-late-content]");
      if (!late) {
        late = document.createElement("div");
        late.dataset.lateContent = "";
        list.firstElementChild!.append(late);
      }
      for (const height of sizes) {
        late.style.height = `${height}px`;
        void list.scrollHeight; // laid out now: a shrink pulls the scroll position up at once
      }
      for (let i = 0; i < 2; i += 1) await new Promise((done) => requestAnimationFrame(done));
      return { top: list.scrollTop, toEnd: list.scrollHeight - list.scrollTop - list.clientHeight };
    }, heights);

  it("follows content drawn late at its end, and lets go of the end after a wheel up", async () => {
    gateway().state.histories[MAIN] = Array.from({ length: 12 }, (_, i) => ({ id: `h${i}`, role: i % 2 ? "assistant" : "user", content: `消息 ${i}` }));
    const { context, page } = await openConnected(browser(), gateway(), { viewport: { width: 900, height: 560 } });
    const list = page.getByTestId("message-list-plain");
    await list.getByText("消息 11").waitFor();
    expect((await resizeLateContent(page, [400])).toEnd).toBeLessThanOrEqual(2);
    expect((await resizeLateContent(page, [0, 600])).toEnd).toBeLessThanOrEqual(2);

    const box = (await list.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    const before = await list.evaluate((el) => el.scrollTop);
    // A busy browser may hit-test a wheel before the list is under the pointer and drop it;
    // the user then turns the wheel again. Each turn upwards is one more reason to let go.
    await expect
      .poll(async () => {
        await page.mouse.wheel(0, -300);
        return list.evaluate((el) => el.scrollTop);
      }, { timeout: 30_000, interval: 250 })
      .toBeLessThan(before);
    // The wheel's scroll may still be gliding: read where it comes to rest.
    const left = await list.evaluate(async (el) => {
      let still = 0;
      let top = el.scrollTop;
      while (still < 3) {
        await new Promise((done) => requestAnimationFrame(done));
        still = el.scrollTop === top ? still + 1 : 0;
        top = el.scrollTop;
      }
      return top;
    });
    const after = await resizeLateContent(page, [900]);
    expect(after.top).toBe(left);
    await context.close();
  });
});

describe("the virtualised list's end", () => {
  it("follows its last row as that grows after drawing, and lets go of the end after a wheel up", async () => {
    gateway().state.histories[MAIN] = Array.from({ length: 80 }, (_, i) => ({ id: `h${i}`, role: i % 2 ? "assistant" : "user", content: `消息 ${i}` }));
    const { context, page } = await openConnected(browser(), gateway(), { viewport: { width: 900, height: 560 } });
    const list = page.getByTestId("message-list-virtual");
    await list.getByText("消息 79").waitFor();
    /** Grows the last drawn row (as highlighted code or a diagram does), then two frames; where the list is. */
    const growLastRow = (height: number) =>
      list.evaluate(async (scroller, size) => {
        const rows = [...scroller.querySelectorAll<HTMLElement>("[data-item-index]")];
        const last = rows.reduce((a, b) => (Number(b.dataset.itemIndex) > Number(a.dataset.itemIndex) ? b : a));
        let late = last.querySelector<HTMLElement>("[data-late-content]");
        if (!late) {
          late = document.createElement("div");
          late.dataset.lateContent = "";
          last.firstElementChild!.append(late);
        }
        late.style.height = `${size}px`;
        for (let i = 0; i < 3; i += 1) await new Promise((done) => requestAnimationFrame(done));
        // The first row wholly in view, and where it is on the screen.
        const view = scroller.getBoundingClientRect();
        const first = rows.find((row) => row.getBoundingClientRect().top >= view.top && row.isConnected);
        return {
          anchor: first ? `${first.dataset.itemIndex}@${Math.round(first.getBoundingClientRect().top)}` : "",
          toEnd: scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight,
        };
      }, height);
    await expect.poll(async () => (await growLastRow(0)).toEnd, { timeout: 10_000 }).toBeLessThanOrEqual(2);
    // The list follows once it has measured the grown row, which on a loaded machine can be some frames later.
    await expect.poll(async () => (await growLastRow(300)).toEnd, { timeout: 10_000 }).toBeLessThanOrEqual(2);

    await list.evaluate((scroller) => {
      scroller.dispatchEvent(new WheelEvent("wheel", { deltaY: -300 })); // the user scrolls up
      scroller.scrollTop -= 300;
    });
    await page.waitForFunction(() => {
      const scroller = document.querySelector('[data-testid="message-list-virtual"]')!;
      return scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight > 250;
    });
    const before = await growLastRow(300);
    const after = await growLastRow(900);
    expect(after.anchor).toBe(before.anchor);
    expect(after.toEnd).toBeGreaterThan(before.toEnd);
    await context.close();
  });
});

describe("diagram edge labels", () => {
  it("stand on the diagram's own dark background, light text at 4.5 : 1 or more", async () => {
    gateway().state.histories[MAIN] = [
      { id: "a1", role: "assistant", content: "```mermaid\ngraph TD\n  A[库存充足?] -->|是| B[发货]\n  A -->|否| C[补货]\n```" },
    ];
    const { context, page } = await openConnected(browser(), gateway());
    await page.waitForFunction(() => !!document.querySelector('[data-testid="mermaid-diagram"] img'));
    // The drawn SVG laid into the page over the diagram box's background, so the browser computes
    // each label's colours; the label's background layers are laid over that box in order.
    const labels = await page.evaluate(() => {
      const img = document.querySelector<HTMLImageElement>('[data-testid="mermaid-diagram"] img')!;
      const box = getComputedStyle(img.closest('[data-testid="mermaid-diagram"]')!).backgroundColor;
      const holder = document.createElement("div");
      holder.style.background = box;
      holder.innerHTML = decodeURIComponent(img.src.slice(img.src.indexOf(",") + 1));
      document.body.append(holder);
      const rgba = (css: string) => {
        const [r, g, b, a = 1] = css.match(/[\d.]+/g)!.map(Number);
        return { r, g, b, a };
      };
      const linear = (c: number) => (c / 255 <= 0.04045 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
      const luminance = ({ r, g, b }: { r: number; g: number; b: number }) => 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
      const found = [];
      for (const label of holder.querySelectorAll(".edgeLabel")) {
        const text = label.textContent!.trim();
        // Each label is an .edgeLabel group holding an .edgeLabel element: taken once, by the outer one.
        if (!text || label.parentElement?.closest(".edgeLabel")) continue;
        const inner = [...label.querySelectorAll("*")].filter((el) => el.textContent!.trim() === text).pop() ?? label;
        const layers: Element[] = [];
        for (let el: Element | null = inner; el && el !== holder; el = el.parentElement) layers.unshift(el);
        let under = rgba(box);
        for (const el of layers) {
          const bg = rgba(getComputedStyle(el).backgroundColor);
          under = { r: under.r * (1 - bg.a) + bg.r * bg.a, g: under.g * (1 - bg.a) + bg.g * bg.a, b: under.b * (1 - bg.a) + bg.b * bg.a, a: 1 };
        }
        const [light, dark] = [luminance(rgba(getComputedStyle(inner).color)), luminance(under)].sort((x, y) => y - x);
        found.push({ text, ratio: (light + 0.05) / (dark + 0.05) });
      }
      holder.remove();
      return found;
    });
    console.info(`[chat] diagram edge labels: ${labels.map((label) => `${label.text} ${label.ratio.toFixed(2)} : 1`).join(", ")}`);
    expect(labels.map((label) => label.text).sort()).toEqual(["否", "是"]);
    for (const label of labels) expect(label.ratio, label.text).toBeGreaterThanOrEqual(4.5);
    await context.close();
  });
});
