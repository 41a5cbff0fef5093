// The rail: the logo, the navigation groups (those from the first "bottom" group on sit at its
// foot) and the user's avatar with its menu.

import { Button, Dropdown, DropdownItem, DropdownMenu, DropdownTrigger } from "@heroui/react";
import type { CSSProperties, ReactNode } from "react";
import type { NavGroup } from "./navigation";
import type { ShellPalette } from "./shell-palette";
import { RAIL_BUTTON, RAIL_WIDTH } from "./shell-layout";
import { UserAvatar } from "./UserAvatar";

export interface RailMenuEntry {
  key: string;
  label: string;
  icon?: ReactNode;
  danger: boolean;
  onPress: () => void;
}

export interface RailGroupEvents {
  onClick(group: NavGroup, button: HTMLElement): void;
  onPointerEnter(group: NavGroup, button: HTMLElement): void;
  onPointerLeave(group: NavGroup): void;
}

function RailButton({
  group,
  active,
  palette,
  label,
  events,
}: {
  group: NavGroup;
  active: boolean;
  palette: ShellPalette;
  label: string;
  events: RailGroupEvents;
}) {
  return (
    <button
      type="button"
      data-testid={`rail-${group.id}`}
      aria-current={active ? "page" : undefined}
      onClick={(e) => events.onClick(group, e.currentTarget)}
      onPointerEnter={(e) => events.onPointerEnter(group, e.currentTarget)}
      onPointerLeave={() => events.onPointerLeave(group)}
      className={`relative flex flex-col items-center justify-center gap-1 rounded-xl transition-colors${
        active ? "" : " [color:var(--rail-icon)] hover:[background:var(--rail-hover-bg)] hover:[color:var(--rail-icon-hover)]"
      }`}
      style={
        {
          width: RAIL_BUTTON,
          height: RAIL_BUTTON,
          ...(active
            ? { background: palette.railActive, color: palette.railActiveText }
            : { "--rail-icon": palette.railIcon, "--rail-icon-hover": palette.railIconHover, "--rail-hover-bg": palette.railHoverBg }),
        } as CSSProperties
      }
    >
      <span className="relative flex" style={{ width: 20, height: 20 }}>
        {group.icon}
        {(group.badge ?? 0) > 0 && (
          <span className="absolute -right-2 -top-1.5 rounded-full bg-red-500 px-1 text-[9px] leading-3 text-white">{group.badge}</span>
        )}
      </span>
      <span style={{ fontSize: 11 }}>{label}</span>
    </button>
  );
}

export function ShellRail({
  logo,
  groups,
  activeId,
  palette,
  translate,
  events,
  onHome,
  displayName,
  avatar,
  menu,
}: {
  logo: ReactNode;
  groups: NavGroup[];
  activeId: string | undefined;
  palette: ShellPalette;
  translate: (key: string) => string;
  events: RailGroupEvents;
  onHome: () => void;
  displayName: string;
  avatar: string | null;
  menu: RailMenuEntry[];
}) {
  const bottomIndex = groups.findIndex((g) => g.railPlacement === "bottom");
  const topGroups = bottomIndex < 0 ? groups : groups.slice(0, bottomIndex);
  const bottomGroups = bottomIndex < 0 ? [] : groups.slice(bottomIndex);
  const button = (group: NavGroup) => (
    <RailButton
      key={group.id}
      group={group}
      active={group.id === activeId}
      palette={palette}
      label={translate(group.labelKey)}
      events={events}
    />
  );
  return (
    <nav aria-label="rail" className="relative flex shrink-0 flex-col items-center gap-1 py-3" style={{ width: RAIL_WIDTH, background: palette.railBg }}>
      <span aria-hidden className="absolute right-0 top-0 h-full" style={{ width: 1, background: palette.accentLine, opacity: 0.4 }} />
      <button type="button" aria-label="回到主页" onClick={onHome} className="mb-2 flex items-center justify-center" style={{ width: 36, height: 36 }}>
        {logo}
      </button>
      {topGroups.map(button)}
      <span className="flex-1" />
      {bottomGroups.length > 0 && <span aria-hidden className="my-1" style={{ width: 28, height: 1, background: palette.accentLine }} />}
      {bottomGroups.map(button)}
      <Dropdown placement="right-end" offset={12}>
        <DropdownTrigger>
          <Button
            isIconOnly
            variant="light"
            radius="full"
            aria-label={displayName}
            title={displayName}
            data-testid="avatar-button"
            className="mt-2 h-9 w-9 min-w-9"
          >
            <UserAvatar name={displayName} image={avatar} size={36} gradient={[palette.accentA, palette.accentB]} />
          </Button>
        </DropdownTrigger>
        <DropdownMenu aria-label="用户菜单" items={menu} onAction={(key) => menu.find((m) => m.key === key)?.onPress()}>
          {(item) => (
            <DropdownItem key={item.key} startContent={item.icon} color={item.danger ? "danger" : "default"} className={item.danger ? "text-danger" : undefined}>
              {item.label}
            </DropdownItem>
          )}
        </DropdownMenu>
      </Dropdown>
    </nav>
  );
}
