import { Chip } from "@heroui/react";
import { statusColor } from "./pipeline";

/** A pipeline status as a small chip; unknown statuses show as they come, in the default colour. */
export function TemplateStatusChip({ status }: { status: string }) {
  return (
    <Chip size="sm" variant="flat" color={statusColor(status)}>
      {status}
    </Chip>
  );
}
