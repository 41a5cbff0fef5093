import { Button, type ButtonProps } from "@heroui/react";
import { ArrowSquareOut } from "@phosphor-icons/react";
import type { SiteRecord } from "../api/site-records";
import { openExternal } from "../utils/open-external";
import { siteUrl } from "../utils/site-address";

type PreviewButtonProps = Omit<ButtonProps, "onPress"> & { site: SiteRecord; label?: string };

/** Opens the site's storefront outside the application; carries the address in data-preview-url. */
export function PreviewButton({ site, label = "预览", ...props }: PreviewButtonProps) {
  const url = siteUrl(site);
  return (
    <Button
      size="sm"
      variant="flat"
      startContent={<ArrowSquareOut size={14} />}
      data-preview-url={url}
      onPress={() => void openExternal(url)}
      {...props}
    >
      {label}
    </Button>
  );
}
