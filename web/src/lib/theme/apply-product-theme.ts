import type { ProductKey } from "./product-palette";
import { productThemeCss } from "./product-theme";

export const PRODUCT_THEME_STYLE_ID = "korvex-product-theme";

/** Writes the product theme into the document once, before the first render. */
export function applyProductTheme(key: ProductKey): void {
  document.documentElement.dataset.korvexTheme = key;
  let style = document.getElementById(PRODUCT_THEME_STYLE_ID) as HTMLStyleElement | null;
  if (!style) {
    style = document.createElement("style");
    style.id = PRODUCT_THEME_STYLE_ID;
    document.head.appendChild(style);
  }
  style.textContent = productThemeCss(key);
}
