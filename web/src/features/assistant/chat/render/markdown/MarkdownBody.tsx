// GitHub-flavoured Markdown of a chat message, sanitised with the default schema
// (no raw HTML gets through), links opened in a new window without referrer,
// code highlighted, "mermaid" blocks drawn, search hits marked. Loaded lazily.

import { useDeferredValue, useMemo, type ReactNode } from "react";
import ReactMarkdown, { type Components } from "react-markdown";
import rehypeSanitize from "rehype-sanitize";
import remarkGfm from "remark-gfm";
import { useStyleSlot } from "../../../host/host-context";
import { CodeBlock } from "./CodeBlock";
import { MermaidDiagram } from "./MermaidDiagram";
import { rehypeSearchMarks } from "./search-marks";

export interface MarkdownBodyProps {
  text: string;
  /** Marked in headings, paragraphs and list items. */
  search?: string;
  /** While true, diagrams show their source instead of drawing. */
  streaming?: boolean;
}

const textOf = (children: ReactNode): string =>
  typeof children === "string" ? children : Array.isArray(children) ? children.map(textOf).join("") : typeof children === "number" ? String(children) : "";

export default function MarkdownBody({ text: latest, search = "", streaming = false }: MarkdownBodyProps) {
  const slot = useStyleSlot();
  // A reply streams faster than a busy page can parse it: parsing the latest text may
  // wait, and a newer text replaces it, so the stream never queues up behind the renderer.
  const text = useDeferredValue(latest);
  const components = useMemo<Components>(
    () => ({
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
        if (language === "mermaid") return <MermaidDiagram source={code} streaming={streaming} />;
        if (language) return <CodeBlock code={code} language={language.toLowerCase()} />;
        return <code className={slot("mdInlineCode", "whitespace-pre-wrap rounded bg-default-100 px-1 py-0.5 font-mono text-[0.9em]")}>{children}</code>;
      },
    }),
    [slot, streaming],
  );
  const rehypePlugins = useMemo(() => [rehypeSanitize, [rehypeSearchMarks, { term: search }]] as never, [search]);
  return (
    <div className="openclaw-markdown min-w-0 break-words text-sm" data-testid="markdown">
      <ReactMarkdown remarkPlugins={[remarkGfm]} rehypePlugins={rehypePlugins} components={components}>
        {text}
      </ReactMarkdown>
    </div>
  );
}
