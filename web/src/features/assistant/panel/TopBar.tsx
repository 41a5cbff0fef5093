// The panel's top bar: sessions drawer button, branding, tabs, "More", palette button, connection light.

import { Button, Dropdown, DropdownItem, DropdownMenu, DropdownSection, DropdownTrigger } from "@heroui/react";
import { Bot, ChevronDown, Command, PanelLeft } from "lucide-react";
import { useRef, type KeyboardEvent, type RefObject } from "react";
import type { GatewayStatus } from "../gateway/gateway-connection";
import { useOpenclawHostContext, useStyleSlot } from "../host/host-context";
import { useOpenclawTexts } from "../i18n";
import { ConnectionIndicator } from "./ConnectionIndicator";
import { usePanel } from "./panel-store";
import { PANEL_TABS, type ExtraTab } from "./tabs";
import { useHiddenTabs } from "./use-hidden-tabs";

const PANEL_TABS_KEYS = PANEL_TABS.map((tab) => tab.key);

interface TopBarProps {
  status: GatewayStatus;
  version: string | null | undefined;
  extraTabs: ExtraTab[];
  /** Below the "lg" width: the sessions live in a drawer. */
  narrow: boolean;
  /** At least the "md" width: the version is shown. */
  showVersion: boolean;
}

/**
 * Tab buttons with arrow-key movement among the shown ones; a tab that does not fit is hidden
 * (it is in the "More" menu). No tab is marked when the active view is not one of them.
 */
function TabBar({ active, hidden, onSelect, strip }: { active: string; hidden: ReadonlySet<string>; onSelect(key: string): void; strip: RefObject<HTMLDivElement | null> }) {
  const t = useOpenclawTexts();
  const slot = useStyleSlot();
  const refs = useRef(new Map<string, HTMLButtonElement>());
  const shown = PANEL_TABS.filter((tab) => !hidden.has(tab.key));
  const onKeyDown = (event: KeyboardEvent, key: string) => {
    const step = event.key === "ArrowRight" ? 1 : event.key === "ArrowLeft" ? -1 : 0;
    if (!step || shown.length === 0) return;
    event.preventDefault();
    const index = shown.findIndex((tab) => tab.key === key);
    refs.current.get(shown[(index + step + shown.length) % shown.length].key)?.focus();
  };
  const focusable = shown.some((tab) => tab.key === active) ? active : shown[0]?.key;
  return (
    <div ref={strip} role="tablist" aria-label={t("topbar.title", "AI 助手")} className="flex min-w-0 items-center gap-0.5 overflow-hidden" data-testid="tab-strip">
      {PANEL_TABS.map((tab) => {
        const selected = tab.key === active;
        const isHidden = hidden.has(tab.key);
        return (
          <button
            key={tab.key}
            ref={(el) => {
              if (el) refs.current.set(tab.key, el);
              else refs.current.delete(tab.key);
            }}
            type="button"
            role="tab"
            aria-selected={selected}
            aria-hidden={isHidden || undefined}
            tabIndex={tab.key === focusable ? 0 : -1}
            data-tab-key={tab.key}
            data-testid={`tab-${tab.key}`}
            onClick={() => onSelect(tab.key)}
            onKeyDown={(event) => onKeyDown(event, tab.key)}
            className={`shrink-0 rounded-lg px-2.5 py-1.5 text-sm whitespace-nowrap transition-colors outline-none focus-visible:ring-2 focus-visible:ring-primary ${
              isHidden ? "invisible" : ""
            } ${selected ? "bg-primary/10 font-medium text-primary" : `text-default-600 ${slot("buttonHover", "hover:bg-default-100 hover:text-foreground")}`}`}
          >
            {t(tab.labelKey, tab.label)}
          </button>
        );
      })}
    </div>
  );
}

interface MenuTab {
  key: string;
  label: string;
  Icon?: ExtraTab["Icon"];
}

