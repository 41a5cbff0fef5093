// The top bar: the product name, the breadcrumbs and the widgets on the right (extras, update
// pill, notification bell, theme toggle).

import { ChevronRight } from "lucide-react";
import type { ReactNode } from "react";
import type { Crumb } from "./navigation";
import type { ShellPalette } from "./shell-palette";
import { TOP_BAR_HEIGHT } from "./shell-layout";

export function ShellTopBar({
  productName,
  crumbs,
  palette,
  onNavigate,
  extras,
  widgets,
  separated,
}: {
  /** Shown with a product theme only. */
  productName?: string;
  crumbs: Crumb[];
  palette: ShellPalette;
  onNavigate: (path: string) => void;
  extras: ReactNode;
  widgets: ReactNode[];
  /** Draw the line between the extras and the bell or the toggle. */
  separated: boolean;
}) {
  return (
    <header
      className="flex shrink-0 items-center gap-3 px-5"
      style={{ height: TOP_BAR_HEIGHT, background: palette.topBarBg, borderBottom: `1px solid ${palette.topBarBorder}` }}
    >
      {productName && (
        <span
          data-product-identity
          className="shrink-0 pl-2"
          style={{ fontSize: 12, fontWeight: 650, borderLeft: "3px solid var(--product-identity)", color: palette.textHeading }}
        >
          {productName}
        </span>
      )}
      <ol aria-label="breadcrumbs" className="flex min-w-0 items-center gap-1 text-sm" style={{ color: palette.textBody }}>
        {crumbs.map((crumb, i) => {
          const last = i === crumbs.length - 1;
          return (
            <li key={`${crumb.label}-${i}`} className="flex min-w-0 items-center gap-1">
              {i > 0 && <ChevronRight size={13} className="shrink-0" style={{ color: palette.textMuted }} />}
              {last || !crumb.path ? (
                <span
                  aria-current={last ? "page" : undefined}
                  className="truncate"
                  style={{ color: last ? palette.textHeading : undefined, fontWeight: last ? 600 : 400 }}
                >
                  {crumb.label}
                </span>
              ) : (
                <button type="button" className="truncate" onClick={() => onNavigate(crumb.path!)}>
                  {crumb.label}
                </button>
              )}
            </li>
          );
        })}
      </ol>
      <span className="flex-1" />
      <div className="flex shrink-0 items-center" style={{ gap: 12 }}>
        {extras}
        {extras && separated && (
          <span aria-hidden data-testid="top-bar-separator" style={{ width: 1, height: 18, background: palette.border }} />
        )}
        {widgets}
      </div>
    </header>
  );
}
