import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { TemplateWorkshopConsole } from "../../../../src/features/sites/workshop/TemplateWorkshopConsole";
import { workshopApi } from "../../../../src/features/sites/workshop/workshop-api";
import { useActiveSiteStore } from "../../../../src/features/sites/stores/active-site-store";
import { siteFixture } from "../../../fakes/site/fixtures";
import { workshopTemplateFixture } from "../../../fakes/site/routes/workshop";
import type { Json } from "../../../fakes/site/state";
import { useFakeSite } from "../../support/fake-site";
import { renderInCache as render } from "../../support/request-cache";

const site = useFakeSite();
// These views render many kit widgets; under a loaded machine a first render can take seconds.
configure({ asyncUtilTimeout: 15_000 });
vi.setConfig({ testTimeout: 60_000 });
const SITE = "site_1";

const regions = (list: Json[], canvas = { w: 1000, h: 800 }) => ({ canvas, regions: list });
const tpl = (n: number, overrides: Json = {}) => workshopTemplateFixture(n, SITE, overrides);
const listRequests = () => site.log.filter((r) => r.method === "GET" && r.path === "/api/admin/kpf/templates");
const actions = () => site.log.filter((r) => r.path.endsWith("/actions"));
/** The requests sent since `request`, as "GET /path?query" lines. */
const sentAfter = (request: (typeof site.log)[number]) => site.log.slice(site.log.indexOf(request) + 1).map((r) => `${r.method} ${r.path}${r.query}`);

function enter() {
  site.seed({ sites: [siteFixture(1)] });
  useActiveSiteStore.getState().enterSite(SITE, siteFixture(1) as never);
}

function openTab(name: string) {
  fireEvent.click(screen.getByRole("tab", { name }));
}

/** The console with a button that switches its interface language, as the extension console's language choice does. */
function SwitchableConsole() {
  const [language, setLanguage] = useState("en");
  return (
    <>
      <button type="button" onClick={() => setLanguage((current) => (current === "en" ? "zh-CN" : "en"))}>
        switch-language
      </button>
      <TemplateWorkshopConsole uiLanguage={language} />
    </>
  );
}

describe("workshop operations", () => {
  beforeEach(enter);

  it.each([
    ["listTemplates", () => workshopApi.listTemplates(SITE, { status: "qc", limit: 100 }), "GET", "/api/admin/kpf/templates?site_id=site_1&status=qc&limit=100", null],
    ["getTemplate", () => workshopApi.getTemplate(SITE, 3), "GET", "/api/admin/kpf/templates/3?site_id=site_1", null],
    ["postAction", () => workshopApi.postAction(SITE, 3, "reject", { reason: "x", action: "approve_qc" }), "POST", "/api/admin/kpf/templates/3/actions?site_id=site_1", { action: "reject", reason: "x" }],
    ["upsertBook new", () => workshopApi.upsertBook(SITE, { title: "B" }), "POST", "/api/admin/kpf/books?site_id=site_1", { title: "B" }],
    ["upsertPalette with an id", () => workshopApi.upsertPalette(SITE, { id: "p1", name_en: "x" }), "PATCH", "/api/admin/kpf/palettes?site_id=site_1", { id: "p1", name_en: "x" }],
    ["upsertPencilSet", () => workshopApi.upsertPencilSet(SITE, { id: "s1", brand: "b" }), "POST", "/api/admin/kpf/pencil-sets?site_id=site_1", { id: "s1", brand: "b" }],
    ["upsertPigmentBatch", () => workshopApi.upsertPigmentBatch(SITE, { batch_no: "B" }), "POST", "/api/admin/kpf/pigment-card-batches?site_id=site_1", { batch_no: "B" }],
    ["rerunPregen", () => workshopApi.rerunPregen(SITE), "POST", "/api/admin/kpf/pregen/rerun?site_id=site_1", {}],
  ])("%s sends %s %s", async (_name, call, method, url, body) => {
    site.seed({ workshopTemplates: [tpl(3, { status: "review_qc" })], palettes: [{ id: "p1", site_id: SITE }] });
    await call().catch(() => undefined);
    const [request] = site.log;
    expect(`${request.method} ${request.path}${request.query}`).toBe(`${method} ${url}`);
    if (body !== null) expect(request.body).toEqual(body);
  });
});