/** The "More" menu: the panel's tabs that do not fit, then the host's extra tabs; its button shows the active one of them. */
function MoreTabs({ overflow, extra, active, onSelect }: { overflow: MenuTab[]; extra: MenuTab[]; active: string; onSelect(key: string): void }) {
  const t = useOpenclawTexts();
  const current = [...overflow, ...extra].find((tab) => tab.key === active);
  const Icon = current?.Icon;
  const item = (tab: MenuTab) => (
    <DropdownItem key={tab.key} startContent={tab.Icon ? <tab.Icon size={14} /> : undefined}>
      {tab.label}
    </DropdownItem>
  );
  // Without the closing animation the menu is gone at once after a choice, while it still holds
  // the focus, so the focus goes back to the menu's button (after the animation it fell to <body>).
  return (
    <Dropdown disableAnimation>
      <DropdownTrigger>
        <Button size="sm" variant={current ? "flat" : "light"} color={current ? "primary" : "default"} className="shrink-0" endContent={<ChevronDown size={14} />} data-testid="more-tabs">
          {Icon && <Icon size={14} />}
          {current ? current.label : t("topbar.more_tabs", "More")}
        </Button>
      </DropdownTrigger>
      {overflow.length > 0 && extra.length > 0 ? (
        <DropdownMenu aria-label={t("topbar.more_tabs", "More")} onAction={(key) => onSelect(String(key))}>
          <DropdownSection showDivider aria-label={t("topbar.title", "AI 助手")}>
            {overflow.map(item)}
          </DropdownSection>
          <DropdownSection aria-label={t("topbar.more_tabs", "More")}>{extra.map(item)}</DropdownSection>
        </DropdownMenu>
      ) : (
        <DropdownMenu aria-label={t("topbar.more_tabs", "More")} onAction={(key) => onSelect(String(key))}>
          {[...overflow, ...extra].map(item)}
        </DropdownMenu>
      )}
    </Dropdown>
  );
}

export function TopBar({ status, version, extraTabs, narrow, showVersion }: TopBarProps) {
  const t = useOpenclawTexts();
  const slot = useStyleSlot();
  const { hideBranding } = useOpenclawHostContext();
  const activeTab = usePanel((s) => s.activeTab);
  const setActiveTab = usePanel((s) => s.setActiveTab);
  const drawerOpen = usePanel((s) => s.drawerOpen);
  const setDrawerOpen = usePanel((s) => s.setDrawerOpen);
  const paletteOpen = usePanel((s) => s.paletteOpen);
  const setPaletteOpen = usePanel((s) => s.setPaletteOpen);
  const strip = useRef<HTMLDivElement>(null);
  const hidden = useHiddenTabs(strip, PANEL_TABS_KEYS);
  const overflow = PANEL_TABS.filter((tab) => hidden.has(tab.key)).map((tab) => ({ key: tab.key, label: t(tab.labelKey, tab.label) }));
  const extra = extraTabs.map((tab) => ({ key: tab.key, label: t(tab.labelKey, tab.key), Icon: tab.Icon }));

  return (
    <header className={slot("toolbar", "flex h-12 shrink-0 items-center gap-2 border-b border-divider bg-content1/80 px-3 backdrop-blur")} data-testid="assistant-topbar">
      {narrow && activeTab === "chat" && (
        <Button
          isIconOnly
          size="sm"
          variant="light"
          className={slot("iconButton", "")}
          title="对话列表"
          aria-label="对话列表"
          onPress={() => setDrawerOpen(!drawerOpen)}
          data-testid="drawer-toggle"
        >
          <PanelLeft size={18} />
        </Button>
      )}
      {!hideBranding && (
        <div className="flex shrink-0 items-center gap-2">
          <span className={slot("brandIcon", "flex h-7 w-7 items-center justify-center rounded-lg bg-linear-to-br from-sky-500 to-indigo-600 text-white")} data-testid="brand-icon">
            <Bot size={16} />
          </span>
          <span className={`text-sm font-semibold whitespace-nowrap ${slot("textPrimary", "text-foreground")}`}>{t("topbar.title", "AI 助手")}</span>
          {showVersion && version && <span className="text-xs text-default-400">{`v${version}`}</span>}
        </div>
      )}
      <TabBar active={activeTab} hidden={hidden} onSelect={setActiveTab} strip={strip} />
      {overflow.length + extra.length > 0 && <MoreTabs overflow={overflow} extra={extra} active={activeTab} onSelect={setActiveTab} />}
      <div className="ml-auto flex shrink-0 items-center gap-3">
        <Button
          isIconOnly
          size="sm"
          variant="light"
          className={slot("iconButton", "")}
          title={`${t("topbar.command_palette_hint", "命令面板")} ⌘K`}
          aria-label={`${t("topbar.command_palette_hint", "命令面板")} ⌘K`}
          onPress={() => setPaletteOpen(!paletteOpen)}
          data-testid="palette-button"
        >
          <Command size={16} />
        </Button>
        <ConnectionIndicator status={status} />
      </div>
    </header>
  );
}
