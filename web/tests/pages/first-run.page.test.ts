// A new user's first run: the login page at small window sizes, the company history by keyboard,
// errors a user can act on, sign-out at the platform, keyboard use of the shell's widgets and the
// theme of the first screens.
import type { Page } from "playwright-core";
import { expect, it } from "vitest";
import { appUrl, core, newAppContext, openApp, openSignedIn, screenshot, signIn, signOutFromShell, usePageBrowser } from "./harness";

const browser = usePageBrowser();

const PLATFORM_UNREACHABLE = "无法连接平台，请检查网络后重试";

const history = (records: Array<[string, string]>) =>
  JSON.stringify({ records: records.map(([company, username]) => ({ company, username })), savedPasswords: {} });

async function withHistory(page: Page, records: Array<[string, string]>): Promise<void> {
  await page.evaluate((value) => localStorage.setItem("korvex_login_history", value), history(records));
  await page.reload();
  await page.getByTestId("login-submit").waitFor();
}

const highlighted = (page: Page) =>
  page.evaluate(() => {
    const id = document.activeElement?.getAttribute("aria-activedescendant");
    return id ? (document.getElementById(id)?.textContent ?? null) : null;
  });

/** Presses ArrowDown until the company is the highlighted entry. */
async function highlight(page: Page, company: string): Promise<void> {
  for (let presses = 0; presses < 6 && (await highlighted(page)) !== company; presses++) await page.keyboard.press("ArrowDown");
  expect(await highlighted(page)).toBe(company);
}

const focusedLabel = (page: Page) =>
  page.evaluate(() => {
    const active = document.activeElement as HTMLInputElement | null;
    return active?.labels?.[0]?.textContent ?? active?.getAttribute("aria-label") ?? null;
  });

it("shows the sign-in button at the minimum window size, reached by Tab once the fields are typed in", async () => {
  const { page, context } = await openApp(browser());
  await page.setViewportSize({ width: 900, height: 560 });
  const button = page.getByTestId("login-submit");
  await button.waitFor();
  await screenshot(page, "login-900x560");
  const inView = async () => {
    const box = await button.boundingBox();
    return box !== null && box.y >= 0 && box.y + box.height <= 560;
  };
  expect(await inView()).toBe(true);
  expect(await page.getByTestId("login-page").evaluate((el) => el.scrollTop)).toBe(0);

  // The button takes the focus once it is enabled, with every field filled in.
  await page.getByLabel("公司名称").focus();
  for (const [typed, last] of [["Acme", false], ["alice", false], ["secret", true]] as const) {
    await page.keyboard.type(typed);
    if (!last) await page.keyboard.press("Tab");
  }
  const focusedTestId = () => page.evaluate(() => document.activeElement?.getAttribute("data-testid") ?? null);
  for (let presses = 0; presses < 8 && (await focusedTestId()) !== "login-submit"; presses++) await page.keyboard.press("Tab");
  expect(await focusedTestId()).toBe("login-submit");
  expect(await inView()).toBe(true);
  await context.close();
});

it("scrolls the login page at the minimum window size, so the sign-in button can be reached after an error", async () => {
  const { page, context } = await openApp(browser());
  await page.setViewportSize({ width: 900, height: 560 });
  await signIn(page, "Acme", "alice", "wrong");
  await page.getByTestId("login-error").waitFor();
  await screenshot(page, "login-900x560-error");
  const root = page.getByTestId("login-page");
  expect(await root.evaluate((el) => el.scrollHeight > el.clientHeight)).toBe(true);

  // The wheel scrolls the page (no automatic scrolling by the test driver) until the button is in view
  // and stays where it is between two looks: a wheel event returns before its scrolling has ended,
  // and a click at a place the button is still moving from misses it.
  await page.mouse.move(450, 280);
  const button = page.getByTestId("login-submit");
  let lastY: number | null = null;
  await expect
    .poll(async () => {
      const box = await button.boundingBox();
      const still = box !== null && box.y === lastY;
      lastY = box?.y ?? null;
      if (box !== null && box.y >= 0 && box.y + box.height <= 560) return still;
      await page.mouse.wheel(0, 200);
      return false;
    })
    .toBe(true);
  const box = (await button.boundingBox())!;
  await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
  await expect.poll(async () => (await core.log("/api/v1/auth/headless-login")).length).toBe(2);
  await context.close();
});

