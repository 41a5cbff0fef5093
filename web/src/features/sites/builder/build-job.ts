// The site service's build jobs: the record, the labels of generated pages, and the wait for a job to finish.

import { sleep } from "../../../lib/async/sleep";
import { siteApi } from "../api/site-api";
import { isObject, listOf, numberOf, textOf } from "../api/site-records";

export const BUILD_TIMEOUT = "建站超时，请稍后在站点列表查看结果";
export const BUILD_FAILED = "建站失败";
export const BUILD_ATTEMPTS = 60;
export const BUILD_PAUSE_MS = 1500;

export interface StyleProfile {
  positioning: string;
  palette: Array<{ role: string; hex: string }>;
  toneOfVoice: string[];
  density: string;
  typography: { heading: string; body: string };
  imageryStyle: string;
}

export interface SiteBuildJob {
  status: string;
  error: string;
  siteId: string;
  slug: string;
  styleProfile: StyleProfile | null;
  pageSlugs: string[];
  importResult: { created: number; failed: number } | null;
  warnings: string[];
}

export const builderPageLabels: Readonly<Record<string, string>> = {
  home: "首页",
  about: "关于/品牌故事",
  contact: "联系",
  faq: "常见问题",
  shipping: "配送政策",
  returns: "退换/退款",
  privacy: "隐私政策",
  terms: "服务条款",
};

export function pageLabel(slug: string): string {
  return Object.hasOwn(builderPageLabels, slug) ? builderPageLabels[slug] : slug;
}

const texts = (value: unknown): string[] => (Array.isArray(value) ? value.map(textOf).filter((t) => t !== "") : []);

function styleOf(value: unknown): StyleProfile | null {
  if (!isObject(value)) return null;
  const typography = isObject(value.typography) ? value.typography : {};
  return {
    positioning: textOf(value.positioning),
    palette: listOf(value, "palette")
      .filter(isObject)
      .map((swatch) => ({ role: textOf(swatch.role), hex: textOf(swatch.hex) })),
    toneOfVoice: texts(value.toneOfVoice),
    density: textOf(value.density),
    typography: { heading: textOf(typography.heading), body: textOf(typography.body) },
    imageryStyle: textOf(value.imageryStyle),
  };
}

/** A build job from a status reply; missing parts are empty. */
export function toBuildJob(reply: unknown): SiteBuildJob {
  const job = isObject(reply) ? reply : {};
  return {
    status: textOf(job.status),
    error: textOf(job.error),
    siteId: textOf(job.siteId),
    slug: textOf(job.slug),
    styleProfile: styleOf(job.styleProfile),
    pageSlugs: texts(job.pageSlugs),
    importResult: isObject(job.importResult) ? { created: numberOf(job.importResult.created), failed: numberOf(job.importResult.failed) } : null,
    warnings: texts(job.warnings),
  };
}

export class BuildWaitCancelled extends Error {
  constructor() {
    super("build wait cancelled");
    this.name = "BuildWaitCancelled";
  }
}

export interface WaitOptions {
  attempts?: number;
  pauseMs?: number;
  pause?: (ms: number) => Promise<void>;
  /** Stops the wait (no further request) when aborted, e.g. when the view is left. */
  signal?: AbortSignal;
}

/**
 * Asks for the job's status until it is no longer "pending": at most `attempts`
 * requests, each pending answer followed by a pause. Fails with the timeout
 * message after that many pending answers.
 */
export async function waitForBuildJob(jobId: string, options: WaitOptions = {}): Promise<SiteBuildJob> {
  const { attempts = BUILD_ATTEMPTS, pauseMs = BUILD_PAUSE_MS, pause = sleep, signal } = options;
  for (let attempt = 0; attempt < attempts; attempt += 1) {
    if (signal?.aborted) throw new BuildWaitCancelled();
    const job = toBuildJob(await siteApi.siteBuilder.status(jobId));
    if (job.status !== "pending") return job;
    await pause(pauseMs);
  }
  if (signal?.aborted) throw new BuildWaitCancelled();
  throw new Error(BUILD_TIMEOUT);
}
