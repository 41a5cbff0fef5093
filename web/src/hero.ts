import { heroui } from "@heroui/react";

/**
 * The kit writes its secondary texts (table headers, descriptions, list item descriptions, input
 * placeholders) in its own grey scale `foreground-400`/`-500`, which the product theme does not set.
 * The kit's own greys read at 2.6 : 1 (400) and 4.3 : 1 (500) on the light theme's grey fills;
 * these, of the same neutral hue, reach 4.5 : 1 on every page surface of their theme
 * (tests/unit/kit/contrast).
 */
export const KIT_TEXT_GREYS = {
  light: { 400: "#67676F", 500: "#5E5E66" },
  dark: { 400: "#9D9DA6" },
};

export default heroui({
  themes: {
    light: { colors: { foreground: KIT_TEXT_GREYS.light } },
    dark: { colors: { foreground: KIT_TEXT_GREYS.dark } },
  },
});
