import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { AmazonSiteBuilder, HAND_OVER_MS } from "../../../src/features/sites/builder/AmazonSiteBuilder";
import { chooserColour, parseAsins } from "../../../src/features/sites/builder/asins";
import { BUILD_TIMEOUT, BuildWaitCancelled, waitForBuildJob } from "../../../src/features/sites/builder/build-job";
import { useFakeSite } from "../support/fake-site";
import { renderSites } from "../support/render-sites";

const site = useFakeSite();
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("ASIN text", () => {
  it.each([
    ["B0AAAAAAA1,B0BBBBBBB2\nB0AAAAAAA1", ["B0AAAAAAA1", "B0BBBBBBB2", "B0AAAAAAA1"]],
    [" , ,\n , ", []],
    ["B0AAAAAAA1，B0BBBBBBB2", ["B0AAAAAAA1，B0BBBBBBB2"]],
    ["  b0lower  \r\n\nB0X", ["b0lower", "B0X"]],
  ])("%j gives %j", (text, asins) => {
    expect(parseAsins(text)).toEqual(asins);
  });

  it.each([
    ["#2f5d50", "#2f5d50"],
    ["#ABCDEF", "#ABCDEF"],
    ["#abcd", "#1f2937"],
    ["2f5d50", "#1f2937"],
    ["", "#1f2937"],
  ])("the chooser shows %j as %s", (text, colour) => {
    expect(chooserColour(text)).toBe(colour);
  });
});

describe("waitForBuildJob", () => {
  it("fails after exactly 60 pending answers, each followed by a pause", async () => {
    site.answer({ method: "GET", path: "/api/admin/site-builder/:id", status: 200, body: { status: "pending" } });
    const pauses: number[] = [];
    await expect(waitForBuildJob("job 1", { pause: async (ms) => void pauses.push(ms) })).rejects.toThrow(BUILD_TIMEOUT);
    expect(site.requests({ method: "GET", path: "/api/admin/site-builder/:id" })).toHaveLength(60);
    expect(site.log[0].path).toBe("/api/admin/site-builder/job%201");
    expect(pauses).toEqual(Array(60).fill(1500));
  });

  it.each(["completed", "failed", "whatever", ""])("stops at the first %j answer", async (status) => {
    site.answer({ method: "GET", path: "/api/admin/site-builder/:id", status: 200, body: { status: "pending" }, times: 2 });
    site.answer({ method: "GET", path: "/api/admin/site-builder/:id", status: 200, body: { status, siteId: "s1" } });
    const job = await waitForBuildJob("job_9", { pause: async () => {} });
    expect(job).toMatchObject({ status, siteId: "s1" });
    expect(site.log).toHaveLength(3);
  });

  it("sends nothing more once its view is gone", async () => {
    site.answer({ method: "GET", path: "/api/admin/site-builder/:id", status: 200, body: { status: "pending" } });
    const controller = new AbortController();
    const wait = waitForBuildJob("job_1", { signal: controller.signal, pause: async () => controller.abort() });
    await expect(wait).rejects.toBeInstanceOf(BuildWaitCancelled);
    expect(site.log).toHaveLength(1);
  });
});

function builder() {
  const onPublishSuccess = vi.fn();
  const view = renderSites(<AmazonSiteBuilder onPublishSuccess={onPublishSuccess} />);
  return { onPublishSuccess, view };
}

const type = (testId: string, value: string) => {
  const element = screen.getByTestId(testId);
  fireEvent.change(element.matches("input,textarea") ? element : element.querySelector("input,textarea")!, { target: { value } });
};

