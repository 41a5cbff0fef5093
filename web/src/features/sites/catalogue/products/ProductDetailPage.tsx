// Editing one product: its texts, media, variants' SKUs and prices, status and
// organisation. A variant opens in its own editor in place of this one.

import { Button, Chip, Input, Select, SelectItem, Textarea } from "@heroui/react";
import { useEffect, useState } from "react";
import { useAccessToken } from "../../../../lib/access/access-state";
import { formatDateTime } from "../../../../lib/format/date";
import { siteApi } from "../../api/site-api";
import { isObject, listOf, textOf, type JsonObject } from "../../api/site-records";
import { LoadingArea } from "../../components/LoadingArea";
import { failureText } from "../../utils/failure-text";
import { EditorCard } from "./EditorCard";
import { MessageLine } from "../shared/MessageLine";
import { mediaOfRecord, resolveMedia } from "../media/media-entries";
import { MediaList } from "../media/MediaList";
import { DELETE_FAILED, LOAD_FAILED, SAVE_FAILED } from "../shared/catalogue-texts";
import { ConfirmDialog } from "../shared/ConfirmDialog";
import { loadCatalogueReference, type CatalogueReference } from "../shared/reference-data";
import { productEditForm, productStatusChip, updateBody, type EditVariantRow, type ProductEditForm } from "./product-forms";
import { OrganizationFields } from "./OrganizationFields";
import { VariantCells, VariantHeadCells } from "./VariantCells";
import { EditorHeader } from "./EditorHeader";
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
  reference: CatalogueReference;
}

