// The consoles of the site's active extensions: one card per extension with the
// tabs its declaration gives, the forms of its schemas and its resources' editors.

import { Button, Chip, Tab, Tabs } from "@heroui/react";
import { BookOpen, Database, FileText, Globe, Link as LinkIcon, PuzzlePiece, SquaresFour, type Icon } from "@phosphor-icons/react";
import { lazy, Suspense, useRef, useState } from "react";
import { isObject, textOf, type JsonObject } from "../../api/site-records";
import { LongText } from "../../components/LongText";
import { StoriesEditor } from "../stories/StoriesEditor";
import { applyEdits, editsAfterSave, NO_EDITS, withChanges, type Edits } from "./copy-edits";
import type { ConsoleLabels } from "./console-labels";
import {
  consoleTabsOf,
  contentLocalesOf,
  contentSchemaOf,
  defaultLocaleOf,
  localesOf,
  resourceCount,
  copyHoldsTextForNumber,
  saveBodyOf,
  settingsSchemaOf,
  withLocaleContent,
  workingCopyOf,
  type ConsoleResource,
  type ConsoleTab,
  type Entry,
  type WorkingCopy,
} from "./extension-entry";
import { pickLocalized } from "./locale";
import { cutToRoots, propertiesOf } from "./schema";
import { SchemaForm } from "./SchemaForm";

const TemplateWorkshopConsole = lazy(() =>
  import("../../workshop/TemplateWorkshopConsole").then((m) => ({ default: m.TemplateWorkshopConsole })),
);

const RESOURCE_ICONS: Record<string, Icon> = {
  payloadCollection: Database,
  medusaResource: SquaresFour,
  domainApi: Globe,
  route: LinkIcon,
  block: PuzzlePiece,
  doc: FileText,
};

export interface ExtensionConsoleProps {
  extensions: Entry[];
  /** Saves; resolves with the values the service stored (or nothing to read). */
  onSave(extensionId: string, body: JsonObject): Promise<unknown>;
  /** A save failed: the tab's message line shows it. */
  onSaveFailed(reason: unknown): void;
  onSaveStarted(): void;
  uiLanguage: string;
  labels: ConsoleLabels;
}

const nameOf = (entry: Entry, language: string) => pickLocalized(textOf(entry.displayName) || textOf(entry.id), entry.displayNameI18n, language);

function ResourceList({ resources, uiLanguage, labels }: { resources: ConsoleResource[]; uiLanguage: string; labels: ConsoleLabels }) {
  return (
    <section className="flex flex-col gap-2">
      <h4 className="text-sm font-medium">{labels.resources}</h4>
      <ul className="flex flex-col gap-2">
        {resources.map((resource, index) => {
          const ResourceIcon = RESOURCE_ICONS[resource.type] ?? BookOpen;
          const status = resource.status === "planned" || resource.status === "external" || resource.status === "blocked" ? resource.status : "active";
          return (
            <li key={resource.key || index} className="flex items-start gap-3 rounded-lg border border-divider p-3">
              <ResourceIcon size={18} className="mt-0.5 text-primary" aria-hidden />
              <div className="min-w-0 flex-1">
                <p className="text-sm font-medium">{pickLocalized(resource.label || resource.key, resource.labelI18n, uiLanguage)}</p>
                <p className="text-xs text-default-500">{pickLocalized(resource.description, resource.descriptionI18n, uiLanguage)}</p>
                <p className="font-mono text-xs text-default-400">{resource.ref}</p>
              </div>
              <Chip size="sm" variant="flat" color={status === "active" ? "success" : "default"}>
                {labels[status]}
              </Chip>
            </li>
          );
        })}
      </ul>
    </section>
  );
}

function Overview({ entry, tabs, uiLanguage, labels }: { entry: Entry; tabs: ConsoleTab[]; uiLanguage: string; labels: ConsoleLabels }) {
  const admin = isObject(entry.admin) ? entry.admin : {};
  const summary = pickLocalized(admin.summary ?? "", admin.summaryI18n, uiLanguage);
  const locales = localesOf(entry);
  const boxes: Array<[string, string]> = [
    [labels.pluginId, textOf(entry.id)],
    ["Version", textOf(entry.version)],
    [labels.scope, textOf(entry.scope)],
    [labels.locales, locales.length > 0 ? locales.join(", ") : textOf(entry.defaultLocale)],
  ];
  return (
    <div className="flex flex-col gap-3">
      {summary && <p className="text-sm text-default-600">{summary}</p>}
      <div className="grid grid-cols-2 gap-2 lg:grid-cols-4">
        {boxes.map(([label, value]) => (
          <div key={label} className="rounded-lg bg-default-100 p-3">
            <p className="text-xs text-default-500">{label}</p>
            <p className="truncate text-sm font-medium">{value || "—"}</p>
          </div>
        ))}
      </div>
      <div className="grid grid-cols-1 gap-2 md:grid-cols-2">
        {tabs
          .filter((t) => t.kind !== "overview")
          .map((tab) => (
            <div key={tab.key} className="rounded-lg border border-divider p-3">
              <div className="flex items-center justify-between gap-2">
                <span className="text-sm font-medium">{pickLocalized(tab.label || tab.key, tab.labelI18n, uiLanguage)}</span>
                <Chip size="sm" variant="flat">
                  {tab.resources.length}
                </Chip>
              </div>
              <p className="line-clamp-2 text-xs text-default-500">{pickLocalized(tab.description, tab.descriptionI18n, uiLanguage)}</p>
            </div>
          ))}
      </div>
      <p className="text-xs text-default-400">{resourceCount(tabs)} manifest-declared resources</p>
    </div>
  );
}

