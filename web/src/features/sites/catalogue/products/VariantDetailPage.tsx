// Editing one variant: identifiers, inventory switches, media and prices.

import { Button, Input, Switch } from "@heroui/react";
import { useEffect, useState } from "react";
import { useAccessToken } from "../../../../lib/access/access-state";
import { siteApi } from "../../api/site-api";
import { isObject, listOf, textOf, type JsonObject } from "../../api/site-records";
import { LoadingArea } from "../../components/LoadingArea";
import { failureText } from "../../utils/failure-text";
import { EditorCard } from "./EditorCard";
import { MessageLine } from "../shared/MessageLine";
import { mediaOfRecord, resolveMedia } from "../media/media-entries";
import { MediaList } from "../media/MediaList";
import type { PriceSetup } from "../pricing/price-columns";
import { DELETE_FAILED, LOAD_FAILED, SAVE_FAILED } from "../shared/catalogue-texts";
import { ConfirmDialog } from "../shared/ConfirmDialog";
import { loadPriceSetup } from "../shared/reference-data";
import { storedPriceText, variantBody, variantEditForm, type VariantEditForm } from "./product-forms";
import { EditorHeader } from "./EditorHeader";
import { PriceInput } from "./PriceInput";

export interface VariantDetailPageProps {
  productId: string;
  variantId: string;
  productTitle: string;
  onBack: () => void;
}

