// Product options and the variant matrix of the creation wizard: every change of
// the options rebuilds the variants as the cartesian product of the options'
// values, carrying SKU, prices and switches over from the same combination.

import type { PriceMap } from "../pricing/price-map";

export interface ProductOption {
  title: string;
  values: string[];
}

export interface VariantDraft {
  title: string;
  sku: string;
  prices: PriceMap;
  manage_inventory: boolean;
  /** Option title to value, keys in option order. */
  options: Record<string, string>;
  should_create: boolean;
}

export const DEFAULT_OPTION_TITLE = "Default option";
export const DEFAULT_OPTION_VALUE = "Default option value";
export const DEFAULT_VARIANT_TITLE = "Default variant";

export const defaultOptions = (): ProductOption[] => [{ title: DEFAULT_OPTION_TITLE, values: [DEFAULT_OPTION_VALUE] }];

export function defaultVariant(): VariantDraft {
  return {
    title: DEFAULT_VARIANT_TITLE,
    sku: "",
    prices: {},
    manage_inventory: false,
    options: { [DEFAULT_OPTION_TITLE]: DEFAULT_OPTION_VALUE },
    should_create: true,
  };
}

/** Options with a title and at least one value that are not blank, in list order. */
export function usableOptions(options: ProductOption[]): ProductOption[] {
  return options.filter((option) => option.title.trim() !== "" && option.values.some((value) => value.trim() !== ""));
}

function combinations(options: ProductOption[]): Array<Record<string, string>> {
  let result: Array<Record<string, string>> = [{}];
  for (const option of options) {
    const values = option.values.filter((value) => value !== "");
    result = result.flatMap((combination) => values.map((value) => ({ ...combination, [option.title]: value })));
  }
  return result;
}

/**
 * The variants of the options: one per combination of the usable options' values
 * (the first option varies slowest), titled "<value> / <value>". A combination that
 * an earlier variant had keeps that variant's SKU, prices and switches.
 */
export function buildVariants(options: ProductOption[], previous: VariantDraft[]): VariantDraft[] {
  const usable = usableOptions(options);
  if (usable.length === 0) return [defaultVariant()];
  const earlier = new Map(previous.map((variant) => [JSON.stringify(variant.options), variant]));
  return combinations(usable).map((combination) => {
    const kept = earlier.get(JSON.stringify(combination));
    return {
      title: Object.values(combination).join(" / "),
      options: combination,
      sku: kept?.sku ?? "",
      prices: kept ? { ...kept.prices } : {},
      manage_inventory: kept?.manage_inventory ?? false,
      should_create: kept?.should_create ?? true,
    };
  });
}

/** Turning several variants on: the option Color with Red and Blue, nothing carried over. */
export function variantsModeOn(): { options: ProductOption[]; variants: VariantDraft[] } {
  const options = [{ title: "Color", values: ["Red", "Blue"] }];
  return { options, variants: buildVariants(options, []) };
}

/** Turning them off: the default option and one default variant with the first variant's SKU, prices and switch. */
export function variantsModeOff(variants: VariantDraft[]): { options: ProductOption[]; variants: VariantDraft[] } {
  const first = variants[0];
  const variant = defaultVariant();
  if (first) {
    variant.sku = first.sku;
    variant.prices = { ...first.prices };
    variant.manage_inventory = first.manage_inventory;
  }
  return { options: defaultOptions(), variants: [variant] };
}
