// Who this application is, as the front end names it.

/** The product id: names this application to sign-in, hand-off, the access check, the theme and the update check. */
export const PRODUCT_ID = "site";

/** The product's name, as the window title, the login card and the shell show it. */
export const PRODUCT_NAME = "KorVEX Site";
