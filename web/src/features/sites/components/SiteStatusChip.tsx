import { Chip } from "@heroui/react";

type ChipColor = "default" | "primary" | "success" | "warning" | "danger";

const STATUSES: Record<string, { label: string; color: ChipColor; pulse?: boolean }> = {
  draft: { label: "草稿", color: "default" },
  preview: { label: "预览", color: "primary" },
  published: { label: "已发布", color: "success" },
  suspended: { label: "已暂停", color: "warning" },
  building: { label: "构建中", color: "warning", pulse: true },
  error: { label: "构建失败", color: "danger" },
};

/** A site's status; an unknown status shows its own text in the default colour. */
export function SiteStatusChip({ status }: { status: unknown }) {
  const text = typeof status === "string" ? status : "";
  const known = Object.hasOwn(STATUSES, text) ? STATUSES[text] : undefined;
  return (
    <Chip
      size="sm"
      variant="flat"
      color={known?.color ?? "default"}
      className={known?.pulse ? "pulse-soft" : undefined}
      data-testid="site-status-chip"
      data-status={text}
    >
      {known?.label ?? (text || "—")}
    </Chip>
  );
}