export function ProductDetailPage({ productId, onBack }: ProductDetailPageProps) {
  const token = useAccessToken();
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [form, setForm] = useState<ProductEditForm | null>(null);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState("");
  const [message, setMessage] = useState("");
  const [saving, setSaving] = useState(false);
  const [deleting, setDeleting] = useState<{ busy: boolean; error: string } | null>(null);
  const [openVariant, setOpenVariant] = useState<string | null>(null);
  const [reloads, setReloads] = useState(0);

  useEffect(() => {
    if (!token) return;
    let current = true;
    setLoading(true);
    setLoadError("");
    Promise.all([siteApi.products.get(productId), loadCatalogueReference()])
      .then(([reply, reference]) => {
        if (!current) return;
        const product = isObject(reply) && isObject(reply.product) ? reply.product : null;
        if (!product) {
          setLoaded(null);
          setLoadError("商品不存在");
          return;
        }
        setLoaded({ product, reference });
        setForm(productEditForm(product, reference.prices.columns, mediaOfRecord(product)));
      })
      .catch((reason) => current && (setLoaded(null), setLoadError(failureText(reason, LOAD_FAILED))))
      .finally(() => current && setLoading(false));
    return () => {
      current = false;
    };
  }, [token, productId, reloads]);

  if (openVariant && loaded) {
    return (
      <VariantDetailPage
        productId={productId}
        variantId={openVariant}
        productTitle={textOf(loaded.product.title)}
        onBack={() => {
          setOpenVariant(null);
          setReloads((n) => n + 1);
        }}
      />
    );
  }
  if (loading) return <LoadingArea />;
  if (!loaded || !form) {
    return (
      <div className="flex flex-col items-center gap-3 py-16">
        <p className="text-danger" role="alert">
          {loadError || "商品不存在"}
        </p>
        <Button onPress={onBack}>返回列表</Button>
      </div>
    );
  }

  const { product, reference } = loaded;
  const { columns, regionsCurrencyMap } = reference.prices;
  const status = productStatusChip(textOf(product.status));
  const update = (patch: Partial<ProductEditForm>) => setForm((f) => (f ? { ...f, ...patch } : f));
  const setVariant = (index: number, patch: Partial<EditVariantRow>) =>
    setForm((f) => (f ? { ...f, variants: f.variants.map((v, i) => (i === index ? { ...v, ...patch } : v)) } : f));

  const save = async () => {
    setMessage("");
    setSaving(true);
    try {
      const media = await resolveMedia(form.media, (files) => siteApi.uploads.create(files));
      const reply = await siteApi.products.update(productId, updateBody(form, regionsCurrencyMap, media));
      const saved = isObject(reply) && isObject(reply.product) ? reply.product : null;
      if (saved) {
        setLoaded({ product: saved, reference });
        setForm(productEditForm(saved, columns, mediaOfRecord(saved)));
      }
    } catch (reason) {
      setMessage(failureText(reason, SAVE_FAILED));
    } finally {
      setSaving(false);
    }
  };

  const remove = async () => {
    setDeleting({ busy: true, error: "" });
    try {
      await siteApi.products.delete(productId);
      setDeleting(null);
      onBack();
    } catch (reason) {
      setDeleting({ busy: false, error: failureText(reason, DELETE_FAILED) });
    }
  };

  const options = listOf(product, "options").filter(isObject);
  return (
    <div className="flex flex-col gap-4" data-testid="product-detail">
      <EditorHeader onBack={onBack} onDelete={() => setDeleting({ busy: false, error: "" })}>
        <div className="flex items-center gap-2">
          <h1 className="truncate text-xl font-semibold">{textOf(product.title) || "商品详情"}</h1>
          <Chip size="sm" variant="flat" color={status.color}>
            {status.label}
          </Chip>
        </div>
        <p className="text-xs text-default-500">{productId}</p>
      </EditorHeader>
      <MessageLine text={message} />
      <div className="grid grid-cols-1 gap-4 lg:grid-cols-[minmax(0,1fr)_280px]">
        <div className="flex min-w-0 flex-col gap-4">
          <EditorCard title="基本信息" bodyClassName="flex flex-col gap-3">
            <Input label="商品名称" isRequired value={form.title} onValueChange={(title) => update({ title })} data-testid="product-title-input" />
            <Input label="副标题" value={form.subtitle} onValueChange={(subtitle) => update({ subtitle })} />
            <Input label="Handle" description="前台 URL 路径" value={form.handle} onValueChange={(handle) => update({ handle })} />
            <Textarea label="描述" value={form.description} onValueChange={(description) => update({ description })} />
          </EditorCard>
          <EditorCard title="媒体">
            <MediaList entries={form.media} onChange={(media) => update({ media })} uploadLabel="上传" emptyText="暂无图片" disabled={saving} />
          </EditorCard>
          <EditorCard title="商品选项" bodyClassName="flex flex-col gap-2 text-sm">
            {options.length === 0 ? (
              <p className="text-default-400">无选项</p>
            ) : (
              options.map((option) => (
                <div key={textOf(option.id) || textOf(option.title)} className="flex flex-wrap items-center gap-2">
                  <span className="font-medium">{textOf(option.title)}</span>
                  {listOf(option, "values")
                    .filter(isObject)
                    .map((value) => (
                      <Chip key={textOf(value.id) || textOf(value.value)} size="sm" variant="flat">
                        {textOf(value.value)}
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
                      <button type="button" className="text-primary hover:underline" onClick={() => setOpenVariant(variant.id)}>
                        {variant.title || "—"}
                      </button>
                    </td>
                    <VariantCells variant={variant} columns={columns} onChange={(patch) => setVariant(index, patch)} />
                  </tr>
                ))}
              </tbody>
            </table>
          </EditorCard>
        </div>
        <div className="flex flex-col gap-4">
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
              categories={reference.categories}
              collections={reference.collections}
              categoryIds={form.categoryIds}
              collectionId={form.collectionId}
              categoryLabel="类目"
              collectionLabel="系列"
              onCategories={(categoryIds) => update({ categoryIds })}
              onCollection={(collectionId) => update({ collectionId })}
            />
          </EditorCard>
          <EditorCard title="元数据" bodyClassName="flex flex-col gap-1 text-sm">
            <p>
              <span className="text-default-500">创建时间 </span>
              {formatDateTime(textOf(product.created_at)) || "—"}
            </p>
            <p>
              <span className="text-default-500">Handle </span>
              {textOf(product.handle) || "—"}
            </p>
          </EditorCard>
        </div>
      </div>
      <div className="flex justify-end gap-2 border-t border-default-100 pt-4">
        <Button variant="light" onPress={onBack} isDisabled={saving}>
          取消
        </Button>
        <Button color="primary" onPress={() => void save()} isLoading={saving} isDisabled={form.title.trim() === ""} data-testid="save-product-btn">
          保存
        </Button>
      </div>
      <ConfirmDialog
        isOpen={deleting !== null}
        title="删除商品"
        confirmLabel="确认删除"
        busy={deleting?.busy ?? false}
        error={deleting?.error}
        onConfirm={() => void remove()}
        onClose={() => setDeleting(null)}
      >
        确定删除「{textOf(product.title)}」？此操作不可撤销。
      </ConfirmDialog>
    </div>
  );
}
