import "./index.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppProviders } from "./app/AppProviders";
import { AppRoot } from "./app/AppRoot";
import { setUpTranslations } from "./app/i18n/i18n";
import { PRODUCT_ID } from "./config/product";
import { setDefaultProductId } from "./features/auth/session/session-core";
import "./features/auth/stores/auth-store";
import { applyProductTheme } from "./lib/theme/apply-product-theme";

void setUpTranslations();
setDefaultProductId(PRODUCT_ID);
applyProductTheme(PRODUCT_ID);

const container = document.getElementById("root");
if (container) {
  createRoot(container).render(
    <StrictMode>
      <AppProviders>
        <AppRoot />
      </AppProviders>
    </StrictMode>,
  );
}
