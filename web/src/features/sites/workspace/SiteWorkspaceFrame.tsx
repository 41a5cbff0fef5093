import { Button, Select, SelectItem, Spinner } from "@heroui/react";
import { ArrowLeft } from "@phosphor-icons/react";
import type { UseQueryResult } from "@tanstack/react-query";
import { useLayoutEffect, useRef, type ReactNode } from "react";
import { useFullBleed } from "../../../components/shell/content-layout";
import { siteApi } from "../api/site-api";
import { siteOf, sitesOf, type SiteRecord } from "../api/site-records";
import { SiteStatusChip } from "../components/SiteStatusChip";
import { LoadFailure } from "../components/LoadFailure";
import { cutSelectValue, LongText } from "../components/LongText";
import { useSiteQuery } from "../hooks/use-site-query";
import { applySiteReply, useActiveSiteStore } from "../stores/active-site-store";
import { siteInitials } from "./site-initials";
import { sectionFills, sectionGroups, sectionLabel } from "./workspace-sections";

const GROUPS = sectionGroups();

function SiteSwitcher({ sites, siteId }: { sites: SiteRecord[]; siteId: string }) {
  const enterSite = useActiveSiteStore((s) => s.enterSite);
  return (
    <Select
      aria-label="切换站点"
      data-testid="site-switcher"
      size="sm"
      variant="bordered"
      disallowEmptySelection
      renderValue={cutSelectValue}
      selectedKeys={[siteId]}
      onSelectionChange={(keys) => {
        const chosen = keys === "all" ? null : [...keys][0];
        if (chosen !== undefined && chosen !== null && String(chosen) !== siteId) enterSite(String(chosen));
      }}
    >
      {sites.map((site) => (
        <SelectItem key={site.id} textValue={site.name || site.id}>
          {site.name || site.id}
        </SelectItem>
      ))}
    </Select>
  );
}

function SiteCardHead({ site, list }: { site: SiteRecord | null; list: UseQueryResult<SiteRecord[]> }) {
  if (!site) {
    if (list.isError) return <LoadFailure error={list.error} onRetry={() => void list.refetch()} retrying={list.isFetching} inline />;
    return (
      <div className="flex items-center gap-2 text-sm text-default-500">
        {list.isFetching ? <Spinner size="sm" /> : "加载站点…"}
      </div>
    );
  }
  return (
    <div className="flex items-center gap-3">
      <span className="flex h-10 w-10 shrink-0 items-center justify-center rounded-lg bg-primary text-sm font-bold text-primary-foreground">
        {siteInitials(site.name)}
      </span>
      <div className="min-w-0 flex-1">
        <LongText text={site.name || "—"} className="text-sm font-semibold text-foreground" />
        <SiteStatusChip status={site.status} />
      </div>
    </div>
  );
}

/** Scrolls `area` (as little as needed) so that `entry` is wholly in view. */
function scrollIntoArea(area: HTMLElement, entry: HTMLElement) {
  const outer = area.getBoundingClientRect();
  const inner = entry.getBoundingClientRect();
  if (inner.bottom > outer.bottom) area.scrollTop += inner.bottom - outer.bottom;
  else if (inner.top < outer.top) area.scrollTop -= outer.top - inner.top;
}

/**
 * The sections of the site, scrolling in their own area. Each section mounts the frame anew,
 * so the area would start at its top: the chosen entry is scrolled into view before it is drawn,
 * and again whenever the area or its content changes size after that (the site list answering
 * later adds the switcher above and shrinks the area; the window is made smaller).
 */
