// The message line of a storefront page's saves and deletes belongs to the attempt that
// wrote it: the hook over attempts the test settles in any order, then the pages that use it.

import { act, fireEvent, renderHook, screen, waitFor, within } from "@testing-library/react";
import type { ReactElement } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CategoriesPage } from "../../../src/features/sites/catalogue/categories/CategoriesPage";
import { CollectionsPage } from "../../../src/features/sites/catalogue/collections/CollectionsPage";
import { InventoryPage } from "../../../src/features/sites/catalogue/inventory/InventoryPage";
import { useSiteActions } from "../../../src/features/sites/hooks/use-site-action";
import { PromotionsPage } from "../../../src/features/sites/promotions/PromotionsPage";
import { useActiveSiteStore } from "../../../src/features/sites/stores/active-site-store";
import { siteFixture } from "../../fakes/site/fixtures";
import { regionFixture } from "../../fakes/site/routes/catalogue";
import type { FakeSiteState } from "../../fakes/site/state";
import { useFakeSite } from "../support/fake-site";
import { RequestCache, renderInCache } from "../support/request-cache";

const site = useFakeSite();
vi.setConfig({ testTimeout: 60_000 });
const C = "/api/admin/commerce";

/** An action whose outcome the test decides. */
function pending() {
  let settle: { resolve: () => void; reject: (reason: Error) => void } | null = null;
  const promise = new Promise<void>((resolve, reject) => (settle = { resolve, reject }));
  return { run: () => promise, succeed: () => settle!.resolve(), fail: (text: string) => settle!.reject(new Error(text)) };
}

type Step =
  | { start: string }
  | { succeed: string }
  | { fail: string }
  | { check: string }
  | { line: string };

describe("the message line of a page's actions", () => {
  it.each<{ name: string; steps: Step[] }>([
    {
      name: "a failure stays until the next action starts, and a success leaves the line empty",
      steps: [{ start: "a" }, { fail: "a" }, { line: "a failed" }, { start: "b" }, { line: "" }, { succeed: "b" }, { line: "" }],
    },
    {
      name: "a failure of an action that started first goes once a later one succeeds",
      steps: [{ start: "a" }, { start: "b" }, { fail: "a" }, { line: "a failed" }, { succeed: "b" }, { line: "" }],
    },
    {
      name: "a failure of an action that started later stays when an earlier one succeeds",
      steps: [{ start: "a" }, { start: "b" }, { fail: "b" }, { succeed: "a" }, { line: "b failed" }],
    },
    {
      name: "a check written while an action runs stays when that action succeeds",
      steps: [{ start: "a" }, { check: "请填写名称" }, { succeed: "a" }, { line: "请填写名称" }],
    },
    {
      name: "a check replaces a failure, and the next action clears it",
      steps: [{ start: "a" }, { fail: "a" }, { check: "请填写名称" }, { line: "请填写名称" }, { start: "b" }, { line: "" }],
    },
  ])("$name", async ({ steps }) => {
    const { result } = renderHook(() => useSiteActions([["things"]]), { wrapper: RequestCache });
    const actions = new Map<string, ReturnType<typeof pending>>();
    const outcomes: Array<Promise<boolean>> = [];
    for (const step of steps) {
      if ("start" in step) {
        const action = pending();
        actions.set(step.start, action);
        act(() => void outcomes.push(result.current.act(action.run, "fallback")));
      } else if ("succeed" in step) {
        await act(async () => actions.get(step.succeed)!.succeed());
      } else if ("fail" in step) {
        await act(async () => actions.get(step.fail)!.fail(`${step.fail} failed`));
      } else if ("check" in step) {
        act(() => result.current.setMessage(step.check));
      } else {
        await waitFor(() => expect(result.current.message).toBe(step.line));
      }
    }
  });
});

interface PageCase {
  name: string;
  view: () => ReactElement;
  seed: Partial<FakeSiteState>;
  /** The write that fails once, then succeeds. */
  write: { method: string; path: string };
  /** Starts that write from the page as the user would. */
  attempt: () => Promise<void>;
  /** What the page shows once a write went through. */
  done: () => Promise<unknown>;
}

const inputOf = (testId: string) => {
  const element = screen.getByTestId(testId);
  return (element.tagName === "INPUT" ? element : element.querySelector("input")) as HTMLInputElement;
};
const typeInto = (testId: string, text: string) => fireEvent.change(inputOf(testId), { target: { value: text } });

const pages: PageCase[] = [
  {
    name: "分类",
    view: () => <CategoriesPage />,
    seed: {},
    write: { method: "POST", path: `${C}/product-categories` },
    async attempt() {
      if (!screen.queryByTestId("category-form")) fireEvent.click(await screen.findByTestId("new-category-btn"));
      typeInto("category-name-input", "夏季新品");
      fireEvent.click(screen.getByRole("button", { name: "创建" }));
    },
    done: () => waitFor(() => expect(screen.queryByTestId("category-form")).toBeNull()),
  },
  {
    name: "系列",
    view: () => <CollectionsPage />,
    seed: { collections: [{ id: "pcol_1", title: "春季系列", handle: "spring" }] },
    write: { method: "DELETE", path: `${C}/collections/:id` },
    async attempt() {
      vi.spyOn(window, "confirm").mockReturnValue(true);
      const title = await screen.findByText("春季系列");
      fireEvent.click(within(title.closest("tr")!).getByRole("button", { name: "删除" }));
    },
    done: () => screen.findByText("暂无系列"),
  },
  {
    name: "库存",
    view: () => <InventoryPage />,
    seed: { inventoryItems: [{ id: "iitem_1", sku: "SKU-PAN", title: "露营锅库存", location_levels: [] }], stockLocations: [{ id: "sloc_1", name: "主仓" }] },
    write: { method: "DELETE", path: `${C}/inventory-items/:id` },
    async attempt() {
      vi.spyOn(window, "confirm").mockReturnValue(true);
      fireEvent.click(within(await screen.findByTestId("inventory-row")).getByRole("button", { name: "删除" }));
    },
    done: () => screen.findByText("暂无库存项"),
  },
  {
    name: "促销",
    view: () => <PromotionsPage />,
    seed: {
      regions: [regionFixture("reg_us", "北美", "USD")],
      promotions: [{ id: "promo_off", code: "OFF5", type: "standard", status: "active", application_method: { type: "fixed", value: 550, currency_code: "usd", target_type: "order" } }],
    },
    write: { method: "POST", path: `${C}/promotions/:id` },
    async attempt() {
      const [row] = await screen.findAllByTestId("promotion-row");
      fireEvent.click(within(row).getByRole("button", { name: /^(停用|启用)$/ }));
    },
    done: () => waitFor(() => expect(site.state.promotions[0].status).toBe("inactive")),
  },
];

describe.each(pages)("$name", ({ view, seed, write, attempt, done }) => {
  beforeEach(() => {
    site.seed({ sites: [siteFixture(1)], ...seed });
    useActiveSiteStore.getState().enterSite("site_1", siteFixture(1) as never);
  });
  afterEach(() => vi.restoreAllMocks());

  it("clears the failure line when the next attempt starts, and shows none after it succeeded", async () => {
    renderInCache(view());
    site.fail({ ...write, status: 400, body: { message: "name is required" }, times: 1 });
    await attempt();
    expect((await screen.findByTestId("page-message")).textContent).toBe("name is required");
    const held = site.hold(write);
    await attempt();
    await held.reached;
    expect(screen.queryByTestId("page-message")).toBeNull();
    held.release();
    await done();
    expect(screen.queryByTestId("page-message")).toBeNull();
  });
});
