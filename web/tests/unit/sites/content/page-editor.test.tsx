import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PageEditor } from "../../../../src/features/sites/content/editor/PageEditor";
import { useActiveSiteStore } from "../../../../src/features/sites/stores/active-site-store";
import { plainToRichText } from "../../../../src/features/sites/content/blocks/rich-text";
import { siteFixture } from "../../../fakes/site/fixtures";
import { coloringExtensionFixture, EXTENSION_ACTION_TIME } from "../../../fakes/site/routes/extensions";
import type { Json } from "../../../fakes/site/state";
import { testToken, useFakeSite } from "../../support/fake-site";
import { useAuthStore } from "../../../../src/features/auth/stores/auth-store";
import { installScriptedHost } from "../../support/fake-host";
import { followFrameRefusals, forgetFrameRefusals } from "../../../../src/host/frame-refusals";
import { PREVIEW_REFUSED_TEXTS, PREVIEW_SITE_REFUSED_TEXTS } from "../../../../src/features/sites/content/editor/PreviewPanel";
import { renderInCache as render } from "../../support/request-cache";

const site = useFakeSite();
// These views render many kit widgets; under a loaded machine a first render can take seconds.
configure({ asyncUtilTimeout: 15_000 });
vi.setConfig({ testTimeout: 60_000 });
const SITE = "site_1";

const PAGE_BLOCKS: Json[] = [
  { id: "b_hero", blockType: "hero", heading: "Spring" },
  { blockType: "piece-embed", piece_id: "pc_9", layout: { span: 2 } },
  { blockType: "richText", content: plainToRichText("one\n\nthree") },
];

function seedSite(options: { pages?: Json[]; coloringActive?: boolean } = {}) {
  site.seed({
    sites: [siteFixture(1)],
    pages: options.pages ?? [{ id: "page_1", site_id: SITE, slug: "home", title: "首页", status: "draft", blocks: PAGE_BLOCKS }],
    extensionCatalogue: [coloringExtensionFixture()],
    extensionInstalls:
      options.coloringActive === false
        ? {}
        : {
            [SITE]: {
              ext_copperfen_coloring: {
                install_status: "active",
                installed_at: EXTENSION_ACTION_TIME,
                enabled_at: EXTENSION_ACTION_TIME,
                disabled_at: null,
                last_error: null,
              },
            },
          },
  });
  useActiveSiteStore.getState().enterSite(SITE, siteFixture(1) as never);
}

const requests = (method: string, path: string) => site.log.filter((r) => r.method === method && r.path === path);
const saves = () => requests("PATCH", "/api/admin/pages/page_1");

/** PATCH calls the page has made so far, counted as they leave (before any reply). */
function countPatchCalls() {
  const spy = vi.spyOn(window, "fetch");
  return () => spy.mock.calls.filter(([, init]) => init?.method === "PATCH").length;
}

async function renderLoaded() {
  const view = render(<PageEditor />);
  await screen.findByTestId("canvas-block-ext_copperfen_coloring:piece-embed");
  return view;
}

