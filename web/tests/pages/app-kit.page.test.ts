import type { Page, Route } from "playwright-core";
import { expect, it } from "vitest";
import { core, focusWindow, usePageBrowser, openAvatarMenu, openSignedIn, type OpenOptions, screenshot, waitInPage } from "./harness";

const browser = usePageBrowser();

const minutesAgo = (m: number) => new Date(Date.now() - m * 60_000).toISOString();
const note = (id: string, extra: Record<string, unknown> = {}) => ({ id, title: `title ${id}`, body: `body ${id}`, isRead: false, createdAt: minutesAgo(5), ...extra });

async function signedIn(options: OpenOptions = {}): Promise<Page> {
  const { page } = await openSignedIn(browser(), options);
  return page;
}

const launcherLinks = (page: Page) => page.evaluate(() => (window as unknown as { __fakeHost: { launcherLinks: string[] } }).__fakeHost.launcherLinks);

it.each([
  [{ version: "0.1.2", enforcement: "optional" }, "可升级"],
  [{ version: "0.3.0", minVersion: "0.2.0", enforcement: "recommended" }, "升级必需"],
])("offers the upgrade for %j as %s and hands it to the launcher", async (component, label) => {
  await core.appKit({ releaseTrain: { train: "t", components: [{ component: "site", componentType: "desktop", ...component }] } });
  const page = await signedIn({ clock: true });
  const pill = page.getByTestId("update-pill");
  await pill.waitFor();
  expect(await pill.innerText()).toContain(label);
  expect(await pill.getAttribute("aria-label")).toBe(`升级 site 到 ${component.version}`);
  expect(await pill.getAttribute("title")).toBe(`升级到 ${component.version}`);
  const [request] = await core.log("/api/v1/platform/release-train/current");
  expect(request.query).toBe("?channel=stable");
  expect(request.enterprise).toBeNull();
  await pill.click();
  expect(await launcherLinks(page)).toEqual(["korvex-launcher://product/site?action=upgrade _self"]);
  expect(await pill.getAttribute("data-busy")).toBe("true");
  await page.clock.runFor(900);
  await expect.poll(() => pill.getAttribute("data-busy")).toBeNull();
  await page.context().close();
});

it("shows no pill when up to date, and hides it when a later check fails", async () => {
  await core.config({ tokenTtlSeconds: 48 * 3600 });
  await core.appKit({ releaseTrain: { components: [{ component: "site", version: "0.1.1" }] } });
  const page = await signedIn({ clock: true });
  await expect.poll(async () => (await core.log("/api/v1/platform/release-train/current")).length).toBeGreaterThan(0);
  await waitInPage(page, 50);
  expect(await page.getByTestId("update-pill").count()).toBe(0);
  await core.appKit({ releaseTrain: { components: [{ component: "site", version: "0.2.0" }] } });
  await page.clock.fastForward(6 * 3600_000);
  await page.getByTestId("update-pill").waitFor();
  await core.appKit({ releaseStatus: 500 });
  await page.clock.fastForward(6 * 3600_000);
  await page.getByTestId("update-pill").waitFor({ state: "detached" });
  await page.context().close();
});

