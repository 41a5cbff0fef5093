// Font stacks. The front end runs in zh-CN: every stack names a Simplified Chinese face, so that
// Chinese text renders on Linux desktops too, where the platform faces named first are absent
// (Debian's fonts-noto-cjk provides it; scripts/setup installs it).

/** The Simplified Chinese face of fonts-noto-cjk. */
export const ZH_CN_FONT = "'Noto Sans CJK SC'";

/** The product's text face: the platforms' own faces first, then the Chinese face. */
export const UI_FONT_STACK = `'SF Pro Text',-apple-system,BlinkMacSystemFont,'PingFang SC','Microsoft YaHei',${ZH_CN_FONT},sans-serif`;

/** The system's user-interface face, with the Chinese face behind it. */
export const SYSTEM_UI_FONT_STACK = `system-ui,-apple-system,'Segoe UI',${ZH_CN_FONT},sans-serif`;
