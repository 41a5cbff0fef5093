import { describe, expect, it } from "vitest";
import { isDangerStatus, stageIndex, statusColor } from "../../../../src/features/sites/workshop/pipeline";
import { flagText, workshopCopy, workshopCopyTables } from "../../../../src/features/sites/workshop/workshop-copy";
import { workshopAssetUrl, workshopPath } from "../../../../src/features/sites/workshop/workshop-api";
import {
  joinQueue,
  largestRegion,
  marginPercent,
  qcFindings,
  zoomAfterWheel,
  ZOOM_MAX,
  ZOOM_MIN,
} from "../../../../src/features/sites/workshop/review-rules";
import { UndoStack } from "../../../../src/features/sites/workshop/undo-stack";
import type { WorkshopTemplate } from "../../../../src/features/sites/workshop/workshop-types";

describe("pipeline", () => {
  it.each([
    ["draft", 0, "default", false],
    ["preprocessing", 1, "primary", false],
    ["review_master", 2, "warning", false],
    ["needs_repair", 2, "danger", true],
    ["processing", 3, "primary", false],
    ["qc", 4, "primary", false],
    ["review_qc", 5, "secondary", false],
    ["active", 6, "success", false],
    ["rejected", 6, "default", true],
    ["retired", 6, "default", false],
    ["something_new", 6, "default", false],
    ["constructor", 6, "default", false],
  ])("%s sits at segment %i, chip %s, danger %s", (status, index, color, danger) => {
    expect(stageIndex(status)).toBe(index);
    expect(statusColor(status)).toBe(color);
    expect(isDangerStatus(status)).toBe(danger);
  });
});

describe("copy", () => {
  it("has the same 57 keys in both languages, none empty", () => {
    const keys = Object.keys(workshopCopyTables.en);
    expect(keys).toHaveLength(57);
    expect(Object.keys(workshopCopyTables.zh)).toEqual(keys);
    for (const table of [workshopCopyTables.en, workshopCopyTables.zh]) {
      for (const key of keys) expect(table[key as keyof typeof table]).not.toBe("");
    }
  });

  it.each([
    ["zh-CN", "待审母版"],
    ["zh", "待审母版"],
    ["en-US", "Master review"],
    ["", "Master review"],
    [undefined, "Master review"],
  ])("language %j shows %s", (language, text) => {
    expect(workshopCopy(language).masterQueue).toBe(text);
  });

  it.each([
    ["giant_region", "巨型区域:单区超过画芯 60%。通常是断线泄漏。"],
    ["new_flag", "new_flag"],
    ["", ""],
  ])("flag %j reads %s", (flag, text) => {
    expect(flagText(workshopCopy("zh-CN"), flag)).toBe(text);
  });
});

describe("workshopPath", () => {
  it.each([
    ["templates", "s1", {}, "/api/admin/kpf/templates?site_id=s1"],
    ["templates", "s1", { status: "review_qc", limit: 100 }, "/api/admin/kpf/templates?site_id=s1&status=review_qc&limit=100"],
    ["templates", "s1", { status: "", limit: 100 }, "/api/admin/kpf/templates?site_id=s1&limit=100"],
    ["books", "s 1&x=2", { q: "a b/c", n: null, m: undefined, z: 0 }, "/api/admin/kpf/books?site_id=s+1%26x%3D2&q=a+b%2Fc&z=0"],
    ["templates/7/actions", "s1", undefined, "/api/admin/kpf/templates/7/actions?site_id=s1"],
  ])("%s for %j with %j", (resource, siteId, query, path) => {
    expect(workshopPath(resource, siteId, query)).toBe(path);
  });
});

describe("workshopAssetUrl", () => {
  it.each([
    ["", null],
    [null, null],
    ["https://cdn.example/a.png", "https://cdn.example/a.png"],
    ["HTTP://cdn.example/a.png", "HTTP://cdn.example/a.png"],
    ["masters/7.png", "http://127.0.0.1:9000/kpf/masters/7.png"],
  ])("%j → %j", (key, url) => {
    expect(workshopAssetUrl(key)).toBe(url);
  });

  it("drops the base's trailing slash", () => {
    expect(workshopAssetUrl("a.png", "http://127.0.0.1:1/kpf/")).toBe("http://127.0.0.1:1/kpf/a.png");
  });
});

const tpl = (page_id: number, updated_at: string, extra: Partial<WorkshopTemplate> = {}): WorkshopTemplate => ({
  page_id,
  status: "review_qc",
  updated_at,
  ...extra,
});

