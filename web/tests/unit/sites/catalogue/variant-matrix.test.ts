import { describe, expect, it } from "vitest";
import { buildVariants, defaultVariant, variantsModeOff, variantsModeOn } from "../../../../src/features/sites/catalogue/products/variant-matrix";

const colorSize = [
  { title: "Color", values: ["Red", "Blue"] },
  { title: "Size", values: ["S", "M", "L"] },
];

describe("variant matrix", () => {
  it("gives one variant per combination, the first option varying slowest", () => {
    const variants = buildVariants(colorSize, []);
    expect(variants.map((v) => v.title)).toEqual(["Red / S", "Red / M", "Red / L", "Blue / S", "Blue / M", "Blue / L"]);
    expect(variants[4]).toEqual({ title: "Blue / M", options: { Color: "Blue", Size: "M" }, sku: "", prices: {}, manage_inventory: false, should_create: true });
  });

  const filled = buildVariants(colorSize, []).map((v, i) => ({ ...v, sku: `SKU-${i}`, prices: { usd: String(i + 1) }, manage_inventory: i % 2 === 0 }));

  it.each([
    ["renaming Red to Crimson gives its variants fresh fields", [{ title: "Color", values: ["Crimson", "Blue"] }, colorSize[1]], { fresh: 3, kept: ["SKU-3", "SKU-4", "SKU-5"] }],
    ["adding XL keeps all six", [colorSize[0], { title: "Size", values: ["S", "M", "L", "XL"] }], { fresh: 2, kept: ["SKU-0", "SKU-1", "SKU-2", "SKU-3", "SKU-4", "SKU-5"] }],
    ["renaming an option title carries nothing", [{ title: "Colour", values: ["Red", "Blue"] }, colorSize[1]], { fresh: 6, kept: [] }],
  ])("%s", (_, options, expected) => {
    const variants = buildVariants(options, filled);
    expect(variants.filter((v) => v.sku === "").length).toBe(expected.fresh);
    expect(variants.map((v) => v.sku).filter((sku) => sku !== "")).toEqual(expected.kept);
    for (const variant of variants.filter((v) => v.sku !== "")) {
      const before = filled.find((v) => v.sku === variant.sku)!;
      expect(variant.prices).toEqual(before.prices);
      expect(variant.manage_inventory).toBe(before.manage_inventory);
    }
  });

  it("leaves out blank options and values, and falls back to the default variant", () => {
    expect(buildVariants([{ title: " ", values: ["A"] }, { title: "Size", values: ["", "S"] }], []).map((v) => v.title)).toEqual(["S"]);
    expect(buildVariants([{ title: "Size", values: [" "] }], filled)).toEqual([defaultVariant()]);
  });

  it("switches modes: on gives Red and Blue, off keeps the first variant's fields", () => {
    expect(variantsModeOn().variants.map((v) => v.title)).toEqual(["Red", "Blue"]);
    const off = variantsModeOff(filled);
    expect(off.options).toEqual([{ title: "Default option", values: ["Default option value"] }]);
    expect(off.variants).toEqual([{ ...defaultVariant(), sku: "SKU-0", prices: { usd: "1" }, manage_inventory: true }]);
  });
});
