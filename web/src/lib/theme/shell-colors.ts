export type ResolvedTheme = "light" | "dark";

export interface ShellColors {
  railBg: string;
  panelBg: string;
  mainBg: string;
  topBarBg: string;
  border: string;
  textHeading: string;
  textBody: string;
  textMuted: string;
  railIcon: string;
  railIconHover: string;
  railHoverBg: string;
  panelItemHoverBg: string;
  panelItemHoverText: string;
  hairline: string;
  popoverBg: string;
}

// `textMuted` is text: it reaches 4.5 : 1 on the shell's surfaces in both themes
// (tests/unit/kit/contrast.test.ts); the rail's icons keep their lighter `railIcon`.
export const shellColors: Record<ResolvedTheme, ShellColors> = {
  light: {
    railBg: "#FFFFFF",
    panelBg: "#FAFBFD",
    mainBg: "#F4F6FA",
    topBarBg: "#FFFFFF",
    border: "#E5E8EB",
    textHeading: "#333347",
    textBody: "#6B6B80",
    textMuted: "#6D6E7D",
    railIcon: "#8E8EA0",
    railIconHover: "#6B6B80",
    railHoverBg: "#F0F3F8",
    panelItemHoverBg: "rgba(255,255,255,0.8)",
    panelItemHoverText: "#333347",
    hairline: "rgba(15,18,30,0.06)",
    popoverBg: "linear-gradient(180deg, rgba(255,255,255,0.98) 0%, rgba(250,250,252,0.97) 100%)",
  },
  dark: {
    railBg: "#15151D",
    panelBg: "#17171F",
    mainBg: "#0E0E14",
    topBarBg: "#15151D",
    border: "#2A2A38",
    textHeading: "#E8E8F2",
    textBody: "#B8B8C8",
    textMuted: "#8E8E9D",
    railIcon: "#7A7A8C",
    railIconHover: "#B8B8C8",
    railHoverBg: "#23232F",
    panelItemHoverBg: "rgba(255,255,255,0.06)",
    panelItemHoverText: "#E8E8F2",
    hairline: "rgba(255,255,255,0.07)",
    popoverBg: "linear-gradient(180deg, rgba(28,28,38,0.98) 0%, rgba(22,22,30,0.97) 100%)",
  },
};
