// The order desk of the active site (section "orders"): the paged list with its
// tabs, search and page filters beside the open order and its action dialogs.

import { Button, Chip, Input, Spinner, Tab, Tabs } from "@heroui/react";
import { ArrowLeft, DownloadSimple, MagnifyingGlass } from "@phosphor-icons/react";
import { useEffect, useState } from "react";
import { useAccessToken } from "../../../lib/access/access-state";
import { useBreakpoint } from "../../../lib/hooks/use-breakpoint";
import { siteApi } from "../api/site-api";
import { LoadFailure, RELOAD } from "../components/LoadFailure";
import { LoadingArea } from "../components/LoadingArea";
import { SignInLine } from "../components/SignInLine";
import { CancelDialog } from "./dialogs/CancelDialog";
import { FulfillDialog } from "./dialogs/FulfillDialog";
import { RefundDialog } from "./dialogs/RefundDialog";
import { ReturnDialog } from "./dialogs/ReturnDialog";
import { OrderDetailPanel } from "./OrderDetailPanel";
import { OrderList } from "./OrderList";
import {
  ACTION_FAILURES,
  FULFILLMENT_FILTERS,
  PAGE_SIZE,
  PAYMENT_FILTERS,
  STATUS_TABS,
  filterPage,
  pageBackFromEmpty,
  pageCount,
  type OrderRecord,
  type PageFilter,
  type ReturnReason,
  type ReturnRecord,
  type StatusTabKey,
} from "./order-model";
import { loadReturnReasons, returnReceiveItems } from "./order-requests";
import { useOrderDetail } from "./use-order-detail";
import { useOrderList } from "./use-order-list";

type DialogKey = "fulfill" | "cancel" | "refund" | null;

function FilterChips({ label, filters, value, onChange }: { label: string; filters: readonly PageFilter[]; value: string | null; onChange(key: string | null): void }) {
  return (
    <div className="flex items-center gap-2" role="group" aria-label={label}>
      <span className="text-xs text-default-500">{label}</span>
      {filters.map((filter) => {
        const on = value === filter.key;
        return (
          <Button
            key={filter.key}
            size="sm"
            radius="full"
            variant={on ? "solid" : "bordered"}
            color={on ? "primary" : "default"}
            aria-pressed={on}
            className="h-7 min-w-0 px-3"
            onPress={() => onChange(on ? null : filter.key)}
            data-testid={`order-filter-${filter.key}`}
          >
            {filter.label}
          </Button>
        );
      })}
    </div>
  );
}

