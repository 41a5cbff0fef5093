import { Chip } from "@heroui/react";
import { domainStatusLook, domainStatusOf } from "../settings-model";

/** The custom domain's status; a missing or unknown one reads "未绑定". */
export function DomainStatusChip({ status }: { status: unknown }) {
  const known = domainStatusOf(status);
  const look = domainStatusLook(known);
  return (
    <Chip size="sm" variant="flat" color={look.color} data-testid="site-settings-domain-status" data-status={known}>
      {look.label}
    </Chip>
  );
}
