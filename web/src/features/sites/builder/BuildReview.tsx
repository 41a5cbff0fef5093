// What the builder shows of a finished job: the drafted brand style and the draft site.

import { Chip, Tooltip } from "@heroui/react";
import { pageLabel, type SiteBuildJob, type StyleProfile } from "./build-job";

function StyleCard({ style }: { style: StyleProfile }) {
  return (
    <section className="flex flex-col gap-4 rounded-xl border border-divider bg-content1 p-5" data-testid="builder-style">
      <p className="text-sm font-medium text-default-500">品牌格调 · AI 策划</p>
      <p className="text-2xl font-semibold text-foreground">{style.positioning || "—"}</p>
      <div className="flex flex-wrap gap-4">
        {style.palette.map((swatch, index) => (
          <div key={`${swatch.role}-${index}`} className="flex flex-col items-center gap-1">
            <Tooltip content={`${swatch.role} ${swatch.hex}`}>
              <span
                className="block h-10 w-10 rounded-lg border border-divider"
                style={{ background: swatch.hex }}
                title={`${swatch.role} ${swatch.hex}`}
                data-testid="builder-swatch"
              />
            </Tooltip>
            <span className="text-xs text-default-500">{swatch.role}</span>
          </div>
        ))}
      </div>
      <div className="flex flex-wrap gap-2">
        {style.toneOfVoice.map((tone) => (
          <Chip key={tone} size="sm" variant="flat">
            {tone}
          </Chip>
        ))}
        <Chip size="sm" variant="flat" color="secondary">
          密度 · {style.density}
        </Chip>
      </div>
      <p className="text-sm text-default-600">
        字体：{[style.typography.heading, style.typography.body].join(" / ")} · 图片：{style.imageryStyle}
      </p>
    </section>
  );
}

function DraftCard({ job }: { job: SiteBuildJob }) {
  return (
    <section className="flex flex-col gap-3 rounded-xl border border-divider bg-content1 p-5" data-testid="builder-draft">
      <p className="text-lg font-semibold text-foreground">草稿站已生成</p>
      <div className="flex flex-wrap gap-2">
        {job.pageSlugs.map((slug, index) => (
          <Chip key={`${slug}-${index}`} size="sm" variant="flat" color="primary" data-testid="builder-page">
            {pageLabel(slug)}
          </Chip>
        ))}
      </div>
      {job.importResult ? (
        <p className="text-sm text-default-600" data-testid="builder-import">
          已导入 {job.importResult.created} 个商品
          {job.importResult.failed > 0 ? `，${job.importResult.failed} 个失败` : ""}
        </p>
      ) : null}
      {job.warnings.length > 0 ? (
        <ul className="rounded-lg border border-warning-200 bg-warning-50 p-3 text-sm text-warning-700" data-testid="builder-warnings">
          {job.warnings.slice(0, 5).map((warning, index) => (
            <li key={index}>· {warning}</li>
          ))}
        </ul>
      ) : null}
    </section>
  );
}

export function BuildReview({ job }: { job: SiteBuildJob }) {
  return (
    <div className="flex flex-col gap-4">
      {job.styleProfile ? <StyleCard style={job.styleProfile} /> : null}
      <DraftCard job={job} />
    </div>
  );
}
