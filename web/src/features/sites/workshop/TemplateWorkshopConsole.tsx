// Operator console of the coloring-art extension's template workshop: three
// review queues, the template library, the books and the asset library.

import { Tab, Tabs } from "@heroui/react";
import { useState } from "react";
import { useActiveSiteStore } from "../stores/active-site-store";
import { AssetLibrary } from "./library/AssetLibrary";
import { BookShelf } from "./library/BookShelf";
import { TemplateLibrary } from "./library/TemplateLibrary";
import { ReviewQueue } from "./review/ReviewQueue";
import { workshopCopy, type WorkshopCopyKey } from "./workshop-copy";

type WorkshopTab = "master" | "qc" | "label" | "library" | "books" | "assets";

const TABS: ReadonlyArray<[WorkshopTab, WorkshopCopyKey]> = [
  ["master", "masterQueue"],
  ["qc", "qcQueue"],
  ["label", "labelQueue"],
  ["library", "libraryTab"],
  ["books", "booksTab"],
  ["assets", "assetsTab"],
];

export function TemplateWorkshopConsole({ uiLanguage }: { uiLanguage: string }) {
  const siteId = useActiveSiteStore((state) => state.siteId);
  const [tab, setTab] = useState<WorkshopTab>("master");
  const copy = workshopCopy(uiLanguage);
  if (!siteId) return null;

  let view;
  if (tab === "library") view = <TemplateLibrary siteId={siteId} copy={copy} />;
  else if (tab === "books") view = <BookShelf siteId={siteId} copy={copy} />;
  else if (tab === "assets") view = <AssetLibrary siteId={siteId} copy={copy} />;
  else view = <ReviewQueue key={tab} siteId={siteId} queue={tab} copy={copy} />;

  return (
    <div className="flex flex-col gap-3" data-testid="template-workshop-console">
      <Tabs aria-label="workshop queues" size="sm" selectedKey={tab} onSelectionChange={(key) => setTab(String(key) as WorkshopTab)}>
        {TABS.map(([key, title]) => (
          <Tab key={key} title={copy[title]} />
        ))}
      </Tabs>
      <div key={siteId}>{view}</div>
    </div>
  );
}
