// The lists above the composer's text field: slash commands and "@" mentions. What the gateway
// sent in them (its commands, agent and skill names and descriptions) is drawn to the gateway-text
// bounds: a page of entries, each text cut on its line.

import { Listbox, ListboxItem } from "@heroui/react";
import { useMemo } from "react";
import type { CommandEntry } from "../commands/command-table";
import { usePagedList } from "../gateway-text/GatewayText";
import { NOTICE_CHARS, shortText } from "../gateway-text/text-bounds";
import { useStyleSlot } from "../host/host-context";
import type { MentionCandidate } from "./mentions";

const LIST_PLACE = "absolute bottom-full left-3 right-3 z-20 mb-1";
const LIST_LOOK = "max-h-72 overflow-auto rounded-xl border border-divider bg-content1 p-1 shadow-lg";

/** Where the lists stand, and their look (the host's `slashDropdown` classes, else the built-in ones). */
function useListClass(): string {
  const slot = useStyleSlot();
  return `${LIST_PLACE} ${slot("slashDropdown", LIST_LOOK)}`;
}

export function SlashList({ commands, onPick }: { commands: readonly CommandEntry[]; onPick(entry: CommandEntry): void }) {
  const listClass = useListClass();
  // The gateway's commands may be many, with long names and texts: a page of them, each cut on its line.
  const { shown, more } = usePagedList(commands);
  const items = useMemo(() => shown.map((c) => ({ entry: c, key: c.cmd, cmd: shortText(c.cmd), help: shortText(c.help, NOTICE_CHARS), args: c.args ? shortText(c.args) : "" })), [shown]);
  if (commands.length === 0) return null;
  return (
    <div className={listClass} data-testid="slash-list">
      <Listbox aria-label="斜杠命令" items={items} onAction={(key) => onPick(items.find((i) => i.key === key)!.entry)}>
        {(item) => (
          <ListboxItem
            key={item.key}
            textValue={item.cmd}
            description={<span className="line-clamp-2 break-words">{item.help}</span>}
            endContent={<span className="text-xs text-default-400">{item.entry.cat}</span>}
          >
            <span className="block truncate font-mono text-sm" title={item.args ? `${item.cmd} ${item.args}` : item.cmd}>
              {item.cmd}
              {item.args ? <span className="text-default-400"> {item.args}</span> : null}
            </span>
          </ListboxItem>
        )}
      </Listbox>
      {more}
    </div>
  );
}

export function MentionList({
  candidates,
  highlighted,
  onPick,
  onHighlight,
}: {
  candidates: readonly MentionCandidate[];
  highlighted: number;
  onPick(candidate: MentionCandidate): void;
  onHighlight(index: number): void;
}) {
  const listClass = useListClass();
  if (candidates.length === 0) return null;
  // Names and descriptions from the gateway, each cut on its line.
  const items = candidates.map((c, index) => ({
    ...c,
    key: `${c.kind}:${c.id}`,
    index,
    shownId: shortText(c.id),
    label: shortText(c.label),
    description: c.description ? shortText(c.description, NOTICE_CHARS) : undefined,
  }));
  return (
    <div className={listClass} data-testid="mention-list">
      <Listbox aria-label="提及" items={items} onAction={(key) => onPick(items.find((i) => i.key === key)!)}>
        {(item) => (
          <ListboxItem
            key={item.key}
            textValue={item.label}
            description={item.description ? <span className="line-clamp-2 break-words">{item.description}</span> : undefined}
            data-highlighted={item.index === highlighted || undefined}
            className={item.index === highlighted ? "bg-primary-50" : undefined}
            onMouseEnter={() => onHighlight(item.index)}
            startContent={<span className="text-xs text-default-400">{item.kind === "agent" ? "Agent" : "Skill"}</span>}
          >
            <span className="block truncate text-sm" title={`${item.label} @${item.shownId}`}>
              {item.label} <span className="font-mono text-xs text-default-400">@{item.shownId}</span>
            </span>
          </ListboxItem>
        )}
      </Listbox>
    </div>
  );
}
