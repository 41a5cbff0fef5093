// Templates of the creation wizard: the record the service lists, the curated
// ones with their preview images, and the theme a template creates its site with.

import { isObject, textOf } from "../api/site-records";

export interface SiteTemplate {
  id: string;
  name: string;
  description: string;
  thumbnail?: { url?: string } | null;
  theme_compatibility?: string[];
  category?: string;
  blocks?: unknown[];
  [key: string]: unknown;
}

export interface CuratedTemplate {
  image: string;
  category: string;
  brandShort: string;
  heroTitle: string;
  heroSubtitle: string;
}

/** Curated templates by their name exactly as the service gives it. */
export const curatedTemplates: Readonly<Record<string, CuratedTemplate>> = {
  "砚川 Kestrow": { image: "/templates/kestrow.png", category: "户外", brandShort: "砚川", heroTitle: "大自然的厨艺", heroSubtitle: "铸铁珐琅 · 户外餐桌" },
  Solvane: { image: "/templates/solvane.png", category: "美妆", brandShort: "Solvane", heroTitle: "唤醒肌肤本真之美", heroSubtitle: "纯净成分 · 科学配方" },
  Pyxo: { image: "/templates/pyxo.png", category: "数码", brandShort: "Pyxo", heroTitle: "性能，重新定义", heroSubtitle: "旗舰芯片 · 极速响应" },
};

export function curatedTemplate(name: string | null | undefined): CuratedTemplate | null {
  return name && Object.hasOwn(curatedTemplates, name) ? curatedTemplates[name] : null;
}

/** The first theme the template is compatible with, else "modern". */
export function themeForTemplate(template: Pick<SiteTemplate, "theme_compatibility">): string {
  const themes = template.theme_compatibility;
  if (Array.isArray(themes) && themes.length > 0 && typeof themes[0] === "string" && themes[0] !== "") return themes[0];
  return "modern";
}

/** The templates of a `templates.list` reply; entries without an id are left out. */
export function templatesOf(reply: unknown): SiteTemplate[] {
  const list = isObject(reply) && Array.isArray(reply.templates) ? reply.templates : [];
  return list.filter(isObject).flatMap((entry) => {
    const id = textOf(entry.id);
    if (id === "") return [];
    return [{ ...entry, id, name: textOf(entry.name), description: textOf(entry.description) } as SiteTemplate];
  });
}
