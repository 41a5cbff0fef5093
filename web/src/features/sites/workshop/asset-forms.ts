// The asset library's forms: which fields each kind has and the record a filled form saves.

import { decimalNumber } from "../utils/decimal-text";

export type AssetKind = "palettes" | "pencil-sets" | "audio-tracks" | "pigment-card-batches";
export const assetKinds: readonly AssetKind[] = ["palettes", "pencil-sets", "audio-tracks", "pigment-card-batches"];

export type AssetForm = Readonly<Record<string, string>>;

export const LIGHTNESS_STEPS = ["0", "25", "50", "75", "100"] as const;
export const AUDIO_LICENSES = ["CC0", "CC-BY"] as const;

const trimmed = (form: AssetForm, name: string) => (form[name] ?? "").trim();

/** A JSON array with at least one entry, else null. */
export function parseColors(text: string): unknown[] | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  return Array.isArray(parsed) && parsed.length > 0 ? parsed : null;
}

/** A lightness field: empty reads as 0; anything else must be a number (the storefront's one rule for them). */
export function parseLightness(text: string | undefined): number | null {
  const value = (text ?? "").trim();
  if (value === "") return 0;
  return decimalNumber(value);
}

/** True while an audio track lacks the provenance that the license audit needs. */
export function lacksProvenance(form: AssetForm): boolean {
  return trimmed(form, "source_url") === "" || trimmed(form, "license_snapshot_key") === "";
}

function withOptional(record: Record<string, unknown>, form: AssetForm, names: readonly string[]): Record<string, unknown> {
  for (const name of names) {
    const value = trimmed(form, name);
    if (value !== "") record[name] = value;
  }
  return record;
}

/** The record that the form saves, or null when it fails its checks. */
export function assetRecord(kind: AssetKind, form: AssetForm): Record<string, unknown> | null {
  switch (kind) {
    case "palettes": {
      const colors = parseColors(form.colors ?? "");
      if (trimmed(form, "name_en") === "" || !colors) return null;
      return { ...withOptional({ name_en: trimmed(form, "name_en") }, form, ["name_zh"]), colors };
    }
    case "pencil-sets": {
      const colors = parseColors(form.colors ?? "");
      if (trimmed(form, "brand") === "" || trimmed(form, "name") === "" || !colors) return null;
      return { brand: trimmed(form, "brand"), name: trimmed(form, "name"), size: colors.length, colors };
    }
    case "audio-tracks": {
      if (trimmed(form, "title") === "" || lacksProvenance(form)) return null;
      const license = trimmed(form, "license") || "CC0";
      if (!(AUDIO_LICENSES as readonly string[]).includes(license)) return null;
      const record = withOptional({ title: trimmed(form, "title") }, form, ["artist"]);
      record.license = license;
      withOptional(record, form, ["credit"]);
      record.source_url = trimmed(form, "source_url");
      record.license_snapshot_key = trimmed(form, "license_snapshot_key");
      return withOptional(record, form, ["mood", "oss_key"]);
    }
    case "pigment-card-batches": {
      if (trimmed(form, "batch_no") === "") return null;
      const measured: Record<string, number> = {};
      for (const step of LIGHTNESS_STEPS) {
        const value = parseLightness(form[`l_${step}`]);
        if (value === null) return null;
        measured[step] = value;
      }
      return withOptional({ batch_no: trimmed(form, "batch_no"), measured_l: measured }, form, ["produced_at"]);
    }
  }
}

/** The line that names a listed asset record. */
export function assetTitle(record: Record<string, unknown>): string {
  for (const key of ["name_en", "title", "batch_no"]) {
    const value = record[key];
    if (typeof value === "string" && value !== "") return value;
    if (typeof value === "number") return String(value);
  }
  return `${record.brand ?? ""} ${record.name ?? ""}`.trim();
}
