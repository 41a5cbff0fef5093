// @vitest-environment jsdom
// The usage tab: its figures, the CSV export, and the view against the fake gateway.

import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { csvField, usageCsv } from "../../../../src/features/assistant/usage/usage-csv";
import { quotaLevel, reconcile, rowLabel, totalsOf, TREND_MAX_POINTS, trendCoordinates, usageResetText } from "../../../../src/features/assistant/usage/usage-math";
import { GatewayError } from "../../../fakes/gateway/server.mjs";
import { useTabsFixture } from "../tabs-support";

const fixture = useTabsFixture();

/** RFC 4180 reader (quoted fields with doubled quotes, commas and line breaks). */
function parseCsv(text: string): string[][] {
  const rows: string[][] = [];
  let row: string[] = [];
  let field = "";
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const ch = text[i]!;
    if (quoted) {
      if (ch === '"' && text[i + 1] === '"') {
        field += '"';
        i++;
      } else if (ch === '"') quoted = false;
      else field += ch;
    } else if (ch === '"') quoted = true;
    else if (ch === ",") {
      row.push(field);
      field = "";
    } else if (ch === "\n") {
      row.push(field);
      rows.push(row);
      row = [];
      field = "";
    } else field += ch;
  }
  row.push(field);
  rows.push(row);
  return rows;
}

describe("figures", () => {
  const local = (tokens: number, cost: number) => ({ inputTokens: tokens, outputTokens: 0, costUsd: cost, callCount: 1 });
  it.each([
    [local(1030, 1), { coreTotalTokens: 1000, coreCostUsd: 1, coreCallCount: 9 }, 3, "warning", "(>2% 关注)"],
    [local(1030, 1), { coreTotalTokens: 0, coreCostUsd: 1, coreCallCount: 0 }, 0, "normal", "(正常)"],
    [local(1000, 1.1), { coreTotalTokens: 1000, coreCostUsd: 1, coreCallCount: 1 }, 10, "critical", "(>5% 异常)"],
    [local(1019, 1), { coreTotalTokens: 1000, coreCostUsd: 1, coreCallCount: 1 }, 2, "normal", "(正常)"],
  ])("reconciles %j with %j: %s %% %s", (mine, theirs, percent, level, note) => {
    const result = reconcile(mine, theirs);
    expect(Math.round(result.deviation * 100)).toBe(percent);
    expect([result.level, result.note]).toEqual([level, note]);
  });

  it.each([
    [0.95, "critical"],
    [0.949, "warning"],
    [0.8, "warning"],
    [0.79, "normal"],
  ])("quota share %s is %s", (ratio, level) => {
    expect(quotaLevel(ratio)).toBe(level);
  });

  it.each([
    [90 * 60_000 + 29_000, "1h 30m 后重置"],
    [59 * 60_000 + 31_000, "1h 0m 后重置"],
    [5 * 60_000, "5m 后重置"],
    [-60_000, "0m 后重置"],
  ])("reset %s ms ahead reads %s", (ahead, text) => {
    const now = Date.UTC(2026, 11, 1);
    expect(usageResetText(new Date(now + ahead).toISOString(), now)).toBe(text);
  });

  it("sums rows with missing fields as 0, labels groups, and places the trend", () => {
    expect(totalsOf([{ inputTokens: 5, costUsd: 0.5 }, { outputTokens: 2, callCount: 3 }, {}])).toEqual({ inputTokens: 5, outputTokens: 2, costUsd: 0.5, callCount: 3 });
    expect([rowLabel({ agentId: "a", model: "m" }, "agent"), rowLabel({ model: "m" }, "agent"), rowLabel({ provider: "p" }, "model"), rowLabel({}, "provider")]).toEqual(["a", "m", "p", "—"]);
    expect(trendCoordinates([{ inputTokens: 10 }, { inputTokens: 30, outputTokens: 10 }, {}])).toEqual([
      [0, 61],
      [400, 4],
      [800, 80],
    ]);
    expect(trendCoordinates([{}])).toEqual([[0, 80]]);
  });

  it.each([
    ["exactly as many points as the line is drawn through", TREND_MAX_POINTS],
    ["a million points", 1_000_000],
  ])("draws the trend of %s through at most two points a unit of its width, keeping its outline", (_case, count) => {
    // A saw of totals 0..99 with one peak of 1,000 and one day of 0 tokens, deterministic.
    const points = Array.from({ length: count }, (_, i) => ({ inputTokens: i === Math.floor(count / 3) ? 1_000 : i === 2 ? 0 : 1 + (i % 99) }));
    const coords = trendCoordinates(points);
    expect(coords.length).toBeLessThanOrEqual(TREND_MAX_POINTS);
    expect(coords[0]).toEqual([0, 80 - (points[0].inputTokens / 1_000) * 76]);
    expect(coords[coords.length - 1]![0]).toBe(800);
    // The peak and the lowest day are drawn at their own places.
    const last = count - 1;
    expect(coords).toContainEqual([(Math.floor(count / 3) / last) * 800, 4]);
    expect(coords).toContainEqual([(2 / last) * 800, 80]);
    // From left to right.
    for (let i = 1; i < coords.length; i += 1) expect(coords[i]![0]).toBeGreaterThan(coords[i - 1]![0]);
  });
});