function SectionNav({ active, onSelect }: { active: string; onSelect: (key: string) => void }) {
  const area = useRef<HTMLDivElement>(null);
  const content = useRef<HTMLElement>(null);
  const activeEntry = useRef<HTMLButtonElement>(null);
  useLayoutEffect(() => {
    const box = area.current;
    if (!box) return;
    const keepInView = () => {
      if (activeEntry.current) scrollIntoArea(box, activeEntry.current);
    };
    keepInView();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(keepInView);
    observer.observe(box);
    if (content.current) observer.observe(content.current);
    return () => observer.disconnect();
  }, [active]);
  return (
    <div ref={area} className="-mx-1 min-h-0 flex-1 overflow-y-auto px-1" data-testid="section-nav-area">
      <nav ref={content} aria-label="站点工作台" className="flex flex-col gap-3">
        {GROUPS.map((group, index) => (
          <div key={group.heading ?? `group-${index}`} className="flex flex-col gap-0.5">
            {group.heading ? (
              <p className="px-3 pb-1 text-[11px] font-semibold uppercase tracking-wider text-default-400 [font-variant:small-caps]">
                {group.heading}
              </p>
            ) : null}
            {group.sections.map(({ key, label, icon: SectionIcon }) => {
              const isActive = key === active;
              return (
                <button
                  key={key}
                  type="button"
                  ref={isActive ? activeEntry : undefined}
                  data-workspace={key}
                  aria-current={isActive ? "page" : undefined}
                  onClick={() => onSelect(key)}
                  className={`flex items-center gap-2.5 rounded-lg px-3 py-2 text-left text-sm transition-colors ${
                    isActive ? "bg-primary-50 font-semibold text-primary" : "text-default-600 hover:bg-default-100 hover:text-foreground"
                  }`}
                >
                  <SectionIcon size={18} weight={isActive ? "fill" : "regular"} aria-hidden />
                  <span className="truncate">{label}</span>
                </button>
              );
            })}
          </div>
        ))}
      </nav>
    </div>
  );
}

/** The frame around every page of the entered site: site card, switcher, section navigation, breadcrumb. */
export function SiteWorkspaceFrame({ children }: { children?: ReactNode }) {
  const { siteId, site: storedSite, workspace, clearSite, setWorkspace } = useActiveSiteStore();
  useFullBleed(siteId !== null);

  const list = useSiteQuery({ key: ["stores", "list"], load: () => siteApi.stores.list().then(sitesOf), enabled: siteId !== null });
  // The frame's own load of the record, only while the store has none; a failure is left to the list entry.
  useSiteQuery({
    key: ["stores", "record", siteId, "frame"],
    load: async () => {
      const id = siteId as string;
      const site = siteOf(await siteApi.stores.get(id));
      applySiteReply(id, site);
      return site;
    },
    enabled: siteId !== null && storedSite === null,
  });

  if (siteId === null) return null;
  // The stored record is the newest (a rename in the settings lands there at once): the switcher shows it too.
  const sites = (list.data ?? []).map((s) => (storedSite && s.id === storedSite.id ? storedSite : s));
  const site = storedSite ?? sites.find((s) => s.id === siteId) ?? null;

  return (
    <div className="flex h-full min-h-0 w-full" data-testid="site-workspace">
      <aside className="flex min-h-0 w-[220px] shrink-0 flex-col gap-3 border-r border-divider bg-content1 p-3">
        <Button
          variant="light"
          size="sm"
          className="shrink-0 justify-start"
          startContent={<ArrowLeft size={16} />}
          data-testid="back-to-site-list"
          onPress={clearSite}
        >
          全部站点
        </Button>
        <div className="flex shrink-0 flex-col gap-3 rounded-xl border border-divider bg-content2 p-3">
          <SiteCardHead site={site} list={list} />
          {sites.length > 1 ? <SiteSwitcher sites={sites} siteId={siteId} /> : null}
          {/* The switcher's list failed while the site is known: say so where the switcher would be, with a way to load again. */}
          {site && list.isError ? (
            <LoadFailure error={list.error} subject="站点列表" onRetry={() => void list.refetch()} retrying={list.isFetching} inline />
          ) : null}
        </div>
        <SectionNav active={workspace} onSelect={setWorkspace} />
      </aside>
      <div className="flex min-w-0 flex-1 flex-col">
        <header className="sticky top-0 z-10 flex items-center gap-2 border-b border-divider bg-background/90 px-6 py-3 text-sm backdrop-blur">
          <span className="text-default-500">站点</span>
          <span className="text-default-400">/</span>
          <LongText text={site ? site.name || "—" : "…"} className="max-w-[40%] font-medium text-foreground" data-testid="breadcrumb-site" />
          <span className="text-default-400">/</span>
          <span className="text-default-600" data-testid="breadcrumb-section">
            {sectionLabel(workspace)}
          </span>
        </header>
        <div
          className={sectionFills(workspace) ? "min-h-0 flex-1 overflow-hidden" : "min-h-0 flex-1 overflow-y-auto p-6"}
          data-testid="site-workspace-content"
        >
          {children}
        </div>
      </div>
    </div>
  );
}
