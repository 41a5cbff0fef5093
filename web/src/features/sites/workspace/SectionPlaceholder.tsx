import { sectionLabel } from "./workspace-sections";

/** What a section shows until its page is plugged into section-pages.tsx. */
export function SectionPlaceholder({ sectionKey }: { sectionKey: string }) {
  const label = sectionLabel(sectionKey);
  return (
    <div className="flex flex-col items-center gap-2 py-20 text-center" data-testid="section-placeholder" data-workspace={sectionKey}>
      <p className="text-lg font-semibold text-foreground">{label}</p>
      <p className="text-sm text-default-500">该功能即将上线</p>
    </div>
  );
}