export function VariantDetailPage({ productId, variantId, productTitle, onBack }: VariantDetailPageProps) {
  const token = useAccessToken();
  const [variant, setVariant] = useState<JsonObject | null>(null);
  const [prices, setPrices] = useState<PriceSetup | null>(null);
  const [form, setForm] = useState<VariantEditForm | null>(null);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState("");
  const [message, setMessage] = useState("");
  const [saving, setSaving] = useState(false);
  const [deleting, setDeleting] = useState<{ busy: boolean; error: string } | null>(null);
  const [reloads, setReloads] = useState(0);

  useEffect(() => {
    if (!token) return;
    let current = true;
    setLoading(true);
    setLoadError("");
    Promise.all([siteApi.products.variants.get(productId, variantId), loadPriceSetup()])
      .then(([reply, setup]) => {
        if (!current) return;
        const record = isObject(reply) && isObject(reply.variant) ? reply.variant : null;
        setVariant(record);
        setPrices(setup);
        if (!record) {
          setLoadError("变体不存在");
          return;
        }
        setForm(variantEditForm(record, setup.columns, mediaOfRecord(record)));
      })
      .catch((reason) => current && (setVariant(null), setLoadError(failureText(reason, LOAD_FAILED))))
      .finally(() => current && setLoading(false));
    return () => {
      current = false;
    };
  }, [token, productId, variantId, reloads]);

  if (loading) return <LoadingArea />;
  if (!variant || !form || !prices) {
    return (
      <div className="flex flex-col items-center gap-3 py-16">
        <p className="text-danger" role="alert">
          {loadError || "变体不存在"}
        </p>
        <Button onPress={onBack}>返回商品</Button>
      </div>
    );
  }

  const update = (patch: Partial<VariantEditForm>) => setForm((f) => (f ? { ...f, ...patch } : f));
  const save = async () => {
    setMessage("");
    if (form.title.trim() === "") {
      setMessage("请填写变体名称");
      return;
    }
    setSaving(true);
    try {
      const media = await resolveMedia(form.media, (files) => siteApi.uploads.create(files));
      await siteApi.products.variants.update(productId, variantId, variantBody(form, prices.regionsCurrencyMap, media));
      setReloads((n) => n + 1);
    } catch (reason) {
      setMessage(failureText(reason, SAVE_FAILED));
    } finally {
      setSaving(false);
    }
  };
  const remove = async () => {
    setDeleting({ busy: true, error: "" });
    try {
      await siteApi.products.variants.delete(productId, variantId);
      setDeleting(null);
      onBack();
    } catch (reason) {
      setDeleting({ busy: false, error: failureText(reason, DELETE_FAILED) });
    }
  };

  const optionValues = listOf(variant, "options").filter(isObject);
  const storedPrices = listOf(variant, "prices").filter(isObject);
  return (
    <div className="flex flex-col gap-4" data-testid="variant-detail">
      <EditorHeader onBack={onBack} onDelete={() => setDeleting({ busy: false, error: "" })}>
        <p className="text-xs text-default-500">{productTitle} / 变体</p>
        <h1 className="truncate text-xl font-semibold">{textOf(variant.title) || "—"}</h1>
        <p className="text-xs text-default-500">{variantId}</p>
      </EditorHeader>
      <MessageLine text={message} />
      <div className="grid grid-cols-1 gap-4 lg:grid-cols-[minmax(0,1fr)_300px]">
        <div className="flex min-w-0 flex-col gap-4">
          <EditorCard title="基本信息" bodyClassName="grid grid-cols-1 gap-3 sm:grid-cols-2">
            <Input label="变体名称" value={form.title} onValueChange={(title) => update({ title })} data-testid="variant-title-input" />
            <Input label="SKU" value={form.sku} onValueChange={(sku) => update({ sku })} />
            <Input label="Barcode" value={form.barcode} onValueChange={(barcode) => update({ barcode })} />
            <Input label="EAN" value={form.ean} onValueChange={(ean) => update({ ean })} />
            <Input label="UPC" value={form.upc} onValueChange={(upc) => update({ upc })} />
            <div className="flex flex-col gap-2">
              <Switch size="sm" isSelected={form.manage_inventory} onValueChange={(manage_inventory) => update({ manage_inventory })}>
                管理库存
              </Switch>
              <Switch size="sm" isSelected={form.allow_backorder} onValueChange={(allow_backorder) => update({ allow_backorder })}>
                允许缺货下单
              </Switch>
            </div>
          </EditorCard>
          <EditorCard title="选项" bodyClassName="flex flex-col gap-1 text-sm">
            {optionValues.length === 0 ? (
              <p className="text-default-400">无选项</p>
            ) : (
              optionValues.map((value) => (
                <p key={textOf(value.id) || textOf(value.value)}>
                  <span className="text-default-500">{(isObject(value.option) && textOf(value.option.title)) || "选项"}: </span>
                  {textOf(value.value)}
                </p>
              ))
            )}
          </EditorCard>
          {!form.manage_inventory && (
            <EditorCard title="库存" bodyClassName="text-sm text-default-500">
            此变体未启用库存管理。开启「管理库存」后可配置库存项。
            </EditorCard>
          )}
          <EditorCard title="媒体">
            <MediaList entries={form.media} onChange={(media) => update({ media })} uploadLabel="上传" emptyText="暂无图片或视频" mp4UrlIsVideo disabled={saving} />
          </EditorCard>
        </div>
        <div className="flex flex-col gap-4">
          <EditorCard title="价格" bodyClassName="flex flex-col gap-3 text-sm">
            <ul className="flex flex-col gap-1" data-testid="stored-prices">
              {storedPrices.map((price, index) => (
                <li key={textOf(price.id) || index}>{storedPriceText(typeof price.amount === "number" ? price.amount : 0, textOf(price.currency_code))}</li>
              ))}
            </ul>
            <p className="font-medium">编辑价格</p>
            {prices.columns.map((column) => (
              <PriceInput key={column.key} column={column} prices={form.prices} onChange={(p) => update({ prices: p })} withLabel />
            ))}
          </EditorCard>
          <EditorCard title="标识" bodyClassName="flex flex-col gap-1 break-all text-xs">
            <p>
              <span className="text-default-500">变体 ID </span>
              {variantId}
            </p>
            <p>
              <span className="text-default-500">商品 ID </span>
              {productId}
            </p>
          </EditorCard>
        </div>
      </div>
      <div className="flex justify-end gap-2 border-t border-default-100 pt-4">
        <Button variant="light" onPress={onBack}>
          返回
        </Button>
        <Button color="primary" onPress={() => void save()} isLoading={saving} data-testid="save-variant-btn">
          保存
        </Button>
      </div>
      <ConfirmDialog
        isOpen={deleting !== null}
        title="删除变体"
        confirmLabel="确认删除"
        busy={deleting?.busy ?? false}
        error={deleting?.error}
        onConfirm={() => void remove()}
        onClose={() => setDeleting(null)}
      >
        确定删除变体「{textOf(variant.title)}」？此操作不可撤销。
      </ConfirmDialog>
    </div>
  );
}