it("badges, toasts once per notification, tags orders and reads all", async () => {
  await core.appKit({ unreadReply: 150, notifications: [note("n1", { type: "order.paid" }), note("n2", { isRead: true })] });
  const page = await signedIn({ clock: true });
  const badge = page.getByTestId("notification-badge");
  await expect.poll(() => badge.textContent()).toBe("99+");
  await expect.poll(async () => (await core.appKitState()).streams).toBeGreaterThan(0);

  await core.push({ kind: "notification", payload: note("live-1", { title: "新订单", severity: "warning" }) });
  const toast = page.getByTestId("notification-toast");
  await toast.waitFor();
  expect(await toast.innerText()).toContain("新订单");
  await page.clock.runFor(4500);
  await toast.waitFor({ state: "detached" });
  await core.push({ kind: "notification", payload: note("live-1", { title: "新订单（更新）", severity: "warning" }) });
  await core.push({ kind: "unread", payload: { count: 7 } });
  await expect.poll(() => badge.textContent()).toBe("7");
  expect(await toast.count()).toBe(0);

  await core.appKit({ unreadReply: null });
  await page.getByTestId("notification-bell").click();
  const popover = page.getByTestId("notification-popover");
  await popover.waitFor();
  await expect.poll(() => popover.getByTestId("category-tag").allTextContents()).toEqual(["订单"]);
  await popover.getByText("5 分钟前").first().waitFor();
  await popover.getByRole("button", { name: "全部已读" }).click();
  await badge.waitFor({ state: "detached" });
  expect((await core.appKitState()).notifications).toEqual(expect.arrayContaining([expect.objectContaining({ id: "n1", isRead: true })]));
  await page.context().close();
});

it("the popover says it is loading while its list is awaited, then that the load failed, with a retry", async () => {
  await core.appKit({ notifications: [note("n1"), note("n2"), note("n3")] });
  const page = await signedIn();
  await expect.poll(() => page.getByTestId("notification-badge").textContent()).toBe("3");
  const held: Route[] = [];
  const list = `${core.url()}/api/v1/notifications?*`;
  await page.route(list, (route) => void held.push(route));
  await page.getByTestId("notification-bell").click();
  const popover = page.getByTestId("notification-popover");
  await popover.getByText("加载中…").waitFor();
  await expect.poll(() => held.length).toBe(1);
  expect(await popover.getByText("暂无消息").count()).toBe(0);
  await held[0].fulfill({ status: 500, contentType: "application/json", body: "{}" });
  await popover.getByText("消息加载失败").waitFor();
  expect(await popover.getByText("暂无消息").count()).toBe(0);
  await screenshot(page, "notification-popover-failed");
  await page.unroute(list);
  await popover.getByRole("button", { name: "重试" }).click();
  await expect.poll(() => popover.getByTestId("bell-row").count()).toBe(3);
  expect(await popover.getByText("消息加载失败").count()).toBe(0);
  await page.context().close();
});

it("keeps polling the count when the event stream is refused", async () => {
  await core.appKit({ streamStatus: 403, unreadReply: 2 });
  const page = await signedIn({ clock: true });
  const badge = page.getByTestId("notification-badge");
  await expect.poll(() => badge.textContent()).toBe("2");
  await core.appKit({ unreadReply: 5 });
  await page.clock.runFor(30_000);
  await expect.poll(() => badge.textContent()).toBe("5");
  await page.context().close();
});

it("keeps the platform's count on the badge when the stream pushes it before the mark's reply", async () => {
  await core.appKit({ notifications: [note("n1"), note("n2"), note("n3")] });
  const page = await signedIn();
  const badge = page.getByTestId("notification-badge");
  await expect.poll(() => badge.textContent()).toBe("3");
  await expect.poll(async () => (await core.appKitState()).streams).toBeGreaterThan(0);
  await page.getByTestId("notification-bell").click();
  await page.getByRole("button", { name: "查看全部 →" }).click();
  const center = page.getByTestId("notification-center");
  await center.getByText("3 未读").waitFor();
  // The platform takes the mark and pushes its new count; the mark's reply reaches the page after it.
  await page.route(`${core.url()}/api/v1/notifications/*/read`, async (route) => {
    const response = await route.fetch();
    await core.push({ kind: "unread", payload: { count: 2 } });
    await expect.poll(() => badge.textContent()).toBe("2");
    await route.fulfill({ response });
  });
  await center.getByText("title n1").click();
  await center.getByText("2 未读").waitFor();
  expect(await badge.textContent()).toBe("2");
  expect((await core.log()).filter((r) => r.method === "PATCH").map((r) => r.path)).toEqual(["/api/v1/notifications/n1/read"]);
  await page.context().close();
});