it("picks and deletes remembered companies with the keyboard alone", async () => {
  const { page, context } = await openApp(browser());
  await withHistory(page, [
    ["Acme", "alice"],
    ["Beta", "bob"],
    ["Gamma", "gina"],
  ]);
  const company = page.getByLabel("公司名称");
  await company.focus();
  const list = page.getByRole("listbox");
  await list.waitFor();
  expect(await list.getByRole("option").allTextContents()).toEqual(["Acme", "Beta", "Gamma"]);
  await screenshot(page, "login-company-history");

  await highlight(page, "Beta");
  await page.keyboard.press("Enter");
  await expect.poll(() => company.inputValue()).toBe("Beta");
  expect(await page.getByLabel("用户名").inputValue()).toBe("bob");
  await expect.poll(() => focusedLabel(page)).toBe("用户名");

  await page.keyboard.press("Shift+Tab");
  await list.waitFor();
  await highlight(page, "Gamma");
  // Plain Delete edits the text (nothing after the caret here); Shift+Delete removes the highlighted company.
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("Delete");
  expect(await company.inputValue()).toBe("Beta");
  expect(await list.getByRole("option").count()).toBe(3);
  await highlight(page, "Gamma");
  await page.keyboard.press("Shift+Delete");
  await expect.poll(() => list.getByRole("option").allTextContents()).toEqual(["Acme", "Beta"]);
  expect(await page.evaluate(() => localStorage.getItem("korvex_login_history"))).not.toContain("Gamma");
  await page.keyboard.press("Escape");
  await list.waitFor({ state: "detached" });
  expect(await company.inputValue()).toBe("Beta");
  await context.close();
});

it("takes a company clicked anywhere on its entry, above the next field's label, and deletes by its button without picking", async () => {
  const { page, context } = await openApp(browser());
  await withHistory(page, [
    ["Acme", "alice"],
    ["Beta", "bob"],
  ]);
  await page.getByLabel("公司名称").fill("");
  await page.getByLabel("公司名称").focus();
  const option = page.getByRole("option", { name: "Beta" });
  await option.click({ position: { x: 6, y: 6 } });
  await expect.poll(() => page.getByLabel("公司名称").inputValue()).toBe("Beta");
  expect(await page.getByLabel("用户名").inputValue()).toBe("bob");

  // The field kept the focus: the arrow key opens the list again.
  await page.keyboard.press("ArrowDown");
  await page.getByRole("button", { name: "删除 Acme 的登录历史" }).click();
  await expect.poll(() => page.getByRole("option").allTextContents()).toEqual(["Beta"]);
  expect(await page.getByLabel("公司名称").inputValue()).toBe("Beta");
  await context.close();
});

it("says that the platform cannot be reached at an offline start, and opens the application once it can", async () => {
  const { page, context } = await openSignedIn(browser());
  await page.close();
  // A new window session (nothing in session storage) with the refresh token in local storage, offline.
  await context.route(`${core.url()}/**`, (route) => route.abort("internetdisconnected"));
  const offline = await context.newPage();
  offline.on("dialog", (dialog) => void dialog.dismiss());
  await offline.goto(appUrl("/"));
  await expect.poll(() => offline.getByTestId("login-error").textContent()).toBe(PLATFORM_UNREACHABLE);
  await screenshot(offline, "login-offline");

  await context.unroute(`${core.url()}/**`);
  await offline.evaluate(() => window.dispatchEvent(new Event("online")));
  await offline.getByTestId("page-dashboard").waitFor();
  await context.close();
});

it("says so when signing in without a network", async () => {
  const { page, context } = await openApp(browser());
  await context.route(`${core.url()}/**`, (route) => route.abort("addressunreachable"));
  await signIn(page);
  await expect.poll(() => page.getByTestId("login-error").textContent()).toBe(PLATFORM_UNREACHABLE);
  await context.close();
});

it("tells the user that the platform ended the session", async () => {
  const { page, context } = await openSignedIn(browser());
  await page.close();
  await core.config({ refreshStatus: 401 });
  const next = await context.newPage();
  await next.goto(appUrl("/"));
  await expect.poll(() => next.getByTestId("login-error").textContent()).toBe("会话已过期，请重新登录");
  await context.close();
});

