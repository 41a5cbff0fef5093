import { render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { KEPT_START_CLASS, LOGIN_FOLLOWS_CLASS, LOGIN_PICTURE_CLASS, keptStartScript, loginPictureHtml } from "../../../src/app/login-picture";
import { LOGIN_HISTORY_KEY } from "../../../src/features/auth/login/login-history";
import { REFRESH_TOKEN_KEY, TOKENS_KEY } from "../../../src/features/auth/session/tokens";

afterEach(() => document.documentElement.classList.remove(KEPT_START_CLASS, LOGIN_FOLLOWS_CLASS));

function pictureElement(): HTMLElement {
  const holder = document.createElement("div");
  holder.innerHTML = loginPictureHtml();
  return holder.firstElementChild as HTMLElement;
}

describe("login picture", () => {
  it("is the login card that takes no input, hidden from assistive technology, with nothing the tests or the driver look for", () => {
    const picture = pictureElement();
    expect(picture.classList.contains(LOGIN_PICTURE_CLASS)).toBe(true);
    expect(picture.hasAttribute("inert")).toBe(true);
    expect(picture.getAttribute("aria-hidden")).toBe("true");
    expect(picture.textContent).toContain("KorVEX Site");
    expect(picture.textContent).toContain("公司名称");
    const fields = [...picture.querySelectorAll("input")];
    expect(fields).toHaveLength(3);
    expect(fields.every((field) => field.readOnly)).toBe(true);
    expect(picture.querySelector("[data-testid], [id], label[for], [aria-labelledby], [aria-describedby]")).toBeNull();
    // Its own colours come with it: the page's style sheet is added by the live page only.
    expect(picture.querySelector("style")?.textContent).toContain(".korvex-auth-login.login-bg");
    expect(picture.querySelector("style")?.textContent).toContain(`.${KEPT_START_CLASS}:not(.${LOGIN_FOLLOWS_CLASS}) .${LOGIN_PICTURE_CLASS}{display:none}`);
  });

  // A sign-out loads the page again with the login history kept: the login page follows, and the
  // window shows its background from the first frame, without the card (the live page fills in
  // the remembered company).
  it.each([
    ["nothing kept", "", "block", "visible"],
    ["a session", KEPT_START_CLASS, "none", "visible"],
    ["a login history alone", `${KEPT_START_CLASS} ${LOGIN_FOLLOWS_CLASS}`, "block", "hidden"],
  ])("with %s, shows the picture's background and card as the start needs", (_, classes, display, card) => {
    if (classes) document.documentElement.classList.add(...classes.split(" "));
    const holder = document.createElement("div");
    holder.innerHTML = loginPictureHtml();
    document.body.appendChild(holder);
    try {
      const picture = holder.firstElementChild as HTMLElement;
      const page = picture.querySelector(".korvex-auth-login") as HTMLElement;
      expect(getComputedStyle(picture).display).toBe(display);
      expect(page.classList.contains("login-bg")).toBe(true);
      for (const child of page.children) expect(getComputedStyle(child).visibility === "hidden").toBe(card === "hidden");
    } finally {
      holder.remove();
    }
  });

  it.each([
    ["nothing kept", () => {}, false, false],
    ["a refresh token", () => localStorage.setItem(REFRESH_TOKEN_KEY, "r"), true, false],
    ["a login history", () => localStorage.setItem(LOGIN_HISTORY_KEY, "{}"), true, true],
    ["a session of this browsing session", () => sessionStorage.setItem(TOKENS_KEY, "{}"), true, false],
    ["a session and a login history", () => {
      localStorage.setItem(LOGIN_HISTORY_KEY, "{}");
      sessionStorage.setItem(TOKENS_KEY, "{}");
    }, true, false],
  ])("the head's script marks a start that keeps something: %s", (_, keep, marked, loginFollows) => {
    keep();
    new Function(keptStartScript())();
    expect(document.documentElement.classList.contains(KEPT_START_CLASS)).toBe(marked);
    expect(document.documentElement.classList.contains(LOGIN_FOLLOWS_CLASS)).toBe(loginFollows);
  });

  it("goes with the root's first render", () => {
    const container = document.createElement("div");
    container.innerHTML = loginPictureHtml();
    document.body.appendChild(container);
    render(<p>first screen</p>, { container });
    expect(screen.getByText("first screen")).toBeTruthy();
    expect(container.querySelector(`.${LOGIN_PICTURE_CLASS}`)).toBeNull();
  });
});