it("reopens the live stream with the renewed token when the platform ends it after the first token expired", async () => {
  // A session with four minutes left is renewed by the keep-alive on window focus.
  await core.config({ tokenTtlSeconds: 240 });
  const page = await signedIn();
  const streamTokens = async () => (await core.log("/api/v1/notifications/stream")).map((r) => new URLSearchParams(r.query).get("access_token"));
  await expect.poll(async () => (await core.appKitState()).streams).toBe(1);
  const [first] = await streamTokens();
  const storedToken = () => page.evaluate(() => (JSON.parse(sessionStorage.getItem("korvex_tokens") ?? "{}") as { accessToken?: string }).accessToken);
  expect(await storedToken()).toBe(first);
  await focusWindow(page);
  await expect.poll(storedToken).not.toBe(first);
  const renewed = await storedToken();
  // The first token has expired by the time the platform ends the stream.
  await core.expireToken(first!);
  await core.appKit({ endStreams: true });
  await expect.poll(streamTokens, { timeout: 20_000 }).toContain(renewed);
  await expect.poll(async () => (await core.appKitState()).streams).toBe(1);
  expect(await streamTokens()).not.toContain(null);
  await core.push({ kind: "notification", payload: note("after-renewal", { title: "续期后的消息" }) });
  await page.getByTestId("notification-toast").getByText("续期后的消息").waitFor();
  await page.context().close();
});

it("opens the notification center with filters, details, read marks, deletion and clearing", async () => {
  await core.appKit({
    notifications: [
      note("a1", { title: "库存预警", severity: "critical", category: "products", body: "第一行\n第二行", data: { link: "javascript:alert(1)", sku: "SKU-1" } }),
      note("m1", { title: "订单已支付", type: "order.paid", data: { link: "https://shop.test/o/1" } }),
      note("m2", { title: "系统维护", isRead: true, category: "system" }),
    ],
  });
  const page = await signedIn();
  await page.getByTestId("notification-bell").click();
  await page.getByRole("tab", { name: "预警" }).waitFor();
  await page.getByRole("button", { name: "查看全部 →" }).click();
  const center = page.getByTestId("notification-center");
  await center.getByText("2 未读").waitFor();
  await center.getByRole("button", { name: "预警 1" }).click();
  expect(await center.getByTestId("center-row").count()).toBe(1);
  await center.getByRole("button", { name: "全部 3" }).click();
  await center.getByText("订单已支付").click();
  const detail = center.getByTestId("notification-detail");
  await detail.getByRole("link", { name: "前往处理" }).waitFor();
  expect(await detail.getByRole("link", { name: "前往处理" }).getAttribute("href")).toBe("https://shop.test/o/1");
  await center.getByText("1 未读").waitFor();
  await center.getByText("库存预警").click();
  expect(await detail.getByRole("link", { name: "前往处理" }).count()).toBe(0);
  expect(await detail.innerText()).toContain("SKU-1");
  await screenshot(page, "notification-center");
  await detail.getByRole("button", { name: "删除" }).click();
  await detail.waitFor({ state: "detached" });
  expect(await center.getByTestId("center-row").count()).toBe(2);
  await center.getByRole("button", { name: "清空" }).click();
  await center.getByText("暂无消息").waitFor();
  const deletes = (await core.log()).filter((r) => r.method === "DELETE").map((r) => `${r.path}${r.query}`);
  expect(deletes).toEqual(["/api/v1/notifications/a1", "/api/v1/notifications/clear"]);
  await page.keyboard.press("Escape");
  await center.waitFor({ state: "detached" });
  await page.context().close();
});

