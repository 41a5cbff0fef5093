import type { Page } from "playwright-core";
import { expect, it } from "vitest";
import type { FakeUser } from "../fakes/core/server";
import { core, emitHostEvent, focusWindow, usePageBrowser, openApp, openSignedIn, signIn, screenshot, waitInPage } from "./harness";

const browser = usePageBrowser();

const alice = (access: FakeUser["access"]): FakeUser => ({
  company: "Acme",
  username: "alice",
  password: "secret",
  sub: "u-alice",
  orgId: "ent-1",
  scopes: ["launcher:site:read"],
  access,
});
const bob: FakeUser = { ...alice("allow"), username: "bob", sub: "u-bob", orgId: "ent-2" };

const statusText = (page: Page) => page.getByRole("status").innerText();
const accessRequests = async () => (await core.log()).filter((r) => r.path.endsWith("/access"));

it.each([
  ["deny" as const, "当前账号未获授权使用此应用，请联系管理员单独授权。"],
  ["unauthorized" as const, "应用授权验证失败，请重试。"],
])("refuses a user whose access answer is %s", async (access, message) => {
  await core.config({ users: [alice(access)] });
  const { page, context } = await openApp(browser());
  await signIn(page);
  await page.getByText("无法进入此应用").waitFor();
  expect(await page.getByTestId("access-error").textContent()).toBe(message);
  expect(await page.getByTestId("page-dashboard").count()).toBe(0);
  if (access === "deny") await screenshot(page, "gate-refused");
  await context.close();
});

it("times out after 10 seconds and ignores the late answer", async () => {
  await core.config({ holdAccess: true });
  const { page, context } = await openApp(browser(), { clock: true });
  await signIn(page);
  await page.getByText("正在验证应用授权").waitFor();
  await page.clock.fastForward(10_000);
  await page.getByText("应用授权验证超时，请重试。").waitFor();
  await core.release();
  await expect.poll(async () => (await accessRequests()).length).toBeGreaterThan(0);
  await waitInPage(page, 0);
  expect(await statusText(page)).toContain("应用授权验证超时，请重试。");
  await core.config({ holdAccess: false });
  await page.getByRole("button", { name: "重新检查" }).click();
  await page.getByTestId("page-dashboard").waitFor();
  await context.close();
});

it("shows the waiting screen while a switch to another enterprise is checked", async () => {
  await core.config({ users: [alice("allow"), bob], tickets: { TB: "u-bob" } });
  const { page, context } = await openSignedIn(browser());
  await core.config({ holdAccess: true });
  await emitHostEvent(page, "launcher-handoff", "TB");
  await page.getByText("正在验证应用授权").waitFor();
  await core.config({ holdAccess: false });
  await core.release();
  await page.getByTestId("page-dashboard").waitFor();
  expect(await page.evaluate(() => localStorage.getItem("selected_org_id"))).toBe("ent-2");
  await context.close();
});

it("keeps an allowed user in the application through a passing fault, and refuses on a withdrawn grant", async () => {
  await core.config({ users: [alice("allow")] });
  const { page, context } = await openSignedIn(browser());
  await core.config({ users: [alice("error")] });
  await core.clearLog();
  await focusWindow(page);
  await expect.poll(async () => (await accessRequests()).length).toBe(1);
  await waitInPage(page, 50);
  expect(await page.getByTestId("page-dashboard").count()).toBe(1);
  await core.config({ users: [alice("deny")] });
  await focusWindow(page);
  await page.getByText("无法进入此应用").waitFor();
  await context.close();
});

it("keeps an allowed user in the application when a re-check times out, and a late answer changes nothing", async () => {
  const { page, context } = await openSignedIn(browser(), { clock: true });
  await core.config({ holdAccess: true, users: [alice("deny")] });
  await core.clearLog();
  await focusWindow(page);
  await expect.poll(async () => (await accessRequests()).length).toBe(1);
  await page.clock.fastForward(10_000);
  await waitInPage(page, 0);
  await core.release();
  await waitInPage(page, 50);
  expect(await page.getByTestId("page-dashboard").count()).toBe(1);
  expect(await page.getByRole("status").count()).toBe(0);
  await context.close();
});

it("signs out from the refusal screen to the login address", async () => {
  await core.config({ users: [alice("deny")] });
  const { page, context } = await openApp(browser());
  await signIn(page);
  await page.getByRole("button", { name: "退出当前账号" }).click();
  await page.waitForURL((url) => url.pathname === "/login");
  await page.getByTestId("login-submit").waitFor();
  expect(await page.evaluate(() => sessionStorage.getItem("korvex_tokens"))).toBeNull();
  await context.close();
});

it("sends no access request without a session", async () => {
  const { page, context } = await openApp(browser());
  await page.getByTestId("login-submit").waitFor();
  await page.reload();
  await page.getByTestId("login-submit").waitFor();
  expect(await accessRequests()).toEqual([]);
  await context.close();
});
