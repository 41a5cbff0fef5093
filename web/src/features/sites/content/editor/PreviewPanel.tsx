import { Button, ButtonGroup } from "@heroui/react";
import { useState } from "react";
import { type FrameRefusal, type FrameRefusalReason, useFrameRefusal } from "../../../../host/frame-refusals";
import type { Device, PageEditorModel } from "./use-page-editor";

/**
 * Shown instead of the preview when the desktop host no longer frames any of the site service's
 * pages, by the host's reason: the words blame no one site, they hold for every site's previews.
 */
export const PREVIEW_REFUSED_TEXTS: Readonly<Record<FrameRefusalReason, string>> = {
  "local-file": "某个站点的预览页面曾试图打开本机文件，本次运行中不再加载预览",
  "ended-twice": "加载站点预览时页面进程两次意外结束，本次运行中不再加载预览",
  "not-answering": "显示站点预览时页面长时间没有响应，本次运行中不再加载预览",
};

/**
 * Shown instead of this site's preview when the host refuses this site alone: its own preview did
 * it, and other sites' previews still load.
 */
export const PREVIEW_SITE_REFUSED_TEXTS: Readonly<Record<FrameRefusalReason, string>> = {
  "local-file": "本站点的预览页面曾试图打开本机文件，本次运行中不再加载本站点的预览",
  "ended-twice": "加载本站点预览时页面进程两次意外结束，本次运行中不再加载本站点的预览",
  "not-answering": "显示本站点预览时页面长时间没有响应，本次运行中不再加载本站点的预览",
};

/** The words for a refusal, by its reason and whether it holds for this site alone. */
export function previewRefusedText(refusal: FrameRefusal): string {
  return (refusal.scope === "site" ? PREVIEW_SITE_REFUSED_TEXTS : PREVIEW_REFUSED_TEXTS)[refusal.reason];
}

/** Frame size, the page's layout size inside it, and the scale between them. */
const DEVICE_FRAMES: Readonly<Record<Device, { frame: { width: string; height: number }; page: { width: number; height: number }; scale: number }>> = {
  mobile: { frame: { width: "180px", height: 320 }, page: { width: 360, height: 640 }, scale: 0.5 },
  desktop: { frame: { width: "100%", height: 200 }, page: { width: 720, height: 580 }, scale: 0.35 },
};

export interface ThemeTokens {
  primaryColor: string;
  bgColor: string;
  textColor: string;
  borderRadius: number;
  fontFamily: string;
  spacingBase: number;
}

export const DEFAULT_THEME_TOKENS: ThemeTokens = {
  primaryColor: "#5B7A47",
  bgColor: "#FFFFFF",
  textColor: "#1A1A2E",
  borderRadius: 12,
  fontFamily: "Inter, system-ui, sans-serif",
  spacingBase: 16,
};

function LivePreview({ editor }: { editor: PageEditorModel }) {
  const size = DEVICE_FRAMES[editor.device];
  const refused = useFrameRefusal(editor.livePreviewUrl);
  return (
    <section aria-label="实时预览" className="rounded-xl border border-default-200 bg-content1 p-3">
      <div className="mb-2 flex items-center justify-between">
        <h3 className="text-sm font-semibold">实时预览</h3>
        <ButtonGroup size="sm" aria-label="预览设备">
          {(["mobile", "desktop"] as const).map((device) => (
            <Button
              key={device}
              variant={editor.device === device ? "solid" : "flat"}
              aria-pressed={editor.device === device}
              onPress={() => editor.setDevice(device)}
            >
              {device === "mobile" ? "手机" : "桌面"}
            </Button>
          ))}
        </ButtonGroup>
      </div>
      {editor.livePreviewUrl && refused ? (
        <p role="status" data-testid="editor-preview-refused" className="py-8 text-center text-xs text-warning-600">
          {previewRefusedText(refused)}
        </p>
      ) : editor.livePreviewUrl ? (
        <div className="mx-auto overflow-hidden rounded-lg border border-default-200 bg-white" style={{ width: size.frame.width, height: size.frame.height }}>
          <iframe
            data-testid="editor-preview-iframe"
            title="实时预览"
            src={editor.livePreviewUrl}
            sandbox="allow-same-origin allow-scripts"
            style={{
              width: size.page.width,
              height: size.page.height,
              border: 0,
              transform: `scale(${size.scale})`,
              transformOrigin: "top left",
            }}
          />
        </div>
      ) : (
        <p className="py-8 text-center text-xs text-default-500">选择页面后加载预览</p>
      )}
    </section>
  );
}

function ThemeTokensPanel() {
  const [tokens, setTokens] = useState<ThemeTokens>(DEFAULT_THEME_TOKENS);
  const colorRows: Array<[keyof ThemeTokens, string]> = [
    ["primaryColor", "主题色"],
    ["bgColor", "背景色"],
    ["textColor", "文字色"],
  ];
  const row = "flex items-center justify-between gap-2 text-xs";
  return (
    <section aria-label="主题 Token" className="rounded-xl border border-default-200 bg-content1 p-3">
      <h3 className="mb-2 text-sm font-semibold">主题 Token</h3>
      <div className="flex flex-col gap-2">
        {colorRows.map(([key, label]) => (
          <label key={key} className={row}>
            <span>{label}</span>
            <span className="flex items-center gap-2">
              <span className="font-mono text-default-500">{String(tokens[key])}</span>
              <input
                type="color"
                aria-label={label}
                className="h-6 w-8 cursor-pointer rounded border border-default-200"
                value={String(tokens[key]).toLowerCase()}
                onChange={(event) => setTokens((current) => ({ ...current, [key]: event.target.value }))}
              />
            </span>
          </label>
        ))}
        <div className={row}>
          <span>圆角</span>
          <span className="font-mono text-default-500">{tokens.borderRadius}px</span>
        </div>
        <div className={row}>
          <span>字体</span>
          <span className="font-mono text-default-500">{tokens.fontFamily.split(",")[0].trim()}</span>
        </div>
        <div className={row}>
          <span>间距基准</span>
          <span className="font-mono text-default-500">{tokens.spacingBase}px</span>
        </div>
      </div>
    </section>
  );
}

export function PreviewPanel({ editor }: { editor: PageEditorModel }) {
  return (
    <div className="flex flex-col gap-3">
      <LivePreview editor={editor} />
      <ThemeTokensPanel />
    </div>
  );
}