it("changes the avatar from the gallery and by upload, ignoring files over 2 MiB", async () => {
  await core.appKit({ profile: { displayName: "Alice Zhang", email: "alice@acme.test", avatarUrl: null } });
  const page = await signedIn();
  await page.getByRole("button", { name: "Alice Zhang" }).waitFor();
  await openAvatarMenu(page);
  await page.getByRole("menuitem", { name: "更换头像" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByText("预设画廊").waitFor();
  expect(await dialog.getByTestId("avatar-preset").count()).toBe(30);
  await dialog.getByTestId("avatar-preset").nth(2).click();
  await core.appKit({ avatarStatus: 500 });
  await dialog.getByRole("button", { name: "保存" }).click();
  await expect.poll(async () => (await core.log("/api/v1/users/me/avatar/preset")).length).toBe(1);
  await expect.poll(() => dialog.getByRole("button", { name: "保存" }).isEnabled()).toBe(true);
  expect(await dialog.getByTestId("avatar-preset").nth(2).getAttribute("aria-pressed")).toBe("true");
  await core.appKit({ avatarStatus: 200 });
  await core.clearLog();
  await dialog.getByRole("button", { name: "保存" }).click();
  await dialog.waitFor({ state: "detached" });
  const [preset] = await core.log("/api/v1/users/me/avatar/preset");
  expect(preset.body).toEqual({ presetUrl: `${core.url()}/avatars/9.x/notionists/png?seed=Mia&backgroundColor=ecfccb,d1fae5,e0e7ff,fae8ff,fee2e2,dbeafe,fef3c7` });
  await expect.poll(() => page.getByTestId("avatar-button").locator("img").getAttribute("src")).toContain("seed=Mia");

  await openAvatarMenu(page);
  await page.getByRole("menuitem", { name: "更换头像" }).click();
  await dialog.getByRole("tab", { name: "上传图片" }).click();
  await dialog.getByTestId("avatar-file").setInputFiles({ name: "big.png", mimeType: "image/png", buffer: Buffer.alloc(3 * 1024 * 1024) });
  expect(await dialog.getByRole("button", { name: "保存" }).isDisabled()).toBe(true);
  await dialog.getByTestId("avatar-file").setInputFiles({ name: "me.jpg", mimeType: "image/jpeg", buffer: Buffer.from("small image") });
  await dialog.getByRole("button", { name: "保存" }).click();
  await dialog.waitFor({ state: "detached" });
  const [upload] = await core.log("/api/v1/users/me/avatar");
  expect(upload.contentType).toMatch(/^multipart\/form-data/);
  await page.context().close();
});

it("follows the system colour scheme and the theme toggle", async () => {
  const page = await signedIn();
  const htmlClass = () => page.evaluate(() => document.documentElement.className);
  expect(await htmlClass()).toContain("light");
  await page.emulateMedia({ colorScheme: "dark" });
  await expect.poll(htmlClass).toContain("dark");
  await screenshot(page, "shell-dark");
  await page.getByRole("radio", { name: "浅色" }).click();
  await expect.poll(htmlClass).toContain("light");
  expect(await page.evaluate(() => localStorage.getItem("korvex_theme_pref"))).toBe("light");
  await page.context().close();
});

it("navigates from the rail and shows the breadcrumbs", async () => {
  const page = await signedIn();
  await page.getByTestId("rail-sites").click();
  await page.getByTestId("page-sites").waitFor();
  expect(await page.getByRole("list", { name: "breadcrumbs" }).innerText()).toMatch(/站点\s*站点管理/);
  expect(await page.getByRole("menu").count()).toBe(0);
  await page.getByRole("button", { name: "回到主页" }).click();
  await page.getByTestId("page-dashboard").waitFor();
  await page.context().close();
});

it("keeps the user signed in and says why when signing out fails", async () => {
  const page = await signedIn({ failing: { clear_session_credential: "store unavailable" } });
  await openAvatarMenu(page);
  await page.getByRole("menuitem", { name: "退出登录" }).click();
  await page.getByText("退出失败，请重试: store unavailable").waitFor();
  expect(await page.getByTestId("page-dashboard").count()).toBe(1);
  await page.context().close();
});
