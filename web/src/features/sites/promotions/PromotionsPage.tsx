// Discount codes, buy-X-get-Y gifts and campaigns of the entered site (section "promotions").

import { Button, Chip, Input, Select, SelectItem, Tab, TableCell, TableRow, Tabs } from "@heroui/react";
import { useEffect, useState } from "react";
import { useAccessToken } from "../../../lib/access/access-state";
import { regionsOf } from "../api/commerce-regions";
import { siteApi } from "../api/site-api";
import { isObject, listOf, textOf, type JsonObject } from "../api/site-records";
import { LoadFailure } from "../components/LoadFailure";
import { Loaded } from "../components/Loaded";
import { LoadingArea } from "../components/LoadingArea";
import { CellText, cutSelectValue } from "../components/LongText";
import { NumberInput } from "../components/NumberInput";
import { ListPager } from "../components/ListPager";
import { ShownOfAll } from "../components/ShownOfAll";
import { pageBackFromEmptyPage, replyCount } from "../utils/list-count";

/** Promotions asked for a page at a time. */
const PROMOTIONS_PER_PAGE = 20;
import { PageSection } from "../components/PageSection";
import { SignInLine } from "../components/SignInLine";
import { DELETE_FAILED, SAVE_FAILED, SIGN_IN_FIRST } from "../catalogue/shared/catalogue-texts";
import { FormCard } from "../catalogue/shared/FormCard";
import { MessageLine } from "../catalogue/shared/MessageLine";
import { RowActions } from "../catalogue/shared/RowActions";
import { useSiteActions } from "../hooks/use-site-action";
import { awaitingFirstAnswer, useSiteQuery } from "../hooks/use-site-query";
import {
  BUDGET_LIMIT,
  budgetRuleOf,
  budgetText,
  discountRuleOf,
  GIFT_QUANTITY_RULE,
  BUY_QUANTITY,
  campaignBody,
  campaignFormError,
  faceValueText,
  GET_QUANTITY,
  INITIAL_PAGE_CURRENCY,
  linkedPromotionCount,
  newCampaignForm,
  newPromotionForm,
  pageCurrencyOf,
  periodText,
  promotionFormOf,
  promotionSave,
  promotionStatusChip,
  promotionTypeText,
  targetText,
  USAGE_LIMIT,
  type CampaignForm,
  type PromotionForm,
} from "./promotion-rules";
import { ListTab, RecordTable } from "./ListTab";

const objects = (reply: unknown, key: string) => listOf(reply, key).filter(isObject);

// The page's four loads, sent together; every save or delete loads all four again.
const PROMOTIONS = ["promotions", "list"] as const;
const CAMPAIGNS = ["campaigns", "list"] as const;
const REGIONS = ["regions", "list"] as const;
const PRODUCT_CHOICES = ["products", "list", { limit: 100 }] as const;

interface Choice<K extends string> {
  key: K;
  label: string;
}

const KIND_CHOICES: Choice<PromotionForm["kind"]>[] = [
  { key: "standard", label: "标准折扣" },
  { key: "buyget", label: "买 X 赠 Y" },
];
const DISCOUNT_TYPE_CHOICES: Choice<PromotionForm["discountType"]>[] = [
  { key: "percentage", label: "百分比" },
  { key: "fixed", label: "固定金额" },
];
const TARGET_TYPE_CHOICES: Choice<PromotionForm["targetType"]>[] = [
  { key: "order", label: "整单" },
  { key: "items", label: "商品" },
  { key: "shipping_methods", label: "运费" },
];
const BUDGET_TYPE_CHOICES: Choice<CampaignForm["budgetType"]>[] = [
  { key: "usage", label: "按使用次数" },
  { key: "spend", label: "按优惠金额" },
];

interface PickerProps<K extends string> {
  label: string;
  value: string;
  choices: Choice<K>[];
  onChange: (key: K) => void;
  testId?: string;
  placeholder?: string;
  allowNone?: boolean;
}

