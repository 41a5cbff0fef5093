// The assets tab: palettes, pencil sets, audio tracks and pigment card batches of the coloring extension.

import { Button, Chip, Input, Select, SelectItem, Spinner, Tab, Tabs, Textarea } from "@heroui/react";
import { useState } from "react";
import { Loaded } from "../../components/Loaded";
import { NumberInput } from "../../components/NumberInput";
import { useSiteCache, useSiteQuery } from "../../hooks/use-site-query";
import { AUDIO_LICENSES, LIGHTNESS_STEPS, assetRecord, assetTitle, lacksProvenance, type AssetForm, type AssetKind } from "../asset-forms";
import { workshopApi } from "../workshop-api";
import { useListAgainOnCopy } from "../use-list-again-on-copy";
import { loadFailureCopy, type WorkshopCopy } from "../workshop-copy";
import type { AssetRecord } from "../workshop-types";
import { ActionErrorLine } from "../ActionErrorLine";

const KIND_TITLES: Readonly<Record<AssetKind, keyof WorkshopCopy>> = {
  palettes: "assetPalettes",
  "pencil-sets": "assetPencils",
  "audio-tracks": "assetAudio",
  "pigment-card-batches": "assetBatches",
};

const ASSETS = ["workshop", "assets"] as const;

const PALETTE_COLORS_EXAMPLE = '[{"name_en":"Madder","srgb":"#8E3B2F"}]';
const PENCIL_COLORS_EXAMPLE = '[{"code":"101","srgb":"#F4E04D"}]';

async function listOf(siteId: string, kind: AssetKind): Promise<AssetRecord[]> {
  switch (kind) {
    case "palettes":
      return workshopApi.listPalettes(siteId);
    case "audio-tracks":
      return workshopApi.listAudioTracks(siteId);
    case "pigment-card-batches":
      return workshopApi.listPigmentBatches(siteId);
    case "pencil-sets":
      // The service offers no list of pencil sets.
      return [];
  }
}

function save(siteId: string, kind: AssetKind, record: AssetRecord): Promise<unknown> {
  switch (kind) {
    case "palettes":
      return workshopApi.upsertPalette(siteId, record);
    case "pencil-sets":
      return workshopApi.upsertPencilSet(siteId, record);
    case "audio-tracks":
      return workshopApi.upsertAudioTrack(siteId, record);
    case "pigment-card-batches":
      return workshopApi.upsertPigmentBatch(siteId, record);
  }
}

function AssetFields({ kind, form, set, copy }: { kind: AssetKind; form: AssetForm; set(name: string, value: string): void; copy: WorkshopCopy }) {
  const text = (name: string, label = name, required = false) => (
    <Input key={name} size="sm" label={label} isRequired={required} value={form[name] ?? ""} onValueChange={(value) => set(name, value)} />
  );
  const colors = (example: string) => (
    <Textarea
      key="colors"
      className="col-span-full"
      size="sm"
      label={copy.colorsJson}
      placeholder={example}
      minRows={3}
      isRequired
      value={form.colors ?? ""}
      onValueChange={(value) => set("colors", value)}
    />
  );
  switch (kind) {
    case "palettes":
      return [text("name_en", "name_en", true), text("name_zh"), colors(PALETTE_COLORS_EXAMPLE)];
    case "pencil-sets":
      return [text("brand", "brand", true), text("name", "name", true), colors(PENCIL_COLORS_EXAMPLE)];
    case "audio-tracks":
      return [
        text("title", "title", true),
        text("artist"),
        <Select
          key="license"
          size="sm"
          label="license"
          disallowEmptySelection
          selectedKeys={[form.license || "CC0"]}
          onSelectionChange={(keys) => {
            const [key] = Array.from(keys as Set<string>);
            if (key !== undefined) set("license", String(key));
          }}
        >
          {AUDIO_LICENSES.map((license) => (
            <SelectItem key={license}>{license}</SelectItem>
          ))}
        </Select>,
        text("credit"),
        text("source_url", "source_url", true),
        text("license_snapshot_key", "license_snapshot_key", true),
        text("mood"),
        text("oss_key"),
      ];
    case "pigment-card-batches":
      return [
        text("batch_no", "batch_no", true),
        ...LIGHTNESS_STEPS.map((step) => (
          <NumberInput key={step} size="sm" label={`L* ${step}`} invalidText={copy.notANumber} value={form[`l_${step}`] ?? ""} onValueChange={(value) => set(`l_${step}`, value)} />
        )),
        <Input key="produced_at" size="sm" type="date" label="produced_at" value={form.produced_at ?? ""} onValueChange={(value) => set("produced_at", value)} />,
      ];
  }
}

