import { HeroUIProvider } from "@heroui/react";
import type { ReactNode } from "react";
import { CORE_API_URL_SETTING } from "../config/build-settings";
import { PRODUCT_ID } from "../config/product";
import { ProductAccessGate } from "../features/auth/access/ProductAccessGate";
import { AuthProvider } from "../features/auth/components/AuthProvider";
import { mirrorThemePreference } from "../host/bridge";
import { ThemeProvider } from "../lib/theme/ThemeProvider";
import { UserKeyBoundary } from "./UserKeyBoundary";

export function AppProviders({ children }: { children: ReactNode }) {
  return (
    <ProductAccessGate productId={PRODUCT_ID} apiBaseEnv={CORE_API_URL_SETTING}>
      <UserKeyBoundary>
        <ThemeProvider onPreference={mirrorThemePreference}>
          <HeroUIProvider>
            <AuthProvider apiBaseEnv={CORE_API_URL_SETTING}>{children}</AuthProvider>
          </HeroUIProvider>
        </ThemeProvider>
      </UserKeyBoundary>
    </ProductAccessGate>
  );
}
