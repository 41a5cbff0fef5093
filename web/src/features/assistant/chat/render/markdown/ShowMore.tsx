// The line under a message, code block, text or list drawn in part: how much is not drawn yet
// (when that is known), and "显示更多", which draws the next page of it.

import { Button } from "@heroui/react";

export function ShowMore({ hidden, unit, onMore, className = "" }: { hidden?: number; unit: "字符" | "行" | "项"; onMore(): void; className?: string }) {
  return (
    <div className={`mt-1 flex items-center gap-2 text-xs text-default-500 ${className}`} data-testid="show-more">
      <span data-testid="show-more-count">{hidden === undefined ? "还有更多内容未显示" : `还有 ${hidden.toLocaleString("zh-CN")} ${unit}未显示`}</span>
      <Button size="sm" variant="flat" className="h-6 min-w-0 px-2 text-xs" onPress={onMore} data-testid="show-more-button">
        显示更多
      </Button>
    </div>
  );
}
