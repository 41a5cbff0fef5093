// A tool's full output in a 420-pixel side panel (from a card's "侧栏查看" or the gateway's "chat.side_result").
// An output of any size is drawn a page at a time; copying takes it whole.

import { Drawer, DrawerBody, DrawerContent, DrawerHeader } from "@heroui/react";
import { LongJson, LongText } from "../../../gateway-text/GatewayText";
import { shortText, textOf } from "../../../gateway-text/text-bounds";
import { useStyleSlot } from "../../../host/host-context";
import { usePanel } from "../../../panel/panel-store";
import { Markdown } from "../markdown/Markdown";
import { hasMarkdownHeading, resultText } from "../tools/tool-result";
import { useCopyFeedback } from "../use-copy-feedback";

const shownError = (error: unknown) => error !== undefined && error !== null && error !== "";

function SideResultBody({ result, error }: { result: unknown; error: unknown }) {
  if (shownError(error)) {
    return typeof error === "string" ? (
      <LongText text={error} className="whitespace-pre-wrap break-words text-xs text-danger" testId="side-result-error" />
    ) : (
      <LongJson value={error} className="whitespace-pre-wrap break-words text-xs text-danger" testId="side-result-error" />
    );
  }
  const value = result ?? "";
  if (typeof value === "string") {
    return hasMarkdownHeading(value) ? <Markdown text={value} /> : <LongText text={value} className="whitespace-pre-wrap break-words text-xs" testId="side-result-text" />;
  }
  return <LongJson value={value} className="whitespace-pre-wrap break-words text-xs" testId="side-result-text" />;
}

export function SideResultDialog() {
  const slot = useStyleSlot();
  const sideResult = usePanel((s) => s.sideResult);
  const setSideResult = usePanel((s) => s.setSideResult);
  const { copied, copy } = useCopyFeedback();
  // Copied whole, made only when asked.
  const copyWhole = () => {
    if (!sideResult) return;
    copy(shownError(sideResult.error) ? resultText(sideResult.error) : resultText(sideResult.result ?? ""));
  };
  return (
    <Drawer isOpen={sideResult !== null} onOpenChange={(open) => !open && setSideResult(null)} placement="right" hideCloseButton size="md">
      <DrawerContent className={slot("sidePanel", "w-[420px] max-w-full")} data-testid="side-result">
        {(close) => (
          <>
            <DrawerHeader className={slot("popupHeader", "flex items-center gap-2 border-b border-divider px-4 py-3")}>
              <span className="min-w-0 flex-1 truncate text-sm font-semibold" data-testid="side-result-name">
                {shortText(textOf(sideResult?.name))}
              </span>
              <button type="button" className="rounded px-2 py-1 text-xs hover:bg-default-100" onClick={copyWhole}>
                {copied ? "已复制" : "复制"}
              </button>
              <button type="button" className="rounded px-2 py-1 text-xs hover:bg-default-100" onClick={close}>
                关闭(Esc)
              </button>
            </DrawerHeader>
            <DrawerBody className="px-4 py-3">{sideResult && <SideResultBody result={sideResult.result} error={sideResult.error} />}</DrawerBody>
          </>
        )}
      </DrawerContent>
    </Drawer>
  );
}
