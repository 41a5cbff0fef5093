import { Card, CardBody, Chip } from "@heroui/react";
import { useState } from "react";
import { isObject } from "../api/site-records";
import { curatedTemplate, type SiteTemplate } from "./site-template";

function imageOf(template: SiteTemplate): string | null {
  const thumbnail = template.thumbnail;
  if (isObject(thumbnail) && typeof thumbnail.url === "string" && thumbnail.url !== "") return thumbnail.url;
  return curatedTemplate(template.name)?.image ?? null;
}

/** One template to choose in the first step. */
export function TemplateCard({ template, selected, onSelect }: { template: SiteTemplate; selected: boolean; onSelect: () => void }) {
  // An image that cannot be loaded gives way to the same placeholder as no image at all.
  const [failedImage, setFailedImage] = useState<string | null>(null);
  const candidate = imageOf(template);
  const image = candidate !== failedImage ? candidate : null;
  const category = curatedTemplate(template.name)?.category;
  return (
    <Card
      isPressable
      onPress={onSelect}
      shadow="sm"
      data-testid="template-card"
      data-selected={selected || undefined}
      aria-pressed={selected}
      className={`group border-2 ${selected ? "border-primary ring-4 ring-primary/15" : "border-transparent"}`}
    >
      <div className="relative isolate h-[180px] w-full overflow-hidden rounded-t-large bg-gradient-to-br from-primary-50 to-default-100 [transform:translateZ(0)]">
        {image ? (
          <img
            src={image}
            alt={template.name}
            onError={() => setFailedImage(image)}
            className="h-full w-full object-cover object-top transition-transform duration-300 group-hover:scale-105"
          />
        ) : (
          <div className="flex h-full items-center justify-center px-4 text-center text-lg font-semibold text-primary" data-testid="template-placeholder">
            {template.name || "—"}
          </div>
        )}
        {category ? (
          <Chip size="sm" className="absolute left-2 top-2 bg-background/90" data-testid="template-category">
            {category}
          </Chip>
        ) : null}
      </div>
      <CardBody className="gap-1 text-left">
        <div className="flex items-center justify-between gap-2">
          <p className="truncate font-semibold">{template.name || "—"}</p>
          {selected ? (
            <Chip size="sm" color="primary" variant="flat">
              已选择
            </Chip>
          ) : null}
        </div>
        <p className="line-clamp-2 text-sm text-default-500">{template.description}</p>
      </CardBody>
    </Card>
  );
}
