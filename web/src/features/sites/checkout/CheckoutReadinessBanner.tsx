import { Button, Card, CardBody, Chip } from "@heroui/react";
import { WarningCircle } from "@phosphor-icons/react";
import { useState } from "react";
import { siteApi } from "../api/site-api";
import { LongText } from "../components/LongText";
import { useSiteCache, useSiteQuery } from "../hooks/use-site-query";
import { errorText } from "../../../lib/errors/error-text";
import { READINESS_CHECKS, readinessOf, type CheckoutReadiness } from "./checkout-model";

export interface CheckoutReadinessBannerProps {
  siteId: string;
  onGoShipping?: () => void;
  onGoPayments?: () => void;
}

export const READINESS_LOAD_FAILED = "加载结账状态失败";

/**
 * A warning card on the overview while the site cannot take orders, with one-click
 * initialisation. Its one error line shows the latest failure: of the initialisation, or of
 * a reload of the readiness it shows (a new token's, say) until the next load or initialisation.
 */
export function CheckoutReadinessBanner({ siteId, onGoShipping, onGoPayments }: CheckoutReadinessBannerProps) {
  const load = useSiteQuery({ key: ["checkout-readiness", siteId], load: async () => readinessOf(await siteApi.stores.checkoutReadiness(siteId)) });
  const cache = useSiteCache();
  const [initialiseError, setInitialiseError] = useState("");
  /** The time of the load failure an initialisation has cleared from the line. */
  const [clearedLoadFailure, setClearedLoadFailure] = useState(0);
  const [busy, setBusy] = useState(false);
  // A reload that starts clears the line, as an initialisation does.
  const [reloading, setReloading] = useState(load.isFetching);
  if (reloading !== load.isFetching) {
    setReloading(load.isFetching);
    if (load.isFetching) setInitialiseError("");
  }

  // Nothing to warn about until the state is known: a failed first load shows no banner.
  const readiness = load.data;
  if (!readiness || readiness.ready) return null;
  const loadFailed = load.isError && !load.isFetching && load.errorUpdatedAt !== clearedLoadFailure;
  const error = loadFailed ? errorText(load.error, READINESS_LOAD_FAILED) : initialiseError;

  const initialise = async () => {
    setBusy(true);
    setInitialiseError("");
    setClearedLoadFailure(load.errorUpdatedAt);
    try {
      const next = readinessOf(await siteApi.stores.bootstrapCheckout(siteId));
      if (next) cache.update<CheckoutReadiness | null>(["checkout-readiness", siteId], () => next);
    } catch (reason) {
      setInitialiseError(errorText(reason, "初始化失败"));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Card shadow="none" className="border border-warning-200 bg-warning-50" data-testid="checkout-readiness-banner">
      <CardBody className="flex flex-col gap-3 p-4">
        <div className="flex items-start gap-3">
          <WarningCircle size={22} className="mt-0.5 shrink-0 text-warning-600" aria-hidden />
          <div>
            <h2 className="font-semibold text-warning-800">店铺结账尚未就绪</h2>
            <p className="text-sm text-warning-700">顾客在店铺结账时可能无法完成下单。请完成下方配置，或点击「一键初始化」自动创建默认设置。</p>
          </div>
        </div>
        <ul className="flex flex-col gap-2 pl-9">
          {READINESS_CHECKS.map(({ key, label }) => {
            const check = readiness[key];
            return (
              <li key={key} className="flex flex-wrap items-center gap-2 text-sm" data-testid={`readiness-${key}`} data-ok={check.ok}>
                <span className="w-16 font-medium">{label}</span>
                <Chip size="sm" variant="flat" color={check.ok ? "success" : "warning"}>
                  {check.ok ? "已就绪" : "待配置"}
                </Chip>
                <LongText text={check.message} lines={2} className="text-default-600" />
              </li>
            );
          })}
        </ul>
        {error && (
          <p className="pl-9 text-sm text-danger" role="alert">
            {error}
          </p>
        )}
        <div className="flex flex-wrap gap-2 pl-9">
          <Button size="sm" color="warning" isLoading={busy} onPress={() => void initialise()} data-testid="checkout-bootstrap-btn">
            一键初始化结账配置
          </Button>
          {!readiness.shipping.ok && onGoShipping && (
            <Button size="sm" variant="flat" onPress={onGoShipping}>
              前往配送设置
            </Button>
          )}
          {!readiness.payment.ok && onGoPayments && (
            <Button size="sm" variant="flat" onPress={onGoPayments}>
              前往支付设置
            </Button>
          )}
        </div>
      </CardBody>
    </Card>
  );
}
