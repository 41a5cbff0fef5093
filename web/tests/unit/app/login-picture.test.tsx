import { render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { KEPT_START_CLASS, LOGIN_PICTURE_CLASS, keptStartScript, loginPictureHtml } from "../../../src/app/login-picture";
import { LOGIN_HISTORY_KEY } from "../../../src/features/auth/login/login-history";
import { REFRESH_TOKEN_KEY, TOKENS_KEY } from "../../../src/features/auth/session/tokens";

afterEach(() => document.documentElement.classList.remove(KEPT_START_CLASS));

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
    expect(picture.querySelector("style")?.textContent).toContain(`.${KEPT_START_CLASS} .${LOGIN_PICTURE_CLASS}{display:none}`);
  });

  it.each([
    ["nothing kept", () => {}, false],
    ["a refresh token", () => localStorage.setItem(REFRESH_TOKEN_KEY, "r"), true],
    ["a login history", () => localStorage.setItem(LOGIN_HISTORY_KEY, "{}"), true],
    ["a session of this browsing session", () => sessionStorage.setItem(TOKENS_KEY, "{}"), true],
  ])("the head's script marks a start that keeps something: %s", (_, keep, marked) => {
    keep();
    new Function(keptStartScript())();
    expect(document.documentElement.classList.contains(KEPT_START_CLASS)).toBe(marked);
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
