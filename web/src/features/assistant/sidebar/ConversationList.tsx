// The sessions of the sidebar: newest first with pinned ones on top, and per row rename,
// pin, delete and checkpoints.

import { Button, Dropdown, DropdownItem, DropdownMenu, DropdownSection, DropdownTrigger, Input, Spinner } from "@heroui/react";
import { Check, MessageSquare, MoreHorizontal, Pin, Plus, X } from "lucide-react";
import { useState, type KeyboardEvent } from "react";
import { usePagedList } from "../gateway-text/GatewayText";
import { EDIT_CHARS, shortText } from "../gateway-text/text-bounds";
import { cutAt } from "../chat/render/markdown/render-bounds";
import { useStyleSlot } from "../host/host-context";
import { useOpenclawTexts } from "../i18n";
import { usePanel } from "../panel/panel-store";
import { displayTitle, type SessionRow } from "../sessions/session-row";
import { CheckpointDialog } from "./CheckpointDialog";
import { useConversationList } from "./use-conversation-list";

function RenameField({ initial, onConfirm, onCancel }: { initial: string; onConfirm(text: string): void; onCancel(): void }) {
  const t = useOpenclawTexts();
  const [text, setText] = useState(initial);
  return (
    <div className="flex items-center gap-1" data-testid="rename-field">
      <Input
        autoFocus
        size="sm"
        aria-label={t("conversations.rename", "重命名")}
        value={text}
        onValueChange={setText}
        onKeyDown={(event) => {
          if (event.key === "Enter") {
            event.preventDefault();
            onConfirm(text);
          } else if (event.key === "Escape") {
            event.preventDefault();
            onCancel();
          }
        }}
      />
      <Button isIconOnly size="sm" variant="light" aria-label="✓" onPress={() => onConfirm(text)}>
        <Check size={14} />
      </Button>
      <Button isIconOnly size="sm" variant="light" aria-label="✕" onPress={onCancel}>
        <X size={14} />
      </Button>
    </div>
  );
}

interface RowProps {
  row: SessionRow;
  selected: boolean;
  editing: boolean;
  list: ReturnType<typeof useConversationList>;
  onEdit(editing: boolean): void;
}

function ConversationRow({ row, selected, editing, list, onEdit }: RowProps) {
  const t = useOpenclawTexts();
  const [menuOpen, setMenuOpen] = useState(false);
  const title = shortText(displayTitle(row, t("conversations.untitled", "未命名对话"), t("conversations.new_conversation_title", "新对话")));

  const onKeyDown = (event: KeyboardEvent) => {
    if (editing || event.target !== event.currentTarget) return;
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      list.select(row);
    }
  };

  const onAction = async (key: string) => {
    if (key === "rename") {
      setMenuOpen(false);
      onEdit(true);
    } else if (key === "pin") {
      setMenuOpen(false);
      list.togglePin(row);
    } else if (key === "checkpoint") {
      setMenuOpen(false);
      await list.openCheckpoints(row);
    } else if (key === "delete") {
      if (await list.remove(row)) setMenuOpen(false);
    }
  };

  return (
    <li
      data-testid="conversation-row"
      data-session-key={row.sessionKey}
      aria-current={selected ? "true" : undefined}
      tabIndex={editing ? -1 : 0}
      role="button"
      onClick={() => !editing && list.select(row)}
      onKeyDown={onKeyDown}
      className={`group flex cursor-pointer items-start gap-2 rounded-lg px-2 py-2 outline-none focus-visible:ring-2 focus-visible:ring-primary ${
        selected ? "bg-primary/10" : "hover:bg-default-100"
      }`}
    >
      <span className={`mt-0.5 shrink-0 ${row.pinned ? "text-warning" : "text-default-400"}`} aria-hidden data-testid={row.pinned ? "pin-mark" : "chat-mark"}>
        {row.pinned ? <Pin size={14} /> : <MessageSquare size={14} />}
      </span>
      <div className="min-w-0 flex-1" onClick={(event) => editing && event.stopPropagation()}>
        {editing ? (
          <RenameField
            initial={(row.title ?? "").slice(0, cutAt(row.title ?? "", EDIT_CHARS))}
            onCancel={() => onEdit(false)}
            onConfirm={(text) => {
              void list.rename(row, text).then((done) => done && onEdit(false));
            }}
          />
        ) : (
          <>
            <div className={`truncate text-sm ${selected ? "font-medium text-primary" : "text-foreground"}`} data-testid="conversation-title">
              {title}
            </div>
            {row.preview && <div className="truncate text-xs text-default-500">{shortText(row.preview)}</div>}
          </>
        )}
      </div>
      {!editing && (
        <div onClick={(event) => event.stopPropagation()} onKeyDown={(event) => event.stopPropagation()}>
          <Dropdown isOpen={menuOpen} onOpenChange={setMenuOpen}>
            <DropdownTrigger>
              <Button isIconOnly size="sm" variant="light" aria-label={`${title} …`} data-testid="conversation-menu" className="h-6 w-6 min-w-6">
                <MoreHorizontal size={14} />
              </Button>
            </DropdownTrigger>
            <DropdownMenu aria-label={title} closeOnSelect={false} onAction={(key) => void onAction(String(key))}>
              <DropdownSection showDivider>
                <DropdownItem key="rename">{t("conversations.rename", "重命名")}</DropdownItem>
                <DropdownItem key="pin">{row.pinned ? t("conversations.unpin", "取消置顶") : t("conversations.pin", "置顶")}</DropdownItem>
                <DropdownItem key="checkpoint">checkpoint…</DropdownItem>
              </DropdownSection>
              <DropdownSection>
                <DropdownItem key="delete" className="text-danger" color="danger">
                  {t("conversations.delete", "删除")}
                </DropdownItem>
              </DropdownSection>
            </DropdownMenu>
          </Dropdown>
        </div>
      )}
    </li>
  );
}

