import { act, configure, fireEvent, renderHook, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { siteApi } from "../../../../src/features/sites/api/site-api";
import { OrdersPage } from "../../../../src/features/sites/orders/OrdersPage";
import { STATUS_TABS } from "../../../../src/features/sites/orders/order-model";
import { useOrderList } from "../../../../src/features/sites/orders/use-order-list";
import { useActiveSiteStore } from "../../../../src/features/sites/stores/active-site-store";
import { siteFixture } from "../../../fakes/site/fixtures";
import { deskOrderFixture } from "../../../fakes/site/routes/orders";
import { useFakeSite } from "../../support/fake-site";
import { RequestCache } from "../../support/request-cache";
import { renderSites } from "../../support/render-sites";

const site = useFakeSite();
configure({ asyncUtilTimeout: 15_000 });
vi.setConfig({ testTimeout: 60_000 });
const SITE = "site_1";

function seed(orders: Record<string, unknown>[]) {
  site.seed({ sites: [siteFixture(1)], orders });
  useActiveSiteStore.getState().enterSite(SITE, siteFixture(1) as never);
}

const commerce = (path: string) => site.log.filter((r) => r.path.startsWith("/api/admin/commerce/") && r.path.includes(path));
const calls = () => site.log.filter((r) => r.method === "POST").map((r) => `${r.method} ${r.path}`);

async function openOrder(number: string) {
  renderSites(<OrdersPage />);
  fireEvent.click(await screen.findByText(number));
  return screen.findByTestId("order-detail");
}

describe("order list", () => {
  it("loads 20 a page, counts the tabs with four limit-0 requests, pages above 20 and filters the page", async () => {
    const orders = Array.from({ length: 45 }, (_, i) =>
      deskOrderFixture(i + 1, SITE, i % 3 === 0 ? { payment_status: "captured" } : i % 3 === 1 ? { status: "completed" } : {}),
    );
    seed(orders);
    renderSites(<OrdersPage />);
    await screen.findByText("第 1 / 3 页");
    await waitFor(() => expect(screen.getByTestId("order-tab-count-all").textContent).toBe("45"));
    expect(screen.getByTestId("orders-heading-count").textContent).toContain("45 笔订单");
    const countQueries = () => [...new Set(site.log.filter((r) => r.query.includes("limit=0")).map((r) => r.query))].sort();
    await waitFor(() => expect(countQueries()).toHaveLength(4));
    expect(countQueries()).toEqual(["?limit=0", "?limit=0&status=canceled", "?limit=0&status=completed", "?limit=0&status=pending"]);
    expect(site.log.find((r) => r.path === "/api/admin/commerce/orders")?.query).toBe("?limit=20&offset=0");

    fireEvent.click(screen.getByText("下一页"));
    await screen.findByText("第 2 / 3 页");
    fireEvent.click(screen.getByTestId("order-filter-pay_captured"));
    await screen.findByText("显示 7 / 20 条");
    expect(screen.getAllByTestId("order-row")).toHaveLength(7);

    fireEvent.click(screen.getByText("下一页"));
    await screen.findByText("第 3 / 3 页");
    await screen.findByText("显示 1 / 5 条");
    expect((screen.getByText("下一页").closest("button") as HTMLButtonElement).disabled).toBe(true);

    fireEvent.change(screen.getByTestId("orders-search-input").querySelector("input") ?? screen.getByPlaceholderText("搜索订单号 / 客户邮箱"), {
      target: { value: "buyer4" },
    });
    await screen.findByText("ORD-000004");
    const last = site.log.filter((r) => r.path === "/api/admin/commerce/orders" && !r.query.includes("limit=0")).at(-1);
    expect(last?.query).toBe("?limit=20&offset=0&q=buyer4");
    expect(screen.queryByTestId("orders-paging")).toBeNull();
  });

  it("while the first page is awaited shows a spinner and no count, never \"0 笔订单\" or \"暂无订单\"", async () => {
    seed([deskOrderFixture(1, SITE)]);
    const held = site.hold({ path: "/api/admin/commerce/orders" });
    renderSites(<OrdersPage />);
    await held.reached;
    expect(screen.getByTestId("loading")).toBeTruthy();
    expect(screen.getByTestId("orders-heading-count").textContent).toMatch(/^… 笔订单/);
    expect(screen.queryByText("暂无订单")).toBeNull();
    held.release();
    await screen.findByText("ORD-000001");
    expect(screen.getByTestId("orders-heading-count").textContent).toMatch(/^1 笔订单/);
    // The tab counts follow the list; the test ends once they have answered.
    await waitFor(() => expect(STATUS_TABS.every((tab) => screen.queryByTestId(`order-tab-count-${tab.key}`))).toBe(true));
  });

  it("shows a failed list load with a way to load again, with no counts", async () => {
    seed([deskOrderFixture(1, SITE)]);
    site.fail({ path: "/api/admin/commerce/orders", status: 500, body: { error: "订单服务不可用" }, times: 1 });
    renderSites(<OrdersPage />);
    await screen.findByText("订单服务不可用");
    expect(screen.queryByTestId("order-tab-count-all")).toBeNull();
    expect(screen.queryByText("暂无订单")).toBeNull();
    expect(screen.getByTestId("orders-heading-count").textContent).toMatch(/^— 笔订单/);
    fireEvent.click(screen.getByTestId("load-retry"));
    await screen.findByText("ORD-000001");
    await waitFor(() => expect(screen.getByTestId("order-tab-count-all").textContent).toBe("1"));
  });

  it("applies only the reply of the latest load", async () => {
    const pending: Array<(value: Record<string, unknown>) => void> = [];
    const spy = vi.spyOn(siteApi.orders, "list").mockImplementation((query) =>
      query?.limit === 0 ? Promise.resolve({ count: 0 }) : new Promise((resolve) => pending.push(resolve)),
    );
    try {
      const { result, rerender } = renderHook(({ search }) => useOrderList({ page: 0, tab: "all", search }), {
        initialProps: { search: "a" },
        wrapper: RequestCache,
      });
      rerender({ search: "ab" });
      await waitFor(() => expect(pending).toHaveLength(2));
      const countRequests = () => spy.mock.calls.filter(([query]) => query?.limit === 0).length;
      await act(async () => pending[1]({ orders: [{ id: "late-search" }], count: 1 }));
      await waitFor(() => expect(result.current.page?.orders.map((o) => o.id)).toEqual(["late-search"]));
      // The early reply's load ends by asking for the counts again: once they have been asked for, it has been handled.
      await waitFor(() => expect(countRequests()).toBe(4));
      await act(async () => pending[0]({ orders: [{ id: "early-search" }], count: 9 }));
      await waitFor(() => expect(countRequests()).toBe(8));
      expect(result.current.page?.orders.map((o) => o.id)).toEqual(["late-search"]);
      expect(result.current.page?.count).toBe(1);
    } finally {
      spy.mockRestore();
    }
  });
});

describe("order actions", () => {
  it("captures: fetches the order's payment, then posts the capture, then reloads the order and the list", async () => {
    seed([deskOrderFixture(42, SITE)]);
    const panel = await openOrder("ORD-000042");
    expect(within(panel).getByText("北美 (US)")).toBeTruthy();
    site.log.length = 0;
    fireEvent.click(within(panel).getByTestId("order-action-capture"));
    await waitFor(() => expect(within(screen.getByTestId("order-detail")).queryByTestId("order-action-capture")).toBeNull());
    await waitFor(() => expect(site.log.some((r) => r.query === "?limit=20&offset=0")).toBe(true));
    const sequence = site.log.filter((r) => !r.path.endsWith("/returns")).map((r) => `${r.method} ${r.path}${r.query}`);
    expect(sequence.slice(0, 4)).toEqual([
      "GET /api/admin/commerce/orders/order_42?fields=*payment_collections,*payment_collections.payments",
      "POST /api/admin/commerce/payments/pay_42/capture",
      "GET /api/admin/commerce/orders/order_42",
      "GET /api/admin/commerce/orders?limit=20&offset=0",
    ]);
    expect(screen.getByTestId("order-timeline").getAttribute("data-position")).toBe("1");
  });

  it("shows the fallback and the service's message when an action fails", async () => {
    seed([deskOrderFixture(7, SITE, { payment_collections: [{ status: "authorized", payments: [] }] })]);
    const panel = await openOrder("ORD-000007");
    fireEvent.click(within(panel).getByTestId("order-action-capture"));
    expect((await screen.findByTestId("order-action-error")).textContent).toBe("该订单没有付款记录");
  });

  it("fulfils the chosen items with trimmed tracking, refusing a quantity beyond the item's as typed", async () => {
    seed([deskOrderFixture(3, SITE, { payment_status: "captured", payment_collections: [{ status: "completed", payments: [{ id: "pay_3" }] }] })]);
    const panel = await openOrder("ORD-000003");
    fireEvent.click(within(panel).getByTestId("order-action-fulfill"));
    const dialog = await screen.findByRole("dialog");
    const boxes = within(dialog).getAllByRole("checkbox");
    fireEvent.click(boxes[0]);
    fireEvent.click(boxes[1]);
    fireEvent.click(within(dialog).getByText("确认发货"));
    expect((await within(dialog).findByTestId("dialog-error")).textContent).toBe("请至少选择一件商品");
    fireEvent.click(boxes[0]);
    const quantity = within(dialog).getAllByLabelText(/的数量$/)[0];
    // A text that is no number, or a number beyond the item's quantity, is kept as typed, said so, and confirms nothing.
    fireEvent.change(quantity, { target: { value: "abc" } });
    expect((quantity as HTMLInputElement).value).toBe("abc");
    expect(within(dialog).getByText("请输入数字")).toBeTruthy();
    fireEvent.click(within(dialog).getByText("确认发货"));
    expect((await within(dialog).findByTestId("dialog-error")).textContent).toBe("「铸铁露营锅」的数量：请输入数字");
    expect(commerce("/fulfillments")).toEqual([]);
    fireEvent.change(quantity, { target: { value: "９" } });
    expect((quantity as HTMLInputElement).value).toBe("９");
    expect(within(dialog).getByText("请输入 1 到 2 之间的整数")).toBeTruthy();
    fireEvent.click(within(dialog).getByText("确认发货"));
    await waitFor(() => expect(within(dialog).getByTestId("dialog-error").textContent).toBe("「铸铁露营锅」的数量：请输入 1 到 2 之间的整数"));
    expect(commerce("/fulfillments")).toEqual([]);
    fireEvent.change(quantity, { target: { value: "２" } });
    fireEvent.change(within(dialog).getByLabelText("物流单号（可选）"), { target: { value: " SF1234567890 " } });
    fireEvent.click(within(dialog).getByText("确认发货"));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(commerce("/fulfillments").map((r) => r.body)).toEqual([{ items: [{ id: "item_3_a", quantity: 2 }], tracking_number: "SF1234567890" }]);
  });

  it("refunds 19.99 of 1999 as 1999 after refusing 20 and 0", async () => {
    seed([deskOrderFixture(5, SITE, { status: "completed", payment_status: "captured", fulfillment_status: "fulfilled", payment_collections: [{ status: "completed", payments: [{ id: "pay_5" }] }] })]);
    const panel = await openOrder("ORD-000005");
    fireEvent.click(within(panel).getByTestId("order-action-refund"));
    const dialog = await screen.findByRole("dialog");
    const amount = within(dialog).getByLabelText("退款金额") as HTMLInputElement;
    expect(amount.value).toBe("19.99");
    for (const [text, message] of [
      ["20", "退款金额不能超过订单总额"],
      ["0", "请输入有效的退款金额"],
      ["19.999", "退款金额：最多两位小数"],
    ]) {
      fireEvent.change(amount, { target: { value: text } });
      fireEvent.click(within(dialog).getByText("确认退款"));
      expect((await within(dialog).findByTestId("dialog-error")).textContent).toBe(message);
    }
    expect(site.log.some((r) => r.path.includes("/refund"))).toBe(false);
    fireEvent.change(amount, { target: { value: "19.99" } });
    fireEvent.click(within(dialog).getByText("确认退款"));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(commerce("/refund").map((r) => r.body)).toEqual([{ amount: 1999 }]);
    await waitFor(() => expect(within(screen.getByTestId("order-detail")).getByText("已退款")).toBeTruthy());
  });

  it("creates the default reasons in order, then requests a return item by item, stopping at a failing item", async () => {
    seed([deskOrderFixture(8, SITE, { payment_status: "captured", fulfillment_status: "fulfilled" })]);
    const panel = await openOrder("ORD-000008");
    fireEvent.click(within(panel).getByTestId("order-action-return"));
    const dialog = await screen.findByRole("dialog");
    expect(commerce("/return-reasons").filter((r) => r.method === "POST").map((r) => r.body)).toEqual([
      { value: "defective", label: "商品损坏/瑕疵" },
      { value: "wrong_item", label: "发错商品" },
      { value: "not_as_described", label: "与描述不符" },
      { value: "no_longer_needed", label: "不再需要" },
    ]);
    fireEvent.click(within(dialog).getByText("提交退货申请"));
    expect((await within(dialog).findByTestId("dialog-error")).textContent).toBe("请至少选择一件退货商品");
    const boxes = within(dialog).getAllByRole("checkbox");
    fireEvent.click(boxes[0]);
    fireEvent.click(boxes[1]);
    site.fail({ method: "POST", path: "/api/admin/commerce/returns/:id/request-items", status: 422, body: { error: "商品不可退" }, times: 1 });
    site.log.length = 0;
    fireEvent.click(within(dialog).getByText("提交退货申请"));
    expect((await within(dialog).findByTestId("dialog-error")).textContent).toBe("商品不可退");
    expect(calls()).toEqual(["POST /api/admin/commerce/returns", "POST /api/admin/commerce/returns/ret_01HZRETURN0001/request-items"]);

    site.log.length = 0;
    fireEvent.click(within(dialog).getByText("提交退货申请"));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(site.log.filter((r) => r.method === "POST").map((r) => [r.path, r.body])).toEqual([
      ["/api/admin/commerce/returns", { order_id: "order_8" }],
      ["/api/admin/commerce/returns/ret_01HZRETURN0002/request-items", { items: [{ id: "item_8_a", quantity: 1 }] }],
      ["/api/admin/commerce/returns/ret_01HZRETURN0002/request-items", { items: [{ id: "item_8_b", quantity: 1 }] }],
      ["/api/admin/commerce/returns/ret_01HZRETURN0002/request", {}],
    ]);
    // The return that stopped after its creation is listed with its status and offers nothing.
    const returns = await screen.findAllByTestId("order-return");
    expect(returns.map((r) => r.textContent)).toEqual(["TURN0001草稿", "TURN0002待收货确认收货"]);
  });

  it("receives a requested return with its items, and refuses one without items", async () => {
    seed([deskOrderFixture(9, SITE, { payment_status: "captured", fulfillment_status: "fulfilled" })]);
    site.seed({
      returns: [
        { id: "ret_empty00001", order_id: "order_9", status: "requested", items: [] },
        { id: "ret_full000002", order_id: "order_9", status: "requested", items: [{ item_id: "item_9_a", quantity: 2 }] },
      ],
    });
    await openOrder("ORD-000009");
    const [empty, full] = await screen.findAllByTestId("return-receive-btn");
    fireEvent.click(empty);
    expect((await screen.findByTestId("order-action-error")).textContent).toBe("该退货单无商品明细");
    site.log.length = 0;
    fireEvent.click(full);
    await waitFor(() => expect(screen.getAllByTestId("return-receive-btn")).toHaveLength(1));
    expect(calls()).toEqual([
      "POST /api/admin/commerce/returns/ret_full000002/receive",
      "POST /api/admin/commerce/returns/ret_full000002/receive-items",
      "POST /api/admin/commerce/returns/ret_full000002/receive/confirm",
    ]);
    expect(site.log.find((r) => r.path.endsWith("/receive-items"))?.body).toEqual({ items: [{ id: "item_9_a", quantity: 2 }] });
  });

  it("shows 无法加载订单详情 when the order cannot be opened", async () => {
    seed([deskOrderFixture(4, SITE)]);
    site.fail({ method: "GET", path: "/api/admin/commerce/orders/:id", status: 404, body: { error: "订单不存在" } });
    renderSites(<OrdersPage />);
    fireEvent.click(await screen.findByText("ORD-000004"));
    await screen.findByText("无法加载订单详情");
  });
});
