// A page for the page tests only (built beside the application, never shipped):
// the assistant as the "copilot" view mounts it, without signing in first.
// `?boom` adds a host tab whose view throws while window.__boom is true.
// `?core=<url>` gives the assistant that core platform base (the fake enterprise platform).
// `?slots` gives every style slot the host class "host-<slot>".
// A test that set `window.__openclawRenderProbe` before the page loaded gets each bubble's renders,
// and one that set `window.__openclawParseProbe` the length of each piece of markdown parsed.
// `?visits` adds a button that leaves the assistant and comes back (unmounts and mounts it), as
// leaving the "copilot" view for another one does.

import "../../../src/index.css";
import { HeroUIProvider } from "@heroui/react";
import { StrictMode, useState } from "react";
import { createRoot } from "react-dom/client";
import { Toaster } from "react-hot-toast";
import { setUpTranslations } from "../../../src/app/i18n/i18n";
import { CopilotChatPanel } from "../../../src/features/assistant/CopilotChatPanel";
import { OpenclawHostBridgeProvider } from "../../../src/features/assistant/host/host-bridge";
import { OpenclawHostContextProvider } from "../../../src/features/assistant/host/host-context";
import { installParseProbe, installRenderProbe } from "../../../src/features/assistant/chat/render/render-probe";
import { STYLE_SLOTS } from "../../../src/features/assistant/host/style-slots";
import { OpenclawSpace } from "../../../src/features/assistant/OpenclawSpace";
import type { ExtraTab } from "../../../src/features/assistant/panel/tabs";
import { DesktopHostBridge } from "../../../src/host/desktop-host-bridge";
import { applyProductTheme } from "../../../src/lib/theme/apply-product-theme";

declare global {
  interface Window {
    __boom?: boolean;
    __openclawRenderProbe?: (messageId: string) => void;
    __openclawParseProbe?: (chars: number) => void;
  }
}

function Boom() {
  if (window.__boom) throw new Error("boom: the lab view failed");
  return <div data-testid="lab-view">lab view works</div>;
}

function Visits() {
  const [shown, setShown] = useState(true);
  return (
    <div className="flex h-full flex-col">
      <button type="button" data-testid="harness-visit" data-shown={shown} onClick={() => setShown((s) => !s)}>
        {shown ? "leave" : "visit"}
      </button>
      <div className="min-h-0 flex-1">{shown && <CopilotChatPanel token={token} enterpriseId="ent-1" />}</div>
    </div>
  );
}

const boomTab: ExtraTab = { key: "lab", labelKey: "tabs.lab", render: () => <Boom /> };
const params = new URLSearchParams(location.search);
const token = params.get("token") ?? "harness-access-token";
const themeClasses = Object.fromEntries(STYLE_SLOTS.map((slot) => [slot, `host-${slot}`]));

if (typeof window.__openclawRenderProbe === "function") installRenderProbe(window.__openclawRenderProbe);
if (typeof window.__openclawParseProbe === "function") installParseProbe(window.__openclawParseProbe);
void setUpTranslations();
applyProductTheme("site");

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <HeroUIProvider>
      {/* The application shell's notices, as around the assistant in the program. */}
      <Toaster position="top-center" />
      <div className="h-screen w-screen overflow-hidden">
        {params.has("core") ? (
          <OpenclawHostBridgeProvider bridge={DesktopHostBridge}>
            <OpenclawHostContextProvider authTokens={{ accessToken: token, orgId: "ent-1" }} coreBaseUrl={params.get("core")!} hostRole="owner">
              <OpenclawSpace />
            </OpenclawHostContextProvider>
          </OpenclawHostBridgeProvider>
        ) : params.has("slots") ? (
          <OpenclawHostBridgeProvider bridge={DesktopHostBridge}>
            <OpenclawHostContextProvider authTokens={{ accessToken: token, orgId: "ent-1" }} coreBaseUrl="http://127.0.0.1:9" hostRole="owner" themeClasses={themeClasses}>
              <OpenclawSpace />
            </OpenclawHostContextProvider>
          </OpenclawHostBridgeProvider>
        ) : params.has("boom") ? (
          <OpenclawHostBridgeProvider bridge={DesktopHostBridge}>
            <OpenclawHostContextProvider authTokens={{ accessToken: token, orgId: "ent-1" }} coreBaseUrl="http://127.0.0.1:9" hostRole="owner">
              <OpenclawSpace extraTabs={[boomTab]} />
            </OpenclawHostContextProvider>
          </OpenclawHostBridgeProvider>
        ) : params.has("visits") ? (
          <Visits />
        ) : (
          <CopilotChatPanel token={token} enterpriseId="ent-1" />
        )}
      </div>
    </HeroUIProvider>
  </StrictMode>,
);
