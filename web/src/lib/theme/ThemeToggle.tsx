import { Monitor, Moon, Sun } from "lucide-react";
import { useTranslation } from "react-i18next";
import { shellColors } from "./shell-colors";
import { useThemePreference, type ThemePreference } from "./ThemeProvider";

const OPTIONS: Array<{ value: ThemePreference; key: string; fallback: string; Icon: typeof Sun }> = [
  { value: "light", key: "theme.light", fallback: "浅色", Icon: Sun },
  { value: "dark", key: "theme.dark", fallback: "深色", Icon: Moon },
  { value: "auto", key: "theme.auto", fallback: "跟随系统", Icon: Monitor },
];

/** Segmented light / dark / system switch. */
export function ThemeToggle({ accent = "#4f46e5" }: { accent?: string }) {
  const { t } = useTranslation("common");
  const { theme, resolved, setTheme } = useThemePreference();
  const colors = shellColors[resolved];
  const dark = resolved === "dark";
  return (
    <div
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
      {OPTIONS.map(({ value, key, fallback, Icon }) => {
        const label = t(key, { defaultValue: fallback });
        const selected = theme === value;
        return (
          <button
            key={value}
            type="button"
            role="radio"
            aria-checked={selected}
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
