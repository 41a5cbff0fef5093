import { HeroUIProvider } from "@heroui/react";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { useEffect, useState, type ReactNode } from "react";
import { BrowserRouter } from "react-router";
import { CORE_API_URL_SETTING } from "../config/build-settings";
import { PRODUCT_ID } from "../config/product";
import { ProductAccessGate } from "../features/auth/access/ProductAccessGate";
import { AuthProvider } from "../features/auth/components/AuthProvider";
import { mirrorThemePreference } from "../host/bridge";
import { ThemeProvider } from "../lib/theme/ThemeProvider";
import { UserKeyBoundary } from "./UserKeyBoundary";


/** One request cache per signed-in user, dropped with the user. */
function RequestCache({ children }: { children: ReactNode }) {
  const [client] = useState(() => new QueryClient());
  useEffect(() => () => client.clear(), [client]);
  return <QueryClientProvider client={client}>{children}</QueryClientProvider>;
}

export function AppProviders({ children }: { children: ReactNode }) {
  return (
    <ProductAccessGate productId={PRODUCT_ID} apiBaseEnv={CORE_API_URL_SETTING}>
      <UserKeyBoundary>
        <RequestCache>
          <ThemeProvider onPreference={mirrorThemePreference}>
            <HeroUIProvider>
              <BrowserRouter>
                <AuthProvider apiBaseEnv={CORE_API_URL_SETTING}>{children}</AuthProvider>
              </BrowserRouter>
            </HeroUIProvider>
          </ThemeProvider>
        </RequestCache>
      </UserKeyBoundary>
    </ProductAccessGate>
  );
}
