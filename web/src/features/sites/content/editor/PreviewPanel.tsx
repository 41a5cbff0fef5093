import { Button, ButtonGroup } from "@heroui/react";
import { useState } from "react";
import { type FrameRefusal, loadFrameSiteAgain, useFrameRefusal } from "../../../../host/frame-refusals";
import type { Device, PageEditorModel } from "./use-page-editor";

type RunRefusal = "local-file" | "ended-twice";
type HeldRefusal = "not-answering" | "ended";

/**
 * Shown instead of the preview when the desktop host no longer frames any of the site service's
 * pages for the rest of the run: the words blame no one site, they hold for every site's previews.
 */
export const PREVIEW_REFUSED_TEXTS: Readonly<Record<RunRefusal, string>> = {
  "local-file": "某个站点的预览页面曾试图打开本机文件，本次运行中不再加载预览",
  "ended-twice": "加载站点预览时页面进程两次意外结束，本次运行中不再加载预览",
};

/**
 * Shown instead of this site's preview when the host refuses this site alone for the run: its own
 * preview did it, and other sites' previews still load.
 */
export const PREVIEW_SITE_REFUSED_TEXTS: Readonly<Record<RunRefusal, (site: string) => string>> = {
  "local-file": (site) => `站点「${site}」的预览页面曾试图打开本机文件，本次运行中不再加载该站点的预览`,
  "ended-twice": (site) => `加载站点「${site}」的预览时页面进程两次意外结束，本次运行中不再加载该站点的预览`,
};

/**
 * Shown instead of this site's preview after the page stopped answering, or its process ended,
 * with the preview in it: the page came back, and the preview waits for the user to load it again.
 * Which script did not answer cannot be told (the page and its previews share one thread): the
 * words say what happened while the site was shown, not that the site did it.
 */
export const PREVIEW_HELD_TEXTS: Readonly<Record<HeldRefusal, (site: string) => string>> = {
  "not-answering": (site) => `页面在显示站点「${site}」的预览时长时间没有响应，已重新载入，预览暂不加载`,
  ended: (site) => `页面在显示站点「${site}」的预览时意外结束，已重新载入，预览暂不加载`,
};

/** The button that loads a held preview again. */
export const LOAD_PREVIEW_AGAIN = "加载预览";

/** The words for a refusal of `site`'s preview, by its reason and whether it holds for this site alone. */
export function previewRefusedText(refusal: FrameRefusal, site: string): string {
  if (refusal.reason === "not-answering" || refusal.reason === "ended") return PREVIEW_HELD_TEXTS[refusal.reason](site);
  return refusal.scope === "site" ? PREVIEW_SITE_REFUSED_TEXTS[refusal.reason](site) : PREVIEW_REFUSED_TEXTS[refusal.reason];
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

function LivePreview({ editor, siteName }: { editor: PageEditorModel; siteName: string }) {
  const size = DEVICE_FRAMES[editor.device];
  const refused = useFrameRefusal(editor.livePreviewUrl);
  const [asking, setAsking] = useState(false);
  const loadAgain = (address: string) => {
    setAsking(true);
    void loadFrameSiteAgain(address).finally(() => setAsking(false));
  };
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
        <div className="flex flex-col items-center gap-2 py-6">
          <p role="status" data-testid="editor-preview-refused" className="text-center text-xs text-warning-600">
            {previewRefusedText(refused, siteName)}
          </p>
          {refused.held && (
            <Button
              size="sm"
              variant="flat"
              data-testid="editor-preview-load-again"
              isDisabled={asking}
              onPress={() => editor.livePreviewUrl && loadAgain(editor.livePreviewUrl)}
            >
              {LOAD_PREVIEW_AGAIN}
            </Button>
          )}
        </div>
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

/** `siteName`: the edited site as the words about its preview name it. */
export function PreviewPanel({ editor, siteName }: { editor: PageEditorModel; siteName: string }) {
  return (
    <div className="flex flex-col gap-3">
      <LivePreview editor={editor} siteName={siteName} />
      <ThemeTokensPanel />
    </div>
  );
}