describe("Amazon site builder", () => {
  it("counts the ASINs as typed and refuses to start without one", async () => {
    builder();
    type("builder-asin-input", "B01,B02\nB01");
    expect(screen.getByTestId("builder-asin-count").textContent).toContain("已识别 3 个 ASIN。");
    type("builder-asin-input", " ,\n, ");
    fireEvent.click(screen.getByTestId("builder-start-btn"));
    expect(await screen.findByText("请至少填写一个 Amazon ASIN")).toBeTruthy();
    expect(site.log).toEqual([]);
  });

  it("starts with the ASINs, leaves out a blank brand and colour, and shows the finished draft", async () => {
    await site.control("script-job", {
      answers: [
        { status: "pending" },
        {
          status: "completed",
          pageSlugs: ["home", "lookbook"],
          importResult: { created: 5, failed: 2 },
          warnings: ["w1", "w2", "w3", "w4", "w5", "w6", "w7"],
        },
      ],
    });
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"], shouldAdvanceTime: true });
    builder();
    type("builder-brand-input", "   ");
    type("builder-colour-input", "#abcd");
    expect((screen.getByTestId("builder-colour-chooser") as HTMLInputElement).value).toBe("#1f2937");
    type("builder-colour-input", "");
    type("builder-asin-input", "B0AAAAAAA1\nB0BBBBBBB2");
    fireEvent.click(screen.getByTestId("builder-start-btn"));
    await screen.findByTestId("builder-generating");
    await waitFor(() => expect(site.requests({ method: "GET", path: "/api/admin/site-builder/:id" })).toHaveLength(1));
    await act(async () => vi.advanceTimersByTime(1500));
    await screen.findByTestId("builder-draft");
    expect(site.requests({ path: "/api/admin/site-builder/start" })[0].body).toEqual({ asins: ["B0AAAAAAA1", "B0BBBBBBB2"], marketplace: "US" });
    expect(screen.getAllByTestId("builder-page").map((c) => c.textContent)).toEqual(["首页", "lookbook"]);
    expect(screen.getByTestId("builder-import").textContent).toBe("已导入 5 个商品，2 个失败");
    expect(within(screen.getByTestId("builder-warnings")).getAllByRole("listitem").map((li) => li.textContent)).toEqual(["· w1", "· w2", "· w3", "· w4", "· w5"]);
    expect(screen.getByTestId("builder-style").textContent).toContain("密度 · 适中");
  });

  it("sends a trimmed brand and colour as typed", async () => {
    builder();
    type("builder-brand-input", "  Kestrow ");
    type("builder-colour-input", " #12ab ");
    type("builder-asin-input", "B01");
    fireEvent.click(screen.getByTestId("builder-start-btn"));
    await screen.findByTestId("builder-draft");
    expect(site.requests({ path: "/api/admin/site-builder/start" })[0].body).toEqual({ asins: ["B01"], marketplace: "US", brandName: "Kestrow", seedColorHex: "#12ab" });
  });

  it.each([
    ["its error", { status: "failed", error: "商品采集失败" }, "商品采集失败"],
    ["建站失败 without one", { status: "failed" }, "建站失败"],
  ])("a failed job shows %s and keeps the input", async (_name, answer, text) => {
    await site.control("script-job", { answers: [answer] });
    builder();
    type("builder-asin-input", "B01");
    fireEvent.click(screen.getByTestId("builder-start-btn"));
    expect(await screen.findByText(text)).toBeTruthy();
    expect((screen.getByTestId("builder-asin-input") as HTMLTextAreaElement).value).toBe("B01");
  });

  it("a job without slug, site or style offers neither preview nor a working publish", async () => {
    await site.control("script-job", { answers: [{ status: "completed", slug: "", siteId: "", styleProfile: null }] });
    builder();
    type("builder-asin-input", "B01");
    fireEvent.click(screen.getByTestId("builder-start-btn"));
    await screen.findByTestId("builder-draft");
    expect(screen.queryByTestId("builder-style")).toBeNull();
    expect(screen.queryByTestId("builder-preview-btn")).toBeNull();
    fireEvent.click(screen.getByTestId("builder-publish-btn"));
    expect(site.requests({ path: "/api/admin/site-builder/:id/publish" })).toEqual([]);
  });

  it("previews the draft through the service's storefront with the slug encoded", async () => {
    await site.control("script-job", { answers: [{ status: "completed", slug: "a b&c" }] });
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    builder();
    type("builder-asin-input", "B01");
    fireEvent.click(screen.getByTestId("builder-start-btn"));
    fireEvent.click(await screen.findByTestId("builder-preview-btn"));
    await waitFor(() => expect(open).toHaveBeenCalledWith(`${site.url}/?site=a%20b%26c`, "_blank", "noopener,noreferrer"));
  });

  it("publishes, fetches the site and hands it over 1.2 s later", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"], shouldAdvanceTime: true });
    const { onPublishSuccess } = builder();
    type("builder-asin-input", "B01");
    fireEvent.click(screen.getByTestId("builder-start-btn"));
    fireEvent.click(await screen.findByTestId("builder-publish-btn"));
    await screen.findByTestId("builder-published");
    expect(screen.getByText("http://amazon-brand-1.korvex.localhost:3100")).toBeTruthy();
    await waitFor(() => expect(site.requests({ method: "GET", path: "/api/admin/stores/:id" })).toHaveLength(1));
    await act(async () => vi.advanceTimersByTime(HAND_OVER_MS - 100));
    expect(onPublishSuccess).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(100));
    await waitFor(() => expect(onPublishSuccess).toHaveBeenCalledWith(expect.objectContaining({ id: "site_b1", status: "published" })));
  });

  it("a failed publish keeps the review; a failed site fetch stays on the published view", async () => {
    site.fail({ path: "/api/admin/site-builder/:id/publish", status: 500, body: { error: "发布服务繁忙" }, times: 1 });
    site.fail({ method: "GET", path: "/api/admin/stores/:id", status: 503, body: { message: "站点服务不可用" } });
    const { onPublishSuccess } = builder();
    type("builder-asin-input", "B01");
    fireEvent.click(screen.getByTestId("builder-start-btn"));
    fireEvent.click(await screen.findByTestId("builder-publish-btn"));
    expect(await screen.findByText("发布服务繁忙")).toBeTruthy();
    expect(screen.getByTestId("builder-draft")).toBeTruthy();
    fireEvent.click(screen.getByTestId("builder-publish-btn"));
    expect(await screen.findByText("站点服务不可用")).toBeTruthy();
    expect(screen.getByTestId("builder-published")).toBeTruthy();
    expect(onPublishSuccess).not.toHaveBeenCalled();
  });

  it("leaving the view stops polling and the hand-over", async () => {
    await site.control("script-job", { answers: [{ status: "pending" }] });
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"], shouldAdvanceTime: true });
    const { view } = builder();
    type("builder-asin-input", "B01");
    fireEvent.click(screen.getByTestId("builder-start-btn"));
    await waitFor(() => expect(site.requests({ method: "GET", path: "/api/admin/site-builder/:id" })).toHaveLength(1));
    view.unmount();
    await act(async () => vi.advanceTimersByTime(1500 * 3));
    expect(site.requests({ method: "GET", path: "/api/admin/site-builder/:id" })).toHaveLength(1);
  });
});
