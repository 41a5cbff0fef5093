// Creating a product in three steps: details with media, organisation, and the
// variants with their prices. Options expand into the variant matrix.

import { Button, Checkbox, Chip, Input, Switch, Tab, Tabs, Textarea } from "@heroui/react";
import { ArrowLeft, Plus, Trash } from "@phosphor-icons/react";
import { useState } from "react";
import { siteApi } from "../../api/site-api";
import { isObject, textOf } from "../../api/site-records";
import { NotLoaded, RefreshFailure } from "../../components/Loaded";
import { CellText } from "../../components/LongText";
import { useSiteQuery } from "../../hooks/use-site-query";
import { errorText } from "../../../../lib/errors/error-text";
import { MessageLine } from "../shared/MessageLine";
import { resolveMedia } from "../media/media-entries";
import { MediaList } from "../media/MediaList";
import { loadPriceSetup, useOrganisationChoices } from "../shared/reference-data";
import { checkCreateForm, createBody, emptyCreateForm, type ProductCreateForm, type WizardStep } from "./product-forms";
import { OrganizationFields } from "./OrganizationFields";
import { VariantCells, VariantHeadCells } from "./VariantCells";
import { buildVariants, variantsModeOff, variantsModeOn, type ProductOption, type VariantDraft } from "./variant-matrix";

export interface ProductCreateWizardProps {
  onBack: () => void;
  onCreated: (productId: string) => void;
}

const STEPS: Array<{ key: WizardStep; label: string }> = [
  { key: "details", label: "详情" },
  { key: "organize", label: "组织" },
  { key: "variants", label: "变体与定价" },
];

