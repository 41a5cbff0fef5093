import { describe, expect, it } from "vitest";
import {
  actionStyle,
  blockCount,
  categoryLabel,
  dateText,
  embedCount,
  installState,
  nextAction,
  stateColor,
  stateCounts,
  stateLabel,
  summaryTiles,
  type ExtensionCatalogueEntry,
} from "../../../../src/features/sites/extensions/marketplace-model";

describe("install state", () => {
  it.each([
    [{}, "uninstalled", "未安装", "default", "install"],
    [{ installed: true }, "active", "已启用", "success", "disable"],
    [{ installed: true, install_status: "" }, "active", "已启用", "success", "disable"],
    [{ installed: true, install_status: "disabled" }, "disabled", "已停用", "warning", "enable"],
    [{ install_status: "failed" }, "failed", "失败", "danger", "retry"],
    [{ install_status: "pending" }, "pending", "处理中", "primary", "install"],
    [{ installed: false, install_status: "upgrading" }, "upgrading", "upgrading", "default", "install"],
    [{ install_status: "toString" }, "toString", "toString", "default", "install"],
  ])("%j is %s (%s, %s) and offers %s", (entry, state, label, color, action) => {
    const s = installState({ id: 1, ...entry });
    expect(s).toBe(state);
    expect(stateLabel(s)).toBe(label);
    expect(stateColor(s)).toBe(color);
    expect(nextAction(s)).toBe(action);
  });

  it.each([
    ["disable", "warning", "flat"],
    ["retry", "danger", "solid"],
    ["install", "primary", "solid"],
    ["enable", "primary", "solid"],
  ] as const)("action %s is drawn %s %s", (action, color, variant) => {
    expect(actionStyle(action)).toEqual({ color, variant });
  });
});

describe("entry display", () => {
  it.each([
    ["seo", "SEO"],
    ["i18n", "国际化"],
    ["payments", "payments"],
    [undefined, ""],
  ])("category %j reads %s", (category, label) => {
    expect(categoryLabel(category)).toBe(label);
  });

  it.each([
    ["2024-05-06T07:08:09Z", "2024-05-06"],
    [null, "—"],
    [undefined, "—"],
  ])("date %j shows %s", (value, text) => {
    expect(dateText(value)).toBe(text);
  });

  it.each([
    [{ app_block_count: 0, app_blocks: [1, 2, 3] }, 0],
    [{ app_blocks: [1, 2, 3] }, 3],
    [{ app_blocks: "x" }, 0],
    [{}, 0],
  ])("blocks of %j count %i", (entry, count) => {
    expect(blockCount({ id: 1, ...entry })).toBe(count);
  });

  it("prefers app_embed_count to the list", () => {
    expect(embedCount({ id: 1, app_embed_count: 2, app_embeds: [] })).toBe(2);
  });
});

describe("summary", () => {
  const entry = (e: Partial<ExtensionCatalogueEntry>): ExtensionCatalogueEntry => ({ id: "x", ...e });

  it("an empty catalogue shows zero everywhere", () => {
    expect(summaryTiles([])).toEqual([
      { title: "权限暴露", value: "0 scopes", progress: 0 },
      { title: "兼容目标", value: "0 targets", progress: 0 },
      { title: "控制台资源", value: "0 resources", progress: 0 },
    ]);
    expect(stateCounts([])).toEqual({ active: 0, disabled: 0, failed: 0 });
  });

  it("one active of four shows 25, and the sums of scopes, targets and resources", () => {
    const entries = [
      entry({ installed: true, permissions: { rbacScopes: ["a", "b"] }, compatibility: { targets: ["web"] } }),
      entry({ install_status: "disabled", permissions: { rbacScopes: ["c"] }, admin_resources: [{}, {}] }),
      entry({ install_status: "failed", compatibility: { targets: ["web", "app"] } }),
      entry({ permissions: null, compatibility: { targets: "web" } }),
    ];
    expect(stateCounts(entries)).toEqual({ active: 1, disabled: 1, failed: 1 });
    expect(summaryTiles(entries)).toEqual([
      { title: "权限暴露", value: "3 scopes", progress: 25 },
      { title: "兼容目标", value: "3 targets", progress: 50 },
      { title: "控制台资源", value: "2 resources", progress: 25 },
    ]);
  });
});
