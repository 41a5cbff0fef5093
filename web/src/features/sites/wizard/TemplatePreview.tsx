import { STOREFRONT_DOMAIN } from "../../../config/build-settings";
import { curatedTemplate } from "./site-template";

export interface TemplatePreviewProps {
  templateName: string | null | undefined;
  mobileTestId?: string;
}

/** A curated template's home page in a phone frame above a desktop browser frame. */
export function TemplatePreview({ templateName, mobileTestId }: TemplatePreviewProps) {
  const curated = curatedTemplate(templateName);
  if (!curated || !templateName) {
    return (
      <div className="flex h-64 items-center justify-center rounded-xl border-2 border-dashed border-default-300 p-6 text-center text-sm text-default-500">
        选择模板后预览成品站外观
      </div>
    );
  }
  const thirdDot = curated.brandShort === "Pyxo" ? "#22d3ee" : "#22c55e";
  return (
    <div className="flex flex-col items-center gap-5">
      <div className="w-[200px] rounded-[26px] bg-neutral-900 p-[7px] shadow-lg" data-testid={mobileTestId}>
        <div className="mx-auto mb-1.5 h-3 w-16 rounded-full bg-neutral-800" />
        <div className="h-[320px] overflow-hidden rounded-[20px] bg-white">
          <img src={curated.image} alt={`${templateName} 手机预览`} className="h-full w-full object-cover object-left-top" />
        </div>
      </div>
      <div className="w-full overflow-hidden rounded-lg border border-divider bg-content1 shadow-md" data-testid="editor-preview-desktop">
        <div className="relative flex h-5 items-center gap-1 bg-default-100 px-2">
          <span className="h-2 w-2 rounded-full" style={{ background: "#ef4444" }} />
          <span className="h-2 w-2 rounded-full" style={{ background: "#f59e0b" }} />
          <span className="h-2 w-2 rounded-full" style={{ background: thirdDot }} />
          <span className="absolute inset-x-0 text-center text-[10px] text-default-500">
            {curated.brandShort.toLowerCase()}.{STOREFRONT_DOMAIN}
          </span>
        </div>
        <img src={curated.image} alt={`${templateName} 桌面预览`} className="max-h-[240px] w-full object-cover object-top" />
      </div>
    </div>
  );
}
