// A list's label names the rows shown, and says when the service holds more.

import { describe, expect, it } from "vitest";
import { listCountText, replyCount } from "../../../src/features/sites/utils/list-count";

describe("list labels", () => {
  it.each([
    [50, 55, "商品", "显示前 50 个，共 55 个商品"],
    [2, 2, "商品", "2 个商品"],
    [0, 0, "促销", "0 个促销"],
    [20, null, "促销", "20 个促销"],
    [20, 3, "促销", "20 个促销"],
  ])("%i shown of %j %s: %j", (shown, count, noun, text) => {
    expect(listCountText(shown, count, noun)).toBe(text);
  });

  it.each([
    [{ count: 55 }, 55],
    [{ count: "55" }, null],
    [{ count: -1 }, null],
    [{ count: 1.5 }, null],
    [{}, null],
    [null, null],
  ])("the count of %j is %j", (reply, count) => {
    expect(replyCount(reply)).toBe(count);
  });
});
