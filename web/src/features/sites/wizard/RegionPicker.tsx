import { Select, SelectItem, Spinner } from "@heroui/react";
import type { Key } from "react";
import { siteApi } from "../api/site-api";
import { listOf, textOf } from "../api/site-records";
import { Loaded } from "../components/Loaded";
import { useSiteQuery } from "../hooks/use-site-query";

export interface RegionValue {
  country_code: string;
  currency_code: string;
}

export interface RegionPickerProps {
  value: RegionValue;
  onChange: (value: RegionValue) => void;
  disabled?: boolean;
}

interface RegionOptions {
  countries: Array<{ iso_2: string; display_name: string }>;
  currencies: Array<{ code: string; name: string }>;
}

function optionsOf(reply: unknown): RegionOptions {
  return {
    countries: listOf(reply, "countries")
      .map((c) => ({ iso_2: textOf((c as { iso_2?: unknown })?.iso_2), display_name: textOf((c as { display_name?: unknown })?.display_name) }))
      .filter((c) => c.iso_2 !== ""),
    currencies: listOf(reply, "currencies")
      .map((c) => ({ code: textOf((c as { code?: unknown })?.code), name: textOf((c as { name?: unknown })?.name) }))
      .filter((c) => c.code !== ""),
  };
}

const chosenKey = (keys: "all" | Set<Key>): string | null => {
  if (keys === "all") return null;
  const [first] = [...keys];
  return first === undefined ? null : String(first);
};

/** The sales country and the settlement currency, chosen independently. */
export function RegionPicker({ value, onChange, disabled = false }: RegionPickerProps) {
  const options = useSiteQuery({ key: ["region-options"], load: () => siteApi.regionOptions.list().then(optionsOf) });
  return (
    <Loaded query={options} fallback="加载销售区域选项失败" loading={<Spinner size="sm" />}>
      {(loaded) => <RegionSelects options={loaded} value={value} onChange={onChange} disabled={disabled} />}
    </Loaded>
  );
}

function RegionSelects({ options, value, onChange, disabled }: Required<RegionPickerProps> & { options: RegionOptions }) {
  const { countries, currencies } = options;
  if (countries.length === 0 && currencies.length === 0) return <p className="text-sm text-default-500">无法加载销售区域</p>;

  const country = countries.find((c) => c.iso_2 === value.country_code);
  const currency = currencies.find((c) => c.code === value.currency_code);
  const currencyText = (c: { code: string; name: string }) => `${c.code.toUpperCase()} · ${c.name}`;
  return (
    <div className="flex max-w-md flex-col gap-4">
      <Select
        label="销售国家/地区"
        labelPlacement="outside"
        placeholder="选择国家/地区"
        data-testid="region-country-select"
        isDisabled={disabled}
        selectedKeys={country ? [country.iso_2] : []}
        description={`当前：${country?.display_name || value.country_code.toUpperCase()}`}
        onSelectionChange={(keys) => {
          const key = chosenKey(keys);
          if (key !== null) onChange({ country_code: key, currency_code: value.currency_code });
        }}
      >
        {countries.map((c) => (
          <SelectItem key={c.iso_2} textValue={`${c.display_name} (${c.iso_2.toUpperCase()})`}>
            {`${c.display_name} (${c.iso_2.toUpperCase()})`}
          </SelectItem>
        ))}
      </Select>
      <Select
        label="结算货币"
        labelPlacement="outside"
        placeholder="选择货币"
        data-testid="region-currency-select"
        isDisabled={disabled}
        selectedKeys={currency ? [currency.code] : []}
        description={`当前：${currency ? currencyText(currency) : value.currency_code.toUpperCase()}`}
        onSelectionChange={(keys) => {
          const key = chosenKey(keys);
          if (key !== null) onChange({ country_code: value.country_code, currency_code: key });
        }}
      >
        {currencies.map((c) => (
          <SelectItem key={c.code} textValue={currencyText(c)}>
            {currencyText(c)}
          </SelectItem>
        ))}
      </Select>
    </div>
  );
}
