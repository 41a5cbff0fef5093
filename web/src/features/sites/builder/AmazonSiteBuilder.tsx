import type { SiteRecord } from "../api/site-records";

export function AmazonSiteBuilder(_props: { onPublishSuccess: (site: SiteRecord) => void }) {
  return <h1 className="text-xl font-semibold">从 Amazon 一键建站</h1>;
}