describe("review queues", () => {
  beforeEach(enter);

  it("lists a template once, newest first, with its status and pipeline strip", async () => {
    site.seed({
      workshopTemplates: [
        tpl(1, { status: "review_master", updated_at: "2025-05-01T00:00:00Z" }),
        tpl(2, { status: "needs_repair", title: "", updated_at: "2025-05-03T00:00:00Z" }),
        tpl(3, { status: "review_master", updated_at: "2025-05-02T00:00:00Z" }),
        tpl(4, { status: "active" }),
      ],
    });
    render(<TemplateWorkshopConsole uiLanguage="zh-CN" />);
    const list = await screen.findByRole("listbox", { name: "待审母版" });
    await waitFor(() => expect(within(list).getAllByRole("option")).toHaveLength(3));
    const options = within(list).getAllByRole("option");
    expect(options.map((o) => o.getAttribute("data-key"))).toEqual(["2", "3", "1"]);
    expect(within(options[0]).getAllByText("#2")).toHaveLength(2);
    expect(within(options[0]).getByTestId("pipeline-strip").querySelector('[data-state="current"]')?.className).toContain("bg-danger");
    expect(listRequests().map((r) => r.query)).toEqual([
      "?site_id=site_1&status=review_master&limit=100",
      "?site_id=site_1&status=needs_repair&limit=100",
    ]);
  });

  it("offers the label queue only templates with regions that are not finished", async () => {
    const some = regions([{ id: 1, area_px: 10, bbox: [0, 0, 10, 10] }]);
    site.seed({
      workshopTemplates: [
        tpl(1, { status: "active", region_json: some }),
        tpl(2, { status: "review_qc", region_json: some, semantic_done: true }),
        tpl(3, { status: "review_qc", region_json: regions([]) }),
        tpl(4, { status: "review_qc", region_json: some }),
      ],
    });
    render(<TemplateWorkshopConsole uiLanguage="en" />);
    openTab("Semantic labels");
    const list = await screen.findByRole("listbox", { name: "Semantic labels" });
    await waitFor(() => expect(within(list).getAllByRole("option").map((o) => o.getAttribute("data-key")).sort()).toEqual(["1", "4"]));
  });

  it.each([
    ["en", "Loading failed. Retry.", "Retry", "Master review"],
    ["zh-CN", "加载失败。请重试。", "重试", "待审母版"],
  ])("in %s shows the queue's load failure in its own words, not an empty queue, and loads both lists again on its retry button", async (language, text, retry, queueName) => {
    site.fail({ method: "GET", path: "/api/admin/kpf/templates", status: 500, body: { error: "队列服务维护中" }, times: 2 });
    site.seed({ workshopTemplates: [tpl(1)] });
    render(<TemplateWorkshopConsole uiLanguage={language} />);
    const failure = await screen.findByTestId("load-failure");
    expect(failure.getAttribute("role")).toBe("alert");
    expect(within(failure).getByTestId("load-failure-text").textContent).toBe(text);
    expect(screen.queryByText("No templates waiting in this queue.")).toBeNull();
    expect(screen.queryByText("这个队列暂时没有待处理的模板。")).toBeNull();
    expect(listRequests()).toHaveLength(2);
    fireEvent.click(within(failure).getByRole("button", { name: retry }));
    const list = await screen.findByRole("listbox", { name: queueName });
    await within(list).findByRole("option");
    expect(screen.queryByTestId("load-failure")).toBeNull();
    // The first template is chosen once the lists are there, and its record asked for.
    await waitFor(() => expect(site.log).toHaveLength(5));
    expect(site.log.map((r) => `${r.path}${r.query}`)).toEqual([
      "/api/admin/kpf/templates?site_id=site_1&status=review_master&limit=100",
      "/api/admin/kpf/templates?site_id=site_1&status=needs_repair&limit=100",
      "/api/admin/kpf/templates?site_id=site_1&status=review_master&limit=100",
      "/api/admin/kpf/templates?site_id=site_1&status=needs_repair&limit=100",
      "/api/admin/kpf/templates/1?site_id=site_1",
    ]);
  });

  it("asks for the queue again when the language changes, keeping the chosen template", async () => {
    site.seed({ workshopTemplates: [tpl(1, { updated_at: "2025-05-02" }), tpl(2, { updated_at: "2025-05-01" })] });
    render(<SwitchableConsole />);
    const list = await screen.findByRole("listbox", { name: "Master review" });
    await waitFor(() => expect(within(list).getAllByRole("option")).toHaveLength(2));
    fireEvent.click(within(list).getAllByRole("option")[1]);
    await waitFor(() => expect(within(list).getAllByRole("option")[1].getAttribute("aria-selected")).toBe("true"));
    expect(listRequests()).toHaveLength(2);
    fireEvent.click(screen.getByRole("button", { name: "switch-language" }));
    await waitFor(() => expect(listRequests()).toHaveLength(4));
    const again = await screen.findByRole("listbox", { name: "待审母版" });
    await waitFor(() => expect(screen.getByRole("tab", { name: "待审母版" })).toBeTruthy());
    expect(within(again).getAllByRole("option")[1].getAttribute("aria-selected")).toBe("true");
    // The chosen template's record is not asked for again: its selection did not change.
    expect(site.log.filter((r) => r.path === "/api/admin/kpf/templates/1")).toHaveLength(1);
    expect(site.log.filter((r) => r.path === "/api/admin/kpf/templates/2")).toHaveLength(1);
  });

  it("says that an empty queue is empty", async () => {
    render(<TemplateWorkshopConsole uiLanguage="en" />);
    await screen.findByText("No templates waiting in this queue.");
    expect(screen.queryByTestId("load-failure")).toBeNull();
    expect(listRequests()).toHaveLength(2);
  });

  it("drops the detail reply of a selection that changed meanwhile", async () => {
    const flagged = (margin: number) => [{ id: `r${margin}`, stage: "qc", action: "flagged", reason: JSON.stringify({ flags: ["over_closed"], margin }) }];
    site.seed({
      workshopTemplates: [tpl(1, { status: "review_qc", updated_at: "2025-05-02" }), tpl(2, { status: "review_qc", updated_at: "2025-05-01" })],
      workshopRevisions: { "1": flagged(0.1), "2": flagged(0.3) },
    });
    const held = site.hold({ method: "GET", path: "/api/admin/kpf/templates/1" });
    const detailCalls = vi.spyOn(workshopApi, "getTemplate");
    render(<TemplateWorkshopConsole uiLanguage="en" />);
    openTab("QC flags");
    const list = await screen.findByRole("listbox", { name: "QC flags" });
    await held.reached;
    fireEvent.click(within(list).getAllByRole("option")[1]);
    await waitFor(() => expect(screen.getByTestId("qc-summary").textContent).toContain("Margin 30.0%"));
    held.release();
    // The console's own handler of the old reply runs before this await resumes.
    await detailCalls.mock.results[0].value;
    await act(async () => {});
    expect(screen.getByTestId("qc-summary").textContent).toContain("Margin 30.0%");
    detailCalls.mockRestore();
  });
});

