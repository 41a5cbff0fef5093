// The extension catalogue with each site's install state, the install actions,
// and the site's extension list that the page editor reads for its active ids.

import { badRequest, notFound, type SiteFeature, type SiteRequest } from "../server";
import type { Json } from "../state";

/** One site's install of one extension. */
export interface FakeExtensionInstall {
  install_status: string;
  installed_at: string;
  enabled_at: string | null;
  disabled_at: string | null;
  last_error: string | null;
}

declare module "../state" {
  interface FakeSiteState {
    /** The catalogue as the service describes each extension. */
    extensionCatalogue: Json[];
    /** Site id → extension id → install state. */
    extensionInstalls: Record<string, Record<string, FakeExtensionInstall>>;
    /** Extension id → the state that its next install, enable or retry ends in ("active" when absent). */
    extensionOutcomes: Record<string, { install_status: string; last_error?: string }>;
  }
}

/** The fixed clock of the fake: every action happens at the same moment, so replies stay byte-for-byte equal. */
export const EXTENSION_ACTION_TIME = "2025-04-02T09:30:00.000Z";

export function coloringExtensionFixture(overrides: Json = {}): Json {
  return {
    id: "ext_copperfen_coloring",
    name: "铜沼填色",
    slug: "copperfen-coloring",
    description: "填色艺术扩展: 藏品、馆藏墙与颜料柜区块",
    publisher: "Copperfen Studio",
    version: "1.4.0",
    category: "marketing",
    icon: "Palette",
    status: "published",
    permissions: { rbacScopes: ["pages:write", "media:read"] },
    compatibility: { targets: ["storefront", "admin"] },
    admin_resources: [{ type: "domainApi", ref: "kpf-template-workshop", status: "active" }],
    app_blocks: ["piece-embed", "collection-wall", "pigment-cabinet", "room-presence", "illumination-replay", "share-studio", "ex-libris"],
    app_embeds: [],
    ...overrides,
  };
}

export function extensionFixture(n: number, overrides: Json = {}): Json {
  return {
    id: `ext_${n}`,
    name: `扩展 ${n}`,
    slug: `extension-${n}`,
    description: `第 ${n} 个扩展`,
    publisher: "KorVEX Labs",
    version: `1.${n}.0`,
    category: "seo",
    icon: "MagnifyingGlass",
    status: "published",
    permissions: { rbacScopes: [] },
    compatibility: { targets: ["storefront"] },
    admin_resources: [],
    app_blocks: [],
    app_embeds: [],
    ...overrides,
  };
}

function installsOf(req: SiteRequest): Record<string, FakeExtensionInstall> {
  const siteId = req.siteId ?? "";
  req.state.extensionInstalls[siteId] ??= {};
  return req.state.extensionInstalls[siteId];
}

function catalogueEntry(extension: Json, install: FakeExtensionInstall | undefined): Json {
  if (!install) return { ...extension, installed: false };
  return { ...extension, installed: true, installed_version: extension.version, ...install };
}

export const extensionsFeature: SiteFeature = {
  name: "extensions",
  seed: () => ({ extensionCatalogue: [], extensionInstalls: {}, extensionOutcomes: {} }),
  routes(r) {
    r.get("/api/admin/extensions", (req) => {
      const installs = req.siteId ? installsOf(req) : {};
      return { extensions: req.state.extensionCatalogue.map((e) => catalogueEntry(e, installs[String(e.id)])) };
    });

    r.post("/api/admin/extensions/:id/install", (req) => {
      const extension = req.state.extensionCatalogue.find((e) => String(e.id) === req.params.id);
      if (!extension) return notFound("扩展不存在");
      if (!req.siteId) return badRequest("缺少站点");
      const action = (req.body as Json | null)?.action;
      const installs = installsOf(req);
      const current = installs[req.params.id];
      const outcome = req.state.extensionOutcomes[req.params.id] ?? { install_status: "active" };
      switch (action) {
        case "install":
        case "retry":
        case "enable":
          installs[req.params.id] = {
            install_status: outcome.install_status,
            installed_at: current?.installed_at ?? EXTENSION_ACTION_TIME,
            enabled_at: outcome.install_status === "active" ? EXTENSION_ACTION_TIME : (current?.enabled_at ?? null),
            disabled_at: current?.disabled_at ?? null,
            last_error: outcome.last_error ?? null,
          };
          break;
        case "disable":
          if (!current) return badRequest("扩展未安装");
          installs[req.params.id] = { ...current, install_status: "disabled", disabled_at: EXTENSION_ACTION_TIME };
          break;
        default:
          return badRequest(`未知操作 ${String(action)}`);
      }
      return { extension: catalogueEntry(extension, installs[req.params.id]) };
    });

    r.delete("/api/admin/extensions/:id/install", (req) => {
      const installs = installsOf(req);
      if (!installs[req.params.id]) return notFound("扩展未安装");
      delete installs[req.params.id];
      return { ok: true };
    });

    r.get("/api/admin/stores/:id/extensions", ({ state, params }) => {
      // A site whose extensions' settings a test seeded answers with those entries.
      if (state.extensionSettings?.[params.id]) return { extensions: state.extensionSettings[params.id] };
      const installs = state.extensionInstalls[params.id] ?? {};
      const active = state.extensionCatalogue.filter((e) => installs[String(e.id)]?.install_status === "active");
      return { extensions: active.map((e) => ({ id: e.id, name: e.name, admin_resources: e.admin_resources ?? [] })) };
    });
  },
};
