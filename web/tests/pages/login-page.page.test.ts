import { expect, it } from "vitest";
import { appUrl, core, fillLogin, usePageBrowser, newAppContext, openApp, signIn, signOutFromShell, screenshot } from "./harness";

const browser = usePageBrowser();

it("asks to save the password, fills it in after sign-out, but not in a new browsing session", async () => {
  const context = await newAppContext(browser());
  const page = await context.newPage();
  const questions: string[] = [];
  page.on("dialog", (dialog) => {
    questions.push(dialog.message());
    void dialog.accept();
  });
  await page.goto(appUrl("/"));
  await signIn(page);
  await page.getByTestId("page-dashboard").waitFor();
  expect(questions).toEqual(["是否保存密码到本设备？"]);
  await signOutFromShell(page);
  await page.getByTestId("login-submit").waitFor();
  await expect.poll(() => page.getByLabel("密码", { exact: true }).inputValue()).toBe("secret");
  expect(await page.getByLabel("公司名称").inputValue()).toBe("Acme");
  expect(await page.getByLabel("用户名").inputValue()).toBe("alice");
  await page.getByText("已保存密码 · 点击清除").waitFor();
  expect(await page.getByTestId("login-submit").isDisabled()).toBe(false);
  await screenshot(page, "login-saved");

  const fresh = await context.newPage();
  fresh.on("dialog", (dialog) => void dialog.dismiss());
  await fresh.goto(appUrl("/login"));
  await fresh.getByTestId("login-submit").waitFor();
  expect(await fresh.getByLabel("公司名称").inputValue()).toBe("Acme");
  expect(await fresh.getByLabel("密码", { exact: true }).inputValue()).toBe("");
  await context.close();
});

it("empties the fields when the current company is deleted from the list", async () => {
  const { page, context } = await openApp(browser());
  await page.evaluate(() =>
    localStorage.setItem(
      "korvex_login_history",
      JSON.stringify({ records: [{ company: "Acme", username: "alice" }, { company: "Beta", username: "bob" }], savedPasswords: {} }),
    ),
  );
  await page.reload();
  expect(await page.getByLabel("公司名称").inputValue()).toBe("Acme");
  await page.getByLabel("公司名称").focus();
  const option = page.getByRole("option", { name: "Acme" });
  await option.hover();
  await page.getByRole("button", { name: "删除 Acme 的登录历史" }).click();
  expect(await page.getByLabel("公司名称").inputValue()).toBe("");
  expect(await page.getByLabel("用户名").inputValue()).toBe("");
  expect(await page.getByRole("option").allTextContents()).toEqual(["Beta"]);
  await context.close();
});

it("asks for every field when the password is only spaces, and sends nothing", async () => {
  const { page, context } = await openApp(browser());
  await fillLogin(page, "Acme", "alice", "   ");
  await page.getByTestId("login-submit").click();
  expect(await page.getByTestId("login-error").textContent()).toBe("请填写所有字段");
  expect(await core.log("/api/v1/auth/headless-login")).toEqual([]);
  await context.close();
});

it("keeps the sign-in button disabled until every field has text", async () => {
  const { page, context } = await openApp(browser());
  await fillLogin(page, "Acme", "alice", "");
  expect(await page.getByTestId("login-submit").isDisabled()).toBe(true);
  await page.getByLabel("密码", { exact: true }).fill("x");
  expect(await page.getByTestId("login-submit").isDisabled()).toBe(false);
  await context.close();
});

it("shows the platform's refusal and keeps the history untouched", async () => {
  const { page, context } = await openApp(browser());
  await signIn(page, "Acme", "alice", "wrong");
  await expect.poll(() => page.getByTestId("login-error").textContent()).toBe("用户名或密码错误");
  expect(await page.evaluate(() => localStorage.getItem("korvex_login_history"))).toBeNull();
  await context.close();
});

it("rings a field reached by the keyboard around its rounded edge, not the square input inside it", async () => {
  const { page, context } = await openApp(browser());
  await page.getByTestId("login-submit").waitFor();
  for (const [label, key] of [["公司名称", "Tab"], ["用户名", "Enter"], ["密码", "Enter"]] as const) {
    if (label === "公司名称") await page.locator("body").focus();
    await page.keyboard.press(key);
    const ring = await page.evaluate(() => {
      const input = document.activeElement as HTMLInputElement;
      const wrapper = input.closest<HTMLElement>('[data-slot="input-wrapper"]')!;
      const of = (el: HTMLElement) => {
        const style = getComputedStyle(el);
        const drawn = style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0 && !/rgba\(.*,\s*0\)$|transparent/.test(style.outlineColor);
        return { drawn, radius: parseFloat(style.borderTopLeftRadius) };
      };
      return { label: input.getAttribute("aria-label") ?? input.labels?.[0]?.textContent ?? "", input: of(input), wrapper: of(wrapper) };
    });
    expect(ring.label, label).toContain(label);
    expect(ring.input.drawn, `${label}: the input draws its own square ring`).toBe(false);
    expect(ring.wrapper.drawn, `${label}: no ring around the field`).toBe(true);
    expect(ring.wrapper.radius, label).toBeGreaterThan(0);
  }
  await screenshot(page, "login-focus-ring");
  await context.close();
});
