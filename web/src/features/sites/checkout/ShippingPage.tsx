// Shipping methods of the site (section "shipping").

import { Button, Chip, Table, TableBody, TableCell, TableColumn, TableHeader, TableRow } from "@heroui/react";
import { Plus } from "@phosphor-icons/react";
import { useState } from "react";
import { useAccessToken } from "../../../lib/access/access-state";
import { siteApi } from "../api/site-api";
import { Loaded } from "../components/Loaded";
import { CellText } from "../components/LongText";
import { PageSection } from "../components/PageSection";
import { SignInLine } from "../components/SignInLine";
import { useSiteCache, useSiteQuery } from "../hooks/use-site-query";
import { useActiveSiteStore } from "../stores/active-site-store";
import { errorText } from "../../../lib/errors/error-text";
import { priceTypeText, shippingMethodsOf, shippingPriceText, type ShippingMethod } from "./checkout-model";
import { WarningBox } from "./WarningBox";

// The site's shipping methods; adding the default one answers with the new list.
const SHIPPING_METHODS = ["shipping-methods"] as const;

function Shipping({ siteId }: { siteId: string }) {
  const load = useSiteQuery({ key: SHIPPING_METHODS, load: async () => shippingMethodsOf(await siteApi.shipping.list(siteId)) });
  const cache = useSiteCache();
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);

  const addDefault = async () => {
    setBusy(true);
    setError("");
    try {
      const methods = shippingMethodsOf(await siteApi.shipping.createDefault(siteId));
      cache.update<ShippingMethod[]>(SHIPPING_METHODS, () => methods);
    } catch (reason) {
      setError(errorText(reason, "添加失败"));
    } finally {
      setBusy(false);
    }
  };
  const addButton = (
    <Button size="sm" color="primary" startContent={busy ? null : <Plus size={16} />} isLoading={busy} onPress={() => void addDefault()} data-testid="shipping-add-default-btn">
      添加默认配送
    </Button>
  );

  return (
    <PageSection title="配送管理" subtitle="配置顾客结账时可选择的配送方式" right={addButton}>
      <div className="flex flex-col gap-4" data-testid="shipping-page">
        {error && (
          <p className="text-sm text-danger" role="alert">
            {error}
          </p>
        )}
        <Loaded query={load}>
          {(methods) =>
            methods.length === 0 ? (
              <WarningBox title="尚未配置配送方式" action={<div>{addButton}</div>}>
                顾客在店铺结账时将无法选择运费。请点击「添加默认配送」创建标准配送方式。
              </WarningBox>
            ) : (
              <Table aria-label="shipping methods" removeWrapper>
                <TableHeader>
                  <TableColumn>名称</TableColumn>
                  <TableColumn>计费方式</TableColumn>
                  <TableColumn>运费</TableColumn>
                  <TableColumn>状态</TableColumn>
                </TableHeader>
                <TableBody>
                  {methods.map((method, index) => (
                    <TableRow key={method.id || index}>
                      <TableCell>
                        <CellText text={method.name || "—"} />
                      </TableCell>
                      <TableCell>{priceTypeText(method.price_type)}</TableCell>
                      <TableCell>{shippingPriceText(method.amount, method.currency_code)}</TableCell>
                      <TableCell>
                        <Chip size="sm" variant="flat" color="success">
                          已启用
                        </Chip>
                      </TableCell>
                    </TableRow>
                  ))}
                </TableBody>
              </Table>
            )
          }
        </Loaded>
      </div>
    </PageSection>
  );
}

export function ShippingPage() {
  const token = useAccessToken();
  const siteId = useActiveSiteStore((s) => s.siteId);
  if (token === null) return <SignInLine text="请先登录以使用此功能" />;
  if (siteId === null) return <SignInLine text="请先选择站点" />;
  return <Shipping siteId={siteId} />;
}
