// GitHub-flavoured Markdown of a chat message, sanitised with the default schema
// (no raw HTML gets through), links opened in a new window without referrer,
// code highlighted, "mermaid" blocks drawn, search hits marked. Loaded lazily.
//
// A message is drawn in pieces (message-pieces.ts), a page at a time: each piece is parsed on
// its own and drawn again only when it changes, so a streaming reply parses only its end, and
// "显示更多" draws the next page of a long one.

import { memo, useDeferredValue, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import ReactMarkdown, { type Components } from "react-markdown";
import rehypeSanitize from "rehype-sanitize";
import remarkGfm from "remark-gfm";
import { useStyleSlot } from "../../../host/host-context";
import { noteMarkdownParse } from "../render-probe";
import { CodeBlock } from "./CodeBlock";
import { messagePieces, type MessagePieces, type Piece } from "./message-pieces";
import { MermaidDiagram } from "./MermaidDiagram";
import { rehypeSearchMarks, splitByTerm } from "./search-marks";
import { ShowMore } from "./ShowMore";
import { StreamingProvider, useStreaming } from "./streaming-context";

export interface MarkdownBodyProps {
  text: string;
  /** Marked in headings, paragraphs and list items. */
  search?: string;
  /** While true, diagrams show their source instead of drawing. */
  streaming?: boolean;
}

type StyleSlot = ReturnType<typeof useStyleSlot>;

const textOf = (children: ReactNode): string =>
  typeof children === "string" ? children : Array.isArray(children) ? children.map(textOf).join("") : typeof children === "number" ? String(children) : "";

/** A fenced block: a diagram for "mermaid", highlighted code for any other language, inline-code styled text without one. */
function FencedCode({ language, code, children, slot }: { language: string | undefined; code: string; children: ReactNode; slot: StyleSlot }) {
  const streaming = useStreaming();
  if (language === "mermaid") return <MermaidDiagram source={code} streaming={streaming} />;
  if (language) return <CodeBlock code={code} language={language.toLowerCase()} />;
  return <code className={slot("mdInlineCode", "whitespace-pre-wrap rounded bg-default-100 px-1 py-0.5 font-mono text-[0.9em]")}>{children}</code>;
}

function markdownComponents(slot: StyleSlot): Components {
  return {
    h1: ({ children }) => <h1 className="mb-2 mt-3 text-lg font-semibold">{children}</h1>,
    h2: ({ children }) => <h2 className="mb-2 mt-3 text-base font-semibold">{children}</h2>,
    h3: ({ children }) => <h3 className="mb-1.5 mt-2.5 text-[15px] font-semibold">{children}</h3>,
    h4: ({ children }) => <h4 className="mb-1 mt-2 text-sm font-semibold">{children}</h4>,
    h5: ({ children }) => <h4 className="mb-1 mt-2 text-sm font-semibold">{children}</h4>,
    h6: ({ children }) => <h4 className="mb-1 mt-2 text-sm font-semibold">{children}</h4>,
    p: ({ children }) => <p className="my-1.5 leading-relaxed">{children}</p>,
    ul: ({ children }) => <ul className="my-1.5 list-disc space-y-0.5 pl-5">{children}</ul>,
    ol: ({ children }) => <ol className="my-1.5 list-decimal space-y-0.5 pl-5">{children}</ol>,
    li: ({ children }) => <li className="leading-relaxed">{children}</li>,
    a: ({ href, children }) => (
      <a href={href} target="_blank" rel="noopener noreferrer" className="text-primary underline underline-offset-2">
        {children}
      </a>
    ),
    del: ({ children }) => <del className="opacity-70">{children}</del>,
    blockquote: ({ children }) => (
      <blockquote className={slot("mdBlockquote", "my-2 border-l-3 border-default-300 pl-3 text-default-600")}>{children}</blockquote>
    ),
    hr: () => <hr className={slot("mdHr", "my-3 border-divider")} />,
    table: ({ children }) => (
      <div className={slot("mdTableShell", "my-2 overflow-x-auto rounded-lg border border-divider")}>
        <table className="min-w-full border-collapse text-sm">{children}</table>
      </div>
    ),
    thead: ({ children }) => <thead className={slot("mdTableHead", "bg-default-100")}>{children}</thead>,
    tr: ({ children }) => <tr className={slot("mdTableRow", "border-b border-divider last:border-0")}>{children}</tr>,
    th: ({ children }) => <th className={slot("mdTableCell", "px-3 py-1.5 text-left font-medium")}>{children}</th>,
    td: ({ children }) => <td className={slot("mdTableCell", "px-3 py-1.5")}>{children}</td>,
    img: ({ src, alt }) => (
      <img src={typeof src === "string" ? src : undefined} alt={alt ?? ""} loading="lazy" className={slot("mdImage", "my-2 max-h-96 max-w-full rounded-lg")} />
    ),
    mark: ({ children }) => <mark className="rounded bg-warning-200 px-0.5 text-inherit">{children}</mark>,
    pre: ({ children }) => <>{children}</>,
    code: ({ className, children }) => {
      const language = /(?:^|\s)language-([^\s]+)/.exec(className ?? "")?.[1];
      const code = textOf(children).replace(/\n$/, "");
      // Inline code has no language and stays in its paragraph, as a fenced block without one does.
      return <FencedCode language={language} code={code} slot={slot}>{children}</FencedCode>;
    },
  };
}

interface PieceProps {
  piece: Piece;
  search: string;
  components: Components;
  slot: StyleSlot;
}

const MarkdownPiece = memo(function MarkdownPiece({ text, search, components }: { text: string; search: string; components: Components }) {
  noteMarkdownParse(text.length);
  const rehypePlugins = useMemo(() => [rehypeSanitize, [rehypeSearchMarks, { term: search }]] as never, [search]);
  return (
    <ReactMarkdown remarkPlugins={[remarkGfm]} rehypePlugins={rehypePlugins} components={components}>
      {text}
    </ReactMarkdown>
  );
});

/** Lines nested too deep for markdown, as text; search hits marked. */
function PlainPiece({ text, search }: { text: string; search: string }) {
  const term = search.trim();
  return (
    <div className="my-1.5 whitespace-pre-wrap leading-relaxed" data-testid="markdown-plain">
      {splitByTerm(text, term).map((part, i) =>
        part.marked ? (
          <mark key={i} className="rounded bg-warning-200 px-0.5 text-inherit">
            {part.text}
          </mark>
        ) : (
          part.text
        ),
      )}
    </div>
  );
}

const samePiece = (a: Piece, b: Piece) =>
  a === b ||
  (a.kind === b.kind &&
    (a.kind === "code" ? b.kind === "code" && a.code === b.code && a.language === b.language : a.text === (b as { text: string }).text));

const PieceView = memo(
  function PieceView({ piece, search, components, slot }: PieceProps) {
    if (piece.kind === "plain") return <PlainPiece text={piece.text} search={search} />;
    if (piece.kind === "code") {
      return (
        <FencedCode language={piece.language || undefined} code={piece.code} slot={slot}>
          {`${piece.code}\n`}
        </FencedCode>
      );
    }
    return <MarkdownPiece text={piece.text} search={search} components={components} />;
  },
  (a, b) => a.search === b.search && a.components === b.components && a.slot === b.slot && samePiece(a.piece, b.piece),
);

/**
 * How many of the pieces are drawn: the first at once, then one more in each task after, so
 * that a long message opens without holding the page for all its pieces at once. A piece once
 * drawn stays drawn while the message streams on.
 */
function useDrawnCount(pieces: number): number {
  const [drawn, setDrawn] = useState(1);
  useEffect(() => {
    if (drawn >= pieces) return;
    const next = setTimeout(() => setDrawn((n) => n + 1), 0);
    return () => clearTimeout(next);
  }, [drawn, pieces]);
  return drawn;
}

export default function MarkdownBody({ text: latest, search = "", streaming = false }: MarkdownBodyProps) {
  const slot = useStyleSlot();
  // A reply streams faster than a busy page can parse it: parsing the latest text may
  // wait, and a newer text replaces it, so the stream never queues up behind the renderer.
  const text = useDeferredValue(latest);
  const [pages, setPages] = useState(1);
  // The pieces of the text before, so that a streaming reply makes only its last pieces again.
  const previous = useRef<MessagePieces | null>(null);
  const shown = useMemo(() => (previous.current = messagePieces(text, pages, previous.current)), [text, pages]);
  const drawn = useDrawnCount(shown.pieces.length);
  const components = useMemo(() => markdownComponents(slot), [slot]);
  return (
    <div className="openclaw-markdown min-w-0 break-words text-sm" data-testid="markdown" data-pieces-waiting={Math.max(0, shown.pieces.length - drawn)}>
      <StreamingProvider value={streaming}>
        {shown.pieces.slice(0, drawn).map((piece, index) => (
          <PieceView key={index} piece={piece} search={search} components={components} slot={slot} />
        ))}
      </StreamingProvider>
      {shown.hiddenChars > 0 && <ShowMore hidden={shown.hiddenChars} unit="字符" onMore={() => setPages((n) => n + 1)} />}
    </div>
  );
}
