// Layout constants of the application shell.

export const RAIL_WIDTH = 72;
export const PANEL_WIDTH = 200;
export const PANEL_HEADER = 72;
export const TOP_BAR_HEIGHT = 56;
export const RAIL_BUTTON = 56;
export const FLYOUT_WIDTH = 208;
export const FLYOUT_LEFT = RAIL_WIDTH + 6;
export const FLYOUT_MARGIN = 8;
export const FLYOUT_OPEN_DELAY_MS = 60;
export const FLYOUT_CLOSE_DELAY_MS = 220;
