// Payment providers of the site's region (section "payments").

import { Button, Card, CardBody, Chip } from "@heroui/react";
import { CreditCard } from "@phosphor-icons/react";
import { useAccessToken } from "../../../lib/access/access-state";
import { Loaded } from "../components/Loaded";
import { PageSection } from "../components/PageSection";
import { SignInLine } from "../components/SignInLine";
import { useActiveSiteStore } from "../stores/active-site-store";
import { providerLook } from "./checkout-model";
import { usePaymentSetup } from "./use-payment-setup";
import { WarningBox } from "./WarningBox";

function Payments({ siteId }: { siteId: string }) {
  const { load, region, error, busy, toggle } = usePaymentSetup(siteId);
  const connected = new Set(region?.providerIds ?? []);
  return (
    <PageSection title="支付管理" subtitle={`配置顾客结账时可使用的支付方式${region ? ` · 销售区域：${region.name}` : ""}`}>
      <div className="flex flex-col gap-4" data-testid="payments-page">
        {error && (
          <p className="text-sm text-danger" role="alert" data-testid="payments-error">
            {error}
          </p>
        )}
        <Loaded query={load}>
          {({ providers }) => (
            <>
              {!providers.some((id) => connected.has(id)) && (
                <WarningBox title="尚未连接支付方式">顾客在店铺结账时将无法完成付款。开发环境可连接「系统默认支付」；上线前请连接 Stripe 或 PayPal。</WarningBox>
              )}
              {providers.length === 0 ? (
                <p className="py-8 text-center text-sm text-default-500">暂无可用的支付服务</p>
              ) : (
                <div className="grid grid-cols-1 gap-3 md:grid-cols-2">
                  {providers.map((id) => {
                    const look = providerLook(id);
                    const on = connected.has(id);
                    return (
                      <Card key={id} shadow="sm" data-testid={`provider-${id}`} data-connected={on}>
                        <CardBody className="flex flex-row items-center gap-3 p-4">
                          <CreditCard size={26} className="shrink-0 text-primary" aria-hidden />
                          <div className="min-w-0 flex-1">
                            <div className="flex items-center gap-2">
                              <span className="font-medium">{look.name}</span>
                              <Chip size="sm" variant="flat" color={on ? "success" : "default"}>
                                {on ? "已连接" : "未连接"}
                              </Chip>
                            </div>
                            <p className="text-xs text-default-500">{look.description}</p>
                          </div>
                          <Button size="sm" color={on ? "default" : "primary"} variant={on ? "bordered" : "solid"} isLoading={busy.has(id)} onPress={() => toggle(id)}>
                            {on ? "断开" : "连接"}
                          </Button>
                        </CardBody>
                      </Card>
                    );
                  })}
                </div>
              )}
            </>
          )}
        </Loaded>
      </div>
    </PageSection>
  );
}

export function PaymentsPage() {
  const token = useAccessToken();
  const siteId = useActiveSiteStore((s) => s.siteId);
  if (token === null) return <SignInLine text="请先登录以使用此功能" />;
  if (siteId === null) return <SignInLine text="请先选择站点" />;
  return <Payments siteId={siteId} />;
}