export function ConversationList({ onSelected }: { onSelected?(): void }) {
  const t = useOpenclawTexts();
  const slot = useStyleSlot();
  const activeAgentId = usePanel((s) => s.activeAgentId);
  const list = useConversationList(
    {
      deleteFailed: t("conversations.delete_failed", "删除失败"),
      branchFailed: t("conversations.branch_failed", "创建分支失败"),
      restoreFailed: t("conversations.restore_failed", "恢复失败"),
    },
    onSelected,
  );
  const [editingKey, setEditingKey] = useState<string | null>(null);
  const page = usePagedList(list.rows);

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="conversation-list">
      <div className="border-b border-divider p-2">
        <Button
          fullWidth
          size="sm"
          color="primary"
          variant="flat"
          className={slot("newConversationButton", "")}
          startContent={<Plus size={14} />}
          isDisabled={!activeAgentId}
          title={activeAgentId ? undefined : "需先授权一个 Agent"}
          onPress={list.startConversation}
          data-testid="new-conversation"
        >
          {t("conversations.new_conversation_title", "新对话")}
        </Button>
      </div>
      <div className="min-h-0 flex-1 overflow-auto p-1">
        {list.loading && list.rows.length === 0 ? (
          <div className="flex items-center gap-2 p-3 text-sm text-default-500">
            <Spinner size="sm" /> {t("conversations.loading", "加载中…")}
          </div>
        ) : list.rows.length === 0 ? (
          <div className="p-4 text-center text-sm text-default-500">
            <div>{t("conversations.empty", "暂无对话")}</div>
            <div className="mt-1 text-xs">{t("conversations.empty_hint", "点击「新对话」开始")}</div>
          </div>
        ) : (
          <ul className="flex flex-col gap-0.5" aria-label={t("conversations.title", "对话")}>
            {page.shown.map((row) => (
              <ConversationRow
                key={row.sessionKey}
                row={row}
                list={list}
                selected={row.sessionKey === list.selectedKey}
                editing={editingKey === row.sessionKey}
                onEdit={(editing) => setEditingKey(editing ? row.sessionKey : null)}
              />
            ))}
          </ul>
        )}
        {list.rows.length > 0 && page.more && <div className="px-2 pb-2">{page.more}</div>}
      </div>
      <CheckpointDialog state={list.checkpointDialog} onClose={list.closeCheckpoints} onBranch={list.branch} onRestore={list.restore} />
    </div>
  );
}