export function AssetLibrary({ siteId, copy }: { siteId: string; copy: WorkshopCopy }) {
  const [kind, setKind] = useState<AssetKind>("palettes");
  // Each kind is a load of its own: a late reply of the kind shown before never replaces this one's.
  const recordsKey = [...ASSETS, kind];
  const recordsLoad = useSiteQuery({ key: recordsKey, load: () => listOf(siteId, kind) });
  const { invalidate } = useSiteCache();
  useListAgainOnCopy(copy, recordsLoad);
  const [saving, setSaving] = useState(false);
  const [actionFailed, setActionFailed] = useState(false);
  const [form, setForm] = useState<AssetForm>({});

  const changeKind = (next: AssetKind) => {
    setKind(next);
    setForm({});
    setActionFailed(false);
  };

  const submit = async () => {
    const record = assetRecord(kind, form);
    if (!record) {
      setActionFailed(true);
      return;
    }
    setSaving(true);
    setActionFailed(false);
    try {
      await save(siteId, kind, record);
      setForm({});
      await invalidate(recordsKey);
    } catch {
      setActionFailed(true);
    } finally {
      setSaving(false);
    }
  };

  const blockedByProvenance = kind === "audio-tracks" && lacksProvenance(form);

  return (
    <div className="flex flex-col gap-4">
      <Tabs aria-label="asset kinds" size="sm" selectedKey={kind} onSelectionChange={(key) => changeKind(String(key) as AssetKind)}>
        {(Object.keys(KIND_TITLES) as AssetKind[]).map((k) => (
          <Tab key={k} title={copy[KIND_TITLES[k]]} />
        ))}
      </Tabs>
      <form
        className="grid grid-cols-1 gap-2 sm:grid-cols-2 xl:grid-cols-3"
        data-testid="asset-form"
        onSubmit={(event) => {
          event.preventDefault();
          void submit();
        }}
      >
        <AssetFields kind={kind} form={form} set={(name, value) => setForm((current) => ({ ...current, [name]: value }))} copy={copy} />
        <div className="col-span-full flex flex-wrap items-center gap-3">
          <Button size="sm" color="primary" type="submit" isLoading={saving} isDisabled={blockedByProvenance}>
            {copy.save}
          </Button>
          {blockedByProvenance && <span className="text-xs text-warning-600">{copy.provenanceRequired}</span>}
        </div>
      </form>
      {actionFailed && <ActionErrorLine text={copy.actionError} />}
      <Loaded query={recordsLoad} {...loadFailureCopy(copy)} loading={<Spinner size="sm" />}>
        {(records) => (
          <ul
            className={`flex flex-col divide-y divide-default-200 rounded-lg ${records.length > 0 ? "border border-default-200" : ""}`}
            aria-label={copy[KIND_TITLES[kind]]}
          >
            {records.map((record, index) => (
              <li key={String(record.id ?? index)} className="flex flex-wrap items-center gap-2 px-3 py-2 text-sm">
                <span className="font-medium">{assetTitle(record)}</span>
                {typeof record.license === "string" && record.license !== "" && (
                  <Chip size="sm" variant="flat">
                    {record.license}
                  </Chip>
                )}
                {typeof record.source_url === "string" && record.source_url !== "" && (
                  <span className="truncate text-xs text-default-500">{record.source_url}</span>
                )}
              </li>
            ))}
          </ul>
        )}
      </Loaded>
    </div>
  );
}
