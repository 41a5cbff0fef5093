// The application's style sheet in a built page: index.html's head fetches it without holding back
// the first paint (the login page's picture carries the rules it needs; see
// vite-plugins/first-paint.ts), and the page puts it in place before its first render, so no
// screen is ever drawn without it. Under the development server the sheet comes with the scripts
// and there is nothing to wait for.

/** The global under which index.html's head leaves the fetched sheet (written by vite-plugins/first-paint.ts). */
export const STYLE_SHEET_GLOBAL = "__korvexStyleSheet";

interface FetchedStyleSheet {
  href: string;
  text: Promise<string>;
}

declare global {
  interface Window {
    [STYLE_SHEET_GLOBAL]?: FetchedStyleSheet;
  }
}

let applied: Promise<void> | null = null;

function linked(href: string): Promise<void> {
  return new Promise((resolve) => {
    const link = document.createElement("link");
    link.rel = "stylesheet";
    link.href = href;
    // A sheet that does not load leaves the page unstyled, never unrendered.
    link.onload = link.onerror = () => resolve();
    document.head.append(link);
  });
}

/**
 * Resolves once the application's style sheet applies to the document, once per page. A fetch
 * that failed is retried as a style sheet link.
 */
export function styleSheetApplied(): Promise<void> {
  applied ??= (async () => {
    const fetched = window[STYLE_SHEET_GLOBAL];
    if (!fetched) return;
    let text: string;
    try {
      text = await fetched.text;
    } catch {
      return linked(fetched.href);
    }
    const style = document.createElement("style");
    style.dataset.href = fetched.href;
    style.textContent = text;
    document.head.append(style);
  })();
  return applied;
}
