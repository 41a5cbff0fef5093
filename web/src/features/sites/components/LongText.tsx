// A text that a merchant or a buyer typed (a name, a title, a code, a handle, an e-mail address)
// may be hundreds of characters long with no place to break a line. The storefront shows every
// such text one way, so that none pushes its screen sideways: it breaks anywhere, shows at most
// `lines` lines with an ellipsis where it is cut, and keeps its whole value in its title (the
// tooltip; the page's text and what a screen reader reads are the whole value too).

import type { HTMLAttributes, ReactNode } from "react";

export type TextLines = 1 | 2 | 3;

const CUT: Readonly<Record<TextLines, string>> = {
  1: "block truncate",
  2: "line-clamp-2 whitespace-normal wrap-anywhere",
  3: "line-clamp-3 whitespace-normal wrap-anywhere",
};

/** A table column of such a text: wide enough to read, never so wide that the next column leaves the window. */
const TABLE_COLUMN = "min-w-40 max-w-72";

export interface LongTextProps extends Omit<HTMLAttributes<HTMLSpanElement>, "children" | "title"> {
  /** The whole value (the title); also what is shown unless `children` show it in parts. */
  text: string;
  lines?: TextLines;
  /** The same text in styled inline parts (a title, then its variant in grey). */
  children?: ReactNode;
}

/** A typed text cut to the width its box gives it (one line unless `lines` says more). */
export function LongText({ text, lines = 1, className = "", children, ...props }: LongTextProps) {
  return (
    <span {...props} className={`min-w-0 ${CUT[lines]} ${className}`} title={text}>
      {children ?? text}
    </span>
  );
}

/** A typed text in a table cell: two lines at most, in a column of at most 18rem. */
export function CellText({ lines = 2, className = "", ...props }: LongTextProps) {
  return <LongText lines={lines} className={`${TABLE_COLUMN} ${className}`} {...props} />;
}

/** What a kit `Select` shows as its choice (`renderValue`): the chosen names, cut the same way. */
export function cutSelectValue(items: ReadonlyArray<{ textValue?: string }>): ReactNode {
  return <LongText text={items.map((item) => item.textValue ?? "").join(", ")} />;
}