export function ProductCreateWizard({ onBack, onCreated }: ProductCreateWizardProps) {
  const pricesLoad = useSiteQuery({ key: ["prices", "setup"], load: loadPriceSetup });
  const choices = useOrganisationChoices();
  const [form, setForm] = useState<ProductCreateForm>(emptyCreateForm);
  const [step, setStep] = useState<WizardStep>("details");
  const [message, setMessage] = useState("");
  const [saving, setSaving] = useState(false);

  const update = (patch: Partial<ProductCreateForm>) => setForm((f) => ({ ...f, ...patch }));
  const setOptions = (options: ProductOption[]) => setForm((f) => ({ ...f, options, variants: buildVariants(options, f.variants) }));
  const setVariant = (index: number, patch: Partial<VariantDraft>) =>
    setForm((f) => ({ ...f, variants: f.variants.map((v, i) => (i === index ? { ...v, ...patch } : v)) }));
  const titled = form.title.trim() !== "";

  const prices = pricesLoad.data;
  if (prices === undefined) return <NotLoaded query={pricesLoad} />;

  const save = async (status: "draft" | "published") => {
    setMessage("");
    const failure = checkCreateForm(form, prices.currencies);
    if (failure) {
      setMessage(failure.message);
      setStep(failure.step);
      return;
    }
    setSaving(true);
    try {
      const media = await resolveMedia(form.media, (files) => siteApi.uploads.create(files));
      const reply = await siteApi.products.create(createBody(form, status, prices.regionsCurrencyMap, media));
      const product = isObject(reply) && isObject(reply.product) ? reply.product : {};
      onCreated(textOf(product.id));
    } catch (reason) {
      setMessage(errorText(reason, "创建失败"));
    } finally {
      setSaving(false);
    }
  };

  const next = () => {
    setMessage("");
    if (step === "details") {
      if (!titled) {
        setMessage("请填写商品名称");
        return;
      }
      setStep("organize");
    } else if (step === "organize") setStep("variants");
  };

  const stepIndex = STEPS.findIndex((s) => s.key === step);
  return (
    <div className="flex flex-col gap-4" data-testid="product-wizard">
      <div className="flex items-center gap-2">
        <Button isIconOnly variant="light" aria-label="返回" onPress={onBack}>
          <ArrowLeft />
        </Button>
        <h1 className="text-xl font-semibold">创建商品</h1>
      </div>
      <Tabs
        aria-label="创建步骤"
        selectedKey={step}
        disabledKeys={titled ? [] : ["organize", "variants"]}
        onSelectionChange={(key) => setStep(String(key) as WizardStep)}
        color="primary"
      >
        {STEPS.map((s, i) => (
          <Tab key={s.key} title={<span data-step-done={i < stepIndex ? "true" : undefined}>{i < stepIndex ? `✓ ${s.label}` : s.label}</span>} />
        ))}
      </Tabs>
      <RefreshFailure query={pricesLoad} />
      <MessageLine text={message} testId="wizard-message" />

      {step === "details" && (
        <div className="flex max-w-3xl flex-col gap-4">
          <Input label="商品名称" isRequired value={form.title} onValueChange={(title) => update({ title })} data-testid="product-title-input" />
          <Input label="副标题" value={form.subtitle} onValueChange={(subtitle) => update({ subtitle })} />
          <Input
            label="URL Handle"
            placeholder="自动生成"
            description="用于前台商品链接，留空则由系统生成"
            value={form.handle}
            onValueChange={(handle) => update({ handle })}
          />
          <Textarea label="描述" value={form.description} onValueChange={(description) => update({ description })} />
          <MediaList entries={form.media} onChange={(media) => update({ media })} uploadLabel="上传图片" emptyText="暂无图片" disabled={saving} />
          <Switch
            isSelected={form.enableVariants}
            onValueChange={(on) => setForm((f) => ({ ...f, enableVariants: on, ...(on ? variantsModeOn() : variantsModeOff(f.variants)) }))}
            data-testid="variants-switch"
          >
            <span className="flex flex-col">
              <span>启用多规格变体</span>
              <span className="text-xs text-default-500">关闭时创建单规格商品（默认变体）</span>
            </span>
          </Switch>
        </div>
      )}

      {step === "organize" && (
        <div className="max-w-3xl">
          <OrganizationFields
            choices={choices}
            categoryIds={form.categoryIds}
            collectionId={form.collectionId}
            categoryLabel="商品类目"
            collectionLabel="商品系列"
            onCategories={(categoryIds) => update({ categoryIds })}
            onCollection={(collectionId) => update({ collectionId })}
          />
        </div>
      )}

      {step === "variants" && (
        <div className="flex flex-col gap-4">
          {form.enableVariants ? (
            <OptionEditor options={form.options} onChange={setOptions} />
          ) : (
            <Chip variant="flat" color="secondary">
              单规格模式：仅创建一个默认变体
            </Chip>
          )}
          <div className="overflow-x-auto rounded-large border border-default-200">
            <table className="w-full text-sm" data-testid="variant-table">
              <thead className="bg-default-100 text-left text-xs text-default-600">
                <tr>
                  {form.enableVariants && <th className="px-3 py-2" aria-label="创建" />}
                  <th className="px-3 py-2">变体</th>
                  <VariantHeadCells columns={prices.columns} />
                </tr>
              </thead>
              <tbody>
                {(form.enableVariants ? form.variants : form.variants.slice(0, 1)).map((variant, index) => (
                  <tr key={JSON.stringify(variant.options)} className="border-t border-default-100" data-testid="variant-row">
                    {form.enableVariants && (
                      <td className="px-3 py-2">
                        <Checkbox
                          aria-label={`创建 ${variant.title}`}
                          isSelected={variant.should_create}
                          onValueChange={(should_create) => setVariant(index, { should_create })}
                        />
                      </td>
                    )}
                    <td className="whitespace-nowrap px-3 py-2">
                      <CellText text={variant.title} />
                    </td>
                    <VariantCells variant={variant} columns={prices.columns} onChange={(patch) => setVariant(index, patch)} />
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        </div>
      )}

      <div className="flex flex-wrap justify-end gap-2 border-t border-default-100 pt-4">
        <Button variant="light" onPress={onBack} isDisabled={saving}>
          取消
        </Button>
        <Button variant="flat" onPress={() => void save("draft")} isLoading={saving} data-testid="save-draft-btn">
          存为草稿
        </Button>
        {step === "variants" ? (
          <Button color="primary" onPress={() => void save("published")} isLoading={saving} data-testid="publish-btn">
            发布
          </Button>
        ) : (
          <Button color="primary" onPress={next} data-testid="wizard-next-btn">
            继续
          </Button>
        )}
      </div>
    </div>
  );
}

function OptionEditor({ options, onChange }: { options: ProductOption[]; onChange: (options: ProductOption[]) => void }) {
  const change = (index: number, option: ProductOption) => onChange(options.map((o, i) => (i === index ? option : o)));
  return (
    <div className="flex flex-col gap-3" data-testid="option-editor">
      {options.map((option, index) => (
        <div key={index} className="flex flex-wrap items-center gap-2 rounded-medium border border-default-200 p-3" data-testid="option-row">
          <Input
            size="sm"
            label="选项名"
            placeholder="如 Color / Size"
            value={option.title}
            onValueChange={(title) => change(index, { ...option, title })}
            className="w-40"
          />
          {option.values.map((value, valueIndex) => (
            <Input
              key={valueIndex}
              size="sm"
              aria-label="选项值"
              placeholder="选项值"
              value={value}
              onValueChange={(text) => change(index, { ...option, values: option.values.map((v, i) => (i === valueIndex ? text : v)) })}
              className="w-28"
            />
          ))}
          <Button size="sm" variant="flat" onPress={() => change(index, { ...option, values: [...option.values, ""] })}>
            + 值
          </Button>
          {options.length > 1 && (
            <Button
              size="sm"
              isIconOnly
              variant="light"
              color="danger"
              aria-label="删除选项"
              onPress={() => onChange(options.filter((_, i) => i !== index))}
            >
              <Trash />
            </Button>
          )}
        </div>
      ))}
      <div>
        <Button size="sm" variant="flat" startContent={<Plus />} onPress={() => onChange([...options, { title: "", values: [""] }])}>
          添加选项
        </Button>
      </div>
    </div>
  );
}
