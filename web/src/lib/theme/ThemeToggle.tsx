import { Monitor, Moon, Sun } from "lucide-react";
import { useRef, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { shellColors } from "./shell-colors";
import { useThemePreference, type ThemePreference } from "./ThemeProvider";

const OPTIONS: Array<{ value: ThemePreference; key: string; fallback: string; Icon: typeof Sun }> = [
  { value: "light", key: "theme.light", fallback: "浅色", Icon: Sun },
  { value: "dark", key: "theme.dark", fallback: "深色", Icon: Moon },
  { value: "auto", key: "theme.auto", fallback: "跟随系统", Icon: Monitor },
];

const STEP: Record<string, number> = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };

/**
 * Segmented light / dark / system switch: one radio group, one tab stop (the chosen button);
 * arrow keys move the choice, Home and End go to the first and last.
 */
export function ThemeToggle({ accent = "#4f46e5" }: { accent?: string }) {
  const { t } = useTranslation("common");
  const { theme, resolved, setTheme } = useThemePreference();
  const colors = shellColors[resolved];
  const dark = resolved === "dark";
  const buttons = useRef<Array<HTMLButtonElement | null>>([]);
  const choose = (index: number) => {
    const option = OPTIONS[(index + OPTIONS.length) % OPTIONS.length];
    setTheme(option.value);
    buttons.current[OPTIONS.indexOf(option)]?.focus();
  };
  const onKeyDown = (e: KeyboardEvent) => {
    const current = OPTIONS.findIndex((o) => o.value === theme);
    let next: number | null = null;
    if (e.key in STEP) next = current + STEP[e.key];
    else if (e.key === "Home") next = 0;
    else if (e.key === "End") next = OPTIONS.length - 1;
    if (next === null) return;
    e.preventDefault();
    choose(next);
  };
  return (
    <div
      onKeyDown={onKeyDown}
      role="radiogroup"
      aria-label={t("theme.label", { defaultValue: "主题" })}
      style={{
        display: "inline-flex",
        gap: 2,
        padding: 2,
        borderRadius: 8,
        background: colors.railHoverBg,
        border: `1px solid ${colors.border}`,
      }}
    >
      {OPTIONS.map(({ value, key, fallback, Icon }, index) => {
        const label = t(key, { defaultValue: fallback });
        const selected = theme === value;
        return (
          <button
            key={value}
            ref={(element) => {
              buttons.current[index] = element;
            }}
            type="button"
            role="radio"
            aria-checked={selected}
            tabIndex={selected ? 0 : -1}
            aria-label={label}
            title={label}
            onClick={() => setTheme(value)}
            style={{
              width: 24,
              height: 22,
              borderRadius: 5,
              display: "inline-flex",
              alignItems: "center",
              justifyContent: "center",
              border: "none",
              cursor: "pointer",
              background: selected ? `color-mix(in srgb, ${accent} ${dark ? 20 : 12}%, transparent)` : "transparent",
              color: selected ? (dark ? "#FFFFFF" : accent) : colors.textMuted,
            }}
          >
            <Icon size={13} />
          </button>
        );
      })}
    </div>
  );
}
