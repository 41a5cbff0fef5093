import { describe, expect, it } from "vitest";
import { regionsOf } from "../../../src/features/sites/api/commerce-regions";

describe("commerce regions", () => {
  it("reads each region once for every page: name, currency, country codes and connected providers", () => {
    const reply = {
      regions: [
        {
          id: "reg_cn",
          name: "中国大陆",
          currency_code: "cny",
          countries: [{ iso_2: "cn", display_name: "China" }, { iso_2: "hk" }, { display_name: "no code" }],
          payment_providers: [{ id: "pp_system_default" }, { id: "" }, "pp_bad"],
        },
        { id: "reg_us", name: "US", currency_code: "usd" },
      ],
    };
    expect(regionsOf(reply)).toEqual([
      { id: "reg_cn", name: "中国大陆", currency_code: "cny", countries: ["cn", "hk"], providerIds: ["pp_system_default"] },
      { id: "reg_us", name: "US", currency_code: "usd", countries: [], providerIds: [] },
    ]);
  });

  it.each([
    ["no reply", undefined],
    ["a reply without regions", {}],
    ["regions that are not a list", { regions: "reg_1" }],
    ["entries without an id", { regions: [{ name: "no id", currency_code: "usd" }, null, 7] }],
  ])("%s gives no regions", (_case, reply) => {
    expect(regionsOf(reply)).toEqual([]);
  });
});
