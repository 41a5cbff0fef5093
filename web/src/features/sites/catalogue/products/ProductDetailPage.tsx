// Editing one product: its texts, media, variants' SKUs and prices, status and
// organisation. A variant opens in its own editor in place of this one.

import { Chip, Input, Select, SelectItem, Textarea } from "@heroui/react";
import { useState } from "react";
import { formatDateTime } from "../../../../lib/format/date";
import { siteApi } from "../../api/site-api";
import { isObject, listOf, textOf, type JsonObject } from "../../api/site-records";
import { LoadingArea } from "../../components/LoadingArea";
import { CellText, LongText } from "../../components/LongText";
import { DetailEditor, DetailMissing, LabelledLine, MediaCard } from "./DetailEditor";
import { EditorCard } from "./EditorCard";
import { mediaOfRecord, resolveMedia } from "../media/media-entries";
import type { PriceSetup } from "../pricing/price-columns";
import { loadPriceSetup, useOrganisationChoices } from "../shared/reference-data";
import { productEditForm, productStatusChip, unreadablePriceError, updateBody, type EditVariantRow, type ProductEditForm } from "./product-forms";
import { OrganizationFields } from "./OrganizationFields";
import { VariantCells, VariantHeadCells } from "./VariantCells";
import { useDetailEditor } from "./use-detail-editor";
import { VariantDetailPage } from "./VariantDetailPage";

export interface ProductDetailPageProps {
  productId: string;
  onBack: () => void;
}

const STATUS_CHOICES = [
  { key: "published", label: "已发布" },
  { key: "draft", label: "草稿" },
  { key: "proposed", label: "待审核" },
];

interface Loaded {
  product: JsonObject;
  prices: PriceSetup;
}

