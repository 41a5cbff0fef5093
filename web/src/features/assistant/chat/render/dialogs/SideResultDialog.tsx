// A tool's full output in a 420-pixel side panel (from a card's "侧栏查看" or the gateway's "chat.side_result").

import { Drawer, DrawerBody, DrawerContent, DrawerHeader } from "@heroui/react";
import { useStyleSlot } from "../../../host/host-context";
import { usePanel } from "../../../panel/panel-store";
import { Markdown } from "../markdown/Markdown";
import { hasMarkdownHeading, resultText } from "../tools/tool-result";
import { useCopyFeedback } from "../use-copy-feedback";

export function SideResultDialog() {
  const slot = useStyleSlot();
  const sideResult = usePanel((s) => s.sideResult);
  const setSideResult = usePanel((s) => s.setSideResult);
  const { copied, copy } = useCopyFeedback();

  const error = sideResult?.error;
  const errorShown = error !== undefined && error !== null && error !== "" ? resultText(error) : null;
  const text = sideResult ? resultText(sideResult.result ?? "") : "";
  const markdown = typeof sideResult?.result === "string" && hasMarkdownHeading(sideResult.result);
  return (
    <Drawer isOpen={sideResult !== null} onOpenChange={(open) => !open && setSideResult(null)} placement="right" hideCloseButton size="md">
      <DrawerContent className={slot("sidePanel", "w-[420px] max-w-full")} data-testid="side-result">
        {(close) => (
          <>
            <DrawerHeader className={slot("popupHeader", "flex items-center gap-2 border-b border-divider px-4 py-3")}>
              <span className="min-w-0 flex-1 truncate text-sm font-semibold">{sideResult?.name}</span>
              <button type="button" className="rounded px-2 py-1 text-xs hover:bg-default-100" onClick={() => copy(errorShown ?? text)}>
                {copied ? "已复制" : "复制"}
              </button>
              <button type="button" className="rounded px-2 py-1 text-xs hover:bg-default-100" onClick={close}>
                关闭(Esc)
              </button>
            </DrawerHeader>
            <DrawerBody className="px-4 py-3">
              {errorShown !== null ? (
                <pre className="whitespace-pre-wrap break-words text-xs text-danger">{errorShown}</pre>
              ) : markdown ? (
                <Markdown text={text} />
              ) : (
                <pre className="whitespace-pre-wrap break-words text-xs">{text}</pre>
              )}
            </DrawerBody>
          </>
        )}
      </DrawerContent>
    </Drawer>
  );
}
