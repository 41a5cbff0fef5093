// The entries of a group, as the flyout (compact menu items) and the side panel show them.

import { ChevronRight } from "lucide-react";
import type { CSSProperties } from "react";
import { isItem, type NavGroup } from "./navigation";
import type { ShellPalette } from "./shell-palette";

export function NavEntries({
  group,
  compact,
  pathname,
  palette,
  translate,
  onPick,
}: {
  group: NavGroup;
  compact: boolean;
  pathname: string;
  palette: ShellPalette;
  translate: (key: string) => string;
  onPick: (path: string) => void;
}) {
  return (
    <>
      {group.children.map((entry, i) => {
        if (!isItem(entry)) {
          return (
            <div key={`d${i}`} className="my-1" style={{ borderTop: `1px solid ${palette.hairline}` }}>
              {entry.labelKey && (
                <span className="block px-3 pt-1 uppercase" style={{ fontSize: compact ? 10 : 11, color: palette.textMuted }}>
                  {translate(entry.labelKey)}
                </span>
              )}
            </div>
          );
        }
        const current = pathname === entry.path.split("?")[0];
        return (
          <button
            key={entry.path}
            type="button"
            role={compact ? "menuitem" : undefined}
            onClick={() => onPick(entry.path)}
            data-current={current || undefined}
            className={`group relative flex w-full items-center gap-2 rounded-md text-left${
              current ? "" : " [color:var(--entry-text)] hover:[background:var(--entry-hover-bg)] hover:[color:var(--entry-hover-text)]"
            }`}
            style={
              {
                height: compact ? 28 : 40,
                fontSize: compact ? 13 : 14,
                paddingLeft: compact ? 10 : entry.icon ? 20 : 24,
                paddingRight: 10,
                ...(current
                  ? { background: palette.activeBg, color: palette.activeText }
                  : {
                      "--entry-text": palette.textBody,
                      "--entry-hover-bg": compact ? `color-mix(in srgb, ${palette.activeBg} 60%, transparent)` : palette.panelItemHoverBg,
                      "--entry-hover-text": palette.panelItemHoverText,
                    }),
              } as CSSProperties
            }
          >
            {!compact && current && <span className="absolute left-0 top-1.5 rounded" style={{ width: 4, height: 28, background: palette.activeBar }} />}
            {entry.icon && <span style={{ width: 14, height: 14 }}>{entry.icon}</span>}
            <span className="flex-1 truncate">{translate(entry.labelKey)}</span>
            {(entry.count ?? 0) > 0 && <span className="text-xs opacity-70">{entry.count}</span>}
            {compact && !current && <ChevronRight size={12} className="invisible group-hover:visible" />}
          </button>
        );
      })}
    </>
  );
}