describe("queues", () => {
  it("lists a page once, where it first occurs, newest first", () => {
    const first = [tpl(1, "2024-01-01", { title: "first" }), tpl(2, "2024-03-01")];
    const second = [tpl(1, "2024-05-01", { title: "second" }), tpl(3, "2024-02-01")];
    const queue = joinQueue([first, second], "master");
    expect(queue.map((t) => t.page_id)).toEqual([2, 3, 1]);
    expect(queue.find((t) => t.page_id === 1)?.title).toBe("first");
  });

  it("drops finished and region-less templates from the label queue only", () => {
    const regions = { canvas: { w: 10, h: 10 }, regions: [{ id: 1, area_px: 4, bbox: [0, 0, 2, 2] }] };
    const list = [
      tpl(1, "4", { region_json: regions }),
      tpl(2, "3", { region_json: regions, semantic_done: true }),
      tpl(3, "2", { region_json: { canvas: { w: 1, h: 1 }, regions: [] } }),
      tpl(4, "1"),
    ];
    expect(joinQueue([list], "label").map((t) => t.page_id)).toEqual([1]);
    expect(joinQueue([list], "qc").map((t) => t.page_id)).toEqual([1, 2, 3, 4]);
  });
});

describe("QC findings", () => {
  const flagged = (reason: string | null) => [
    { id: 1, stage: "review_qc", action: "approved", reason: "{}" },
    { id: 2, stage: "qc", action: "flagged", reason },
    { id: 3, stage: "qc", action: "flagged", reason: '{"flags":["weak_mark"]}' },
  ];

  it.each([
    ['{"flags":["giant_region"],"margin":0.2}', ["giant_region"], 0.2],
    ['{"flags":["weak_mark","over_closed"]}', ["weak_mark", "over_closed"], null],
    ['{"margin":"0.2"}', [], null],
    ["line gap near the spine", ["line gap near the spine"], null],
    ["42", ["42"], null],
    ["", [], null],
    [null, [], null],
  ])("reason %j gives flags %j and margin %j", (reason, flags, margin) => {
    expect(qcFindings(flagged(reason))).toEqual({ flags, margin });
  });

  it("has nothing without a flag record", () => {
    expect(qcFindings([{ id: 1, stage: "qc", action: "passed", reason: '{"flags":["x"]}' }])).toEqual({ flags: [], margin: null });
  });

  it.each([
    [0.2, "20.0%"],
    [0.0456, "4.6%"],
    [1, "100.0%"],
  ])("margin %d shows %s", (margin, text) => {
    expect(marginPercent(margin)).toBe(text);
  });

  it("finds the largest region, the first on a tie, missing areas as 0", () => {
    expect(largestRegion([{ id: "a" }, { id: "b", area_px: 5 }, { id: "c", area_px: 5 }])?.id).toBe("b");
    expect(largestRegion([{ id: "a" }, { id: "b" }])?.id).toBe("a");
    expect(largestRegion([])).toBeNull();
  });
});

describe("compare zoom", () => {
  it("reaches 8 after 19 steps in and stays there", () => {
    let scale = 1;
    for (let step = 1; step <= 18; step += 1) scale = zoomAfterWheel(scale, -1);
    expect(scale).toBeLessThan(ZOOM_MAX);
    scale = zoomAfterWheel(scale, -100);
    expect(scale).toBe(ZOOM_MAX);
    expect(zoomAfterWheel(scale, -1)).toBe(ZOOM_MAX);
  });

  it.each([[1], [0]])("zooms out by 1/1.12 for delta %d and stops at 0.5", (delta) => {
    expect(zoomAfterWheel(1, delta)).toBeCloseTo(0.8928571428571428, 12);
    let scale = 1;
    for (let step = 0; step < 20; step += 1) scale = zoomAfterWheel(scale, delta);
    expect(scale).toBe(ZOOM_MIN);
  });
});

describe("repair undo stack", () => {
  it("keeps the last 20 snapshots: the 21st push drops the oldest", () => {
    const stack = new UndoStack<number>();
    for (let stroke = 1; stroke <= 21; stroke += 1) stack.push(stroke);
    expect(stack.size).toBe(20);
    const restored: number[] = [];
    for (let undo = 0; undo < 21; undo += 1) {
      const snapshot = stack.pop();
      if (snapshot !== undefined) restored.push(snapshot);
    }
    expect(restored).toHaveLength(20);
    expect(restored.at(-1)).toBe(2);
    expect(stack.pop()).toBeUndefined();
  });
});
