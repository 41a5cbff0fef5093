import { Button, Input, Spinner, Textarea } from "@heroui/react";
import { CheckCircle, Warning } from "@phosphor-icons/react";
import { useEffect, useRef, useState } from "react";
import { siteWebUrl } from "../../../config/build-settings";
import { errorText } from "../../../lib/errors/error-text";
import { siteApi } from "../api/site-api";
import { siteOf, textOf, type SiteRecord } from "../api/site-records";
import { openExternal } from "../utils/open-external";
import { chooserColour, parseAsins } from "./asins";
import { BUILD_FAILED, BuildWaitCancelled, waitForBuildJob, type SiteBuildJob } from "./build-job";
import { BuildReview } from "./BuildReview";

type Phase = "input" | "generating" | "review" | "published";

export const NO_ASIN = "请至少填写一个 Amazon ASIN";
const NO_SITE = "站点不存在或无法加载";
const PUBLISH_FAILED = "发布失败";
export const HAND_OVER_MS = 1200;

/** Builds a draft storefront from Amazon product ids, shows the drafted style, publishes it. */
export function AmazonSiteBuilder({ onPublishSuccess }: { onPublishSuccess: (site: SiteRecord) => void }) {
  const [phase, setPhase] = useState<Phase>("input");
  const [brandName, setBrandName] = useState("");
  const [asinText, setAsinText] = useState("");
  const [colour, setColour] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [publishing, setPublishing] = useState(false);
  const [finished, setFinished] = useState<{ jobId: string; job: SiteBuildJob } | null>(null);
  const [primaryUrl, setPrimaryUrl] = useState("");

  // Leaving the view stops the polling and the hand-over.
  const leaving = useRef(new AbortController());
  const handOver = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => {
    const controller = new AbortController();
    leaving.current = controller;
    return () => {
      controller.abort();
      if (handOver.current) clearTimeout(handOver.current);
    };
  }, []);
  const gone = () => leaving.current.signal.aborted;

  const asins = parseAsins(asinText);

  const start = async () => {
    setError(null);
    if (asins.length === 0) {
      setError(NO_ASIN);
      return;
    }
    setPhase("generating");
    try {
      const body: Parameters<typeof siteApi.siteBuilder.start>[0] = { asins, marketplace: "US" };
      if (brandName.trim()) body.brandName = brandName.trim();
      if (colour.trim()) body.seedColorHex = colour.trim();
      const jobId = textOf((await siteApi.siteBuilder.start(body)).jobId);
      if (!jobId) throw new Error(BUILD_FAILED);
      const job = await waitForBuildJob(jobId, { signal: leaving.current.signal });
      if (gone()) return;
      if (job.status === "failed") {
        setError(job.error || BUILD_FAILED);
        setPhase("input");
        return;
      }
      setFinished({ jobId, job });
      setPhase("review");
    } catch (failure) {
      if (failure instanceof BuildWaitCancelled || gone()) return;
      // A failure without words of its own (the service said nothing) reads as the build's failure.
      setError(errorText(failure, BUILD_FAILED));
      setPhase("input");
    }
  };

  const publish = async () => {
    if (!finished?.jobId || !finished.job.siteId) return;
    setPublishing(true);
    setError(null);
    // What a failure without words of its own reads as: the publish's, then the site's fetch.
    let failed = PUBLISH_FAILED;
    try {
      const published = await siteApi.siteBuilder.publish(finished.jobId);
      if (gone()) return;
      setPrimaryUrl(textOf(published.primaryUrl));
      setPhase("published");
      failed = NO_SITE;
      const site = siteOf(await siteApi.stores.get(finished.job.siteId));
      if (gone()) return;
      if (!site) {
        setError(NO_SITE);
        return;
      }
      handOver.current = setTimeout(() => onPublishSuccess(site), HAND_OVER_MS);
    } catch (failure) {
      if (!gone()) setError(errorText(failure, failed));
    } finally {
      if (!gone()) setPublishing(false);
    }
  };

  const job = finished?.job;
  return (
    <div className="flex max-w-4xl flex-col gap-5" data-testid="amazon-builder" data-phase={phase}>
      <div>
        <h1 className="text-xl font-semibold">从 Amazon 一键建站</h1>
        <p className="text-sm text-default-500">填写 Amazon 商品 ASIN，AI 采集商品、策划品牌格调并组装草稿站</p>
      </div>

      {error ? (
        <div className="flex items-start gap-2 rounded-xl border border-danger-200 bg-danger-50 p-4 text-sm text-danger" role="alert" data-testid="builder-error">
          <Warning size={18} weight="fill" className="mt-0.5 shrink-0" aria-hidden />
          <span>{error}</span>
        </div>
      ) : null}

      {phase === "input" ? (
        <section className="flex flex-col gap-5 rounded-xl border border-divider bg-content1 p-5">
          <Input label="品牌名称（可选）" labelPlacement="outside" placeholder="留空则从商品信息中自动识别" value={brandName} onValueChange={setBrandName} data-testid="builder-brand-input" />
          <div className="flex flex-col gap-1">
            <Textarea
              label="Amazon ASIN"
              labelPlacement="outside"
              minRows={4}
              maxRows={4}
              placeholder={"每行一个 ASIN，或用逗号分隔，例如：\nB0C1X2Y3Z4\nB0D5E6F7G8"}
              value={asinText}
              onValueChange={setAsinText}
              data-testid="builder-asin-input"
            />
            <p className="text-xs text-default-500" data-testid="builder-asin-count">
              已识别 {asins.length} 个 ASIN。目前仅支持 Amazon 美国站（US）。
            </p>
          </div>
          <div className="flex flex-col gap-1.5">
            <span className="text-sm">品牌主色（可选）</span>
            <div className="flex items-center gap-3">
              <input
                type="color"
                aria-label="选择品牌主色"
                value={chooserColour(colour)}
                onChange={(e) => setColour(e.target.value)}
                className="h-10 w-12 cursor-pointer rounded-md border border-divider bg-transparent"
                data-testid="builder-colour-chooser"
              />
              <Input aria-label="品牌主色" className="max-w-[240px]" placeholder="#2f5d50，留空则由 AI 定色" value={colour} onValueChange={setColour} data-testid="builder-colour-input" />
            </div>
          </div>
          <Button color="primary" size="lg" className="self-start" data-testid="builder-start-btn" onPress={() => void start()}>
            开始生成
          </Button>
        </section>
      ) : null}

      {phase === "generating" ? (
        <section className="flex flex-col items-center gap-3 rounded-xl border border-divider bg-content1 p-10 text-center" data-testid="builder-generating">
          <Spinner size="lg" />
          <p className="font-medium">正在采集商品、策划品牌格调、组装页面…</p>
          <p className="text-sm text-default-500">首次生成通常需要十几秒到一两分钟</p>
        </section>
      ) : null}

      {phase === "review" && job ? (
        <>
          <BuildReview job={job} />
          <div className="flex gap-3">
            {job.slug ? (
              <Button variant="flat" data-testid="builder-preview-btn" onPress={() => void openExternal(`${siteWebUrl()}/?site=${encodeURIComponent(job.slug)}`)}>
                预览站点
              </Button>
            ) : null}
            <Button color="primary" isLoading={publishing} data-testid="builder-publish-btn" onPress={() => void publish()}>
              发布站点
            </Button>
          </div>
        </>
      ) : null}

      {phase === "published" ? (
        <section className="flex flex-col items-center gap-2 rounded-xl border border-success-200 bg-success-50 p-8 text-center" data-testid="builder-published">
          <CheckCircle size={40} weight="fill" className="text-success" aria-hidden />
          <p className="text-lg font-semibold">站点已发布</p>
          {primaryUrl ? <p className="text-sm text-default-600">{primaryUrl}</p> : null}
          <p className="text-sm text-default-500">正在进入站点工作台…</p>
        </section>
      ) : null}
    </div>
  );
}
