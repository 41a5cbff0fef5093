// Texts of the command replies: token numbers and the help notice.

import type { CommandEntry } from "./command-table";

/** One decimal with "M" from a million and "k" from a thousand (".0" dropped), else a whole number. */
export function formatTokens(n: number): string {
  const scaled = (value: number, unit: string) => `${value.toFixed(1).replace(/\.0$/, "")}${unit}`;
  if (Math.abs(n) >= 1_000_000) return scaled(n / 1_000_000, "M");
  if (Math.abs(n) >= 1_000) return scaled(n / 1_000, "k");
  return String(Math.round(n));
}

/** The help notice: the table by category, then how to open the menu. */
export function helpText(table: readonly CommandEntry[]): string {
  const lines = ["**Available Commands**", ""];
  let category = "";
  for (const entry of table) {
    if (entry.cat !== category) {
      category = entry.cat;
      lines.push(`**${category.charAt(0).toUpperCase()}${category.slice(1)}**`);
    }
    const usage = entry.args ? `${entry.cmd} ${entry.args}` : entry.cmd;
    lines.push(`\`${usage}\` — ${entry.help}${entry.executeLocal ? "" : " *(agent)*"}`);
  }
  lines.push("", "Type `/` to open the command menu.");
  return lines.join("\n");
}
