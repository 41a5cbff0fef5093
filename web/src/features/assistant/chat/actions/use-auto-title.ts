// The chat's automatic title: once a session without a title has its first
// complete exchange, the enterprise's model names it (one attempt per session
// while the chat lives). The request goes only to the host's core platform base.

import { useEffect, useRef } from "react";
import { useStore } from "zustand";
import { gatewayCall } from "../../gateway/catalogue";
import { useGateway } from "../../gateway/use-gateway-client";
import { useOpenclawHostContext } from "../../host/host-context";
import { usePanel, usePanelStore } from "../../panel/panel-store";
import { readSessionTitles, setSessionTitle } from "../../sessions/session-titles";
import { isStreaming, type ChatController } from "../state/chat-controller";
import { needsTitle, requestTitle, titleExchange, titleRequestBody, titleUrl } from "./auto-title";

export function useAutoTitle(controller: ChatController) {
  const client = useGateway();
  const panel = usePanelStore();
  const { authTokens, coreBaseUrl } = useOpenclawHostContext();
  const accessToken = authTokens?.accessToken ?? null;
  const sessionKey = usePanel((s) => s.activeConversation?.sessionKey ?? null);
  const title = usePanel((s) => s.activeConversation?.title);
  const sessionsListed = usePanel((s) => s.sessionsListed);
  const activeModelId = usePanel((s) => s.activeModelId);
  const messageCount = useStore(controller.store, (s) => s.messages.length);
  const streaming = useStore(controller.store, (s) => isStreaming(s.messages));
  const attempted = useRef(new Set<string>());
  const latestClient = useRef(client);
  latestClient.current = client;

  useEffect(() => {
    // Until a sessions list came back, the session's own title is not known yet.
    if (!sessionKey || !sessionsListed || !accessToken || !activeModelId || attempted.current.has(sessionKey)) return;
    const url = titleUrl(coreBaseUrl);
    if (!url) return;
    if (!needsTitle(title ?? readSessionTitles()[sessionKey], sessionKey)) return;
    const exchange = titleExchange(controller.store.getState().messages);
    if (!exchange) return;

    attempted.current.add(sessionKey);
    const abort = new AbortController();
    void (async () => {
      let named: string | null;
      try {
        named = await requestTitle(url, accessToken, titleRequestBody(activeModelId, exchange), abort.signal);
      } catch {
        return; // aborted
      }
      if (!named) return;
      panel.getState().sessionTitled(sessionKey, named);
      setSessionTitle(sessionKey, named);
      try {
        await gatewayCall(latestClient.current, "sessions.patch", { key: sessionKey, label: named });
      } catch (reason) {
        console.warn("[ChatPanel] auto-summarize sessions.patch label failed:", reason);
      }
    })();
    return () => abort.abort();
  }, [sessionKey, title, sessionsListed, messageCount, streaming, accessToken, activeModelId, coreBaseUrl, controller, panel]);
}