function editHeading(value: string) {
  fireEvent.change(within(screen.getByTestId("block-edit-panel")).getByLabelText("标题"), { target: { value } });
}

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("page editor", () => {
  beforeEach(() => seedSite());

  it("shows only the sign-in or site line without a token or a site, and sends nothing", async () => {
    useActiveSiteStore.getState().clearSite();
    const { unmount } = render(<PageEditor />);
    expect(screen.getByText("请先选择站点")).toBeTruthy();
    unmount();
    expect(site.log).toEqual([]);
  });

  it("loads the first page only once the site's extension ids are known", async () => {
    const held = site.hold({ method: "GET", path: "/api/admin/stores/:id/extensions" });
    render(<PageEditor />);
    await held.reached;
    await screen.findByTestId("editor-preview-iframe");
    expect(requests("GET", "/api/admin/pages/page_1")).toEqual([]);
    held.release();
    await screen.findByTestId("canvas-block-ext_copperfen_coloring:piece-embed");
    expect(requests("GET", "/api/admin/pages/page_1")).toHaveLength(1);
    expect(screen.getByTestId("editor-page-status").textContent).toBe("草稿");
  });

  it("sends one autosave for six quick edits and none for the page load, then reloads the preview", async () => {
    await renderLoaded();
    const patchCalls = countPatchCalls();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    fireEvent.click(within(screen.getByTestId("canvas-block-hero")).getAllByRole("button")[0]);
    for (let edit = 1; edit <= 6; edit += 1) {
      editHeading(`Summer ${edit}`);
      act(() => void vi.advanceTimersByTime(edit < 6 ? 1000 : 1199));
    }
    expect(patchCalls()).toBe(0);
    act(() => void vi.advanceTimersByTime(1));
    expect(patchCalls()).toBe(1);
    vi.useRealTimers();
    await waitFor(() => expect(screen.getByTestId("editor-preview-iframe").getAttribute("src")).toContain("v=1"));
    expect(saves()).toHaveLength(1);
    const body = saves()[0].body as { blocks: Json[] };
    expect(body.blocks[0]).toEqual({ blockType: "hero", heading: "Summer 6" });
    expect(body.blocks[1]).toEqual({ blockType: "ext_copperfen_coloring:piece-embed", piece_id: "pc_9", layout: { span: 2 } });
    expect(body.blocks[2]).toEqual({ blockType: "richText", content: plainToRichText("one\n\nthree") });
    expect(screen.getByTestId("editor-preview-iframe").getAttribute("src")).toBe(
      `${site.url}/home?preview=1&v=1&site=brand-1`,
    );
  });

  it("keeps the blocks it cannot load on the canvas, says why, and saves their fields when the extension list fails", async () => {
    site.fail({ method: "GET", path: "/api/admin/stores/:id/extensions", status: 500, body: { error: "down" } });
    render(<PageEditor />);
    await screen.findByTestId("canvas-block-hero");
    const kept = screen.getByTestId("canvas-block-piece-embed");
    expect(kept.getAttribute("data-loadable")).toBe("false");
    expect(within(kept).getByText("藏品嵌入(Piece)")).toBeTruthy();
    expect(within(kept).getByText("无法加载")).toBeTruthy();
    expect(within(kept).getByText("站点扩展列表加载失败：down")).toBeTruthy();
    expect([...document.querySelectorAll("li[data-testid^=canvas-block-]")].map((card) => (card as HTMLElement).dataset.testid)).toEqual([
      "canvas-block-hero",
      "canvas-block-piece-embed",
      "canvas-block-richText",
    ]);
    const patchCalls = countPatchCalls();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    fireEvent.click(within(screen.getByTestId("canvas-block-hero")).getAllByRole("button")[0]);
    editHeading("Kept");
    act(() => void vi.advanceTimersByTime(1200));
    expect(patchCalls()).toBe(1);
    vi.useRealTimers();
    await waitFor(() => expect(saves()).toHaveLength(1));
    expect((saves()[0].body as { blocks: Json[] }).blocks[1]).toEqual({ blockType: "piece-embed", piece_id: "pc_9", layout: { span: 2 } });
  });

  it.each([
    ["null", null],
    ["a list", [{ blockType: "lead", text: "inner" }]],
    ["a text", "legacy-banner"],
    ["a number", 7],
  ])("keeps a stored entry that is %s on the canvas as not loadable, says what it is, and saves it back in its place", async (_name, entry) => {
    const stored = [{ blockType: "hero", heading: "Spring" }, entry, { blockType: "lead", text: "Hello" }];
    seedSite({ pages: [{ id: "page_1", site_id: SITE, slug: "home", title: "首页", status: "draft", blocks: stored }] });
    render(<PageEditor />);
    await screen.findByTestId("canvas-block-hero");
    const cards = [...document.querySelectorAll("li[data-testid^=canvas-block-]")] as HTMLElement[];
    expect(cards).toHaveLength(3);
    expect(cards[1].getAttribute("data-loadable")).toBe("false");
    expect(within(cards[1]).getByText("无法识别的条目")).toBeTruthy();
    expect(within(cards[1]).getByText("无法加载")).toBeTruthy();
    expect(cards[1].textContent).toContain("保存时原样保留");
    fireEvent.click(screen.getByTestId("editor-save-draft-btn"));
    await waitFor(() => expect(saves()).toHaveLength(1));
    expect((saves()[0].body as { blocks: unknown[] }).blocks).toEqual(stored);
  });

  it("a block of the extension list loaded again is an editable block once more", async () => {
    site.fail({ method: "GET", path: "/api/admin/stores/:id/extensions", status: 500, body: {}, times: 1 });
    render(<PageEditor />);
    const kept = await screen.findByTestId("canvas-block-piece-embed");
    expect(within(kept).getByText("站点扩展列表加载失败")).toBeTruthy();
    fireEvent.click(within(screen.getByTestId("load-failure")).getByTestId("load-retry"));
    await waitFor(() => expect(screen.getByTestId("canvas-block-piece-embed").getAttribute("data-loadable")).toBe("true"));
    expect(screen.queryByTestId("load-failure")).toBeNull();
    expect(saves()).toHaveLength(0);
  });

  it("says of a block whose extension is not active, and of an unknown type, why it cannot be loaded", async () => {
    seedSite({
      coloringActive: false,
      pages: [{ id: "page_1", site_id: SITE, slug: "home", title: "首页", blocks: [{ blockType: "piece-embed", piece_id: "pc_9" }, { blockType: "marquee", speed: 3 }] }],
    });
    render(<PageEditor />);
    const piece = await screen.findByTestId("canvas-block-piece-embed");
    expect(within(piece).getByText("所属扩展「ext_copperfen_coloring」未在本站启用")).toBeTruthy();
    const unknown = screen.getByTestId("canvas-block-marquee");
    expect(within(unknown).getByText("未知的模块类型「marquee」")).toBeTruthy();
    expect(screen.queryByTestId("load-failure")).toBeNull();
  });

  it.each(["abc", "１x"])("saves nothing while a block's number field holds %j: no autosave, no draft, no publish, no template", async (text) => {
    seedSite({ pages: [{ id: "page_1", site_id: SITE, slug: "home", title: "首页", blocks: [{ blockType: "reviews", heading: "评价", count: 3 }] }] });
    render(<PageEditor />);
    fireEvent.click(within(await screen.findByTestId("canvas-block-reviews")).getAllByRole("button")[0]);
    const count = within(screen.getByTestId("block-edit-panel")).getByLabelText("展示数量") as HTMLInputElement;
    const patchCalls = countPatchCalls();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    fireEvent.change(count, { target: { value: text } });
    expect(within(screen.getByTestId("block-edit-panel")).getByText("请输入数字")).toBeTruthy();
    act(() => void vi.advanceTimersByTime(1200));
    expect(patchCalls()).toBe(0);
    vi.useRealTimers();
    const prompt = vi.spyOn(window, "prompt");
    for (const button of ["editor-save-draft-btn", "editor-publish-btn", "editor-save-template-btn"]) {
      fireEvent.click(screen.getByTestId(button));
      expect((await screen.findByRole("alert")).textContent).toContain("模块属性：请输入数字");
    }
    expect(prompt).not.toHaveBeenCalled();
    expect(patchCalls()).toBe(0);
    // A number again: the next autosave sends it.
    fireEvent.change(count, { target: { value: "６" } });
    await waitFor(() => expect(saves()).toHaveLength(1), { timeout: 5000 });
    expect((saves()[0].body as { blocks: Json[] }).blocks[0]).toMatchObject({ blockType: "reviews", count: 6 });
  });

  /** What a drag event carries (the test DOM gives drag events none). */
  const dragData = () => ({ dataTransfer: { setData: () => {}, effectAllowed: "none", dropEffect: "none" } });

  /** Every way a block could reach the canvas: a library click, a drag onto the end area, a click on the end area. */
  function tryToAddBlocks() {
    fireEvent.click(screen.getByTestId("block-library-hero"));
    expect(fireEvent.dragStart(screen.getByTestId("block-library-lead"), dragData())).toBe(false);
    fireEvent.dragOver(screen.getByTestId("canvas-drop-zone"), dragData());
    fireEvent.drop(screen.getByTestId("canvas-drop-zone"), dragData());
    fireEvent.click(screen.getByTestId("canvas-drop-zone"));
  }

  function expectNoBlocksTaken() {
    expect(screen.queryAllByTestId(/^canvas-block-/)).toEqual([]);
    expect(screen.getByTestId("block-library-hero").getAttribute("aria-disabled")).toBe("true");
    expect(screen.getByTestId("canvas-drop-zone").hasAttribute("disabled")).toBe(true);
    for (const id of ["editor-save-draft-btn", "editor-publish-btn", "editor-save-template-btn"]) {
      expect(screen.getByTestId(id).hasAttribute("disabled")).toBe(true);
    }
  }

  it("takes no blocks while the page loads, then edits it once it is in", async () => {
    const held = site.hold({ method: "GET", path: "/api/admin/pages/:id" });
    render(<PageEditor />);
    await held.reached;
    within(screen.getByRole("region", { name: "画布" })).getByTestId("loading");
    tryToAddBlocks();
    expectNoBlocksTaken();
    held.release();
    await screen.findByTestId("canvas-block-ext_copperfen_coloring:piece-embed");
    expect(screen.getByTestId("block-library-lead").hasAttribute("aria-disabled")).toBe(false);
    expect(screen.getByTestId("canvas-drop-zone").hasAttribute("disabled")).toBe(false);
    fireEvent.click(screen.getByTestId("block-library-lead"));
    expect(screen.getByTestId("canvas-block-lead")).toBeTruthy();
    expect(fireEvent.dragStart(screen.getByTestId("block-library-cta"), dragData())).toBe(true);
    fireEvent.dragOver(screen.getByTestId("canvas-drop-zone"), dragData());
    fireEvent.drop(screen.getByTestId("canvas-drop-zone"), dragData());
    expect(screen.queryAllByTestId(/^canvas-block-/).at(-1)?.getAttribute("data-testid")).toBe("canvas-block-cta");
  });

  // A failed load must not read as an empty page that can be built on: nothing is taken
  // (so nothing could be saved over the stored page), and the canvas shows the failure.
  it("shows a failed page load in the canvas, takes no blocks, shows no status and never saves", async () => {
    seedSite({ pages: [{ id: "page_1", site_id: SITE, slug: "home", title: "首页", status: "published", blocks: PAGE_BLOCKS }] });
    site.fail({ method: "GET", path: "/api/admin/pages/:id", status: 500, body: { error: "页面服务不可用" } });
    render(<PageEditor />);
    const failure = await screen.findByTestId("load-failure");
    expect(within(screen.getByRole("region", { name: "画布" })).getByTestId("load-failure")).toBe(failure);
    expect(within(failure).getByTestId("load-failure-text").textContent).toBe("页面服务不可用");
    expect(within(failure).getByRole("button", { name: "重新加载" })).toBeTruthy();
    // The page's status is unknown until the page is in: no 草稿 for a published page.
    expect(screen.queryByTestId("editor-page-status")).toBeNull();
    const patchCalls = countPatchCalls();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    tryToAddBlocks();
    expectNoBlocksTaken();
    act(() => void vi.advanceTimersByTime(5000));
    expect(patchCalls()).toBe(0);
  });

  it("takes no template while the page load has failed", async () => {
    site.seed({ templates: [{ id: "tpl_1", name: "品牌故事页", blocks: [{ blockType: "hero" }] }] });
    site.fail({ method: "GET", path: "/api/admin/pages/:id", status: 500, body: { error: "页面服务不可用" } });
    render(<PageEditor />);
    await screen.findByTestId("load-failure");
    fireEvent.click(screen.getByRole("tab", { name: "模板库" }));
    const apply = await screen.findByTestId("template-apply-btn");
    expect(apply.hasAttribute("disabled")).toBe(true);
    fireEvent.click(apply);
    expect(screen.queryAllByTestId(/^canvas-block-/)).toEqual([]);
  });

  it("shows a failed page list load in the canvas and takes no blocks", async () => {
    site.fail({ method: "GET", path: "/api/admin/pages", status: 503, body: { error: "页面列表不可用" }, times: 1 });
    render(<PageEditor />);
    const failure = await screen.findByTestId("load-failure");
    expect(within(failure).getByTestId("load-failure-text").textContent).toBe("页面列表不可用");
    tryToAddBlocks();
    expectNoBlocksTaken();
    fireEvent.click(within(failure).getByRole("button", { name: "重新加载" }));
    await screen.findByTestId("canvas-block-ext_copperfen_coloring:piece-embed");
    expect(requests("GET", "/api/admin/pages/page_1")).toHaveLength(1);
  });

  it("loads a page whose load failed again on 重新加载, then edits it", async () => {
    site.fail({ method: "GET", path: "/api/admin/pages/:id", status: 500, body: { error: "页面服务不可用" }, times: 1 });
    render(<PageEditor />);
    expect((await screen.findByTestId("load-failure-text")).textContent).toBe("页面服务不可用");
    expect(screen.queryByTestId("editor-page-status")).toBeNull();
    fireEvent.click(screen.getByTestId("load-retry"));
    await screen.findByTestId("canvas-block-ext_copperfen_coloring:piece-embed");
    expect(screen.queryByTestId("load-failure")).toBeNull();
    expect(screen.getByTestId("editor-page-status").textContent).toBe("草稿");
    expect(screen.getByTestId("editor-save-draft-btn").hasAttribute("disabled")).toBe(false);
    expect(requests("GET", "/api/admin/pages")).toHaveLength(1);
    expect(requests("GET", "/api/admin/pages/page_1")).toHaveLength(2);
    fireEvent.click(screen.getByTestId("block-library-lead"));
    expect(screen.getByTestId("canvas-block-lead")).toBeTruthy();
    await waitFor(() => expect(saves()).toHaveLength(1));
    expect((saves()[0].body as { blocks: Json[] }).blocks.map((b) => b.blockType)).toEqual([
      "hero",
      "ext_copperfen_coloring:piece-embed",
      "richText",
      "lead",
    ]);
  });

  it("sends a waiting autosave when the editor closes", async () => {
    const { unmount } = render(<PageEditor />);
    await screen.findByTestId("canvas-block-hero");
    fireEvent.click(within(screen.getByTestId("canvas-block-hero")).getByRole("button", { name: "删除" }));
    unmount();
    await waitFor(() => expect(saves()).toHaveLength(1));
    expect((saves()[0].body as { blocks: Json[] }).blocks.map((b) => b.blockType)).toEqual([
      "ext_copperfen_coloring:piece-embed",
      "richText",
    ]);
  });

  // The page's process may end (a crash, or the desktop host ending a page that stopped answering)
  // before a change reaches the site service; the page is then loaded again where it was, in the
  // same session. Here the change's save fails as the editor goes.
  it("shows blocks the site service did not get again when the page comes back, and saves them", async () => {
    site.fail({ method: "PATCH", path: "/api/admin/pages/:id", status: 503, body: { error: "busy" }, times: 1 });
    const first = render(<PageEditor />);
    await screen.findByTestId("canvas-block-hero");
    fireEvent.click(within(screen.getByTestId("canvas-block-hero")).getByRole("button", { name: "删除" }));
    first.unmount();
    await waitFor(() => expect(saves()).toHaveLength(1));
    render(<PageEditor />);
    await screen.findByTestId("canvas-block-ext_copperfen_coloring:piece-embed");
    expect(screen.queryByTestId("canvas-block-hero")).toBeNull();
    await waitFor(() => expect(saves()).toHaveLength(2));
    expect((saves()[1].body as { blocks: Json[] }).blocks.map((b) => b.blockType)).toEqual([
      "ext_copperfen_coloring:piece-embed",
      "richText",
    ]);
    await waitFor(() => expect(sessionStorage.length).toBe(0));
  });

  // The blocks kept unsaved are the user's, in their enterprise and site: whoever signs in on the
  // window next sees the service's blocks and saves nothing of theirs; the same user with a renewed
  // token gets them back.
  it.each([
    { change: "the same user's token renewed", next: { sub: "user-a", enterprise: "ent-1" }, signOutFirst: false, shown: true },
    { change: "another user signed in", next: { sub: "user-b", enterprise: "ent-1" }, signOutFirst: false, shown: false },
    { change: "the same user in another enterprise", next: { sub: "user-a", enterprise: "ent-2" }, signOutFirst: false, shown: false },
    { change: "the user signed out, then in again", next: { sub: "user-a", enterprise: "ent-1" }, signOutFirst: true, shown: false },
  ])("keeps unsaved blocks for their user: $change", async ({ next, signOutFirst, shown }) => {
    const token = (sub: string, renewal: number) =>
      `h.${btoa(JSON.stringify({ sub, n: renewal })).replace(/=+$/, "").replace(/\+/g, "-").replace(/\//g, "_")}.s`;
    act(() => useAuthStore.setState({ token: token("user-a", 1), enterpriseId: "ent-1" }));
    site.fail({ method: "PATCH", path: "/api/admin/pages/:id", status: 503, body: { error: "busy" }, times: 1 });
    const first = render(<PageEditor />);
    await screen.findByTestId("canvas-block-hero");
    fireEvent.click(within(screen.getByTestId("canvas-block-hero")).getByRole("button", { name: "删除" }));
    first.unmount();
    await waitFor(() => expect(saves()).toHaveLength(1));
    expect(sessionStorage.length).toBe(1);
    if (signOutFirst) act(() => useAuthStore.setState({ token: null, enterpriseId: null }));
    act(() => useAuthStore.setState({ token: token(next.sub, 2), enterpriseId: next.enterprise }));
    render(<PageEditor />);
    await screen.findByTestId("canvas-block-ext_copperfen_coloring:piece-embed");
    if (shown) {
      expect(screen.queryByTestId("canvas-block-hero")).toBeNull();
      await waitFor(() => expect(saves()).toHaveLength(2));
    } else {
      expect(screen.getByTestId("canvas-block-hero")).toBeTruthy();
      expect(sessionStorage.length).toBe(0);
      expect(saves()).toHaveLength(1);
    }
  });

  it("forgets blocks once the site service has them: a later load shows the service's blocks", async () => {
    const first = render(<PageEditor />);
    await screen.findByTestId("canvas-block-hero");
    fireEvent.click(within(screen.getByTestId("canvas-block-hero")).getByRole("button", { name: "删除" }));
    first.unmount();
    await waitFor(() => expect(saves()).toHaveLength(1));
    await waitFor(() => expect(sessionStorage.length).toBe(0));
    // Another hand changes the page meanwhile: the editor shows it and sends nothing.
    seedSite({ pages: [{ id: "page_1", site_id: SITE, slug: "home", title: "首页", status: "draft", blocks: PAGE_BLOCKS }] });
    render(<PageEditor />);
    await screen.findByTestId("canvas-block-hero");
    expect(saves()).toHaveLength(1);
  });

  it("saves a draft and shows 已保存 for two seconds", async () => {
    await renderLoaded();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    fireEvent.click(screen.getByTestId("editor-save-draft-btn"));
    // vi.waitFor, not the testing library's (that one drains with a timer, which is fake here);
    // interval 0 so that waiting moves no fake time.
    await vi.waitFor(() => expect(screen.queryByTestId("editor-save-success")).not.toBeNull(), { timeout: 15_000, interval: 0 });
    expect(saves()).toHaveLength(1);
    act(() => void vi.advanceTimersByTime(1999));
    expect(screen.queryByTestId("editor-save-success")).not.toBeNull();
    act(() => void vi.advanceTimersByTime(1));
    expect(screen.queryByTestId("editor-save-success")).toBeNull();
  });

  it.each([
    ["save", "editor-save-draft-btn", { method: "PATCH", path: "/api/admin/pages/:id" }],
    ["publish", "editor-publish-btn", { method: "POST", path: "/api/admin/pages/:id/publish" }],
  ])("shows the service's message when %s fails", async (_name, button, pattern) => {
    await renderLoaded();
    site.fail({ ...pattern, status: 409, body: { message: "页面已被他人修改" } });
    fireEvent.click(screen.getByTestId(button));
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain("页面已被他人修改");
    fireEvent.click(within(alert).getByRole("button", { name: "关闭" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("publishes after saving and keeps the published chip through later edits", async () => {
    const { unmount } = await renderLoaded();
    fireEvent.click(screen.getByTestId("editor-publish-btn"));
    await waitFor(() => expect(screen.getByTestId("editor-page-status").textContent).toBe("已发布"));
    expect(site.log.filter((r) => r.path.startsWith("/api/admin/pages/page_1")).map((r) => `${r.method} ${r.path}`)).toEqual([
      "GET /api/admin/pages/page_1",
      "PATCH /api/admin/pages/page_1",
      "POST /api/admin/pages/page_1/publish",
    ]);
    fireEvent.click(screen.getByTestId("block-library-lead"));
    expect(screen.getByTestId("editor-page-status").textContent).toBe("已发布");
    unmount();
    // Closing the editor sends the pending change; let it land before the next test resets the fake.
    await waitFor(() => expect(saves()).toHaveLength(2));
  });

  it.each([
    ["商品详情页", " Spring sale ", { name: "Spring sale", category: "pdp" }],
    ["落地页", "Launch", { name: "Launch", category: "landing" }],
    ["首页", "   ", null],
    ["首页", null, null],
  ])("saves the page as a template from the %s kind with the answer %j", async (kind, answer, expected) => {
    await renderLoaded();
    vi.spyOn(window, "prompt").mockReturnValue(answer);
    fireEvent.click(screen.getByRole("button", { name: kind }));
    fireEvent.click(screen.getByTestId("editor-save-template-btn"));
    expect(window.prompt).toHaveBeenCalledWith("模板名称(保存当前页面为商户模板):");
    if (expected === null) {
      await act(async () => {});
      expect(requests("POST", "/api/admin/templates")).toEqual([]);
      return;
    }
    await screen.findByTestId("editor-save-success");
    const [create] = requests("POST", "/api/admin/templates");
    expect(create.body).toMatchObject({ ...expected, forked_from: "page_1" });
    expect((create.body as { blocks: Json[] }).blocks).toHaveLength(3);
  });
});

describe("page editor templates", () => {
  const template = {
    id: "tpl_story",
    name: "品牌故事页",
    category: "home",
    description: "故事与号召",
    blocks: [
      { id: "t1", blockType: "brandStory", heading: "Our story" },
      { id: "t2", blockType: "kpf-cta", label: "Read", href: "/library" },
    ],
  };

  it("replaces a filled canvas only on the second press, then autosaves once", async () => {
    seedSite();
    site.seed({ templates: [template] });
    await renderLoaded();
    fireEvent.click(screen.getByRole("tab", { name: "模板库" }));
    const item = await screen.findByTestId("template-item");
    expect(within(item).getByText("品牌故事页")).toBeTruthy();
    const apply = within(item).getByTestId("template-apply-btn");
    fireEvent.click(apply);
    expect(apply.textContent).toBe("确认替换?");
    expect(screen.getByTestId("canvas-block-hero")).toBeTruthy();
    const patchCalls = countPatchCalls();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    fireEvent.click(apply);
    expect(screen.queryByTestId("canvas-block-hero")).toBeNull();
    expect(screen.getByTestId("canvas-block-brandStory")).toBeTruthy();
    expect(screen.getByRole("tab", { name: "模块库" }).getAttribute("aria-selected")).toBe("true");
    act(() => void vi.advanceTimersByTime(1200));
    expect(patchCalls()).toBe(1);
    vi.useRealTimers();
    await waitFor(() => expect(saves()).toHaveLength(1));
    expect((saves()[0].body as { blocks: Json[] }).blocks).toEqual([
      { blockType: "brandStory", heading: "Our story" },
      { blockType: "kpf-cta", label: "Read", href: "/library" },
    ]);
  });

  it("asks for a loaded template list once however often its tab is shown, and again after saving a template", async () => {
    seedSite();
    site.seed({ templates: [template] });
    await renderLoaded();
    fireEvent.click(screen.getByRole("tab", { name: "模板库" }));
    await screen.findByText("品牌故事页");
    fireEvent.click(screen.getByRole("tab", { name: "模块库" }));
    fireEvent.click(screen.getByRole("tab", { name: "模板库" }));
    await screen.findByText("品牌故事页");
    expect(requests("GET", "/api/admin/templates")).toHaveLength(1);
    vi.spyOn(window, "prompt").mockReturnValue("Launch");
    fireEvent.click(screen.getByRole("tab", { name: "模块库" }));
    fireEvent.click(screen.getByTestId("editor-save-template-btn"));
    await waitFor(() => expect(requests("POST", "/api/admin/templates")).toHaveLength(1));
    expect(requests("GET", "/api/admin/templates")).toHaveLength(1);
    fireEvent.click(screen.getByRole("tab", { name: "模板库" }));
    await screen.findByText("Launch");
    expect(requests("GET", "/api/admin/templates")).toHaveLength(2);
  });

  it("shows the empty and failed template lists and retries when the tab is shown again", async () => {
    seedSite();
    site.seed({ templates: [] });
    site.fail({ method: "GET", path: "/api/admin/templates", status: 503, body: { error: "模板服务维护中" }, times: 1 });
    await renderLoaded();
    fireEvent.click(screen.getByRole("tab", { name: "模板库" }));
    await screen.findByText("模板服务维护中");
    fireEvent.click(screen.getByRole("tab", { name: "模块库" }));
    fireEvent.click(screen.getByRole("tab", { name: "模板库" }));
    await screen.findByText("暂无可用模板");
    expect(requests("GET", "/api/admin/templates")).toHaveLength(2);
  });
});

describe("page editor's preview, when the desktop host no longer frames the site", () => {
  beforeEach(() => seedSite());
  afterEach(() => {
    forgetFrameRefusals();
    delete window.__KORVEX_HOST__;
  });

  // Refusals for the run of the whole origin: the site service frames every site's previews, and
  // the words hold for any site that shows them.
  it.each([
    ["local-file", "某个站点的预览页面曾试图打开本机文件，本次运行中不再加载预览"],
    ["ended-twice", "加载站点预览时页面进程两次意外结束，本次运行中不再加载预览"],
    // A reason this page does not know: no more than that the process ended.
    ["something-new", "加载站点预览时页面进程两次意外结束，本次运行中不再加载预览"],
    [undefined, "加载站点预览时页面进程两次意外结束，本次运行中不再加载预览"],
  ])("says so instead of showing an empty frame, for the site service's origin only (reason %s)", async (reason, text) => {
    const host = installScriptedHost();
    followFrameRefusals();
    await renderLoaded();
    expect(screen.getByTestId("editor-preview-iframe")).toBeTruthy();
    act(() => host.emit("frame-origin-refused", { origin: "http://elsewhere.example.com", reason: "local-file" }));
    act(() => host.emit("frame-origin-refused", { origin: 7, reason }));
    expect(screen.getByTestId("editor-preview-iframe")).toBeTruthy();
    act(() => host.emit("frame-origin-refused", { origin: new URL(site.url).origin, reason }));
    expect(screen.queryByTestId("editor-preview-iframe")).toBeNull();
    expect(screen.getByTestId("editor-preview-refused").textContent).toBe(text);
    expect(Object.values(PREVIEW_REFUSED_TEXTS)).toContain(text);
    // Refused for the run: nothing to ask for.
    expect(screen.queryByTestId("editor-preview-load-again")).toBeNull();
  });

  // The site service serves every site's previews from one origin: a refusal of one site leaves
  // the others' previews, and the words name the site.
  it.each([
    ["local-file", "站点「品牌站 1」的预览页面曾试图打开本机文件，本次运行中不再加载该站点的预览", false],
    ["not-answering", "页面在显示站点「品牌站 1」的预览时长时间没有响应，已重新载入，预览暂不加载", true],
    ["ended", "页面在显示站点「品牌站 1」的预览时意外结束，已重新载入，预览暂不加载", true],
  ])("a refusal of this site alone names it; another site's leaves the preview (reason %s)", async (reason, text, held) => {
    const host = installScriptedHost();
    followFrameRefusals();
    await renderLoaded();
    const preview = screen.getByTestId("editor-preview-iframe") as HTMLIFrameElement;
    const origin = new URL(preview.src).origin;
    const ownSite = new URL(preview.src).searchParams.get("site");
    expect(ownSite).toBeTruthy();
    act(() => host.emit("frame-origin-refused", { origin, reason, site: `${ownSite}-other` }));
    expect(screen.getByTestId("editor-preview-iframe")).toBeTruthy();
    act(() => host.emit("frame-origin-refused", { origin, reason, site: ownSite }));
    expect(screen.queryByTestId("editor-preview-iframe")).toBeNull();
    expect(screen.getByTestId("editor-preview-refused").textContent).toBe(text);
    expect(screen.queryByTestId("editor-preview-load-again") !== null).toBe(held);
  });

  // After the page stopped answering or its process ended with the preview in it, the preview
  // waits for the user: 加载预览 asks the host to lift its hold, and the frame is shown again. A
  // hold of the whole origin (the frame named no site) is lifted the same way.
  it.each([
    ["not-answering", "site"],
    ["ended", "site"],
    ["ended", "origin"],
  ])("loads a held preview again when the user asks (reason %s, held for the %s)", async (reason, scope) => {
    const host = installScriptedHost({ "plugin:webview|load_frame_site_again": () => null });
    followFrameRefusals();
    await renderLoaded();
    const address = (screen.getByTestId("editor-preview-iframe") as HTMLIFrameElement).src;
    const origin = new URL(address).origin;
    act(() => host.emit("frame-origin-refused", { origin, reason, ...(scope === "site" ? { site: new URL(address).searchParams.get("site") } : {}) }));
    expect(screen.queryByTestId("editor-preview-iframe")).toBeNull();
    expect(host.calls.filter((c) => c.command === "plugin:webview|load_frame_site_again")).toEqual([]);
    fireEvent.click(screen.getByTestId("editor-preview-load-again"));
    expect((await screen.findByTestId("editor-preview-iframe")).getAttribute("src")).toBe(address);
    expect(host.calls.filter((c) => c.command === "plugin:webview|load_frame_site_again")).toEqual([
      { command: "plugin:webview|load_frame_site_again", args: { url: address } },
    ]);
    expect(screen.queryByTestId("editor-preview-refused")).toBeNull();
  });

  // The host refuses the site for the run after all (its hold was outweighed): the frame asks, the
  // host refuses and tells the page again, and the words say so, without the button.
  it("shows the refusal that holds when the host will not load the preview again", async () => {
    const host = installScriptedHost({
      "plugin:webview|load_frame_site_again": () => {
        throw "the site's pages are not loaded in frames again in this run (ended-twice)";
      },
    });
    followFrameRefusals();
    await renderLoaded();
    const address = (screen.getByTestId("editor-preview-iframe") as HTMLIFrameElement).src;
    const origin = new URL(address).origin;
    act(() => host.emit("frame-origin-refused", { origin, reason: "ended", site: new URL(address).searchParams.get("site") }));
    fireEvent.click(screen.getByTestId("editor-preview-load-again"));
    await screen.findByTestId("editor-preview-iframe");
    act(() => host.emit("frame-origin-refused", { origin, reason: "ended-twice" }));
    expect(screen.getByTestId("editor-preview-refused").textContent).toBe(PREVIEW_REFUSED_TEXTS["ended-twice"]);
    expect(screen.queryByTestId("editor-preview-load-again")).toBeNull();
  });

  it("tells the site's own refusal over the whole origin's that came with it", async () => {
    const host = installScriptedHost();
    followFrameRefusals();
    await renderLoaded();
    const preview = screen.getByTestId("editor-preview-iframe") as HTMLIFrameElement;
    const origin = new URL(preview.src).origin;
    act(() => host.emit("frame-origin-refused", { origin, reason: "ended-twice" }));
    expect(screen.getByTestId("editor-preview-refused").textContent).toBe(PREVIEW_REFUSED_TEXTS["ended-twice"]);
    act(() => host.emit("frame-origin-refused", { origin, reason: "local-file", site: new URL(preview.src).searchParams.get("site") }));
    expect(screen.getByTestId("editor-preview-refused").textContent).toBe(PREVIEW_SITE_REFUSED_TEXTS["local-file"]("品牌站 1"));
  });
});

describe("page editor without pages", () => {
  it("shows no preview and leaves save, publish and preview idle", async () => {
    seedSite({ pages: [] });
    render(<PageEditor />);
    await waitFor(() => expect(requests("GET", "/api/admin/pages")).toHaveLength(1));
    await screen.findByText("选择页面后加载预览");
    for (const id of ["editor-save-draft-btn", "editor-publish-btn", "editor-preview-btn"]) {
      expect(screen.getByTestId(id).hasAttribute("disabled")).toBe(true);
    }
    fireEvent.click(screen.getByTestId("block-library-hero"));
    expect(screen.getByTestId("canvas-block-hero")).toBeTruthy();
    expect(site.log.filter((r) => r.method !== "GET")).toEqual([]);
  });
});

// A new token loads the page list again, and its answer may order the pages otherwise or
// no longer hold the page being edited. Blocks of one page must never reach another.
describe("page editor when a new token's page list differs", () => {
  const homePage = (title = "首页"): Json => ({ id: "page_1", site_id: SITE, slug: "home", title, status: "draft", blocks: PAGE_BLOCKS });
  const springPage = (): Json => ({ id: "page_2", site_id: SITE, slug: "spring", title: "春季落地页", status: "published", blocks: [{ blockType: "lead", text: "Spring" }] });
  const patches = () => site.log.filter((r) => r.method === "PATCH");
  const blockTypes = (request: { body: unknown }) => (request.body as { blocks: Json[] }).blocks.map((b) => b.blockType);
  const canvasSubtitle = () => within(screen.getByRole("region", { name: "画布" })).getByText(/ · 首页$/).textContent;
  const renewToken = () => act(() => useAuthStore.setState({ token: `${testToken()}-renewed` }));
  const deleteHero = () => fireEvent.click(within(screen.getByTestId("canvas-block-hero")).getByRole("button", { name: "删除" }));

  it("keeps the selected page when another comes first, and a pending autosave goes to the page it was made on", async () => {
    seedSite({ pages: [homePage(), springPage()] });
    await renderLoaded();
    const patchCalls = countPatchCalls();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    deleteHero();
    // The new list puts the other page first and renames the edited one, which shows once the list is taken.
    site.seed({ pages: [springPage(), homePage("首页（新）")] });
    renewToken();
    await vi.waitFor(() => expect(canvasSubtitle()).not.toBe("首页 · 首页"), { timeout: 15_000, interval: 0 });
    expect(canvasSubtitle()).toBe("首页（新） · 首页");
    expect(patchCalls()).toBe(0);
    act(() => void vi.advanceTimersByTime(1200));
    expect(patchCalls()).toBe(1);
    vi.useRealTimers();
    await waitFor(() => expect(patches()).toHaveLength(1));
    expect(patches()[0].path).toBe("/api/admin/pages/page_1");
    expect(blockTypes(patches()[0])).toEqual(["ext_copperfen_coloring:piece-embed", "richText"]);
    // The page asked for under the new token is the same one; its answer leaves the edits in place.
    expect(requests("GET", "/api/admin/pages/page_2")).toEqual([]);
    expect(screen.queryByTestId("canvas-block-hero")).toBeNull();
    fireEvent.click(screen.getByTestId("editor-save-draft-btn"));
    await waitFor(() => expect(patches()).toHaveLength(2));
    expect(patches().map((r) => r.path)).toEqual(["/api/admin/pages/page_1", "/api/admin/pages/page_1"]);
  });

  it.each([
    ["the page list", "/api/admin/pages"],
    ["the page", "/api/admin/pages/:id"],
  ])("when %s fails to load under the new token, keeps the page on the canvas beside the failure and saves what it shows", async (_load, path) => {
    seedSite({ pages: [homePage(), springPage()] });
    await renderLoaded();
    site.fail({ method: "GET", path, status: 500, body: { error: "db down" }, times: 1 });
    renewToken();
    const failure = await screen.findByTestId("load-failure");
    expect(within(failure).getByTestId("load-failure-text").textContent).toBe("db down");
    const canvas = screen.getByRole("region", { name: "画布" });
    expect(within(canvas).queryByTestId("load-failure")).toBeNull();
    expect(within(canvas).getByTestId("canvas-block-hero")).toBeTruthy();
    expect(canvasSubtitle()).toBe("首页 · 首页");
    for (const id of ["editor-save-draft-btn", "editor-publish-btn"]) expect(screen.getByTestId(id).hasAttribute("disabled")).toBe(false);
    deleteHero();
    fireEvent.click(screen.getByTestId("editor-save-draft-btn"));
    await waitFor(() => expect(patches()).toHaveLength(1));
    expect(patches()[0].path).toBe("/api/admin/pages/page_1");
    expect(blockTypes(patches()[0])).toEqual(["ext_copperfen_coloring:piece-embed", "richText"]);
    fireEvent.click(within(failure).getByRole("button", { name: "重新加载" }));
    await waitFor(() => expect(screen.queryByTestId("load-failure")).toBeNull());
    expect(screen.queryByTestId("canvas-block-hero")).toBeNull();
  });

  it("when the edited page leaves the list, sends its pending change to it, then edits and saves the first page with that page's blocks", async () => {
    seedSite({ pages: [homePage(), springPage()] });
    await renderLoaded();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    deleteHero();
    // The edited page moves to another site: it still exists, but this site's list no longer holds it.
    site.seed({ pages: [{ ...homePage(), site_id: "site_other" }, springPage()] });
    const pageLoads = site.hold({ method: "GET", path: "/api/admin/pages/:id" });
    renewToken();
    // The change waiting for its autosave leaves at once for the page it was made on.
    await vi.waitFor(() => expect(patches()).toHaveLength(1), { timeout: 15_000, interval: 0 });
    vi.useRealTimers();
    expect(patches()[0].path).toBe("/api/admin/pages/page_1");
    expect(blockTypes(patches()[0])).toEqual(["ext_copperfen_coloring:piece-embed", "richText"]);
    // Until the other page is in, nothing can be saved and no status is claimed.
    await waitFor(() => expect(within(screen.getByRole("region", { name: "画布" })).getByText("春季落地页 · 首页")).toBeTruthy());
    within(screen.getByRole("region", { name: "画布" })).getByTestId("loading");
    expect(screen.queryByTestId("editor-page-status")).toBeNull();
    for (const id of ["editor-save-draft-btn", "editor-publish-btn"]) expect(screen.getByTestId(id).hasAttribute("disabled")).toBe(true);
    pageLoads.release();
    await screen.findByTestId("canvas-block-lead");
    expect(screen.queryByTestId("canvas-block-ext_copperfen_coloring:piece-embed")).toBeNull();
    expect(screen.getByTestId("editor-page-status").textContent).toBe("已发布");
    fireEvent.click(screen.getByTestId("editor-save-draft-btn"));
    await waitFor(() => expect(patches()).toHaveLength(2));
    expect(patches()[1].path).toBe("/api/admin/pages/page_2");
    expect((patches()[1].body as { blocks: Json[] }).blocks).toEqual([{ blockType: "lead", text: "Spring" }]);
  });
});