describe("CSV", () => {
  it.each([
    ["plain", "plain"],
    ["a,b", '"a,b"'],
    ['say "hi"', '"say ""hi"""'],
    ["=SUM(A1)", "'=SUM(A1)"],
    ["+1", "'+1"],
    ["-x,y", `"'-x,y"`],
    ["@cmd", "'@cmd"],
    [-5, "-5"],
    [undefined, ""],
    ["two\nlines", '"two\nlines"'],
  ])("field %j → %s", (value, text) => {
    expect(csvField(value)).toBe(text);
  });

  it("round-trips fields with commas and quotes through a CSV reader", () => {
    const logs = [
      { ts: "2026-12-01T10:00:00.000Z", sessionKey: 'agent:w:"q", x', agentId: "writer", model: "qwen, beta", inputTokens: 800, outputTokens: 610, costUsd: 0.0049, latencyMs: 1430 },
      { ts: 5, agentId: "=HYPERLINK(1)" },
    ];
    expect(parseCsv(usageCsv(logs))).toEqual([
      ["ts", "sessionKey", "agent", "model", "inputTokens", "outputTokens", "costUsd", "latencyMs"],
      ["2026-12-01T10:00:00.000Z", 'agent:w:"q", x', "writer", "qwen, beta", "800", "610", "0.0049", "1430"],
      ["5", "", "'=HYPERLINK(1)", "", "", "", "", ""],
    ]);
  });
});

describe("usage tab", () => {
  it("shows the cards, quota, reconciliation, trend, groups and calls, and switches grouping and granularity", async () => {
    const view = await fixture.openTab("用量");
    const cards = await screen.findByTestId("usage-cards");
    await waitFor(() => expect(cards.textContent).toContain("$0.0150"));
    expect(cards.textContent).toContain("900");
    expect(cards.textContent).toContain("17");
    expect((await screen.findByTestId("deviation")).textContent).toBe("偏差 3%(>2% 关注)");
    expect(screen.getByTestId("reconciliation").getAttribute("data-level")).toBe("warning");
    expect((await screen.findByTestId("quota-block")).textContent).toContain("20,000 / 200,000 (10%)");
    expect(within(screen.getByTestId("usage-groups")).getAllByRole("row")).toHaveLength(3);
    expect(within(screen.getByTestId("usage-calls")).getAllByRole("row")[3]!.textContent).toContain("—");
    const audit = fixture.gateway().requests.find((r) => r.method === "usage.audit-cross-check")!.params as { startTs: string };
    expect(audit.startTs).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);

    fireEvent.click(screen.getByRole("button", { name: "provider" }));
    await waitFor(() => expect(within(screen.getByTestId("usage-groups")).getAllByRole("cell")[5]!.textContent).toBe("—"));
    fireEvent.click(screen.getByRole("button", { name: "小时" }));
    await waitFor(() => expect(screen.getByTestId("usage-trend").textContent).toBe("09:0010:00"));
    const params = fixture.gateway().requests.filter((r) => r.method.startsWith("sessions.usage")).map((r) => [r.method, r.params]);
    expect(params).toContainEqual(["sessions.usage", { groupBy: "provider" }]);
    expect(params).toContainEqual(["sessions.usage.timeseries", { granularity: "hour", days: 2 }]);
    expect(params).toContainEqual(["sessions.usage.logs", { limit: 100 }]);
    await view.close();
  });

  it("keeps the figures when a reload fails and hides the quota block without a personal limit", async () => {
    (fixture.gateway().state as Record<string, unknown>).quota = { dailyTokenUsed: 10, dailyTokenLimit: 100, perUserDailyUsed: 0, perUserDailyLimit: 0 };
    const view = await fixture.openTab("用量");
    await waitFor(() => expect(screen.getByTestId("usage-cards").textContent).toContain("$0.0150"));
    await fixture.gateway().waitForRequest("quota.me", 1);
    const audits = () => fixture.gateway().requests.filter((r) => r.method === "usage.audit-cross-check").length;
    await waitFor(() => expect(audits()).toBe(1));
    fixture.gateway().handle("sessions.usage", () => {
      throw new GatewayError("accounting offline");
    });
    fireEvent.click(screen.getByRole("button", { name: "刷新" }));
    // The cross-check goes out after the failed usage reply has been handled.
    await fixture.gateway().waitForRequest("usage.audit-cross-check", 2);
    expect(screen.getByTestId("usage-cards").textContent).toContain("$0.0150");
    expect(screen.queryByTestId("quota-block")).toBeNull();
    await view.close();
  });

  it("exports the calls as a CSV file", async () => {
    const clicks: Array<{ name: string; href: string }> = [];
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      clicks.push({ name: this.download, href: this.href });
    });
    const blobs: Blob[] = [];
    URL.createObjectURL = vi.fn((blob: Blob) => {
      blobs.push(blob);
      return "blob:usage";
    });
    URL.revokeObjectURL = vi.fn();
    const view = await fixture.openTab("用量");
    await screen.findByTestId("usage-calls");
    fireEvent.click(screen.getByRole("button", { name: /CSV/ }));
    expect(clicks[0]!.name).toMatch(/^openclaw-usage-\d+\.csv$/);
    expect(blobs[0]!.type).toBe("text/csv");
    const text = await new Promise<string>((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve(String(reader.result));
      reader.readAsText(blobs[0]!);
    });
    const rows = parseCsv(text);
    expect(rows[2]).toEqual([expect.any(String), 'agent:writer:direct:"q", x', "writer", "qwen/qwen-max, beta", "800", "610", "0.0049", "1430"]);
    expect(rows[3]![2]).toBe("'=HYPERLINK(\"x\")");
    await view.close();
  });
});