describe("QC review", () => {
  beforeEach(enter);

  const qcTemplate = tpl(7, {
    status: "review_qc",
    symmetric_order: 4,
    region_json: regions([
      { id: 1, area_px: 10, bbox: [0, 0, 10, 10] },
      { id: 2, area_px: 600_000, bbox: [100, 80, 500, 400] },
      { id: 3, area_px: 600_000, bbox: [0, 0, 1, 1] },
    ]),
  });

  it.each([
    ['{"flags":["giant_region"],"margin":0.2}', ["giant_region"], "Symmetry 4 · Margin 20.0% · Regions 3", true],
    ["leak near the spine", ["leak near the spine"], "Symmetry 4 · Regions 3", false],
    ['{"flags":["weak_mark","mystery"]}', ["weak_mark", "mystery"], "Symmetry 4 · Regions 3", false],
  ])("reason %s shows its flags and summary", async (reason, flags, summary, box) => {
    site.seed({ workshopTemplates: [qcTemplate], workshopRevisions: { "7": [{ id: "r1", stage: "qc", action: "flagged", reason }] } });
    render(<TemplateWorkshopConsole uiLanguage="en" />);
    openTab("QC flags");
    await waitFor(() => expect(screen.getByTestId("qc-summary").textContent).toBe(summary));
    for (const flag of flags) expect((await screen.findAllByText(flag)).length).toBeGreaterThan(0);
    if (flags.includes("giant_region")) {
      expect(screen.getByText("Giant region: one region exceeds 60% of the artwork. Usually a line gap leak.")).toBeTruthy();
    }
    const drawn = screen.queryByTestId("giant-region-box");
    expect(drawn !== null).toBe(box);
    if (drawn) expect(drawn.getAttribute("style")).toContain("left: 10%; top: 10%; width: 50%; height: 50%");
  });

  it("rejects only with a trimmed reason and releases with approve_qc", async () => {
    site.seed({ workshopTemplates: [qcTemplate, tpl(8, { status: "review_qc", updated_at: "2025-01-01T00:00:00Z" })] });
    render(<TemplateWorkshopConsole uiLanguage="en" />);
    openTab("QC flags");
    await screen.findByTestId("qc-summary");
    fireEvent.click(screen.getByRole("button", { name: "Reject" }));
    const form = screen.getByTestId("reject-form");
    const confirm = within(form).getByRole("button", { name: "Confirm rejection" });
    fireEvent.change(within(form).getByRole("textbox"), { target: { value: "   " } });
    expect(confirm.hasAttribute("disabled")).toBe(true);
    expect(within(form).queryByText("Rejection reason is required.")).toBeNull();
    fireEvent.change(within(form).getByRole("textbox"), { target: { value: "  stray lines  " } });
    fireEvent.click(confirm);
    await waitFor(() => expect(actions()).toHaveLength(1));
    expect(actions()[0].body).toEqual({ action: "reject", reason: "stray lines" });
    await waitFor(() => expect(screen.getByTestId("qc-summary").textContent).toBe("Symmetry 1"));
    fireEvent.click(screen.getByRole("button", { name: "Release" }));
    await waitFor(() => expect(actions()).toHaveLength(2));
    expect(actions()[1]).toMatchObject({ path: "/api/admin/kpf/templates/8/actions", body: { action: "approve_qc" } });
    // Each action loads the queue again; only a selection that moved loads its record.
    await screen.findByText("No templates waiting in this queue.");
    expect(sentAfter(actions()[0])).toEqual([
      "GET /api/admin/kpf/templates?site_id=site_1&status=review_qc&limit=100",
      "GET /api/admin/kpf/templates/8?site_id=site_1",
      "POST /api/admin/kpf/templates/8/actions?site_id=site_1",
      "GET /api/admin/kpf/templates?site_id=site_1&status=review_qc&limit=100",
    ]);
  });

  it("shows the action error and keeps the reason when the service refuses", async () => {
    site.seed({ workshopTemplates: [tpl(5)] });
    site.fail({ method: "POST", path: "/api/admin/kpf/templates/:id/actions", status: 500 });
    render(<TemplateWorkshopConsole uiLanguage="zh-CN" />);
    await screen.findByRole("listbox", { name: "待审母版" });
    fireEvent.click(await screen.findByRole("button", { name: "打回" }));
    expect(screen.getByText("打回必须填写原因。")).toBeTruthy();
    fireEvent.change(within(screen.getByTestId("reject-form")).getByRole("textbox"), { target: { value: "断线" } });
    fireEvent.click(screen.getByRole("button", { name: "确认打回" }));
    expect((await screen.findByRole("alert")).textContent).toBe("操作失败。请重试。");
    expect((within(screen.getByTestId("reject-form")).getByRole("textbox") as HTMLTextAreaElement).value).toBe("断线");
  });
});