it("signs out at the platform with the session's bearer, which revokes the refresh token", async () => {
  const { page, context } = await openSignedIn(browser());
  const tokens = await page.evaluate(() => JSON.parse(sessionStorage.getItem("korvex_tokens") ?? "{}") as { accessToken: string; refreshToken: string });
  await signOutFromShell(page);
  await page.getByTestId("login-submit").waitFor();
  const [logout] = await core.log("/api/v1/auth/logout");
  expect(logout.authorization).toBe(`Bearer ${tokens.accessToken}`);
  const refresh = await fetch(`${core.url()}/api/v1/auth/refresh`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ refreshToken: tokens.refreshToken }),
  });
  expect(refresh.status).toBe(401);
  await context.close();
});

it("keeps the login form on screen while the save-password question is open", async () => {
  const context = await newAppContext(browser());
  // What the page shows when the question comes up (kept in session storage: the page navigates after sign-in).
  await context.addInitScript(() => {
    const ask = window.confirm.bind(window);
    window.confirm = (message?: string) => {
      sessionStorage.setItem("test_behind_question", document.querySelector('[data-testid="login-submit"]') ? "login form" : document.body.innerText.slice(0, 60));
      return ask(message);
    };
  });
  const page = await context.newPage();
  page.on("dialog", (dialog) => void dialog.dismiss());
  await page.goto(appUrl("/"));
  await signIn(page);
  await page.getByTestId("page-dashboard").waitFor();
  expect(await page.evaluate(() => sessionStorage.getItem("test_behind_question"))).toBe("login form");
  await context.close();
});

it("opens notification rows with Enter, deletes in the center by keyboard and switches the theme with arrow keys", async () => {
  const note = (id: string) => ({ id, title: `标题 ${id}`, body: `内容 ${id}`, isRead: false, createdAt: new Date().toISOString() });
  await core.appKit({ notifications: [note("n1"), note("n2")] });
  const { page, context } = await openSignedIn(browser());
  await page.getByTestId("notification-bell").click();
  const row = page.getByTestId("bell-row").first();
  await row.focus();
  await page.keyboard.press("Enter");
  const detail = page.getByTestId("notification-detail");
  await detail.waitFor();
  expect(await detail.innerText()).toContain("标题 n1");

  const rows = page.getByTestId("center-row");
  await rows.nth(1).focus();
  await page.keyboard.press("Tab");
  expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("delete");
  await page.keyboard.press("Enter");
  await expect.poll(() => rows.count()).toBe(1);
  await page.keyboard.press("Escape");

  const toggle = page.getByRole("radiogroup", { name: "主题" });
  await toggle.getByRole("radio", { checked: true }).focus();
  expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("跟随系统");
  await page.keyboard.press("ArrowRight");
  await expect.poll(() => page.evaluate(() => document.documentElement.className)).toContain("light");
  expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("浅色");
  await page.keyboard.press("ArrowRight");
  await expect.poll(() => page.evaluate(() => document.documentElement.classList.contains("dark"))).toBe(true);
  expect(await toggle.getByRole("radio").evaluateAll((radios) => radios.map((r) => (r as HTMLElement).tabIndex))).toEqual([-1, 0, -1]);
  await context.close();
});

it.each([
  ["dark", "rgb(20, 24, 29)"],
  ["light", "rgb(243, 244, 245)"],
  ["garbage", "rgb(243, 244, 245)"],
])("paints the access check in the stored %s theme from its first frame", async (preference, background) => {
  await core.config({ holdAccess: true });
  const context = await newAppContext(browser());
  await context.addInitScript((value) => localStorage.setItem("korvex_theme_pref", value), preference);
  const page = await context.newPage();
  page.on("dialog", (dialog) => void dialog.dismiss());
  await page.goto(appUrl("/"));
  await signIn(page);
  const gate = page.getByTestId("access-gate");
  await gate.waitFor();
  expect(await gate.evaluate((el) => getComputedStyle(el).backgroundColor)).toBe(background);
  expect(await page.evaluate(() => getComputedStyle(document.body).fontFamily)).toContain("Noto Sans CJK SC");
  await screenshot(page, `access-check-${preference}`);
  await core.release();
  await context.close();
});
