// The lists above the composer's text field: slash commands and "@" mentions.

import { Listbox, ListboxItem } from "@heroui/react";
import type { CommandEntry } from "../commands/command-table";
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
  if (commands.length === 0) return null;
  return (
    <div className={listClass} data-testid="slash-list">
      <Listbox aria-label="斜杠命令" items={commands.map((c) => ({ ...c, key: c.cmd }))} onAction={(key) => onPick(commands.find((c) => c.cmd === key)!)}>
        {(entry) => (
          <ListboxItem key={entry.key} textValue={entry.cmd} description={entry.help} endContent={<span className="text-xs text-default-400">{entry.cat}</span>}>
            <span className="font-mono text-sm">
              {entry.cmd}
              {entry.args ? <span className="text-default-400"> {entry.args}</span> : null}
            </span>
          </ListboxItem>
        )}
      </Listbox>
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
  const items = candidates.map((c, index) => ({ ...c, key: `${c.kind}:${c.id}`, index }));
  return (
    <div className={listClass} data-testid="mention-list">
      <Listbox aria-label="提及" items={items} onAction={(key) => onPick(items.find((i) => i.key === key)!)}>
        {(item) => (
          <ListboxItem
            key={item.key}
            textValue={item.label}
            description={item.description}
            data-highlighted={item.index === highlighted || undefined}
            className={item.index === highlighted ? "bg-primary-50" : undefined}
            onMouseEnter={() => onHighlight(item.index)}
            startContent={<span className="text-xs text-default-400">{item.kind === "agent" ? "Agent" : "Skill"}</span>}
          >
            <span className="text-sm">
              {item.label} <span className="font-mono text-xs text-default-400">@{item.id}</span>
            </span>
          </ListboxItem>
        )}
      </Listbox>
    </div>
  );
}
