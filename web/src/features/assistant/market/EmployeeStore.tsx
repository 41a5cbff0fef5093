// The digital-employee store: ready-made agents of the enterprise, added with one press.

import { Button, Spinner } from "@heroui/react";
import { Check, Clock, Plus } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { errorText } from "../../../lib/errors/error-text";
import { useOpenclawHostBridge } from "../host/host-bridge";
import { useOpenclawTexts } from "../i18n";
import { emitAssistantEvent } from "../window-events";
import { imageUrlOf } from "./market-client";
import { ALL_CATEGORIES, marketPaths } from "./market-paths";
import { distinctInOrder, type CoreFeature, type EmployeeListing, type OnboardingItem } from "./market-records";
import { resyncAgents } from "./native-sync";
import { useSendToChat } from "./send-to-chat";
import { CardGrid, CenteredSpinner, EmptyLine, FeatureCards, ItemImage, PromptButtons, StoreCard, StoreDialog, StoreFrame, useNotice } from "./StoreFrame";
import { useMarketClient } from "./use-market-client";

/** Local filter: the category (unless "全部") and, for a non-blank search, the title or description holding it as typed. */
export function filterEmployees(items: EmployeeListing[], category: string, search: string): EmployeeListing[] {
  const q = search.trim();
  return items.filter(
    (item) =>
      (category === ALL_CATEGORIES || item.category === category) &&
      (q === "" || (item.title ?? "").includes(q) || (item.shortDesc ?? "").includes(q)),
  );
}

function listOfEmployees(reply: unknown): EmployeeListing[] {
  return Array.isArray(reply) ? reply.filter((e): e is EmployeeListing => !!e && typeof e === "object" && "id" in e) : [];
}

export function EmployeeStore() {
  const t = useOpenclawTexts();
  const client = useMarketClient();
  const bridge = useOpenclawHostBridge();
  const sendToChat = useSendToChat();
  const { notice, show } = useNotice();
  const [query, setQuery] = useState("");
  const [category, setCategory] = useState(ALL_CATEGORIES);
  const [items, setItems] = useState<EmployeeListing[]>([]);
  const [loading, setLoading] = useState(true);
  const [busy, setBusy] = useState<Record<string, boolean>>({});
  const [added, setAdded] = useState<Record<string, boolean>>({});
  const [detail, setDetail] = useState<EmployeeListing | null>(null);

  useEffect(() => {
    let current = true;
    setLoading(true);
    client
      .get(marketPaths.employees)
      .then(
        (reply) => {
          if (!current) return;
          const list = listOfEmployees(reply);
          setItems(list);
          setAdded(Object.fromEntries(list.filter((e) => e.installed === true).map((e) => [e.id, true])));
        },
        () => current && setItems([]),
      )
      .finally(() => current && setLoading(false));
    return () => {
      current = false;
    };
  }, [client]);

  const categories = useMemo(() => [ALL_CATEGORIES, ...distinctInOrder(items.map((e) => e.category))], [items]);
  const shown = filterEmployees(items, category, query);

  const add = async (item: EmployeeListing, startChat: boolean) => {
    setBusy((all) => ({ ...all, [item.id]: true }));
    try {
      const reply = await client.post<{ agentId?: unknown }>(marketPaths.installEmployee, { listingId: item.id });
      await resyncAgents(bridge, client);
      setAdded((all) => ({ ...all, [item.id]: true }));
      show(t("employees.added", "已添加"));
      if (startChat) {
        const agentId = typeof reply?.agentId === "string" ? reply.agentId : undefined;
        emitAssistantEvent("openclaw:agent-added", { agentId, name: item.title });
      }
    } catch (reason) {
      show(t("employees.add_failed", "添加失败：{{msg}}", { msg: errorText(reason) }), "error");
    } finally {
      setBusy((all) => ({ ...all, [item.id]: false }));
    }
  };

  const addedLabel = t("employees.added", "已添加");
  const snapshot = detail?.agentTemplateSnapshot;
  const onboarding: OnboardingItem[] = Array.isArray(snapshot?.onboardingJson?.items) ? snapshot.onboardingJson.items : [];
  const features: CoreFeature[] = Array.isArray(snapshot?.coreFeatures) ? snapshot.coreFeatures : [];

  return (
    <StoreFrame
      testId="employee-store"
      segments={[{ key: "market", label: t("employees.segment_market", "员工市场") }]}
      segment="market"
      search={{ value: query, placeholder: t("employees.search_placeholder", "搜索数字员工，按 ↵ 搜索"), onChange: setQuery }}
      categories={categories}
      category={category}
      onCategory={setCategory}
      notice={notice}
    >
      {loading && shown.length === 0 ? (
        <CenteredSpinner />
      ) : shown.length === 0 ? (
        <EmptyLine text={t("employees.empty", "暂无数字员工")} />
      ) : (
        <CardGrid>
          {shown.map((item) => {
            const isAdded = added[item.id] === true;
            const isBusy = busy[item.id] === true;
            return (
              <StoreCard
                key={item.id}
                testId="employee-card"
                image={<ItemImage src={imageUrlOf(client.imageBase, item.agentTemplateSnapshot?.iconUrl)} mark="🤖" />}
                title={item.title ?? item.id}
                body={item.shortDesc}
                onOpen={() => setDetail(item)}
                action={
                  <Button
                    size="sm"
                    radius="full"
                    variant={isAdded ? "flat" : "solid"}
                    color={isAdded ? "success" : "primary"}
                    isDisabled={isAdded || isBusy}
                    startContent={isBusy ? <Spinner size="sm" color="current" /> : isAdded ? <Check size={14} /> : <Plus size={14} />}
                    onPress={() => void add(item, false)}
                  >
                    {isAdded ? addedLabel : t("employees.add", "添加")}
                  </Button>
                }
              />
            );
          })}
        </CardGrid>
      )}
      {detail && (
        <StoreDialog
          open
          onClose={() => setDetail(null)}
          image={<ItemImage src={imageUrlOf(client.imageBase, snapshot?.iconUrl)} mark="🤖" size="lg" />}
          title={detail.title ?? detail.id}
          subtitle={detail.shortDesc}
          footer={
            added[detail.id] ? (
              <Button fullWidth variant="flat" onPress={() => setDetail(null)}>
                {addedLabel}
              </Button>
            ) : (
              <Button
                fullWidth
                color="primary"
                onPress={() => {
                  const item = detail;
                  setDetail(null);
                  void add(item, true);
                }}
              >
                {t("employees.add_and_chat", "添加并开聊")}
              </Button>
            )
          }
        >
          <FeatureCards items={features} />
          <PromptButtons
            title={t("employees.try_tasks", "试试这些任务")}
            prompts={onboarding
              .filter((o) => o && typeof o.content === "string")
              .map((o) => ({
                text: o.content as string,
                label: (
                  <span className="flex items-center gap-1">
                    {o.isScheduled && <Clock size={12} aria-label="scheduled" />}
                    {o.title ?? o.content}
                  </span>
                ),
              }))}
            onPick={(text) => {
              setDetail(null);
              sendToChat(text);
            }}
          />
        </StoreDialog>
      )}
    </StoreFrame>
  );
}
