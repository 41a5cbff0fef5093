import "./index.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppProviders } from "./app/AppProviders";
import { AppRoot } from "./app/AppRoot";
import { firstScreenDecided } from "./app/first-screen";
import { styleSheetApplied } from "./app/style-sheet";
import { LANGUAGE } from "./app/i18n/language";
import { PRODUCT_ID } from "./config/product";
import { setDefaultProductId } from "./features/auth/session/session-core";
import "./features/auth/stores/auth-store";
import { followAssistantUser } from "./app/assistant-user-watch";
import { applyProductTheme } from "./lib/theme/apply-product-theme";
import { applyDocumentTheme, readThemePreference, resolveTheme } from "./lib/theme/ThemeProvider";

// The page speaks the translation store's language: fonts, assistive technology and the host's
// dialogs follow it.
document.documentElement.lang = LANGUAGE;
setDefaultProductId(PRODUCT_ID);
// A user who leaves takes their assistant's gateway with them.
followAssistantUser();

const container = document.getElementById("root");
if (container) {
  // The first render also waits for the style sheet: no screen is drawn without it.
  void Promise.all([firstScreenDecided(), styleSheetApplied()]).then(() => {
    // The product theme and the stored theme apply just before the first render, also to the
    // screens shown above the theme provider; until then the page shows the window's start
    // background (or the login page's picture), never a page colour without a screen on it.
    applyProductTheme(PRODUCT_ID);
    applyDocumentTheme(resolveTheme(readThemePreference()));
    createRoot(container).render(
      <StrictMode>
        <AppProviders>
          <AppRoot />
        </AppProviders>
      </StrictMode>,
    );
  });
}
