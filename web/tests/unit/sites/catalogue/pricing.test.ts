import { describe, expect, it } from "vitest";
import { priceSetupOf } from "../../../../src/features/sites/catalogue/pricing/price-columns";
import { priceMapOf, priceRecordsOf, refusedPrice } from "../../../../src/features/sites/catalogue/pricing/price-map";

describe("price columns", () => {
  const regions = { regions: [{ id: "r1", name: "欧洲", currency_code: "eur" }, { id: "r2", name: "北美", currency_code: "usd" }] };
  it.each([
    ["store currencies win", { stores: [{ supported_currencies: [{ currency_code: "cny" }, { currency_code: "" }, { currency_code: "cny" }, { currency_code: "usd" }] }] }, regions, ["cny", "usd"]],
    ["no store: region currencies", { stores: [] }, regions, ["eur", "usd"]],
    ["a store without the list: region currencies", { stores: [{}] }, regions, ["eur", "usd"]],
    ["an empty list gives usd even with regions", { stores: [{ supported_currencies: [] }] }, regions, ["usd"]],
    ["nothing at all gives usd", null, null, ["usd"]],
  ])("%s", (_, stores, regionReply, currencies) => {
    const setup = priceSetupOf(stores, regionReply);
    expect(setup.currencies).toEqual(currencies);
    const regionColumns = regionReply ? [{ key: "reg_r1", label: "欧洲 (EUR)" }, { key: "reg_r2", label: "北美 (USD)" }] : [];
    expect(setup.columns).toEqual([...currencies.map((code) => ({ key: code, label: code.toUpperCase() })), ...regionColumns]);
  });

  it("maps region columns to their currency", () => {
    expect(priceSetupOf(null, regions).regionsCurrencyMap).toEqual({ reg_r1: "eur", reg_r2: "usd" });
  });
});

describe("price map and records", () => {
  const columns = [{ key: "usd", label: "USD" }, { key: "reg_r1", label: "欧洲 (EUR)" }];
  it.each([
    [{ usd: "19.99", eur: "" }, null],
    [{ usd: "19.99", eur: "12abc" }, "请输入数字"],
    [{ usd: "19.999" }, "最多两位小数"],
    [{ usd: "99999999999999999999" }, "金额过大"],
  ])("a price map %j is refused with %j", (prices, why) => {
    expect(refusedPrice(prices)).toBe(why);
  });

  it("turns typed texts into records in map order, skipping blanks and non-numbers", () => {
    const records = priceRecordsOf({ usd: "19.99", eur: " ", gbp: "12abc", reg_r1: "-1", reg_gone: "2" }, { reg_r1: "eur" });
    expect(records).toEqual([
      { amount: 1999, currency_code: "usd" },
      { amount: -100, currency_code: "eur", rules: { region_id: "r1" } },
      { amount: 200, currency_code: "usd", rules: { region_id: "gone" } },
    ]);
  });

  it("keeps a currency price outside the columns and drops a region price outside them", () => {
    const map = priceMapOf(
      [
        { id: "p1", amount: 1999, currency_code: "usd" },
        { id: "p2", amount: 1000, currency_code: "jpy" },
        { id: "p3", amount: 500, currency_code: "eur", rules: { region_id: "r1" } },
        { id: "p4", amount: 700, currency_code: "gbp", rules: { region_id: "r9" } },
        { id: "p5", amount: "x", currency_code: "cad" },
      ],
      columns,
    );
    expect(map).toEqual({ usd: "19.99", jpy: "10", reg_r1: "5" });
    expect(priceRecordsOf(map, { reg_r1: "eur" })).toEqual([
      { amount: 1999, currency_code: "usd" },
      { amount: 1000, currency_code: "jpy" },
      { amount: 500, currency_code: "eur", rules: { region_id: "r1" } },
    ]);
  });

  it("reads a reply without prices as an empty map", () => {
    expect(priceMapOf(undefined, columns)).toEqual({});
  });
});
