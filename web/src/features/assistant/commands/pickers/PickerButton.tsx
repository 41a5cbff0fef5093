// One header picker: a button with its label and the current choice that opens
// a panel (at most 360 px high) with a title, a count and an accessible list,
// drawn a page at a time. The panel closes on a press outside or Escape.

import { Button, Listbox, ListboxItem, Popover, PopoverContent, PopoverTrigger } from "@heroui/react";
import { Check, ChevronDown } from "lucide-react";
import { useState, type ReactNode } from "react";
import { usePagedList } from "../../gateway-text/GatewayText";
import { shortText } from "../../gateway-text/text-bounds";
import { useStyleSlot } from "../../host/host-context";

export interface PickerOption {
  key: string;
  label: string;
  description?: string;
  /** Text at the end of the row (provider, a "默认" mark). */
  end?: ReactNode;
  disabled?: boolean;
  /** Tooltip (the missing scopes of a disabled entry). */
  title?: string;
}

export interface PickerButtonProps {
  label: string;
  current: string;
  panelTitle: string;
  count: string;
  options: readonly PickerOption[];
  selectedKey: string | null;
  emptyText: string;
  wide?: boolean;
  /** Shown above the list (the session picker's "新对话"). */
  header?: (close: () => void) => ReactNode;
  onPick(key: string): void;
  testId: string;
}

/** The options of an open panel, a page at a time. */
function OptionList({ panelTitle, options, selectedKey, onPick }: Pick<PickerButtonProps, "panelTitle" | "options" | "selectedKey" | "onPick">) {
  const slot = useStyleSlot();
  const page = usePagedList(options);
  const shown = page.shown as PickerOption[];
  return (
    <Listbox
      aria-label={panelTitle}
      disabledKeys={shown.filter((o) => o.disabled).map((o) => o.key)}
      items={shown}
      bottomContent={page.more}
      onAction={(key) => onPick(String(key))}
    >
      {(option) => (
        <ListboxItem
          key={option.key}
          textValue={option.label}
          description={option.description}
          title={option.title}
          aria-current={option.key === selectedKey || undefined}
          className={`${slot("popupListItem", "")} ${option.key === selectedKey ? "bg-primary-50" : ""}`}
          endContent={option.key === selectedKey ? <Check size={14} className="text-primary" /> : option.end}
        >
          {option.label}
        </ListboxItem>
      )}
    </Listbox>
  );
}

export function PickerButton({ label, current, panelTitle, count, options, selectedKey, emptyText, wide, header, onPick, testId }: PickerButtonProps) {
  const slot = useStyleSlot();
  const [open, setOpen] = useState(false);
  const close = () => setOpen(false);
  return (
    <Popover placement="bottom-start" isOpen={open} onOpenChange={setOpen} shouldCloseOnBlur>
      <PopoverTrigger>
        <Button
          size="sm"
          variant="light"
          className={`min-w-0 max-w-56 gap-1 px-2 ${open ? slot("pickerButtonActive", "bg-default-100") : slot("pickerButton", "")}`}
          endContent={<ChevronDown size={12} />}
          data-testid={testId}
        >
          <span className="text-default-500">{label}</span>
          <span className="truncate font-medium">{shortText(current)}</span>
        </Button>
      </PopoverTrigger>
      <PopoverContent className={`p-0 ${wide ? "w-96" : "w-72"} ${slot("popupShell", "")}`} data-testid={`${testId}-panel`}>
        <div className={slot("popupHeader", "flex w-full items-center justify-between border-b border-divider px-3 py-2 text-sm")}>
          <span className="font-medium">{panelTitle}</span>
          <span className="text-xs text-default-400">{count}</span>
        </div>
        {header?.(close)}
        <div className="max-h-[360px] w-full overflow-auto p-1">
          {options.length === 0 ? (
            <div className="px-3 py-4 text-center text-sm text-default-400">{emptyText}</div>
          ) : (
            <OptionList
              panelTitle={panelTitle}
              options={options}
              selectedKey={selectedKey}
              onPick={(key) => {
                onPick(key);
                close();
              }}
            />
          )}
        </div>
      </PopoverContent>
    </Popover>
  );
}