describe("labelling", () => {
  beforeEach(enter);

  it("walks the regions largest first and submits every label, unlabelled ones as null", async () => {
    site.seed({
      workshopTemplates: [
        tpl(9, {
          status: "active",
          region_json: regions([
            { id: 11, area_px: 5, bbox: [0, 0, 5, 5] },
            { id: 12, area_px: 50, polygon: [[0, 0], [10, 0], [10, 10]] },
            { id: 13, area_px: 20, semantic: "sky" },
          ]),
        }),
      ],
    });
    render(<TemplateWorkshopConsole uiLanguage="en" />);
    openTab("Semantic labels");
    const progress = await screen.findByTestId("label-progress");
    expect(progress.textContent).toBe("r12 · 1/3 · 1/3");
    fireEvent.click(screen.getByRole("button", { name: "leaf" }));
    expect(progress.textContent).toBe("r13 · 2/3 · 2/3");
    fireEvent.click(screen.getByRole("button", { name: "Skip" }));
    expect(progress.textContent).toBe("r11 · 3/3 · 2/3");
    fireEvent.click(screen.getByRole("button", { name: "Skip" }));
    expect(progress.textContent).toBe("r11 · 3/3 · 2/3");
    expect(screen.getByTestId("label-overlay").querySelector('[data-region="12"]')?.tagName.toLowerCase()).toBe("polygon");
    fireEvent.click(screen.getByRole("button", { name: "Submit labels" }));
    await waitFor(() => expect(actions()).toHaveLength(1));
    expect(actions()[0].body).toEqual({ action: "relabel", regions: { "11": null, "12": "leaf", "13": "sky" } });
  });
});

