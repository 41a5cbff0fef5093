import { Chip } from "@heroui/react";

type ChipColor = "default" | "primary" | "success" | "warning" | "danger";

const STATUSES: Record<string, { label: string; color: ChipColor }> = {
  pending: { label: "待付款", color: "warning" },
  paid: { label: "已付款", color: "primary" },
  fulfilling: { label: "发货中", color: "warning" },
  completed: { label: "已完成", color: "success" },
  refunded: { label: "已退款", color: "danger" },
  canceled: { label: "已取消", color: "danger" },
  requires_action: { label: "需处理", color: "primary" },
  archived: { label: "已归档", color: "default" },
};

/** An order status; an unknown status shows its own text in the default colour. */
export function OrderStatusChip({ status }: { status: unknown }) {
  const text = typeof status === "string" ? status : "";
  const known = Object.hasOwn(STATUSES, text) ? STATUSES[text] : undefined;
  return (
    <Chip size="sm" variant="flat" color={known?.color ?? "default"} className="font-medium" data-status={text}>
      {known?.label ?? (text || "—")}
    </Chip>
  );
}
