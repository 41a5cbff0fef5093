import { describe, expect, it } from "vitest";
import { assetRecord, assetTitle, lacksProvenance, parseColors } from "../../../../src/features/sites/workshop/asset-forms";
import { markToSend, boxBetween } from "../../../../src/features/sites/workshop/library/MarkBoxOverlay";
import { scanTitle } from "../../../../src/features/sites/workshop/library/ScanUpload";

describe("asset forms", () => {
  it.each([
    ["", null],
    ["not json", null],
    ["[]", null],
    ['{"name_en":"x"}', null],
    ['[{"name_en":"Red","srgb":"#f00"}]', [{ name_en: "Red", srgb: "#f00" }]],
  ])("colours %j read as %j", (text, colors) => {
    expect(parseColors(text)).toEqual(colors);
  });

  it.each([
    ["palette without colours", "palettes", { name_en: "Dawn", colors: "[]" }, null],
    ["palette without a name", "palettes", { name_en: "  ", colors: '[{"srgb":"#fff"}]' }, null],
    ["palette", "palettes", { name_en: " Dawn ", name_zh: "", colors: '[{"name_en":"Rose","srgb":"#f0a"}]' }, { name_en: "Dawn", colors: [{ name_en: "Rose", srgb: "#f0a" }] }],
    ["palette with a Chinese name", "palettes", { name_en: "Dawn", name_zh: "黎明", colors: '[{"srgb":"#fff"}]' }, { name_en: "Dawn", name_zh: "黎明", colors: [{ srgb: "#fff" }] }],
    ["pencil set", "pencil-sets", { brand: "Faber", name: "Polychromos", colors: '[{"code":"101"},{"code":"102"}]' }, { brand: "Faber", name: "Polychromos", size: 2, colors: [{ code: "101" }, { code: "102" }] }],
    ["pencil set without a brand", "pencil-sets", { name: "Polychromos", colors: '[{"code":"101"}]' }, null],
    ["audio without provenance", "audio-tracks", { title: "Rain", source_url: "https://a", license_snapshot_key: " " }, null],
    ["audio with the default licence", "audio-tracks", { title: " Rain ", source_url: " https://a/rain ", license_snapshot_key: "snap/1", mood: "" }, { title: "Rain", license: "CC0", source_url: "https://a/rain", license_snapshot_key: "snap/1" }],
    ["audio, CC-BY with credits", "audio-tracks", { title: "Rain", artist: "Ana", license: "CC-BY", credit: "Ana 2020", source_url: "https://a", license_snapshot_key: "s", mood: "calm", oss_key: "k" }, { title: "Rain", artist: "Ana", license: "CC-BY", credit: "Ana 2020", source_url: "https://a", license_snapshot_key: "s", mood: "calm", oss_key: "k" }],
    ["pigment batch with an empty L* 50", "pigment-card-batches", { batch_no: "B-7", l_0: "95.5", l_25: "80", l_50: "", l_75: "40", l_100: "21", produced_at: "2025-01-02" }, { batch_no: "B-7", measured_l: { "0": 95.5, "25": 80, "50": 0, "75": 40, "100": 21 }, produced_at: "2025-01-02" }],
    ["pigment batch with text for a lightness", "pigment-card-batches", { batch_no: "B-7", l_25: "light" }, null],
    ["pigment batch typed with full-width digits", "pigment-card-batches", { batch_no: "B-8", l_0: "９５．５", l_25: "８０" }, { batch_no: "B-8", measured_l: { "0": 95.5, "25": 80, "50": 0, "75": 0, "100": 0 } }],
    ["pigment batch without a number", "pigment-card-batches", { batch_no: "" }, null],
  ] as const)("%s", (_name, kind, form, record) => {
    expect(assetRecord(kind, form)).toEqual(record);
  });

  it("names list rows by name_en, title, batch number, else brand and name", () => {
    expect(assetTitle({ name_en: "Dawn", title: "x" })).toBe("Dawn");
    expect(assetTitle({ title: "Rain" })).toBe("Rain");
    expect(assetTitle({ batch_no: "B-7" })).toBe("B-7");
    expect(assetTitle({ brand: "Faber", name: "Polychromos" })).toBe("Faber Polychromos");
  });

  it("asks for provenance until both fields hold more than blanks", () => {
    expect(lacksProvenance({})).toBe(true);
    expect(lacksProvenance({ source_url: "https://a", license_snapshot_key: "  " })).toBe(true);
    expect(lacksProvenance({ source_url: "https://a", license_snapshot_key: "s" })).toBe(false);
  });
});

describe("mark box and scan names", () => {
  it.each([
    [{ x: 10, y: 10 }, { x: 14, y: 20 }, null],
    [{ x: 10, y: 10 }, { x: 15, y: 15 }, { x: 10, y: 10, w: 5, h: 5 }],
    [{ x: 20.4, y: 30.6 }, { x: 10.2, y: 10.1 }, { x: 10, y: 10, w: 10, h: 21 }],
  ])("a box from %j to %j sends %j", (a, b, sent) => {
    expect(markToSend(boxBetween(a, b))).toEqual(sent);
  });

  it.each([
    ["page.01.png", "page.01"],
    ["scan.jpeg", "scan"],
    ["plain", "plain"],
    [".png", ".png"],
  ])("%s is titled %s", (file, title) => {
    expect(scanTitle(file)).toBe(title);
  });
});