describe("template library", () => {
  beforeEach(enter);

  it.each([
    ["zh-CN", "模板库", "显示前 100 个，共 105 个"],
    ["en", "Template library", "First 100 of 105"],
  ] as const)("in %s, a total beyond the rows listed says how many are shown", async (language, tab, chip) => {
    site.seed({ workshopTemplates: Array.from({ length: 105 }, (_, i) => tpl(i + 1)) });
    render(<TemplateWorkshopConsole uiLanguage={language} />);
    openTab(tab);
    const list = await screen.findByRole("listbox", { name: tab });
    await waitFor(() => expect(within(list).getAllByRole("option")).toHaveLength(100));
    expect(screen.getByTestId("library-total").textContent).toBe(chip);
  });

  it("filters by status, shows the detail line and offers retire only for active templates", async () => {
    site.seed({
      workshopTemplates: [
        tpl(1, { status: "active", has_embedding: false, symmetric_order: 2, region_json: regions([{ id: 1 }, { id: 2 }]) }),
        tpl(2, { status: "draft", master_key: null }),
      ],
      workshopRevisions: { "1": [{ id: "r1", created_at: "2025-05-01T10:00:00Z", stage: "qc", action: "flagged", actor: "pipeline", reason: "x" }] },
    });
    render(<TemplateWorkshopConsole uiLanguage="en" />);
    openTab("Template library");
    const list = await screen.findByRole("listbox", { name: "Template library" });
    await waitFor(() => expect(within(list).getAllByRole("option")).toHaveLength(2));
    expect(screen.getByTestId("library-total").textContent).toBe("2");
    expect(screen.getByText("Select a template on the left.")).toBeTruthy();

    fireEvent.click(within(list).getAllByRole("option")[0]);
    expect((await screen.findByTestId("library-detail-line")).textContent).toBe("#1 · Regions 2 · Symmetry 2 · embedding pending");
    expect(screen.getByText("qc/flagged")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Retire" }));
    await waitFor(() => expect(actions()).toHaveLength(1));
    expect(actions()[0].body).toEqual({ action: "retire" });
    await within(screen.getByTestId("library-detail")).findByText("retired");
    // The list, then the chosen template's record, one after the other.
    expect(sentAfter(actions()[0])).toEqual(["GET /api/admin/kpf/templates?site_id=site_1&limit=100", "GET /api/admin/kpf/templates/1?site_id=site_1"]);
    expect(screen.queryByRole("button", { name: "Retire" })).toBeNull();

    fireEvent.click(within(list).getAllByRole("option")[1]);
    await waitFor(() => expect(screen.getByTestId("library-detail-line").textContent).toBe("#2 · Regions 0 · Symmetry 1"));
    expect(screen.getByRole("button", { name: "Re-process" }).hasAttribute("disabled")).toBe(true);
  });
  it("says that the list failed to load and loads it again on its retry button", async () => {
    site.seed({ workshopTemplates: [tpl(1, { status: "active" })] });
    render(<TemplateWorkshopConsole uiLanguage="zh-CN" />);
    await screen.findByText("这个队列暂时没有待处理的模板。");
    site.fail({ method: "GET", path: "/api/admin/kpf/templates", status: 500, times: 1 });
    const before = listRequests().length;
    openTab("模板库");
    expect((await screen.findByTestId("load-failure")).getAttribute("role")).toBe("alert");
    expect(screen.getByTestId("load-failure-text").textContent).toBe("加载失败。请重试。");
    expect(screen.queryByTestId("library-total")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "重试" }));
    const list = await screen.findByRole("listbox", { name: "模板库" });
    await within(list).findByRole("option");
    expect(screen.getByTestId("library-total").textContent).toBe("1");
    expect(screen.queryByTestId("load-failure")).toBeNull();
    expect(listRequests().slice(before).map((r) => r.query)).toEqual(["?site_id=site_1&limit=100", "?site_id=site_1&limit=100"]);
  });

  it("says that a chosen template failed to load and loads it again on its retry button", async () => {
    site.seed({ workshopTemplates: [tpl(1, { status: "active" })] });
    site.fail({ method: "GET", path: "/api/admin/kpf/templates/1", status: 500, times: 1 });
    render(<TemplateWorkshopConsole uiLanguage="en" />);
    await screen.findByText("No templates waiting in this queue.");
    const before = listRequests().length;
    openTab("Template library");
    const list = await screen.findByRole("listbox", { name: "Template library" });
    fireEvent.click(await within(list).findByRole("option"));
    expect((await screen.findByTestId("load-failure")).getAttribute("role")).toBe("alert");
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect((await screen.findByTestId("library-detail-line")).textContent).toBe("#1 · Regions 0 · Symmetry 1");
    expect(screen.queryByTestId("load-failure")).toBeNull();
    expect(site.log.filter((r) => r.method === "GET" && r.path === "/api/admin/kpf/templates/1")).toHaveLength(2);
    expect(listRequests()).toHaveLength(before + 1);
  });
});

