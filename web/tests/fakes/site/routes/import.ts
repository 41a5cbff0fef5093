// Product import: credentials kept per provider (the fake answers only their
// metadata), previews from a CSV part or a source, and the import itself.

import { badRequest, type MultipartPart, type SiteFeature } from "../server";
import type { Json } from "../state";

declare module "../state" {
  interface FakeSiteState {
    /** Saved credentials by provider, as sent. */
    importCredentials: Record<string, Json>;
    /** What a preview answers, by source type ("csv" for a file). */
    importPreviews: Record<string, Json>;
    /** What the import answers; by default every product is created. */
    importResult: Json | null;
  }
}

/** Header names of the columns the fake reads (fields hold no commas). */
const COLUMNS: Record<string, "title" | "sku" | "price" | "description" | "images"> = {
  title: "title",
  name: "title",
  商品名称: "title",
  sku: "sku",
  price: "price",
  价格: "price",
  description: "description",
  描述: "description",
  images: "images",
  image_url: "images",
  图片: "images",
};

/** Preview products of a CSV text: one per line after the header, whose names say which column is which. */
function csvProducts(text: string): Json[] {
  const [header = "", ...lines] = text.split(/\r?\n/).filter((line) => line.trim() !== "");
  const columns = header.split(",").map((name) => COLUMNS[name.trim().toLowerCase()] ?? COLUMNS[name.trim()]);
  return lines.map((line, i) => {
    const cells: Partial<Record<(typeof COLUMNS)[string], string>> = {};
    line.split(",").forEach((cell, at) => {
      const column = columns[at];
      if (column) cells[column] = cell;
    });
    const { title, sku, price, description, images } = cells;
    return {
      title,
      ...(description !== undefined ? { description } : {}),
      source_type: "csv",
      external_id: sku,
      images: (images ?? "").split(";").filter((url) => url !== "").map((remote_url) => ({ remote_url })),
      variants: [{ sku, price: { amount: Math.round(Number(price) * 100), currency: "usd" } }],
      row: i + 1,
    };
  });
}

export const importFeature: SiteFeature = {
  name: "import",
  seed: () => ({ importCredentials: {}, importPreviews: {}, importResult: null }),
  routes(r) {
    const I = "/api/admin/import";
    r.get(`${I}/credentials`, ({ state }) => ({
      credentials: Object.fromEntries(
        Object.entries(state.importCredentials).map(([provider, values]) => [
          provider,
          { exists: true, metadata: { shop_domain: values.shop_domain, ...(values.api_key ? { api_key: values.api_key } : { access_token: values.access_token }) } },
        ]),
      ),
    }));
    r.put(`${I}/credentials`, ({ state, body }) => {
      const input = (body ?? {}) as Json;
      if (typeof input.provider !== "string" || typeof input.credentials !== "object") return badRequest("provider and credentials are required");
      state.importCredentials[input.provider] = input.credentials as Json;
      return { ok: true };
    });
    r.delete(`${I}/credentials`, ({ state, query }) => {
      delete state.importCredentials[query.get("provider") ?? ""];
      return { ok: true };
    });
    r.post(`${I}/preview`, ({ state, body }) => {
      const parts = (body as { parts?: MultipartPart[] } | null)?.parts;
      if (parts) {
        const file = parts.find((part) => part.name === "file");
        if (!file) return badRequest("缺少文件");
        return state.importPreviews.csv ?? { products: csvProducts(file.text), warnings: [] };
      }
      const source = String((body as Json).source_type ?? "");
      return state.importPreviews[source] ?? { products: [], warnings: [] };
    });
    r.post(`${I}/execute`, ({ state, body }) => {
      const products = Array.isArray((body as Json).products) ? ((body as Json).products as Json[]) : [];
      return state.importResult ?? { message: "导入完成", created: products.length, failed: 0, errors: [] };
    });
  },
};