export function ProductDetailPage({ productId, onBack }: ProductDetailPageProps) {
  const editor = useDetailEditor<Loaded, ProductEditForm>(
    {
      key: ["products", productId, "editor"],
      load: () =>
        Promise.all([siteApi.products.get(productId), loadPriceSetup()]).then(([reply, prices]) => {
          const product = isObject(reply) && isObject(reply.product) ? reply.product : null;
          return product ? { product, prices } : null;
        }),
    },
    "商品不存在",
    ({ product, prices }) => productEditForm(product, prices.columns, mediaOfRecord(product)),
  );
  const choices = useOrganisationChoices();
  const [openVariant, setOpenVariant] = useState<string | null>(null);
  const { record: loaded, form, update, setForm } = editor;

  if (openVariant && loaded) {
    return (
      <VariantDetailPage
        productId={productId}
        variantId={openVariant}
        productTitle={textOf(loaded.product.title)}
        onBack={() => {
          setOpenVariant(null);
          editor.reload();
          void choices.categories.refetch();
          void choices.collections.refetch();
        }}
      />
    );
  }
  if (editor.loading) return <LoadingArea />;
  if (!loaded || !form) return <DetailMissing text={editor.loadError} backLabel="返回列表" onBack={onBack} onRetry={editor.failed ? editor.retry : undefined} />;

  const { product, prices } = loaded;
  const { columns, regionsCurrencyMap } = prices;
  const status = productStatusChip(textOf(product.status));
  const setVariant = (index: number, patch: Partial<EditVariantRow>) =>
    setForm((f) => (f ? { ...f, variants: f.variants.map((v, i) => (i === index ? { ...v, ...patch } : v)) } : f));

  const save = () => {
    const unreadable = unreadablePriceError(form.variants);
    if (unreadable) {
      editor.setMessage(unreadable);
      return Promise.resolve();
    }
    return editor.runSave(async () => {
      const media = await resolveMedia(form.media, (files) => siteApi.uploads.create(files));
      const reply = await siteApi.products.update(productId, updateBody(form, regionsCurrencyMap, media));
      const saved = isObject(reply) && isObject(reply.product) ? reply.product : null;
      if (saved) editor.replace({ product: saved, prices });
    });
  };

  const options = listOf(product, "options").filter(isObject);
  return (
    <DetailEditor
      testId="product-detail"
      head={
        <>
          <div className="flex items-center gap-2">
            <h1 className="min-w-0 text-xl font-semibold">
              <LongText text={textOf(product.title) || "商品详情"} />
            </h1>
            <Chip size="sm" variant="flat" color={status.color}>
              {status.label}
            </Chip>
          </div>
          <p className="text-xs text-default-500">{productId}</p>
        </>
      }
      message={editor.message}
      recordLoad={editor.recordLoad}
      side="narrow"
      main={
        <>
          <EditorCard title="基本信息" bodyClassName="flex flex-col gap-3">
            <Input label="商品名称" isRequired value={form.title} onValueChange={(title) => update({ title })} data-testid="product-title-input" />
            <Input label="副标题" value={form.subtitle} onValueChange={(subtitle) => update({ subtitle })} />
            <Input label="Handle" description="前台 URL 路径" value={form.handle} onValueChange={(handle) => update({ handle })} />
            <Textarea label="描述" value={form.description} onValueChange={(description) => update({ description })} />
          </EditorCard>
          <MediaCard entries={form.media} onChange={(media) => update({ media })} emptyText="暂无图片" disabled={editor.saving} />
          <EditorCard title="商品选项" bodyClassName="flex flex-col gap-2 text-sm">
            {options.length === 0 ? (
              <p className="text-default-400">无选项</p>
            ) : (
              options.map((option) => (
                <div key={textOf(option.id) || textOf(option.title)} className="flex flex-wrap items-center gap-2">
                  <LongText text={textOf(option.title)} className="font-medium" />
                  {listOf(option, "values")
                    .filter(isObject)
                    .map((value) => (
                      <Chip key={textOf(value.id) || textOf(value.value)} size="sm" variant="flat" classNames={{ base: "max-w-full", content: "min-w-0" }}>
                        <LongText text={textOf(value.value)} className="max-w-60" />
                      </Chip>
                    ))}
                </div>
              ))
            )}
          </EditorCard>
          <EditorCard title="变体" bodyClassName="overflow-x-auto p-0">
            <table className="w-full text-sm" data-testid="variant-table">
              <thead className="bg-default-100 text-left text-xs text-default-600">
                <tr>
                  <th className="px-3 py-2">变体</th>
                  <VariantHeadCells columns={columns} />
                </tr>
              </thead>
              <tbody>
                {form.variants.map((variant, index) => (
                  <tr
                    key={variant.id}
                    className="cursor-pointer border-t border-default-100 hover:bg-default-50"
                    data-testid="variant-row"
                    onClick={(event) => {
                      if ((event.target as HTMLElement).closest("input,button,label")) return;
                      setOpenVariant(variant.id);
                    }}
                  >
                    <td className="whitespace-nowrap px-3 py-2">
                      <button type="button" className="text-left text-primary hover:underline" onClick={() => setOpenVariant(variant.id)}>
                        <CellText text={variant.title || "—"} />
                      </button>
                    </td>
                    <VariantCells variant={variant} columns={columns} onChange={(patch) => setVariant(index, patch)} />
                  </tr>
                ))}
              </tbody>
            </table>
          </EditorCard>
        </>
      }
      aside={
        <>
          <EditorCard title="状态">
            <Select
              label="发布状态"
              selectedKeys={form.status ? new Set([form.status]) : new Set<string>()}
              onSelectionChange={(keys) => keys !== "all" && keys.size > 0 && update({ status: String([...keys][0]) })}
              data-testid="status-select"
            >
              {STATUS_CHOICES.map((choice) => (
                <SelectItem key={choice.key}>{choice.label}</SelectItem>
              ))}
            </Select>
          </EditorCard>
          <EditorCard title="组织">
            <OrganizationFields
              choices={choices}
              categoryIds={form.categoryIds}
              collectionId={form.collectionId}
              categoryLabel="类目"
              collectionLabel="系列"
              onCategories={(categoryIds) => update({ categoryIds })}
              onCollection={(collectionId) => update({ collectionId })}
            />
          </EditorCard>
          <EditorCard title="元数据" bodyClassName="flex flex-col gap-1 text-sm">
            <LabelledLine label="创建时间">{formatDateTime(textOf(product.created_at)) || "—"}</LabelledLine>
            <LabelledLine label="Handle">{textOf(product.handle) || "—"}</LabelledLine>
          </EditorCard>
        </>
      }
      onBack={onBack}
      back={{ label: "取消", isDisabled: editor.saving }}
      save={{ testId: "save-product-btn", busy: editor.saving, isDisabled: form.title.trim() === "", onSave: () => void save() }}
      remove={{
        title: "删除商品",
        question: <>确定删除「{textOf(product.title)}」？此操作不可撤销。</>,
        run: () => siteApi.products.delete(productId),
      }}
    />
  );
}
