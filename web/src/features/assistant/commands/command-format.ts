// Texts of the command replies: token numbers and the help notice.

import { NAME_CHARS, NOTICE_CHARS, shortText } from "../gateway-text/text-bounds";
import type { CommandEntry } from "./command-table";

/** One decimal with "M" from a million and "k" from a thousand (".0" dropped), else a whole number. */
export function formatTokens(n: number): string {
  const scaled = (value: number, unit: string) => `${value.toFixed(1).replace(/\.0$/, "")}${unit}`;
  if (Math.abs(n) >= 1_000_000) return scaled(n / 1_000_000, "M");
  if (Math.abs(n) >= 1_000) return scaled(n / 1_000, "k");
  return String(Math.round(n));
}

/** Commands listed in the help notice; the gateway's beyond them are counted, not listed. */
export const HELP_COMMANDS = 200;

/** A text of the gateway inside a notice's markdown: on one line, cut, without backquotes that would end its code span. */
export const inline = (text: string, max = NAME_CHARS) => shortText(text, max).replace(/[\r\n]+/g, " ").replace(/`/g, "'");

/** The help notice: the table by category (at most HELP_COMMANDS entries), then how to open the menu. */
export function helpText(table: readonly CommandEntry[]): string {
  const lines = ["**Available Commands**", ""];
  let category = "";
  for (const entry of table.slice(0, HELP_COMMANDS)) {
    if (entry.cat !== category) {
      category = entry.cat;
      lines.push(`**${category.charAt(0).toUpperCase()}${category.slice(1)}**`);
    }
    const usage = entry.args ? `${inline(entry.cmd)} ${inline(entry.args)}` : inline(entry.cmd);
    lines.push(`\`${usage}\` — ${inline(entry.help, NOTICE_CHARS)}${entry.executeLocal ? "" : " *(agent)*"}`);
  }
  if (table.length > HELP_COMMANDS) lines.push("", `… +${table.length - HELP_COMMANDS} more (type \`/\` to list them)`);
  lines.push("", "Type `/` to open the command menu.");
  return lines.join("\n");
}
