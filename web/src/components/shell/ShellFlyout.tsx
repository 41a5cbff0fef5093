// The flyout of a rail group ("popover" mode): its open and close timers, its placement by the
// rail button, and the menu itself.

import { motion } from "framer-motion";
import { useCallback, useEffect, useRef, useState } from "react";
import type { NavGroup } from "./navigation";
import { NavEntries } from "./NavEntries";
import type { ShellPalette } from "./shell-palette";
import { FLYOUT_CLOSE_DELAY_MS, FLYOUT_LEFT, FLYOUT_MARGIN, FLYOUT_OPEN_DELAY_MS, FLYOUT_WIDTH } from "./shell-layout";

export interface FlyoutPlacement {
  id: string;
  top?: number;
  bottom?: number;
}

/** Anchors the flyout at the button's top, or at its bottom when the button sits in the lower half. */
export function placeFlyout(button: HTMLElement, id: string): FlyoutPlacement {
  const rect = button.getBoundingClientRect();
  return rect.top > window.innerHeight / 2
    ? { id, bottom: Math.max(FLYOUT_MARGIN, window.innerHeight - rect.bottom) }
    : { id, top: Math.max(FLYOUT_MARGIN, rect.top) };
}

export interface FlyoutControl {
  placement: FlyoutPlacement | null;
  /** Opens the group's flyout by the button at once (a click). */
  openNow(button: HTMLElement, id: string): void;
  /** The pointer entered a rail button: open after the delay, or re-place an open one. */
  hover(button: HTMLElement, id: string): void;
  /** The pointer left a button or the flyout. */
  scheduleClose(): void;
  /** The pointer entered the flyout. */
  cancelClose(): void;
  /** Drops pending opens and closes. */
  cancelTimers(): void;
  close(): void;
}

/** Flyout state with its 60 ms open and 220 ms close delays; Escape and resizes close it. */
export function useFlyout(panelMode: "sidebar" | "popover"): FlyoutControl {
  const [placement, setPlacement] = useState<FlyoutPlacement | null>(null);
  const openTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const current = useRef<string | null>(null);
  current.current = placement?.id ?? null;

  const clearOpen = () => {
    if (openTimer.current) clearTimeout(openTimer.current);
    openTimer.current = null;
  };
  const cancelClose = useCallback(() => {
    if (closeTimer.current) clearTimeout(closeTimer.current);
    closeTimer.current = null;
  }, []);
  const close = useCallback(() => setPlacement(null), []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && close();
    window.addEventListener("resize", close);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("resize", close);
      window.removeEventListener("keydown", onKey);
      clearOpen();
      cancelClose();
    };
  }, [close, cancelClose]);
  useEffect(() => setPlacement(null), [panelMode]);

  return {
    placement,
    openNow(button, id) {
      clearOpen();
      cancelClose();
      setPlacement(placeFlyout(button, id));
    },
    hover(button, id) {
      cancelClose();
      if (current.current === id) {
        setPlacement(placeFlyout(button, id));
        return;
      }
      clearOpen();
      openTimer.current = setTimeout(() => setPlacement(placeFlyout(button, id)), FLYOUT_OPEN_DELAY_MS);
    },
    scheduleClose() {
      clearOpen();
      cancelClose();
      closeTimer.current = setTimeout(close, FLYOUT_CLOSE_DELAY_MS);
    },
    cancelClose,
    cancelTimers() {
      clearOpen();
      cancelClose();
    },
    close,
  };
}

export function ShellFlyout({
  group,
  control,
  palette,
  pathname,
  translate,
  onPick,
}: {
  group: NavGroup;
  control: FlyoutControl;
  palette: ShellPalette;
  pathname: string;
  translate: (key: string) => string;
  onPick: (path: string) => void;
}) {
  const placement = control.placement;
  return (
    <motion.div
      key={group.id}
      role="menu"
      aria-label={translate(group.labelKey)}
      initial={{ opacity: 0, x: -6, scale: 0.96 }}
      animate={{ opacity: 1, x: 0, scale: 1 }}
      transition={{ duration: 0.16 }}
      className="fixed rounded-xl p-1.5"
      onPointerEnter={control.cancelClose}
      onPointerLeave={control.scheduleClose}
      style={{
        left: FLYOUT_LEFT,
        top: placement?.top,
        bottom: placement?.bottom,
        width: FLYOUT_WIDTH,
        maxHeight: "70vh",
        overflowY: "auto",
        zIndex: 700,
        background: palette.popoverBg,
        backdropFilter: "blur(16px)",
        boxShadow: `0 12px 32px color-mix(in srgb, ${palette.activeBar} 12%, transparent)`,
        border: `1px solid ${palette.border}`,
        transformOrigin: placement?.bottom !== undefined ? "bottom left" : "top left",
      }}
    >
      <NavEntries group={group} compact pathname={pathname} palette={palette} translate={translate} onPick={onPick} />
    </motion.div>
  );
}