describe("books and scans", () => {
  beforeEach(enter);

  const scans = (...names: string[]) => names.map((name) => new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47])], name, { type: "image/png" }));

  async function openBooks(templateCount: number) {
    site.seed({
      workshopBooks: [{ id: "book_1", site_id: SITE, title: "花园之书", sku: "GB-1" }],
      workshopTemplates: Array.from({ length: templateCount }, (_, i) => tpl(i + 1, { book_id: "book_1", status: "active" })),
    });
    render(<TemplateWorkshopConsole uiLanguage="zh-CN" />);
    openTab("书册");
    return screen.findByTestId("book-row-book_1");
  }

  it("uploads three scans as pages 6, 7 and 8, titled by their names", async () => {
    const row = await openBooks(5);
    expect(within(row).getByText("5")).toBeTruthy();
    fireEvent.change(screen.getByTestId("scan-input-book_1"), { target: { files: scans("page.01.png", "b.png", "c.jpeg") } });
    await waitFor(() => expect(within(screen.getByTestId("book-row-book_1")).getByText("8")).toBeTruthy());
    const created = site.log.filter((r) => r.method === "POST" && r.path === "/api/admin/kpf/templates").map((r) => r.body as Json);
    expect(created.map((b) => [b.page_no, b.title])).toEqual([
      [6, "page.01"],
      [7, "b"],
      [8, "c"],
    ]);
    const uploads = site.log.filter((r) => r.path === "/api/admin/commerce/uploads");
    expect(uploads).toHaveLength(3);
    expect(created[0].source_key).toBe(site.state.uploads[0].url);
    expect(site.state.uploads.map((u) => u.filename)).toEqual(["page.01.png", "b.png", "c.jpeg"]);
  });

  it("stops at the first failure and keeps the templates made before it", async () => {
    await openBooks(0);
    // The first scan goes through; the second upload fails.
    const held = site.hold({ method: "POST", path: "/api/admin/kpf/templates" });
    fireEvent.change(screen.getByTestId("scan-input-book_1"), { target: { files: scans("a.png", "b.png", "c.png") } });
    await held.reached;
    site.fail({ method: "POST", path: "/api/admin/commerce/uploads", status: 500, times: 1 });
    held.release();
    expect((await screen.findByRole("alert")).textContent).toBe("操作失败。请重试。");
    expect(site.log.filter((r) => r.method === "POST" && r.path === "/api/admin/kpf/templates")).toHaveLength(1);
    expect(site.log.filter((r) => r.path === "/api/admin/commerce/uploads")).toHaveLength(2);
    expect(site.log.filter((r) => r.path === "/api/admin/kpf/books")).toHaveLength(1);
  });

  it("says that the books failed to load, not that there are none, and loads them again on its retry button", async () => {
    site.seed({ workshopBooks: [{ id: "book_1", site_id: SITE, title: "花园之书", sku: "GB-1" }] });
    site.fail({ method: "GET", path: "/api/admin/kpf/books", status: 500, times: 1 });
    render(<TemplateWorkshopConsole uiLanguage="zh-CN" />);
    openTab("书册");
    expect((await screen.findByTestId("load-failure")).getAttribute("role")).toBe("alert");
    expect(screen.queryByText("还没有书。先新建一本,再上传纸稿。")).toBeNull();
    fireEvent.click(screen.getByTestId("load-retry"));
    await screen.findByTestId("book-row-book_1");
    expect(screen.queryByTestId("load-failure")).toBeNull();
    expect(site.log.filter((r) => r.method === "GET" && r.path === "/api/admin/kpf/books")).toHaveLength(2);
  });

  it("adds a book with a trimmed title and an optional SKU", async () => {
    await openBooks(0);
    const add = screen.getByRole("button", { name: "新建书" });
    expect(add.hasAttribute("disabled")).toBe(true);
    fireEvent.change(screen.getByLabelText("书名"), { target: { value: "  山海经  " } });
    fireEvent.click(add);
    await waitFor(() => expect(site.state.workshopBooks).toHaveLength(2));
    expect(site.log.find((r) => r.method === "POST" && r.path === "/api/admin/kpf/books")?.body).toEqual({ title: "山海经" });
    await waitFor(() => expect((screen.getByLabelText("书名") as HTMLInputElement).value).toBe(""));
    await screen.findByText("山海经");
    expect(site.log.filter((r) => r.method === "GET" && r.path === "/api/admin/kpf/books")).toHaveLength(2);
  });
});

