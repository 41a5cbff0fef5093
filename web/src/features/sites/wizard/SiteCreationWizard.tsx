import type { SiteRecord } from "../api/site-records";

export function SiteCreationWizard(_props: { onPublishSuccess: (site: SiteRecord) => void }) {
  return <h1 className="text-xl font-semibold">建站向导</h1>;
}
