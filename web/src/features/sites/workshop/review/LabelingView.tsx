// Semantic labelling: every region drawn over the master, one label per region, submitted together.

import { Button } from "@heroui/react";
import { useMemo, useState } from "react";
import { regionLabels } from "../pipeline";
import { bboxOf, canvasOf, polygonPoints, regionsByArea, regionsOf } from "../review-rules";
import { workshopApi, workshopAssetUrl } from "../workshop-api";
import type { WorkshopCopy } from "../workshop-copy";
import type { WorkshopRegion, WorkshopTemplate } from "../workshop-types";
import type { ReviewQueueModel } from "./use-review-queue";
import { ActionErrorLine } from "../ActionErrorLine";

type Labels = Record<string, string | null>;

function initialLabels(regions: readonly WorkshopRegion[]): Labels {
  const labels: Labels = {};
  for (const region of regions) labels[String(region.id)] = typeof region.semantic === "string" ? region.semantic : null;
  return labels;
}

function RegionShape({ region, state, onPick }: { region: WorkshopRegion; state: "current" | "labelled" | "other"; onPick(): void }) {
  const style =
    state === "current"
      ? { fill: "rgba(37,99,235,0.16)", stroke: "#2563eb", strokeWidth: 6 }
      : state === "labelled"
        ? { fill: "transparent", stroke: "#16a34a", strokeWidth: 4 }
        : { fill: "transparent", stroke: "none", strokeWidth: 4 };
  const common = { ...style, "data-region": String(region.id), "data-state": state, onClick: onPick, className: "cursor-pointer" };
  const points = polygonPoints(region);
  if (points) return <polygon points={points} {...common} />;
  const [x, y, w, h] = bboxOf(region) ?? [0, 0, 0, 0];
  return <rect x={x} y={y} width={w} height={h} {...common} />;
}

export function LabelingView({
  siteId,
  template,
  queue,
  copy,
}: {
  siteId: string;
  template: WorkshopTemplate;
  queue: ReviewQueueModel;
  copy: WorkshopCopy;
}) {
  const regions = useMemo(() => regionsByArea(regionsOf(template)), [template]);
  const canvas = canvasOf(template);
  const [labels, setLabels] = useState<Labels>(() => initialLabels(regions));
  const [current, setCurrent] = useState(0);

  if (regions.length === 0 || !canvas) return <p className="text-sm text-default-500">{copy.noRegions}</p>;

  const count = regions.length;
  const currentRegion = regions[Math.min(current, count - 1)];
  const currentKey = String(currentRegion.id);
  const labelled = Object.values(labels).filter((label) => label !== null).length;
  const next = () => setCurrent((index) => Math.min(index + 1, count - 1));
  const choose = (label: string) => {
    setLabels((all) => ({ ...all, [currentKey]: label }));
    next();
  };
  const master = workshopAssetUrl(template.master_key);

  return (
    <div className="grid grid-cols-1 gap-4 xl:grid-cols-[minmax(0,1fr)_260px]">
      <div className="relative overflow-hidden rounded-lg border border-default-200 bg-default-50" style={{ aspectRatio: `${canvas.w} / ${canvas.h}` }}>
        {master && <img src={master} alt={copy.master} className="absolute inset-0 h-full w-full" />}
        <svg
          data-testid="label-overlay"
          className="absolute inset-0 h-full w-full"
          viewBox={`0 0 ${canvas.w} ${canvas.h}`}
          preserveAspectRatio="none"
        >
          {regions.map((region, index) => (
            <RegionShape
              key={String(region.id)}
              region={region}
              state={index === current ? "current" : labels[String(region.id)] !== null ? "labelled" : "other"}
              onPick={() => setCurrent(index)}
            />
          ))}
        </svg>
      </div>
      <div className="flex flex-col gap-3">
        <p className="font-mono text-sm" data-testid="label-progress">
          r{currentKey} · {current + 1}/{count} · {labelled}/{count}
        </p>
        <div className="flex flex-wrap gap-1.5" role="group" aria-label={copy.labelQueue}>
          {regionLabels.map((label) => (
            <Button
              key={label}
              size="sm"
              radius="full"
              variant={labels[currentKey] === label ? "solid" : "flat"}
              color={labels[currentKey] === label ? "primary" : "default"}
              aria-pressed={labels[currentKey] === label}
              onPress={() => choose(label)}
            >
              {label}
            </Button>
          ))}
        </div>
        <div className="flex gap-2">
          <Button size="sm" variant="flat" onPress={next}>
            {copy.skipRegion}
          </Button>
          <Button
            size="sm"
            color="primary"
            isLoading={queue.busy === "relabel"}
            onPress={() => void queue.act("relabel", () => workshopApi.postAction(siteId, template.page_id, "relabel", { regions: labels }))}
          >
            {copy.submitLabels}
          </Button>
        </div>
        {queue.actionError && (
          <ActionErrorLine text={copy.actionError} />
        )}
      </div>
    </div>
  );
}