interface CardProps {
  entry: Entry;
  copy: WorkingCopy;
  locale: string;
  saving: boolean;
  saved: boolean;
  onCopy(copy: WorkingCopy): void;
  onLocale(locale: string): void;
  onSave(): void;
  uiLanguage: string;
  labels: ConsoleLabels;
}

function TabPanel({ entry, tab, tabs, copy, locale, onCopy, onLocale, uiLanguage, labels }: CardProps & { tab: ConsoleTab; tabs: ConsoleTab[] }) {
  const name = nameOf(entry, uiLanguage);
  const tabLabel = pickLocalized(tab.label || tab.key, tab.labelI18n, uiLanguage);
  const stories = tab.resources.filter((r) => r.type === "payloadCollection" && r.ref === "story" && r.status === "active");
  const workshops = tab.resources.filter((r) => r.type === "domainApi" && r.ref === "kpf-template-workshop" && r.status === "active");
  const settingsSchema = tab.source === "settings" ? cutToRoots(settingsSchemaOf(entry), tab.roots) : null;
  const contentSchema = tab.source === "contentSettings" ? cutToRoots(contentSchemaOf(entry), tab.roots) : null;
  const locales = contentLocalesOf(entry);
  const hasSettings = settingsSchema !== null && propertiesOf(settingsSchema).length > 0;
  const hasContent = contentSchema !== null && propertiesOf(contentSchema).length > 0;
  const empty = tab.kind !== "overview" && tab.resources.length === 0 && !hasSettings && !hasContent;
  return (
    <div className="flex flex-col gap-4">
      <div>
        <h3 className="font-medium">{tabLabel}</h3>
        <p className="text-xs text-default-500">{pickLocalized(tab.description, tab.descriptionI18n, uiLanguage)}</p>
      </div>
      {tab.kind === "overview" && <Overview entry={entry} tabs={tabs} uiLanguage={uiLanguage} labels={labels} />}
      {tab.resources.length > 0 && <ResourceList resources={tab.resources} uiLanguage={uiLanguage} labels={labels} />}
      {stories.map((resource, index) => (
        <StoriesEditor key={`story-${index}`} resource={resource} contentLocale={locale} uiLanguage={uiLanguage} labels={labels} />
      ))}
      {workshops.map((_, index) => (
        <Suspense key={`workshop-${index}`} fallback={null}>
          <TemplateWorkshopConsole uiLanguage={uiLanguage} />
        </Suspense>
      ))}
      {hasSettings && (
        <SchemaForm
          title={tabLabel}
          namespace="settings"
          schema={settingsSchema}
          value={copy.settings}
          onChange={(settings) => onCopy({ ...copy, settings })}
          uiLanguage={uiLanguage}
          labels={labels}
        />
      )}
      {hasContent && (
        <>
          {locales.length > 1 && (
            <Tabs size="sm" aria-label={`${name} ${labels.contentLocale}`} selectedKey={locale} onSelectionChange={(key) => onLocale(String(key))}>
              {locales.map((code) => (
                <Tab key={code} title={code} />
              ))}
            </Tabs>
          )}
          <SchemaForm
            key={locale}
            title={tabLabel}
            namespace="content"
            schema={contentSchema}
            value={copy.contentByLocale[locale] ?? {}}
            onChange={(content) => onCopy(withLocaleContent(entry, copy, locale, content))}
            uiLanguage={uiLanguage}
            labels={labels}
          />
        </>
      )}
      {empty && <p className="text-sm text-default-400">{labels.schemaUnavailable}</p>}
    </div>
  );
}