describe("asset library", () => {
  beforeEach(enter);

  it("refuses a palette with bad colours without a request, and saves a good one", async () => {
    render(<TemplateWorkshopConsole uiLanguage="en" />);
    openTab("Assets");
    await waitFor(() => expect(site.log.some((r) => r.path === "/api/admin/kpf/palettes")).toBe(true));
    fireEvent.change(screen.getByLabelText(/name_en/), { target: { value: "Dawn" } });
    fireEvent.change(screen.getByLabelText(/Colors \(JSON array\)/), { target: { value: "[]" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Action failed. Retry.");
    expect(site.log.filter((r) => r.method !== "GET")).toEqual([]);
    fireEvent.change(screen.getByLabelText(/Colors \(JSON array\)/), { target: { value: '[{"name_en":"Rose","srgb":"#f0a"}]' } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await screen.findByText("Dawn");
    const saved = site.log.find((r) => r.method === "POST")!;
    expect(saved.body).toEqual({ name_en: "Dawn", colors: [{ name_en: "Rose", srgb: "#f0a" }] });
    expect(site.log.map((r) => `${r.method} ${r.path}`)).toEqual(["GET /api/admin/kpf/templates", "GET /api/admin/kpf/templates", "GET /api/admin/kpf/palettes", "POST /api/admin/kpf/palettes", "GET /api/admin/kpf/palettes"]);
  });

  it("holds an audio track back until its provenance is given", async () => {
    render(<TemplateWorkshopConsole uiLanguage="en" />);
    openTab("Assets");
    fireEvent.click(screen.getByRole("tab", { name: "Audio tracks" }));
    expect(screen.getByText("source_url and license_snapshot_key are required for the license audit.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Save" }).hasAttribute("disabled")).toBe(true);
    fireEvent.change(screen.getByLabelText(/^title/), { target: { value: "Rain" } });
    fireEvent.change(screen.getByLabelText(/^source_url/), { target: { value: "https://sounds.example/rain" } });
    fireEvent.change(screen.getByLabelText(/^license_snapshot_key/), { target: { value: "snap/rain" } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await screen.findByText("https://sounds.example/rain");
    expect(site.log.filter((r) => !r.path.endsWith("/templates")).map((r) => `${r.method} ${r.path}`)).toEqual([
      "GET /api/admin/kpf/palettes",
      "GET /api/admin/kpf/audio-tracks",
      "POST /api/admin/kpf/audio-tracks",
      "GET /api/admin/kpf/audio-tracks",
    ]);
    expect(site.log.find((r) => r.method === "POST")?.body).toEqual({
      title: "Rain",
      license: "CC0",
      source_url: "https://sounds.example/rain",
      license_snapshot_key: "snap/rain",
    });
  });

  it("says that the palettes failed to load and loads them again on its retry button", async () => {
    site.seed({ palettes: [{ id: "p1", site_id: SITE, name_en: "Madder" }] });
    site.fail({ method: "GET", path: "/api/admin/kpf/palettes", status: 500, times: 1 });
    render(<TemplateWorkshopConsole uiLanguage="zh-CN" />);
    openTab("素材库");
    expect((await screen.findByTestId("load-failure")).getAttribute("role")).toBe("alert");
    expect(screen.queryByRole("list", { name: "色板" })).toBeNull();
    fireEvent.click(screen.getByTestId("load-retry"));
    await screen.findByText("Madder");
    expect(screen.queryByTestId("load-failure")).toBeNull();
    expect(site.log.filter((r) => r.method === "GET" && r.path === "/api/admin/kpf/palettes")).toHaveLength(2);
  });

  it("lists no pencil sets, also right after saving one", async () => {
    render(<TemplateWorkshopConsole uiLanguage="en" />);
    openTab("Assets");
    fireEvent.click(screen.getByRole("tab", { name: "Pencil sets" }));
    fireEvent.change(screen.getByLabelText(/^brand/), { target: { value: "Faber" } });
    fireEvent.change(screen.getByLabelText(/^name/), { target: { value: "Polychromos" } });
    fireEvent.change(screen.getByLabelText(/Colors \(JSON array\)/), { target: { value: '[{"code":"101","srgb":"#fff"}]' } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(site.state.pencilSets).toHaveLength(1));
    expect(site.log.filter((r) => r.method === "GET" && r.path.includes("pencil"))).toEqual([]);
    expect(within(screen.getByRole("list", { name: "Pencil sets" })).queryAllByRole("listitem")).toEqual([]);
  });
});

describe("a change of language", () => {
  beforeEach(enter);

  it.each([
    ["Template library", "/api/admin/kpf/templates?site_id=site_1&limit=100"],
    ["Books", "/api/admin/kpf/books?site_id=site_1"],
    ["Assets", "/api/admin/kpf/palettes?site_id=site_1"],
  ])("asks for the list of %s again", async (tab, url) => {
    site.seed({ workshopBooks: [{ id: "book_1", site_id: SITE, title: "花园之书" }], palettes: [{ id: "p1", site_id: SITE, name_en: "Madder" }], workshopTemplates: [tpl(1, { status: "active" })] });
    render(<SwitchableConsole />);
    await screen.findByText("No templates waiting in this queue.");
    openTab(tab);
    const loads = () => site.log.filter((r) => r.method === "GET" && `${r.path}${r.query}` === url);
    await waitFor(() => expect(loads().length).toBeGreaterThan(0));
    const before = loads().length;
    await waitFor(() => expect(screen.queryByRole("progressbar")).toBeNull());
    fireEvent.click(screen.getByRole("button", { name: "switch-language" }));
    await waitFor(() => expect(loads()).toHaveLength(before + 1));
  });
});

describe("compare view", () => {
  beforeEach(enter);

  it("zooms with the wheel within its bounds, reaching 8 after 19 steps in", async () => {
    site.seed({ workshopTemplates: [tpl(3)] });
    render(<TemplateWorkshopConsole uiLanguage="en" />);
    const view = await screen.findByTestId("compare-view");
    fireEvent.wheel(view, { deltaY: -100 });
    expect(Number(view.getAttribute("data-scale"))).toBeCloseTo(1.12, 10);
    for (let step = 2; step <= 18; step += 1) fireEvent.wheel(view, { deltaY: -100 });
    expect(Number(view.getAttribute("data-scale"))).toBeLessThan(8);
    fireEvent.wheel(view, { deltaY: -100 });
    expect(view.getAttribute("data-scale")).toBe("8");
    for (let step = 0; step < 40; step += 1) fireEvent.wheel(view, { deltaY: 100 });
    expect(view.getAttribute("data-scale")).toBe("0.5");
    expect(screen.getByText("Zoom 50%")).toBeTruthy();
    // The wheel is the only zoom: keys leave the scale alone.
    fireEvent.keyDown(view, { key: "+" });
    expect(view.getAttribute("data-scale")).toBe("0.5");
  });
});
