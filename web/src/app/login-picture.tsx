// The login page as a picture in index.html, rendered when the front end is built (vite.config.ts):
// a first start shows the login card as soon as the page's HTML and styles are there, while the
// scripts still load. It takes no input (inert) and assistive technology skips it; the root's
// first render replaces it, with the same picture when the login page is what follows. A start
// that keeps a session or a login history does not show it (the page that follows is another,
// or shows the remembered company): a script in the head hides it before the first frame. A start
// with a login history but no session (a sign-out loads the page again so) is followed by the
// login page all the same: it keeps the picture's background and hides only what lies on it, so
// the window is the login page's background from the first frame, not the page's bare colour.

import { renderToStaticMarkup } from "react-dom/server";
import { LOGIN_HISTORY_KEY } from "../features/auth/login/login-history";
import { LOGIN_POPOVER_BACKGROUND, LoginPage } from "../features/auth/login/LoginPage";
import { loginPageCss } from "../features/auth/login/login-style";
import { REFRESH_TOKEN_KEY, TOKENS_KEY } from "../features/auth/session/tokens";
import { PRODUCT_ID } from "../config/product";
import { UI_FONT_STACK } from "../lib/theme/fonts";
import { productThemeCss } from "../lib/theme/product-theme";
import { loginLook } from "./login-look";

export const LOGIN_PICTURE_CLASS = "korvex-login-picture";
/** Set on the document by the head's script when the start keeps a session or a login history. */
export const KEPT_START_CLASS = "korvex-kept-start";
/** Set beside it when what is kept is a login history alone: the login page follows. */
export const LOGIN_FOLLOWS_CLASS = "korvex-login-follows";

/** The picture, for the root element of index.html. */
export function loginPictureHtml(): string {
  const { from, to } = loginLook.brandGradient;
  // Nothing in it is found as the live page's: no test ids, no labels tied to their fields (ids),
  // and its fields read-only, so a driver that looks before the first render waits for the live page.
  // The product theme styles the live page's sign-in button by its test id, the picture's by the
  // class the theme gives the same look.
  const page = <LoginPage {...loginLook} submitButtonClassName="btn-gradient" onSubmit={() => undefined} />;
  const markup = renderToStaticMarkup(page)
    .replace(/ (data-testid|id|for|aria-labelledby|aria-describedby)="[^"]*"/g, "")
    .replace(/<input /g, "<input readonly ");
  // The product theme as the live page has it (main.tsx puts it on the document), here on the
  // picture itself, after the page's own rules as on the live page.
  const theme = productThemeCss(PRODUCT_ID).replaceAll(`html[data-korvex-theme="${PRODUCT_ID}"]`, `.${LOGIN_PICTURE_CLASS}`);
  const css = [
    loginPageCss({ popoverBg: LOGIN_POPOVER_BACKGROUND, from, to }),
    theme,
    `.${LOGIN_PICTURE_CLASS}{font-family:${UI_FONT_STACK}}`,
    `.${KEPT_START_CLASS}:not(.${LOGIN_FOLLOWS_CLASS}) .${LOGIN_PICTURE_CLASS}{display:none}`,
    `.${LOGIN_FOLLOWS_CLASS} .${LOGIN_PICTURE_CLASS} .korvex-auth-login>*{visibility:hidden}`,
  ].join("\n");
  return `<div class="${LOGIN_PICTURE_CLASS}" inert aria-hidden="true"><style>${css}</style>${markup}</div>`;
}

/** The head's script: marks a start that keeps a session or a login history, and one that keeps the history alone. */
export function keptStartScript(): string {
  const session = [`localStorage.getItem(${JSON.stringify(REFRESH_TOKEN_KEY)})`, `sessionStorage.getItem(${JSON.stringify(TOKENS_KEY)})`].join("||");
  const history = `localStorage.getItem(${JSON.stringify(LOGIN_HISTORY_KEY)})`;
  const mark = (name: string) => `c.add(${JSON.stringify(name)})`;
  // Storage that cannot be read keeps nothing.
  return `try{var c=document.documentElement.classList;if(${session})${mark(KEPT_START_CLASS)};else if(${history}){${mark(KEPT_START_CLASS)};${mark(LOGIN_FOLLOWS_CLASS)}}}catch(e){}`;
}
