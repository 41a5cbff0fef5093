// Editing one variant: identifiers, inventory switches, media and prices.

import { Input, Switch } from "@heroui/react";
import { siteApi } from "../../api/site-api";
import { isObject, listOf, textOf, type JsonObject } from "../../api/site-records";
import { LoadingArea } from "../../components/LoadingArea";
import { LongText } from "../../components/LongText";
import { DetailEditor, DetailMissing, LabelledLine, MediaCard } from "./DetailEditor";
import { EditorCard } from "./EditorCard";
import { mediaOfRecord, resolveMedia } from "../media/media-entries";
import type { PriceSetup } from "../pricing/price-columns";
import { loadPriceSetup } from "../shared/reference-data";
import { storedPriceText, unreadablePriceError, variantBody, variantEditForm, type VariantEditForm } from "./product-forms";
import { PriceInput } from "./PriceInput";
import { useDetailEditor } from "./use-detail-editor";

export interface VariantDetailPageProps {
  productId: string;
  variantId: string;
  productTitle: string;
  onBack: () => void;
}

interface Loaded {
  variant: JsonObject;
  prices: PriceSetup;
}

export function VariantDetailPage({ productId, variantId, productTitle, onBack }: VariantDetailPageProps) {
  const editor = useDetailEditor<Loaded, VariantEditForm>(
    {
      key: ["products", productId, "variants", variantId],
      load: () =>
        Promise.all([siteApi.products.variants.get(productId, variantId), loadPriceSetup()]).then(([reply, prices]) => {
          const variant = isObject(reply) && isObject(reply.variant) ? reply.variant : null;
          return variant ? { variant, prices } : null;
        }),
    },
    "变体不存在",
    ({ variant, prices }) => variantEditForm(variant, prices.columns, mediaOfRecord(variant)),
  );
  const { record: loaded, form, update } = editor;

  if (editor.loading) return <LoadingArea />;
  if (!loaded || !form) return <DetailMissing text={editor.loadError} backLabel="返回商品" onBack={onBack} onRetry={editor.failed ? editor.retry : undefined} />;

  const { variant, prices } = loaded;
  const save = async () => {
    if (form.title.trim() === "") {
      editor.setMessage("请填写变体名称");
      return;
    }
    const unreadable = unreadablePriceError([form]);
    if (unreadable) {
      editor.setMessage(unreadable);
      return;
    }
    await editor.runSave(async () => {
      const media = await resolveMedia(form.media, (files) => siteApi.uploads.create(files));
      await siteApi.products.variants.update(productId, variantId, variantBody(form, prices.regionsCurrencyMap, media));
      editor.reload();
    });
  };

  const optionValues = listOf(variant, "options").filter(isObject);
  const storedPrices = listOf(variant, "prices").filter(isObject);
  return (
    <DetailEditor
      testId="variant-detail"
      head={
        <>
          <LongText text={`${productTitle} / 变体`} className="text-xs text-default-500" />
          <h1 className="text-xl font-semibold">
            <LongText text={textOf(variant.title) || "—"} />
          </h1>
          <p className="text-xs text-default-500">{variantId}</p>
        </>
      }
      message={editor.message}
      recordLoad={editor.recordLoad}
      side="wide"
      main={
        <>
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
                <LongText
                  key={textOf(value.id) || textOf(value.value)}
                  text={`${(isObject(value.option) && textOf(value.option.title)) || "选项"}: ${textOf(value.value)}`}
                  lines={2}
                >
                  <span className="text-default-500">{(isObject(value.option) && textOf(value.option.title)) || "选项"}: </span>
                  {textOf(value.value)}
                </LongText>
              ))
            )}
          </EditorCard>
          {!form.manage_inventory && (
            <EditorCard title="库存" bodyClassName="text-sm text-default-500">
            此变体未启用库存管理。开启「管理库存」后可配置库存项。
            </EditorCard>
          )}
          <MediaCard entries={form.media} onChange={(media) => update({ media })} emptyText="暂无图片或视频" mp4UrlIsVideo disabled={editor.saving} />
        </>
      }
      aside={
        <>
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
            <LabelledLine label="变体 ID">{variantId}</LabelledLine>
            <LabelledLine label="商品 ID">{productId}</LabelledLine>
          </EditorCard>
        </>
      }
      onBack={onBack}
      back={{ label: "返回" }}
      save={{ testId: "save-variant-btn", busy: editor.saving, onSave: () => void save() }}
      remove={{
        title: "删除变体",
        question: <>确定删除变体「{textOf(variant.title)}」？此操作不可撤销。</>,
        run: () => siteApi.products.variants.delete(productId, variantId),
      }}
    />
  );
}
