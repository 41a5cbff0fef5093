// The row of pickers above the chat: agent, Soul, model and recent session.

import { Button } from "@heroui/react";
import { Plus } from "lucide-react";
import { useEffect, useMemo } from "react";
import { errorText } from "../../../../lib/errors/error-text";
import { useChatOps } from "../../chat/state/chat-ops";
import { gatewayCall, listOf, onGatewayEvent, type GatewaySession, type SessionPatch } from "../../gateway/catalogue";
import { useGateway } from "../../gateway/use-gateway-client";
import { useOpenclawTexts } from "../../i18n";
import { usePanel, usePanelStore } from "../../panel/panel-store";
import { readPinnedSessions } from "../../sessions/pinned-sessions";
import { displayTitle, sessionRowOf } from "../../sessions/session-row";
import { readSessionTitles } from "../../sessions/session-titles";
import { PickerButton } from "./PickerButton";
import { agentOptions, modelOptions, NO_SOUL_KEY, sessionOptions, soulOptions } from "./picker-options";

const DEFAULT_CHOICE = "默认";
const LOADING = "加载中…";

/** The recent sessions ("sessions.list" {limit: 20}) while the client is open, again on "sessions.changed". */
function useRecentSessions() {
  const client = useGateway();
  const store = usePanelStore();
  useEffect(() => {
    if (client.status !== "open") return;
    let live = true;
    const load = () =>
      gatewayCall(client, "sessions.list", { limit: 20 }).then(
        (reply) => {
          if (!live) return;
          const titles = readSessionTitles();
          const pinned = readPinnedSessions();
          const rows = listOf<GatewaySession>(reply?.sessions).flatMap((s) => sessionRowOf(s, titles, pinned) ?? []);
          store.getState().setRecentConversations(rows.slice(0, 20));
          store.getState().sessionsLoaded(rows);
        },
        () => {
          if (!live) return;
          store.getState().setRecentConversations([]);
          store.getState().sessionsLoaded([]);
        },
      );
    void load();
    const off = onGatewayEvent(client, "sessions.changed", () => void load());
    return () => {
      live = false;
      off();
    };
  }, [client, store]);
}

export function HeaderPickers() {
  const t = useOpenclawTexts();
  const client = useGateway();
  const chat = useChatOps();
  const store = usePanelStore();
  const { agents, models, roles, loaded } = client.userConfig;
  const activeAgentId = usePanel((s) => s.activeAgentId);
  const activeModelId = usePanel((s) => s.activeModelId);
  const activeSoulId = usePanel((s) => s.activeSoulId);
  const conversation = usePanel((s) => s.activeConversation);
  const recent = usePanel((s) => s.recentConversations);
  useRecentSessions();

  const untitled = t("conversations.untitled", "未命名对话");
  const newConversation = t("conversations.new_conversation_title", "新对话");
  const empty = (text: string) => (loaded ? text : LOADING);

  // The active agent itself, never another one in its place: the footer and the session agree with it.
  const currentAgent = useMemo(() => agents.find((a) => a.id === activeAgentId), [agents, activeAgentId]);
  const souls = soulOptions(client.userConfig);
  const currentSoul = client.userConfig.souls.find((s) => s.id === activeSoulId);
  // Made once a list, not at every render of the row: a gateway may list a million of them.
  const agentList = useMemo(() => agentOptions(agents), [agents]);
  const modelList = useMemo(() => modelOptions(models, roles), [models, roles]);
  const enabledModels = useMemo(() => models.filter((m) => m.enabled).length, [models]);
  const currentModel = useMemo(() => models.find((m) => m.id === activeModelId), [models, activeModelId]);

  /** Patches the selected session with the new choice; a failure becomes a notice. */
  const patchSession = (patch: Omit<SessionPatch, "key">, failure: string) => {
    const key = store.getState().activeConversation?.sessionKey;
    if (!key) return;
    gatewayCall(client, "sessions.patch", { key, ...patch } as SessionPatch).catch((reason) => chat.appendNotice(failure + errorText(reason, String(reason)).slice(0, 100)));
  };

  return (
    <div className="flex shrink-0 flex-wrap items-center gap-1 border-b border-divider px-2 py-1" data-testid="header-pickers">
      <PickerButton
        testId="picker-agent"
        label="Agent"
        current={currentAgent ? currentAgent.name || currentAgent.id : DEFAULT_CHOICE}
        panelTitle="切换 Agent"
        count={`${agents.length} 个`}
        options={agentList}
        selectedKey={currentAgent?.id ?? null}
        emptyText={empty("无授权 agent — 联系管理员")}
        onPick={(id) => store.getState().setActiveAgent(id)}
      />
      <PickerButton
        testId="picker-soul"
        label="Soul"
        current={currentSoul ? currentSoul.name || currentSoul.id : DEFAULT_CHOICE}
        panelTitle="选择 Soul 模板"
        count={`${souls.allowed}/${client.userConfig.souls.length}`}
        options={client.userConfig.souls.length === 0 ? [] : souls.options}
        selectedKey={activeSoulId ?? NO_SOUL_KEY}
        emptyText={empty("无可用 Soul 模板")}
        onPick={(key) => {
          const soulId = key === NO_SOUL_KEY ? null : key;
          store.getState().setActiveSoul(soulId);
          if (soulId) patchSession({ soulId }, "切换 Soul 失败: ");
        }}
      />
      <PickerButton
        testId="picker-model"
        label="Model"
        current={currentModel ? currentModel.displayName || currentModel.id : activeModelId || DEFAULT_CHOICE}
        panelTitle="选择模型"
        count={`${enabledModels}/${models.length}`}
        options={modelList}
        selectedKey={activeModelId}
        emptyText={empty("无可用 model")}
        onPick={(model) => {
          store.getState().setActiveModel(model);
          patchSession({ model }, "切换 Model 失败: ");
        }}
      />
      <PickerButton
        testId="picker-session"
        label="Session"
        current={conversation ? displayTitle(conversation, untitled, newConversation) : newConversation}
        panelTitle="最近会话"
        count={`${Math.min(recent.length, 8)} 个`}
        wide
        options={sessionOptions(recent, untitled, newConversation)}
        selectedKey={conversation?.sessionKey ?? null}
        emptyText="无最近会话"
        header={(close) => (
          <div className="w-full border-b border-divider p-1">
            <Button
              size="sm"
              variant="light"
              className="w-full justify-start"
              startContent={<Plus size={14} />}
              onPress={() => {
                chat.clearSession();
                close();
              }}
            >
              新对话
            </Button>
          </div>
        )}
        onPick={(key) => {
          const row = recent.find((r) => r.sessionKey === key);
          if (row) chat.selectSession(row);
        }}
      />
    </div>
  );
}