/** A single-choice select over keys; with `allowNone` the choice can be cleared (""). */
function Picker<K extends string>({ label, value, choices, onChange, testId, placeholder, allowNone = false }: PickerProps<K>) {
  return (
    <Select
      label={label}
      placeholder={placeholder}
      selectedKeys={value ? new Set([value]) : new Set<string>()}
      disallowEmptySelection={!allowNone}
      renderValue={cutSelectValue}
      onSelectionChange={(keys) => keys !== "all" && onChange(String([...keys][0] ?? "") as K)}
      data-testid={testId}
    >
      {choices.map((choice) => (
        <SelectItem key={choice.key}>{choice.label}</SelectItem>
      ))}
    </Select>
  );
}

export function PromotionsPage() {
  const token = useAccessToken();
  const [promotionPage, setPromotionPage] = useState(0);
  const promotionsLoad = useSiteQuery({
    key: [...PROMOTIONS, promotionPage],
    load: async () => {
      const reply = await siteApi.promotions.list({ limit: PROMOTIONS_PER_PAGE, offset: promotionPage * PROMOTIONS_PER_PAGE });
      return { rows: objects(reply, "promotions"), count: replyCount(reply), page: promotionPage };
    },
    keepPrevious: true,
  });
  // A page left without rows (its last promotion deleted, or others gone meanwhile) gives way to the last page with rows.
  const shownPromotions = promotionsLoad.data;
  const promotionsBackTo =
    shownPromotions && !promotionsLoad.isFetching ? pageBackFromEmptyPage(shownPromotions.page, shownPromotions.rows.length, shownPromotions.count ?? 0, PROMOTIONS_PER_PAGE) : null;
  useEffect(() => {
    if (promotionsBackTo !== null) setPromotionPage(promotionsBackTo);
  }, [promotionsBackTo]);
  const campaignsLoad = useSiteQuery({
    key: CAMPAIGNS,
    load: async () => {
      const reply = await siteApi.campaigns.list();
      return { rows: objects(reply, "campaigns"), count: replyCount(reply) };
    },
  });
  const regionsLoad = useSiteQuery({ key: REGIONS, load: async () => regionsOf(await siteApi.regions.list()) });
  const productsLoad = useSiteQuery({ key: PRODUCT_CHOICES, load: async () => objects(await siteApi.products.list({ limit: 100 }), "products") });
  const loads = [promotionsLoad, campaignsLoad, regionsLoad, productsLoad];
  const list = useSiteActions([PROMOTIONS, CAMPAIGNS, REGIONS, PRODUCT_CHOICES]);
  const [promotionForm, setPromotionForm] = useState<{ form: PromotionForm; target: JsonObject | null } | null>(null);
  const [campaignForm, setCampaignForm] = useState<CampaignForm | null>(null);
  const [saving, setSaving] = useState(false);
  const [tab, setTab] = useState("promotions");

  if (!token) return <SignInLine text={SIGN_IN_FIRST} />;
  const campaigns = campaignsLoad.data?.rows ?? [];
  const products = productsLoad.data ?? [];
  const currency = regionsLoad.data ? pageCurrencyOf(regionsLoad.data, INITIAL_PAGE_CURRENCY) : INITIAL_PAGE_CURRENCY;
  const campaignChoices = campaigns.map((c) => ({ key: textOf(c.id), label: textOf(c.name) || textOf(c.id) }));
  const productChoices = products.map((p) => ({ key: textOf(p.id), label: textOf(p.title) || textOf(p.id) }));
  const CURRENCY = currency.toUpperCase();

  const setForm = (patch: Partial<PromotionForm>) => setPromotionForm((f) => (f ? { ...f, form: { ...f.form, ...patch } } : f));
  const savePromotion = async () => {
    if (!promotionForm) return;
    const save = promotionSave(promotionForm.form, promotionForm.target, currency);
    if (save.kind === "nothing") return;
    if (save.kind === "invalid") {
      list.setMessage(save.message);
      return;
    }
    await saveThenClose(() => (save.kind === "create" ? siteApi.promotions.create(save.body) : siteApi.promotions.update(save.id, save.body)), SAVE_FAILED, () => setPromotionForm(null));
  };
  const saveCampaign = async () => {
    if (!campaignForm || campaignForm.name.trim() === "" || campaignForm.identifier.trim() === "") return;
    const refused = campaignFormError(campaignForm);
    if (refused) {
      list.setMessage(refused);
      return;
    }
    const body = campaignBody(campaignForm, currency);
    if (!body) return;
    await saveThenClose(() => siteApi.campaigns.create(body), "活动保存失败", () => setCampaignForm(null));
  };
  /** Runs a save with the form's button busy; the form closes when it succeeds. */
  const saveThenClose = async (action: () => Promise<unknown>, fallback: string, close: () => void) => {
    setSaving(true);
    const done = await list.act(action, fallback);
    setSaving(false);
    if (done) close();
  };
  const toggle = (promotion: JsonObject) =>
    void list.act(() => siteApi.promotions.update(textOf(promotion.id), { status: promotion.status === "active" ? "inactive" : "active" }), "状态更新失败");
  /** Deletes after the user has confirmed `question`. */
  const removeAfterAsking = (question: string, action: () => Promise<unknown>) => {
    if (window.confirm(question)) void list.act(action, DELETE_FAILED);
  };
  const removePromotion = (promotion: JsonObject) =>
    removeAfterAsking(`确定删除促销「${textOf(promotion.code)}」？`, () => siteApi.promotions.delete(textOf(promotion.id)));
  const removeCampaign = (campaign: JsonObject) =>
    removeAfterAsking(`确定删除营销活动「${textOf(campaign.name)}」？其关联促销不会被删除。`, () => siteApi.campaigns.delete(textOf(campaign.id)));

  const editingForm = promotionForm?.form;
  const showsStandard = promotionForm && (promotionForm.target !== null || promotionForm.form.kind === "standard");
  return (
    <PageSection title="促销活动" subtitle="Medusa Promotions · 优惠码 / 买赠 / 营销活动预算">
      <MessageLine text={list.message} testId="page-message" />
      {regionsLoad.isError && (
        <LoadFailure error={regionsLoad.error} subject="销售区域" onRetry={() => void regionsLoad.refetch()} retrying={regionsLoad.isFetching} inline />
      )}
      {/* The four loads first show together, once each has answered. */}
      {loads.some(awaitingFirstAnswer) ? (
        <LoadingArea />
      ) : (
        <Loaded query={promotionsLoad}>
          {({ rows: promotions, count: promotionCount, page: shownPromotionPage }) => (
            <Tabs aria-label="促销活动" color="primary" variant="underlined" selectedKey={tab} onSelectionChange={(key) => setTab(String(key))}>
              <Tab key="promotions" title="促销">
                <ListTab
                  newLabel="新建促销"
                  newTestId="new-promotion-btn"
                  onNew={() => setPromotionForm({ form: newPromotionForm(), target: null })}
                  form={
                    promotionForm &&
                    editingForm && (
                      <FormCard
                        title={promotionForm.target ? "编辑促销" : "新建促销"}
                        submitLabel="保存"
                        busy={saving}
                        onSubmit={() => void savePromotion()}
                        onCancel={() => setPromotionForm(null)}
                        testId="promotion-form"
                      >
                        <Input label="优惠码" value={editingForm.code} onValueChange={(code) => setForm({ code })} data-testid="promotion-code-input" />
                        {!promotionForm.target && (
                          <Picker label="促销类型" value={editingForm.kind} choices={KIND_CHOICES} onChange={(kind) => setForm({ kind })} testId="promotion-kind-select" />
                        )}
                        {showsStandard ? (
                          <>
                            <Picker
                              label="折扣类型"
                              value={editingForm.discountType}
                              choices={DISCOUNT_TYPE_CHOICES}
                              onChange={(discountType) => setForm({ discountType })}
                              testId="discount-type-select"
                            />
                            <Picker label="作用范围" value={editingForm.targetType} choices={TARGET_TYPE_CHOICES} onChange={(targetType) => setForm({ targetType })} />
                            <NumberInput
                              label={editingForm.discountType === "fixed" ? `折扣金额 (${CURRENCY})` : "折扣百分比"}
                              // A new discount needs its value; an edited one left empty keeps its discount.
                              mustHoldNumber={promotionForm.target === null}
                              rule={discountRuleOf(editingForm.discountType)}
                              value={editingForm.value}
                              onValueChange={(value) => setForm({ value })}
                              data-testid="promotion-value-input"
                            />
                          </>
                        ) : (
                          <>
                            {productsLoad.isError && (
                              <div className="md:col-span-2">
                                <LoadFailure error={productsLoad.error} subject="商品" onRetry={() => void productsLoad.refetch()} retrying={productsLoad.isFetching} inline />
                              </div>
                            )}
                            <Picker label="购买商品(买)" value={editingForm.buyProductId} choices={productChoices} onChange={(buyProductId) => setForm({ buyProductId })} testId="buy-product-select" />
                            <NumberInput label={BUY_QUANTITY} inputMode="numeric" mustHoldNumber rule={GIFT_QUANTITY_RULE} value={editingForm.minBuyQuantity} onValueChange={(minBuyQuantity) => setForm({ minBuyQuantity })} data-testid="buy-quantity-input" />
                            <Picker label="赠送商品(赠)" value={editingForm.getProductId} choices={productChoices} onChange={(getProductId) => setForm({ getProductId })} testId="get-product-select" />
                            <NumberInput label={GET_QUANTITY} inputMode="numeric" mustHoldNumber rule={GIFT_QUANTITY_RULE} value={editingForm.getQuantity} onValueChange={(getQuantity) => setForm({ getQuantity })} data-testid="get-quantity-input" />
                          </>
                        )}
                        <Picker
                          label="关联营销活动(可选)"
                          value={editingForm.campaignId}
                          choices={campaignChoices}
                          onChange={(campaignId) => setForm({ campaignId })}
                          allowNone
                          testId="promotion-campaign-select"
                        />
                      </FormCard>
                    )
                  }
                >
                  <RecordTable label="促销" testId="promotion-table" columns={["优惠码", "类型", "作用范围", "面值", "营销活动", "状态", "操作"]} empty="暂无促销">
                    {promotions.map((promotion) => {
                      const status = promotionStatusChip(textOf(promotion.status));
                      const campaign = campaigns.find((c) => c.id === promotion.campaign_id);
                      return (
                        <TableRow key={textOf(promotion.id)} data-testid="promotion-row">
                          <TableCell>
                            <CellText text={textOf(promotion.code) || "—"} />
                          </TableCell>
                          <TableCell>{promotionTypeText(promotion)}</TableCell>
                          <TableCell>{targetText(promotion)}</TableCell>
                          <TableCell>{faceValueText(promotion)}</TableCell>
                          <TableCell>
                            <CellText text={(campaign && textOf(campaign.name)) || "—"} />
                          </TableCell>
                          <TableCell>
                            <Chip size="sm" variant="flat" color={status.color}>
                              {status.label}
                            </Chip>
                          </TableCell>
                          <TableCell>
                            <RowActions onEdit={() => setPromotionForm({ form: promotionFormOf(promotion), target: promotion })} onDelete={() => removePromotion(promotion)}>
                              <Button size="sm" variant="flat" onPress={() => toggle(promotion)}>
                                {promotion.status === "active" ? "停用" : "启用"}
                              </Button>
                            </RowActions>
                          </TableCell>
                        </TableRow>
                      );
                    })}
                  </RecordTable>
                  {promotionCount !== null && promotionCount > PROMOTIONS_PER_PAGE && (
                    <p className="text-sm text-default-500" data-testid="promotions-count">
                      共 {promotionCount} 个促销
                    </p>
                  )}
                  <ListPager
                    page={shownPromotionPage}
                    count={promotionCount ?? 0}
                    size={PROMOTIONS_PER_PAGE}
                    busy={promotionsLoad.isFetching}
                    onPage={setPromotionPage}
                    testId="promotions-paging"
                  />
                </ListTab>
              </Tab>
              <Tab key="campaigns" title="营销活动">
                <ListTab
                  newLabel="新建活动"
                  newTestId="new-campaign-btn"
                  onNew={() => setCampaignForm(newCampaignForm())}
                  form={
                    campaignForm && (
                      <FormCard title="新建营销活动" submitLabel="保存" busy={saving} onSubmit={() => void saveCampaign()} onCancel={() => setCampaignForm(null)} testId="campaign-form">
                        <Input label="活动名称" value={campaignForm.name} onValueChange={(name) => setCampaignForm({ ...campaignForm, name })} data-testid="campaign-name-input" />
                        <Input
                          label="活动标识(唯一)"
                          description="如 jul-sale;用于内部标识"
                          value={campaignForm.identifier}
                          onValueChange={(identifier) => setCampaignForm({ ...campaignForm, identifier })}
                          data-testid="campaign-identifier-input"
                        />
                        <Input label="开始日期" type="date" value={campaignForm.startDate} onValueChange={(startDate) => setCampaignForm({ ...campaignForm, startDate })} data-testid="campaign-start-input" />
                        <Input label="结束日期" type="date" value={campaignForm.endDate} onValueChange={(endDate) => setCampaignForm({ ...campaignForm, endDate })} data-testid="campaign-end-input" />
                        <Picker
                          label="预算类型"
                          value={campaignForm.budgetType}
                          choices={BUDGET_TYPE_CHOICES}
                          onChange={(budgetType) => setCampaignForm({ ...campaignForm, budgetType })}
                          testId="budget-type-select"
                        />
                        <NumberInput
                          label={campaignForm.budgetType === "spend" ? `${BUDGET_LIMIT} (${CURRENCY})` : USAGE_LIMIT}
                          description="留空 = 不限"
                          rule={budgetRuleOf(campaignForm.budgetType)}
                          value={campaignForm.budgetLimit}
                          onValueChange={(budgetLimit) => setCampaignForm({ ...campaignForm, budgetLimit })}
                          data-testid="budget-limit-input"
                        />
                      </FormCard>
                    )
                  }
                >
                  <Loaded query={campaignsLoad} subject="营销活动">
                    {({ rows: campaignRows, count: campaignCount }) => (
                      <>
                        <RecordTable label="营销活动" testId="campaign-table" columns={["名称", "标识", "时段", "预算", "关联促销", "操作"]} empty="暂无营销活动">
                          {campaignRows.map((campaign) => (
                            <TableRow key={textOf(campaign.id)} data-testid="campaign-row">
                              <TableCell>
                                <CellText text={textOf(campaign.name)} />
                              </TableCell>
                              <TableCell>
                                <CellText text={textOf(campaign.campaign_identifier)} />
                              </TableCell>
                              <TableCell>{periodText(campaign)}</TableCell>
                              <TableCell>{budgetText(campaign)}</TableCell>
                              <TableCell>{linkedPromotionCount(campaign)}</TableCell>
                              <TableCell>
                                <RowActions onDelete={() => removeCampaign(campaign)} />
                              </TableCell>
                            </TableRow>
                          ))}
                        </RecordTable>
                        <ShownOfAll shown={campaignRows.length} count={campaignCount} testId="campaigns-shown-of-all" />
                      </>
                    )}
                  </Loaded>
                </ListTab>
              </Tab>
            </Tabs>
          )}
        </Loaded>
      )}
    </PageSection>
  );
}
