// An installed extension as the settings tab reads it: status, inventory texts,
// its console tabs, the working copy of its values and the body that saves them.

import { isObject, listOf, textOf, type JsonObject } from "../../api/site-records";
import type { ConsoleLabels } from "./console-labels";
import { asNode, defaultOf, holdsTextForNumber, propertiesOf, type SchemaNode } from "./schema";

export type Entry = JsonObject;

export const statusOf = (entry: Entry): string => textOf(entry.status) || "pending";

const STATUSES: Record<string, { label: string; color: "success" | "warning" | "danger" | "primary" }> = {
  active: { label: "已启用", color: "success" },
  disabled: { label: "已停用", color: "warning" },
  failed: { label: "失败", color: "danger" },
  pending: { label: "处理中", color: "primary" },
};

export function statusLook(status: string): { label: string; color: "success" | "warning" | "danger" | "primary" | "default" } {
  return Object.hasOwn(STATUSES, status) ? STATUSES[status] : { label: status, color: "default" };
}

export function localesOf(entry: Entry): string[] {
  return listOf(entry, "locales").map(textOf).filter((code) => code !== "");
}

/** `defaultLocale`, else the first of `locales`, else "en". */
export function defaultLocaleOf(entry: Entry): string {
  return textOf(entry.defaultLocale) || localesOf(entry)[0] || "en";
}

/** The content languages: `locales`, else just the default one. */
export function contentLocalesOf(entry: Entry): string[] {
  const locales = localesOf(entry);
  return locales.length > 0 ? locales : [textOf(entry.defaultLocale) || "en"];
}

export interface ConsoleResource {
  type: string;
  key: string;
  ref: string;
  label: string;
  labelI18n: unknown;
  description: string;
  descriptionI18n: unknown;
  status: string;
}

export interface ConsoleTab {
  key: string;
  kind: string;
  label: string;
  labelI18n: unknown;
  description: string;
  descriptionI18n: unknown;
  source: "settings" | "contentSettings" | null;
  roots: string[];
  resources: ConsoleResource[];
}

function toResource(value: unknown): ConsoleResource {
  const r = isObject(value) ? value : {};
  return {
    type: textOf(r.type),
    key: textOf(r.key),
    ref: textOf(r.ref),
    label: textOf(r.label),
    labelI18n: r.labelI18n,
    description: textOf(r.description),
    descriptionI18n: r.descriptionI18n,
    status: textOf(r.status) || "active",
  };
}

function toTab(value: unknown): ConsoleTab {
  const t = isObject(value) ? value : {};
  const schema = isObject(t.schema) ? t.schema : {};
  const source = schema.source === "settings" || schema.source === "contentSettings" ? schema.source : null;
  return {
    key: textOf(t.key),
    kind: textOf(t.kind),
    label: textOf(t.label),
    labelI18n: t.labelI18n,
    description: textOf(t.description),
    descriptionI18n: t.descriptionI18n,
    source,
    roots: listOf(schema, "roots").map(textOf).filter((root) => root !== ""),
    resources: listOf(t, "resources").map(toResource),
  };
}

const plainTab = (key: string, kind: string, label: string, source: ConsoleTab["source"]): ConsoleTab => ({
  key,
  kind,
  label,
  labelI18n: undefined,
  description: "",
  descriptionI18n: undefined,
  source,
  roots: [],
  resources: [],
});

export const settingsSchemaOf = (entry: Entry): SchemaNode => asNode(entry.settingsSchema);
export const contentSchemaOf = (entry: Entry): SchemaNode => asNode(entry.contentSchema);

/** The declared tabs, else overview / content / settings as the schemas allow; an overview always comes first. */
export function consoleTabsOf(entry: Entry, labels: ConsoleLabels): ConsoleTab[] {
  const admin = isObject(entry.admin) ? entry.admin : {};
  let tabs = listOf(admin, "tabs").map(toTab);
  if (tabs.length === 0) {
    tabs = [plainTab("overview", "overview", labels.overview, null)];
    if (propertiesOf(contentSchemaOf(entry)).length > 0) tabs.push(plainTab("content", "cms", labels.content, "contentSettings"));
    if (propertiesOf(settingsSchemaOf(entry)).length > 0) tabs.push(plainTab("settings", "brand", labels.settings, "settings"));
  }
  if (!tabs.some((t) => t.kind === "overview")) tabs.unshift(plainTab("overview", "overview", labels.overview, null));
  return tabs;
}

export const resourceCount = (tabs: ConsoleTab[]): number => tabs.reduce((sum, t) => sum + t.resources.length, 0);

export interface WorkingCopy {
  settings: JsonObject;
  content: JsonObject;
  contentByLocale: Record<string, JsonObject>;
}

const asObject = (value: unknown): JsonObject | null => (isObject(value) ? value : null);

/** The working copy from the stored values, filled with the schemas' defaults where they are missing. */
export function workingCopyOf(entry: Entry): WorkingCopy {
  const values = isObject(entry.values) ? entry.values : {};
  const contentDefaults = () => asObject(defaultOf({ ...contentSchemaOf(entry), type: "object" })) ?? {};
  const settings = asObject(values.settings) ?? asObject(defaultOf({ ...settingsSchemaOf(entry), type: "object" })) ?? {};
  const content = asObject(values.content) ?? contentDefaults();
  const stored = isObject(values.contentByLocale) ? values.contentByLocale : {};
  const byLocale: Record<string, JsonObject> = {};
  const defaultLocale = defaultLocaleOf(entry);
  for (const code of contentLocalesOf(entry)) {
    let value: unknown = Object.hasOwn(stored, code) ? stored[code] : undefined;
    if (value === undefined && code === defaultLocale) value = values.content;
    byLocale[code] = asObject(value) ?? contentDefaults();
  }
  return { settings, content, contentByLocale: byLocale };
}

/** The working copy after the content of `locale` was edited. */
export function withLocaleContent(entry: Entry, copy: WorkingCopy, locale: string, content: JsonObject): WorkingCopy {
  const contentByLocale = { ...copy.contentByLocale, [locale]: content };
  const main = contentByLocale[defaultLocaleOf(entry)];
  return { ...copy, contentByLocale, content: main ?? content };
}

/** Whether a number field of the working copy (settings, content, any language's content) holds a text that is no number. */
export function copyHoldsTextForNumber(entry: Entry, copy: WorkingCopy): boolean {
  const content = contentSchemaOf(entry);
  return (
    holdsTextForNumber(settingsSchemaOf(entry), copy.settings) ||
    holdsTextForNumber(content, copy.content) ||
    Object.values(copy.contentByLocale).some((value) => holdsTextForNumber(content, value))
  );
}

/** What a save sends: the settings, the default language's content and the content by language. */
export function saveBodyOf(entry: Entry, copy: WorkingCopy): JsonObject {
  const defaultLocale = defaultLocaleOf(entry);
  const byLocale = Object.keys(copy.contentByLocale).length > 0 ? copy.contentByLocale : { [defaultLocale]: copy.content };
  return { settings: copy.settings, content: byLocale[defaultLocale] ?? copy.content ?? {}, contentByLocale: byLocale };
}

/** The first ten characters (the date) of the latest event that fits the status, "—" without one. */
export function lastEventDate(entry: Entry): string {
  const status = statusOf(entry);
  const stamp = (status === "disabled" && textOf(entry.disabled_at)) || textOf(entry.enabled_at) || textOf(entry.installed_at);
  return stamp ? stamp.slice(0, 10) : "—";
}
