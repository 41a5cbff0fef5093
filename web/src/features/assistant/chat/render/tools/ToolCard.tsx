// One tool call: a chip with its name, argument summary and status; a click
// opens the card with the arguments, a canvas preview, the result (structured,
// cut when long) and its buttons. Whatever the tool's size, the card draws a page
// of it: its name cut on its line, its arguments and its whole result a page at a time.

import { Check, ChevronDown, Loader2, Unplug, X } from "lucide-react";
import { memo, useMemo, useState } from "react";
import { LongJson, LongText } from "../../../gateway-text/GatewayText";
import { shortText } from "../../../gateway-text/text-bounds";
import { useStyleSlot } from "../../../host/host-context";
import { downloadText } from "../../../download";
import { useCopyFeedback } from "../use-copy-feedback";
import { CanvasPreview } from "./CanvasPreview";
import { CsvTable } from "./CsvTable";
import { JsonTree } from "./JsonTree";
import { argumentSummary, canvasKind, cutResult, downloadName, resultStructure, resultText, splitToolName } from "./tool-result";

/** "cut": the call was still running when the connection to the gateway dropped. */
export type ToolStatus = "running" | "success" | "failed" | "cut";

/** The mark of a tool call cut off by a lost connection, like a cut reply's. */
export const TOOL_CUT_TEXT = "连接中断，结果不完整";

export interface ToolCardProps {
  name: string;
  args: unknown;
  /** The result; absent while the tool runs. */
  result?: unknown;
  error?: string;
  status: ToolStatus;
  /** Opens the side-result dialog; without it the card has no "侧栏查看" button. */
  onSideResult?: (result: { name: string; result: unknown; error: unknown }) => void;
  /** Whether the card is open, when its holder keeps that (so that it outlives a re-mount). */
  open?: boolean;
  onOpenChange?: (open: boolean) => void;
}

const json = (value: unknown) => {
  try {
    return JSON.stringify(value ?? {}, null, 2) ?? "{}";
  } catch {
    return String(value);
  }
};

const smallButton = "rounded px-1.5 py-0.5 text-[11px] text-default-600 hover:bg-default-200";

function StatusMark({ status }: { status: ToolStatus }) {
  if (status === "running") return <Loader2 size={12} className="animate-spin text-primary" aria-label="running" />;
  if (status === "success") return <Check size={12} className="text-success" aria-label="success" />;
  if (status === "cut") return <Unplug size={12} className="text-danger" aria-label="cut" />;
  return <X size={12} className="text-danger" aria-label="failed" />;
}

function ResultSection({ name, result, error, onSideResult }: Pick<ToolCardProps, "name" | "result" | "error" | "onSideResult">) {
  const text = useMemo(() => resultText(result), [result]);
  const { text: shownCut, cut } = useMemo(() => cutResult(text), [text]);
  const [whole, setWhole] = useState(false);
  const [structured, setStructured] = useState(true);
  const { copied, copy } = useCopyFeedback();
  const structure = structured && !cut ? resultStructure(text) : { kind: "plain" as const };
  return (
    <section>
      <div className="mb-1 flex flex-wrap items-center gap-1">
        <span className="mr-auto text-xs font-medium text-default-600">结果</span>
        <button type="button" className={smallButton} onClick={() => copy(text)}>
          {copied ? "已复制" : "复制结果"}
        </button>
        <button
          type="button"
          className={smallButton}
          title="下载完整结果到本地文件"
          onClick={() => {
            const objectResult = result !== null && typeof result === "object";
            downloadText(downloadName(name, result, Date.now()), objectResult ? json(result) : text, objectResult ? "application/json" : "text/plain");
          }}
        >
          下载
        </button>
        <button type="button" className={smallButton} title={structured ? "切到原始文本" : "切到结构化视图"} onClick={() => setStructured(!structured)}>
          {structured ? "原文" : "结构"}
        </button>
        {onSideResult && (
          <button type="button" className={smallButton} title="在右侧栏查看完整输出" onClick={() => onSideResult({ name, result, error })}>
            侧栏查看
          </button>
        )}
      </div>
      {structure.kind === "json" ? (
        <JsonTree value={structure.value} />
      ) : structure.kind === "csv" ? (
        <CsvTable rows={structure.rows} />
      ) : (
        <LongText
          key={String(cut && !whole)}
          text={cut && !whole ? shownCut : text}
          className="max-h-80 overflow-auto whitespace-pre-wrap break-words rounded bg-default-50 p-2 text-xs"
          testId="tool-result-text"
        />
      )}
      {cut && (
        <button type="button" className={`${smallButton} mt-1`} onClick={() => setWhole(!whole)}>
          {whole ? "收起" : "原始输出"}
        </button>
      )}
    </section>
  );
}