function Desk() {
  const [page, setPage] = useState(0);
  const [tab, setTab] = useState<StatusTabKey>("all");
  const [search, setSearch] = useState("");
  const [payment, setPayment] = useState<string | null>(null);
  const [fulfillment, setFulfillment] = useState<string | null>(null);
  const [dialog, setDialog] = useState<DialogKey>(null);
  const [reasons, setReasons] = useState<ReturnReason[] | null>(null);
  const [preparingReturn, setPreparingReturn] = useState(false);
  const list = useOrderList({ page, tab, search });
  const detail = useOrderDetail(list.reload);
  const wide = useBreakpoint().isAtLeast("lg");

  const rows = list.page?.orders ?? [];
  const known = list.counts.all ?? list.page?.count;
  // Until a reply has said how many there are, the heading says so instead of a 0.
  const headingCount = known !== undefined ? String(known) : list.error ? "—" : "…";
  const shown = filterPage(rows, payment, fulfillment);
  const total = list.page?.count ?? 0;
  const pages = Math.max(pageCount(total), (list.shownPage ?? 0) + 1);
  // The page control names the page of the rows shown; a move waits for its page's own rows.
  const shownPage = list.shownPage ?? 0;
  const movingTo = list.moving ? page : null;
  /** Moves to another page; asking again for the page whose move failed loads it again. */
  const goTo = (next: number) => {
    if (next === page && list.error !== null) void list.reload();
    else setPage(next);
  };
  // A page that answered empty though it is not the first (orders went since the count was
  // read) is left for the last page that has rows; its control stays meanwhile, with 上一页.
  const backTo = list.page !== null && !list.fetching ? pageBackFromEmpty(shownPage, rows.length, total) : null;
  useEffect(() => {
    if (backTo !== null) setPage(backTo);
  }, [backTo]);
  const order = detail.order;
  const orderOpen = detail.selectedId !== null;
  const showList = wide || !orderOpen;

  const chooseTab = (key: StatusTabKey) => {
    setTab(key);
    setPage(0);
    setPayment(null);
    setFulfillment(null);
  };

  const closeDialog = () => {
    setDialog(null);
    setReasons(null);
  };
  const act = async (work: () => Promise<unknown>, fallback: string, closes: boolean) => {
    const ok = await detail.run(work, fallback);
    if (ok && closes) closeDialog();
  };
  const openReturn = async () => {
    detail.setActionError("");
    setPreparingReturn(true);
    const loaded = await loadReturnReasons();
    setPreparingReturn(false);
    setReasons(loaded);
  };
  /** What every action dialog of the open order gets. */
  const dialogOf = (open: OrderRecord) => ({ order: open, busy: detail.busy, actionError: detail.actionError, onClose: closeDialog });
  const receive = (record: ReturnRecord) => {
    const items = returnReceiveItems(record);
    if (!items.ok) detail.setActionError(items.error);
    else void act(() => siteApi.returns.receiveReturn(record.id, items.value), ACTION_FAILURES.receive, false);
  };

  return (
    <div className="flex flex-col gap-5" data-testid="orders-page">
      <div className="flex flex-wrap items-end justify-between gap-3">
        <div>
          <h1 className="text-xl font-semibold">订单管理</h1>
          <p className="text-sm text-default-500" data-testid="orders-heading-count">
            {headingCount} 笔订单 · Medusa v2 订单引擎 · 跨境税费自动计算
          </p>
        </div>
        <div className="flex gap-2">
          {!wide && orderOpen && (
            <Button size="sm" variant="flat" startContent={<ArrowLeft size={16} />} onPress={detail.close} data-testid="orders-back-btn">
              返回列表
            </Button>
          )}
          {/* Reports have no format or content defined yet, so the button does nothing. */}
          <Button size="sm" variant="bordered" isDisabled startContent={<DownloadSimple size={16} />}>
            导出报表
          </Button>
        </div>
      </div>

      <div className={`grid gap-5 ${wide ? "grid-cols-[minmax(0,1.1fr)_minmax(0,1fr)]" : "grid-cols-1"}`}>
        {showList && (
          <div className="flex min-w-0 flex-col gap-3 rounded-xl border border-divider bg-content1 p-4">
            <Tabs aria-label="订单状态" selectedKey={tab} onSelectionChange={(key) => chooseTab(String(key) as StatusTabKey)} size="sm" variant="underlined">
              {STATUS_TABS.map((entry) => (
                <Tab
                  key={entry.key}
                  title={
                    <span className="flex items-center gap-1">
                      {entry.label}
                      {list.counts[entry.key] !== undefined && (
                        <Chip size="sm" variant="flat" className="h-5" data-testid={`order-tab-count-${entry.key}`}>
                          {list.counts[entry.key]}
                        </Chip>
                      )}
                    </span>
                  }
                />
              ))}
            </Tabs>
            <Input
              size="sm"
              aria-label="搜索订单"
              placeholder="搜索订单号 / 客户邮箱"
              startContent={<MagnifyingGlass size={16} className="text-default-400" />}
              endContent={list.fetching && !list.loading ? <Spinner size="sm" aria-label="加载中" /> : null}
              value={search}
              onValueChange={(text) => {
                setSearch(text);
                setPage(0);
              }}
              data-testid="orders-search-input"
            />
            <div className="flex flex-wrap gap-x-4 gap-y-2">
              <FilterChips label="支付:" filters={PAYMENT_FILTERS} value={payment} onChange={setPayment} />
              <FilterChips label="物流:" filters={FULFILLMENT_FILTERS} value={fulfillment} onChange={setFulfillment} />
            </div>
            {(payment || fulfillment) && (
              <p className="text-xs text-default-500" data-testid="orders-filter-line">
                显示 {shown.length} / {rows.length} 条
              </p>
            )}
            {list.error !== null && (
              <LoadFailure error={list.error} onRetry={() => void list.reload()} retrying={list.fetching} inline={list.page !== null} />
            )}
            {list.loading ? <LoadingArea /> : list.page !== null && <OrderList orders={shown} selectedId={detail.selectedId} onOpen={detail.open} />}
            {list.page !== null && (total > PAGE_SIZE || shownPage > 0) && (
              <div className="flex items-center justify-between text-sm" data-testid="orders-paging" data-page={shownPage + 1}>
                <Button
                  size="sm"
                  variant="flat"
                  isDisabled={shownPage === 0 || list.moving}
                  isLoading={movingTo !== null && movingTo < shownPage}
                  onPress={() => goTo(shownPage - 1)}
                >
                  上一页
                </Button>
                <span aria-live="polite" data-testid="orders-page-label">
                  第 {shownPage + 1} / {pages} 页
                </span>
                <Button
                  size="sm"
                  variant="flat"
                  isDisabled={shownPage + 1 >= pages || list.moving}
                  isLoading={movingTo !== null && movingTo > shownPage}
                  onPress={() => goTo(shownPage + 1)}
                >
                  下一页
                </Button>
              </div>
            )}
          </div>
        )}

        {orderOpen && (
          <div className="min-w-0 rounded-xl border border-divider bg-content1 p-5">
            {detail.loading && !order ? (
              <div className="flex justify-center py-16">
                <Spinner />
              </div>
            ) : detail.failed || !order ? (
              <div className="flex flex-col items-center gap-2 py-10" data-testid="order-detail-error">
                <p className="text-center text-sm text-danger">无法加载订单详情</p>
                <Button size="sm" variant="flat" color="danger" onPress={() => detail.open(detail.selectedId as string)} data-testid="load-retry">
                  {RELOAD}
                </Button>
              </div>
            ) : (
              <>
                {detail.reloadError !== null && (
                  <div className="mb-3">
                    <LoadFailure error={detail.reloadError} onRetry={detail.reloadOrder} inline />
                  </div>
                )}
                <OrderDetailPanel
                  order={order}
                  returns={detail.returns}
                  returnsError={detail.returnsError}
                  onReloadReturns={detail.reloadReturns}
                  actionError={detail.actionError}
                  busy={detail.busy || preparingReturn}
                  onCapture={() => void act(() => siteApi.orders.capture(order.id), ACTION_FAILURES.capture, false)}
                  onFulfill={() => setDialog("fulfill")}
                  onComplete={() => void act(() => siteApi.orders.complete(order.id), ACTION_FAILURES.complete, false)}
                  onCancel={() => setDialog("cancel")}
                  onReturn={() => void openReturn()}
                  onRefund={() => setDialog("refund")}
                  onReceive={receive}
                />
                <FulfillDialog
                  {...dialogOf(order)}
                  isOpen={dialog === "fulfill"}
                  onSubmit={(body) => void act(() => siteApi.orders.fulfill(order.id, body), ACTION_FAILURES.fulfill, true)}
                />
                <CancelDialog
                  {...dialogOf(order)}
                  isOpen={dialog === "cancel"}
                  onSubmit={() => void act(() => siteApi.orders.cancel(order.id), ACTION_FAILURES.cancel, true)}
                />
                <RefundDialog
                  {...dialogOf(order)}
                  isOpen={dialog === "refund"}
                  onSubmit={(body) => void act(() => siteApi.orders.refund(order.id, body), ACTION_FAILURES.refund, true)}
                />
                <ReturnDialog
                  {...dialogOf(order)}
                  reasons={reasons}
                  onSubmit={(items) => void act(() => siteApi.returns.requestReturn(order.id, items), ACTION_FAILURES.return, true)}
                />
              </>
            )}
          </div>
        )}
      </div>
    </div>
  );
}

/** The orders section; without a token only the sign-in line. */
export function OrdersPage() {
  const token = useAccessToken();
  if (token === null) return <SignInLine text="请先登录以使用此功能" />;
  return <Desk />;
}
