// The chat's sidebar: a rail with three buttons and the chosen panel next to it.

import { FolderOpen, MessagesSquare, Sparkles } from "lucide-react";
import { useEffect, useState } from "react";
import { useStyleSlot } from "../host/host-context";
import { useOpenclawTexts } from "../i18n";
import { chatSlots } from "../panel/chat-slots";
import { ConversationList } from "./ConversationList";
import { clickRail, readSidebarState, writeSidebarState, type SidebarPanel } from "./sidebar-state";
import { SkillsPanel } from "./SkillsPanel";

const RAIL: Array<{ panel: SidebarPanel; key: string; label: string; Icon: typeof FolderOpen }> = [
  { panel: "conversation", key: "sidebar.conversation", label: "Conversations", Icon: MessagesSquare },
  { panel: "skills", key: "sidebar.skills", label: "Skills", Icon: Sparkles },
  { panel: "files", key: "sidebar.files", label: "Files", Icon: FolderOpen },
];

export function SessionsSidebar({ onSelected }: { onSelected?(): void }) {
  const t = useOpenclawTexts();
  const slot = useStyleSlot();
  const [state, setState] = useState(readSidebarState);
  useEffect(() => writeSidebarState(state), [state]);
  const { FilesPanel } = chatSlots;

  return (
    <div className="flex h-full min-h-0" data-testid="sessions-sidebar">
      <nav className={slot("sidebarRail", "flex w-12 shrink-0 flex-col items-center gap-1 border-r border-divider bg-content2/60 py-2")} aria-label={t("conversations.title", "对话")}>
        {RAIL.map(({ panel, key, label, Icon }) => {
          const marked = state.activePanel === panel && !state.collapsed;
          return (
            <button
              key={panel}
              type="button"
              title={t(key, label)}
              aria-label={t(key, label)}
              aria-pressed={marked}
              data-testid={`rail-${panel}`}
              onClick={() => setState((s) => clickRail(s, panel))}
              className={`flex h-9 w-9 items-center justify-center rounded-lg outline-none focus-visible:ring-2 focus-visible:ring-primary ${
                marked ? "bg-primary/15 text-primary" : "text-default-500 hover:bg-default-100 hover:text-foreground"
              }`}
            >
              <Icon size={18} />
            </button>
          );
        })}
      </nav>
      {!state.collapsed && (
        <div className={slot("sidebarPanel", "flex w-64 min-w-0 flex-col border-r border-divider bg-content1/70")} data-testid={`sidebar-panel-${state.activePanel}`}>
          {state.activePanel === "conversation" && <ConversationList onSelected={onSelected} />}
          {state.activePanel === "skills" && <SkillsPanel />}
          {state.activePanel === "files" && <FilesPanel />}
        </div>
      )}
    </div>
  );
}
