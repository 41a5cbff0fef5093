// A list of lines that may be long: the service's warnings of a preview, the errors of an import
// (a broken file can give one for each of tens of thousands of rows). A few are drawn as they are;
// beyond that, in a box of its own height whose scrolling draws only the lines in view.

import { forwardRef, type HTMLAttributes, type ReactNode } from "react";
import { Virtuoso } from "react-virtuoso";

/** Up to this many lines are drawn whole. */
const DRAWN_WHOLE = 50;

type Extra = { context?: unknown; item?: unknown };

const List = forwardRef<HTMLUListElement, HTMLAttributes<HTMLUListElement> & Extra>(function List({ context: _context, ...props }, ref) {
  return <ul {...props} ref={ref} />;
});

export interface LongLinesProps {
  lines: string[];
  /** The list's accessible name. */
  label: string;
  /** The box's classes. */
  className: string;
  /** Further classes of the box while it draws every line (a height of its own, say). */
  wholeClassName?: string;
  /** Each line's classes. */
  lineClassName?: string;
  /** The box's height once it scrolls on its own (a CSS length). */
  height: string;
  testId?: string;
  line: (text: string) => ReactNode;
}

export function LongLines({ lines, label, className, wholeClassName = "", lineClassName, height, testId, line }: LongLinesProps) {
  if (lines.length <= DRAWN_WHOLE) {
    return (
      <ul className={`${className} ${wholeClassName}`} aria-label={label} data-testid={testId}>
        {lines.map((text, i) => (
          <li key={i} className={lineClassName}>
            {line(text)}
          </li>
        ))}
      </ul>
    );
  }
  const Item = ({ children, context: _context, item: _item, ...props }: HTMLAttributes<HTMLLIElement> & Extra) => (
    <li {...props} className={lineClassName}>
      {children}
    </li>
  );
  return (
    <div className={className} data-testid={testId}>
      <Virtuoso
        style={{ height }}
        role="region"
        tabIndex={0}
        aria-label={label}
        data={lines}
        components={{ List, Item }}
        itemContent={(_index, text) => line(text)}
      />
    </div>
  );
}
