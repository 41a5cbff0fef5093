// The login page's company field when companies were signed in before: a chunk of its own, so
// the login page's first script does without the combobox's machinery.

import { Autocomplete, AutocompleteItem } from "@heroui/react";
import { X } from "lucide-react";

/**
 * The company field with the companies signed in before: an accessible combobox that opens on
 * focus and lists every remembered company. Arrow keys move, Enter picks (and moves on to the
 * user name), Escape closes; Shift+Delete removes the highlighted company from the history (as
 * browsers do for their own form history; plain Delete keeps editing the text), as does each
 * entry's delete button.
 */
export function CompanyHistoryField({
  label,
  placeholder,
  value,
  companies,
  disabled,
  onChange,
  onDelete,
  onEnter,
}: {
  label: string;
  placeholder: string;
  value: string;
  companies: string[];
  disabled: boolean;
  onChange: (value: string) => void;
  onDelete: (company: string) => void;
  onEnter: () => void;
}) {
  // The highlighted option, read from the field's active descendant (the kit keeps it there).
  const highlighted = (input: HTMLInputElement): string | null => {
    const id = input.getAttribute("aria-activedescendant");
    const option = id ? document.getElementById(id) : null;
    return option?.getAttribute("data-key") ?? null;
  };
  return (
    <Autocomplete
      label={label}
      labelPlacement="outside"
      placeholder={placeholder}
      inputValue={value}
      onInputChange={onChange}
      // The entry equal to the text is the selected one, so closing the list keeps the text.
      selectedKey={companies.includes(value) ? value : null}
      onSelectionChange={(key) => {
        if (key !== null && String(key) !== value) onChange(String(key));
      }}
      allowsCustomValue
      menuTrigger="focus"
      defaultFilter={() => true}
      isClearable={false}
      isDisabled={disabled}
      inputProps={{ classNames: { inputWrapper: "h-11", label: "text-sm" }, autoComplete: "organization" }}
      popoverProps={{ classNames: { content: "korvex-auth-login-popover" } }}
      onKeyDown={(e) => {
        const input = e.target as HTMLInputElement;
        if (e.key === "Delete" && e.shiftKey) {
          const company = highlighted(input);
          if (company !== null) {
            e.preventDefault();
            onDelete(company);
          }
          return;
        }
        if (e.key === "Enter") {
          e.preventDefault();
          // After the kit has taken the highlighted company, go on to the user name.
          window.setTimeout(onEnter, 0);
        }
      }}
    >
      {companies.map((entry) => (
        <AutocompleteItem
          key={entry}
          textValue={entry}
          aria-keyshortcuts="Shift+Delete"
          endContent={
            <button
              type="button"
              tabIndex={-1}
              aria-label={`删除 ${entry} 的登录历史`}
              title={`删除 ${entry} 的登录历史 (Shift+Delete)`}
              className="rounded p-1 text-white/50 hover:bg-white/10 hover:text-white"
              // The delete button's presses never pick the entry, and the field keeps the focus.
              onPointerDown={(e) => {
                e.preventDefault();
                e.stopPropagation();
              }}
              onMouseDown={(e) => {
                e.preventDefault();
                e.stopPropagation();
              }}
              onPointerUp={(e) => e.stopPropagation()}
              onKeyDown={(e) => e.stopPropagation()}
              onClick={(e) => {
                e.preventDefault();
                e.stopPropagation();
                onDelete(entry);
              }}
            >
              <X size={14} />
            </button>
          }
        >
          {entry}
        </AutocompleteItem>
      ))}
    </Autocomplete>
  );
}