export const ToolCard = memo(function ToolCard({ name, args, result, error, status, onSideResult, open: heldOpen, onOpenChange }: ToolCardProps) {
  const slot = useStyleSlot();
  const [ownOpen, setOwnOpen] = useState(false);
  const open = heldOpen ?? ownOpen;
  const setOpen = (next: boolean) => (onOpenChange ? onOpenChange(next) : setOwnOpen(next));
  const { copied: argsCopied, copy: copyArgs } = useCopyFeedback();
  const { prefix, name: shortName } = splitToolName(name);
  const summary = useMemo(() => argumentSummary(args), [args]);
  const named = shortText(summary ? `${shortText(name)}(${summary})` : name);
  const title = status === "cut" ? `${named} · ${TOOL_CUT_TEXT}` : named;
  const hasResult = result !== undefined;
  const kind = typeof result === "string" ? canvasKind(result) : null;
  const chip = (
    <button
      type="button"
      className="flex max-w-full items-center gap-1.5 rounded-full border border-divider bg-content1 px-2.5 py-1 text-xs hover:bg-default-100"
      title={title}
      aria-expanded={open}
      onClick={() => setOpen(!open)}
      data-testid="tool-chip"
    >
      <StatusMark status={status} />
      {/* One flex child: the prefix and the name read as one word ("orders.query"). */}
      <span className="whitespace-nowrap" data-testid="tool-chip-name">
        {prefix && <span className="text-default-400">{shortText(prefix)}.</span>}
        <span className="font-medium">{shortText(shortName)}</span>
      </span>
      {summary && <span className="truncate text-default-500">{summary}</span>}
      {status === "cut" && (
        <span className="whitespace-nowrap text-danger-700" data-testid="tool-cut">
          已中断
        </span>
      )}
      {open && <ChevronDown size={12} className="text-default-400" />}
    </button>
  );
  if (!open) {
    return (
      <div className="max-w-full" data-testid="tool-card" data-status={status}>
        {chip}
      </div>
    );
  }
  return (
    <div className={slot("toolCallCard", "basis-full space-y-2 rounded-xl border border-divider bg-content1 p-2.5 shadow-sm")} data-testid="tool-card" data-status={status}>
      {chip}
      {status === "cut" && (
        <p className="rounded bg-danger-50 px-1.5 py-0.5 text-[11px] text-danger-700" data-testid="tool-cut-line">
          {TOOL_CUT_TEXT}
        </p>
      )}
      <section>
        <div className="mb-1 flex items-center gap-1">
          <span className="mr-auto text-xs font-medium text-default-600">参数</span>
          <button type="button" className={smallButton} title="复制参数 JSON" onClick={() => copyArgs(json(args))}>
            {argsCopied ? "已复制" : "复制"}
          </button>
        </div>
        <LongJson value={args} className="max-h-60 overflow-auto whitespace-pre-wrap break-words rounded bg-default-50 p-2 text-xs" testId="tool-args" />
      </section>
      {kind && (
        <section>
          <div className="mb-1 text-xs font-medium text-default-600">Canvas 预览({kind})</div>
          <CanvasPreview kind={kind} text={result as string} />
        </section>
      )}
      {hasResult && <ResultSection name={name} result={result} error={error} onSideResult={onSideResult} />}
      {error && (
        <section>
          <div className="mb-1 text-xs font-medium text-danger">错误</div>
          <LongText text={error} className="whitespace-pre-wrap break-words rounded bg-danger-50 p-2 text-xs text-danger-700" testId="tool-error" />
        </section>
      )}
    </div>
  );
});
