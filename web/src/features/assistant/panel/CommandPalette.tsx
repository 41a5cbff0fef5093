// Ctrl/Cmd+K: jump to a view, start a new chat, or find a skill.

import { Input, Listbox, ListboxItem, Modal, ModalContent } from "@heroui/react";
import { Search } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { gatewayCall, listOf } from "../gateway/catalogue";
import { useGateway } from "../gateway/use-gateway-client";
import { usePagedList } from "../gateway-text/GatewayText";
import { useOpenclawTexts } from "../i18n";
import { filterPaletteEntries, paletteEntries, searchesSkills, type PaletteEntry, type SkillHit } from "./palette-entries";
import { usePanel } from "./panel-store";
import { PALETTE_TARGETS } from "./tabs";

/** Skill search hits for the query; a newer query makes an older reply be ignored. */
function useSkillSearch(query: string): SkillHit[] {
  const client = useGateway();
  const [hits, setHits] = useState<SkillHit[]>([]);
  const latest = useRef(0);
  useEffect(() => {
    const request = ++latest.current;
    const trimmed = query.trim();
    if (!searchesSkills(trimmed)) {
      setHits([]);
      return;
    }
    gatewayCall(client, "skills.search", { query: trimmed, limit: 5 }).then(
      (reply) => {
        if (request === latest.current) setHits(listOf<SkillHit>(reply.items).filter((item) => item && typeof item.id === "string"));
      },
      () => {
        if (request === latest.current) setHits([]);
      },
    );
    // The client object changes with the connection; a search runs again only for a new query.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [query]);
  return hits;
}

function PaletteBody({ onClose }: { onClose(): void }) {
  const t = useOpenclawTexts();
  const [query, setQuery] = useState("");
  const skills = useSkillSearch(query);
  const setActiveTab = usePanel((s) => s.setActiveTab);
  const requestNewChat = usePanel((s) => s.requestNewChat);

  const all = useMemo(
    () =>
      paletteEntries(PALETTE_TARGETS, skills, {
        newChat: t("palette.new_chat", "新建对话"),
        jumpTo: (target) => t("palette.jump_to", "跳转：{{view}}", { view: t(`tabs.${target.key}`, target.label) }),
      }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [skills],
  );
  const kept = useMemo(() => filterPaletteEntries(all, query), [all, query]);
  const page = usePagedList(kept);

  const run = (entry: PaletteEntry | undefined) => {
    if (!entry) return;
    if (entry.id === "new-chat") requestNewChat();
    setActiveTab(entry.tab);
    onClose();
  };

  return (
    <div className="flex flex-col" data-testid="command-palette">
      <div className="border-b border-divider p-2">
        <Input
          autoFocus
          aria-label={t("palette.placeholder", "输入命令或搜索…")}
          placeholder={t("palette.placeholder", "输入命令或搜索…")}
          value={query}
          onValueChange={setQuery}
          startContent={<Search size={16} className="text-default-400" />}
          variant="flat"
          onKeyDown={(event) => {
            if (event.key === "Enter") {
              event.preventDefault();
              run(kept[0]);
              return;
            }
            // The field's key handling stops other keys by default; Escape must reach the dialog.
            (event as unknown as { continuePropagation?: () => void }).continuePropagation?.();
          }}
        />
      </div>
      <div className="max-h-[50vh] overflow-auto p-1">
        {kept.length === 0 ? (
          <div className="px-3 py-6 text-center text-sm text-default-500">{t("palette.no_match", "没有匹配的命令")}</div>
        ) : (
          <Listbox aria-label={t("topbar.command_palette_hint", "命令面板")} onAction={(key) => run(kept.find((e) => e.id === key))} bottomContent={page.more}>
            {page.shown.map((entry, index) => (
              <ListboxItem
                key={entry.id}
                data-testid="palette-entry"
                className={index === 0 ? "bg-default-100" : undefined}
                endContent={entry.hint ? <span className="text-xs text-default-400">{entry.hint}</span> : undefined}
              >
                {entry.label}
              </ListboxItem>
            ))}
          </Listbox>
        )}
      </div>
      <div className="flex items-center justify-between border-t border-divider px-3 py-2 text-xs text-default-500">
        <span>{t("palette.shortcut_hint", "↑↓ 选择，Enter 执行")}</span>
        <span data-testid="palette-count">{`${kept.length} / ${all.length}`}</span>
      </div>
    </div>
  );
}

export function CommandPalette() {
  const open = usePanel((s) => s.paletteOpen);
  const setOpen = usePanel((s) => s.setPaletteOpen);
  return (
    <Modal isOpen={open} onOpenChange={setOpen} placement="top" size="lg" hideCloseButton backdrop="opaque" className="mt-16">
      <ModalContent>{(onClose) => <PaletteBody onClose={onClose} />}</ModalContent>
    </Modal>
  );
}