function ExtensionCard(props: CardProps) {
  const { entry, saving, saved, onSave, uiLanguage, labels } = props;
  const id = textOf(entry.id);
  const name = nameOf(entry, uiLanguage);
  const tabs = consoleTabsOf(entry, labels);
  return (
    <div className="flex flex-col gap-3 rounded-xl border border-divider bg-content1 p-4" data-testid={`extension-console-${id}`}>
      <div className="flex flex-wrap items-center justify-between gap-2">
        <div className="flex min-w-0 items-center gap-2">
          <LongText text={name} className="font-semibold" />
          {textOf(entry.version) && (
            <Chip size="sm" variant="flat">
              {textOf(entry.version)}
            </Chip>
          )}
          <LongText text={`${labels.pluginId}: ${id}`} className="text-xs text-default-500" />
        </div>
        <Button size="sm" color="primary" className="shrink-0" isLoading={saving} onPress={onSave} data-testid={`extension-settings-save-${id}`}>
          {labels.save}
        </Button>
      </div>
      <Tabs aria-label={`${name} extension console`} variant="underlined" destroyInactiveTabPanel={false}>
        {tabs.map((tab) => (
          <Tab key={tab.key || tab.kind} title={pickLocalized(tab.label || tab.key, tab.labelI18n, uiLanguage)}>
            <TabPanel {...props} tab={tab} tabs={tabs} />
          </Tab>
        ))}
      </Tabs>
      {saved && <p className="text-sm text-success">{labels.saved}</p>}
    </div>
  );
}

/** A save's reply values, shown until the list they were saved into changes (it then carries them). */
interface Reply {
  values: JsonObject;
  /** The entry's values in the list when the reply came. */
  over: unknown;
}

/**
 * The console of every active extension. A card's working copy is its stored values (the
 * list's, or a save's reply) with the user's changes over them: a new list never drops what
 * was typed, and a save that succeeds keeps what was changed while it ran. A failed save
 * leaves every change in place. The chosen content language stays while the extension has it.
 */
export function ExtensionConsole({ extensions, onSave, onSaveFailed, onSaveStarted, uiLanguage, labels }: ExtensionConsoleProps) {
  const [edits, setEdits] = useState<Record<string, Edits>>({});
  const [replies, setReplies] = useState<Record<string, Reply>>({});
  const [locales, setLocales] = useState<Record<string, string>>({});
  const [saving, setSaving] = useState<string | null>(null);
  const [saved, setSaved] = useState<string | null>(null);
  const listNow = useRef(extensions);
  listNow.current = extensions;

  if (extensions.length === 0) return <p className="text-sm text-default-500">{labels.noExtensions}</p>;

  const stored = (entry: Entry): Entry => {
    const reply = replies[textOf(entry.id)];
    return reply && reply.over === entry.values ? { ...entry, values: reply.values } : entry;
  };
  const copyOf = (entry: Entry): WorkingCopy => applyEdits(workingCopyOf(stored(entry)), edits[textOf(entry.id)] ?? NO_EDITS);
  const localeOf = (entry: Entry): string => {
    const chosen = locales[textOf(entry.id)];
    return chosen !== undefined && contentLocalesOf(entry).includes(chosen) ? chosen : defaultLocaleOf(entry);
  };

  const save = async (entry: Entry) => {
    const id = textOf(entry.id);
    const sent = edits[id] ?? NO_EDITS;
    const copy = copyOf(entry);
    setSaved(null);
    onSaveStarted();
    if (copyHoldsTextForNumber(entry, copy)) {
      // A number field holds a text that is no number: it says so, and nothing is sent.
      onSaveFailed(new Error(labels.notANumber));
      return;
    }
    setSaving(id);
    try {
      const reply = await onSave(id, saveBodyOf(entry, copy));
      if (isObject(reply)) {
        const over = listNow.current.find((e) => textOf(e.id) === id)?.values;
        setReplies((all) => ({ ...all, [id]: { values: reply, over } }));
      }
      setEdits((all) => ({ ...all, [id]: editsAfterSave(all[id] ?? NO_EDITS, sent) }));
      setSaved(id);
    } catch (reason) {
      onSaveFailed(reason);
    } finally {
      setSaving(null);
    }
  };

  return (
    <div className="flex flex-col gap-4">
      {extensions.map((entry) => {
        const id = textOf(entry.id);
        const copy = copyOf(entry);
        return (
          <ExtensionCard
            key={id}
            entry={entry}
            copy={copy}
            locale={localeOf(entry)}
            saving={saving === id}
            saved={saved === id}
            onCopy={(next) => setEdits((all) => ({ ...all, [id]: withChanges(all[id] ?? NO_EDITS, copy, next) }))}
            onLocale={(locale) => setLocales((all) => ({ ...all, [id]: locale }))}
            onSave={() => void save(entry)}
            uiLanguage={uiLanguage}
            labels={labels}
          />
        );
      })}
    </div>
  );
}
