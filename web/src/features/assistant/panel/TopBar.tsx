// The panel's top bar: sessions drawer button, branding, tabs, "More", palette button, connection light.

import { Button, Dropdown, DropdownItem, DropdownMenu, DropdownTrigger } from "@heroui/react";
import { Bot, ChevronDown, Command, PanelLeft } from "lucide-react";
import { useRef, type KeyboardEvent } from "react";
import type { GatewayStatus } from "../gateway/gateway-connection";
import { useOpenclawHostContext, useStyleSlot } from "../host/host-context";
import { useOpenclawTexts } from "../i18n";
import { ConnectionIndicator } from "./ConnectionIndicator";
import { usePanel } from "./panel-store";
import { PANEL_TABS, type ExtraTab } from "./tabs";

interface TopBarProps {
  status: GatewayStatus;
  version: string | null | undefined;
  extraTabs: ExtraTab[];
  /** Below the "lg" width: the sessions live in a drawer. */
  narrow: boolean;
  /** At least the "md" width: the version is shown. */
  showVersion: boolean;
}

/** Tab buttons with arrow-key movement; no tab is marked when the active view is not one of them. */
function TabBar({ active, onSelect }: { active: string; onSelect(key: string): void }) {
  const t = useOpenclawTexts();
  const refs = useRef<Array<HTMLButtonElement | null>>([]);
  const onKeyDown = (event: KeyboardEvent, index: number) => {
    const step = event.key === "ArrowRight" ? 1 : event.key === "ArrowLeft" ? -1 : 0;
    if (!step) return;
    event.preventDefault();
    refs.current[(index + step + PANEL_TABS.length) % PANEL_TABS.length]?.focus();
  };
  const focusable = PANEL_TABS.some((tab) => tab.key === active) ? active : PANEL_TABS[0].key;
  return (
    <div
      role="tablist"
      aria-label={t("topbar.title", "AI 助手")}
      // Too narrow for all nine: the strip scrolls (wheel, arrow keys), its right edge fading out.
      className="flex min-w-0 items-center gap-0.5 overflow-x-auto pr-5 [scrollbar-width:none] [mask-image:linear-gradient(to_right,black_calc(100%-20px),transparent)]"
    >
      {PANEL_TABS.map((tab, index) => {
        const selected = tab.key === active;
        return (
          <button
            key={tab.key}
            ref={(el) => {
              refs.current[index] = el;
            }}
            type="button"
            role="tab"
            aria-selected={selected}
            tabIndex={tab.key === focusable ? 0 : -1}
            data-testid={`tab-${tab.key}`}
            onClick={() => onSelect(tab.key)}
            onKeyDown={(event) => onKeyDown(event, index)}
            onFocus={(event) => event.currentTarget.scrollIntoView({ block: "nearest", inline: "nearest" })}
            className={`shrink-0 rounded-lg px-2.5 py-1.5 text-sm whitespace-nowrap transition-colors outline-none focus-visible:ring-2 focus-visible:ring-primary ${
              selected ? "bg-primary/10 font-medium text-primary" : "text-default-600 hover:bg-default-100 hover:text-foreground"
            }`}
          >
            {t(tab.labelKey, tab.label)}
          </button>
        );
      })}
    </div>
  );
}

function MoreTabs({ extraTabs, active, onSelect }: { extraTabs: ExtraTab[]; active: string; onSelect(key: string): void }) {
  const t = useOpenclawTexts();
  const current = extraTabs.find((tab) => tab.key === active);
  const Icon = current?.Icon;
  return (
    <Dropdown>
      <DropdownTrigger>
        <Button size="sm" variant={current ? "flat" : "light"} color={current ? "primary" : "default"} endContent={<ChevronDown size={14} />} data-testid="more-tabs">
          {Icon && <Icon size={14} />}
          {current ? t(current.labelKey, current.key) : t("topbar.more_tabs", "More")}
        </Button>
      </DropdownTrigger>
      <DropdownMenu aria-label={t("topbar.more_tabs", "More")} onAction={(key) => onSelect(String(key))}>
        {extraTabs.map((tab) => (
          <DropdownItem key={tab.key} startContent={tab.Icon ? <tab.Icon size={14} /> : undefined}>
            {t(tab.labelKey, tab.key)}
          </DropdownItem>
        ))}
      </DropdownMenu>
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

  return (
    <header className={slot("toolbar", "flex h-12 shrink-0 items-center gap-2 border-b border-divider bg-content1/80 px-3 backdrop-blur")} data-testid="assistant-topbar">
      {narrow && activeTab === "chat" && (
        <Button isIconOnly size="sm" variant="light" title="对话列表" aria-label="对话列表" onPress={() => setDrawerOpen(!drawerOpen)} data-testid="drawer-toggle">
          <PanelLeft size={18} />
        </Button>
      )}
      {!hideBranding && (
        <div className="flex shrink-0 items-center gap-2">
          <span className={slot("brandIcon", "flex h-7 w-7 items-center justify-center rounded-lg bg-linear-to-br from-sky-500 to-indigo-600 text-white")}>
            <Bot size={16} />
          </span>
          <span className="text-sm font-semibold whitespace-nowrap text-foreground">{t("topbar.title", "AI 助手")}</span>
          {showVersion && version && <span className="text-xs text-default-400">{`v${version}`}</span>}
        </div>
      )}
      <TabBar active={activeTab} onSelect={setActiveTab} />
      {extraTabs.length > 0 && <MoreTabs extraTabs={extraTabs} active={activeTab} onSelect={setActiveTab} />}
      <div className="ml-auto flex shrink-0 items-center gap-3">
        <Button
          isIconOnly
          size="sm"
          variant="light"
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
