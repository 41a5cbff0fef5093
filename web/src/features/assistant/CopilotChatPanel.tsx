// The site workspace's "copilot" view: this program's host of the assistant.
// It gives the assistant the desktop bridge and the signed-in session.

import { useMemo } from "react";
import { CORE_BASE_URL } from "../../config/build-settings";
import { DesktopHostBridge } from "../../host/desktop-host-bridge";
import { OpenclawHostBridgeProvider } from "./host/host-bridge";
import { OpenclawHostContextProvider } from "./host/host-context";
import { OpenclawSpace } from "./OpenclawSpace";

export const SIGN_IN_FIRST = "请先登录以使用 AI 助手";

export interface CopilotChatPanelProps {
  /** The access token and enterprise of `AuthStore`. */
  token: string | null;
  enterpriseId: string | null;
}

export function CopilotChatPanel({ token, enterpriseId }: CopilotChatPanelProps) {
  // A new object only when the token or the enterprise changes.
  const authTokens = useMemo(() => (token ? { accessToken: token, orgId: enterpriseId } : null), [token, enterpriseId]);
  if (!authTokens) {
    return <div className="p-6 text-sm text-default-500">{SIGN_IN_FIRST}</div>;
  }
  return (
    <div className="h-full min-h-0 w-full" data-testid="copilot-chat-panel">
      <OpenclawHostBridgeProvider bridge={DesktopHostBridge}>
        <OpenclawHostContextProvider authTokens={authTokens} coreBaseUrl={CORE_BASE_URL} hostRole="owner">
          <OpenclawSpace />
        </OpenclawHostContextProvider>
      </OpenclawHostBridgeProvider>
    </div>
  );
}
