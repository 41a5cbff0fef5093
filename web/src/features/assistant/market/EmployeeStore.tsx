// The digital-employee store: ready-made agents of the enterprise, added with one press.

import { Button, Spinner } from "@heroui/react";
import { Check, Clock, Plus } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { errorText } from "../../../lib/errors/error-text";
import { emitAssistantEvent } from "../window-events";
import { ALL_CATEGORIES, marketPaths } from "./market-paths";
import { distinctInOrder, type CoreFeature, type EmployeeListing, type OnboardingItem } from "./market-records";
import { resyncAgents } from "./native-sync";
import { FeatureCards } from "./StoreFrame";
import { StoreList, useKeyedState, useStoreState } from "./StoreList";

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
  const store = useStoreState<EmployeeListing>();
  const { t, client, bridge, show, query, category, setDetail } = store;
  const [items, setItems] = useState<EmployeeListing[]>([]);
  const [loading, setLoading] = useState(true);
  const busy = useKeyedState<boolean>();
  const added = useKeyedState<boolean>();
  const replaceAdded = added.replace;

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
          replaceAdded(Object.fromEntries(list.filter((e) => e.installed === true).map((e) => [e.id, true])));
        },
        () => current && setItems([]),
      )
      .finally(() => current && setLoading(false));
    return () => {
      current = false;
    };
  }, [client, replaceAdded]);

  const categories = useMemo(() => [ALL_CATEGORIES, ...distinctInOrder(items.map((e) => e.category))], [items]);

  const add = async (item: EmployeeListing, startChat: boolean) => {
    busy.set(item.id, true);
    try {
      const reply = await client.post<{ agentId?: unknown }>(marketPaths.installEmployee, { listingId: item.id });
      await resyncAgents(bridge, client);
      added.set(item.id, true);
      show(t("employees.added", "已添加"));
      if (startChat) {
        const agentId = typeof reply?.agentId === "string" ? reply.agentId : undefined;
        emitAssistantEvent("openclaw:agent-added", { agentId, name: item.title });
      }
    } catch (reason) {
      show(t("employees.add_failed", "添加失败：{{msg}}", { msg: errorText(reason) }), "error");
    } finally {
      busy.set(item.id, false);
    }
  };

  const addedLabel = t("employees.added", "已添加");

  return (
    <StoreList
      store={store}
      testId="employee-store"
      segments={[{ key: "market", label: t("employees.segment_market", "员工市场") }]}
      segment="market"
      searchPlaceholder={t("employees.search_placeholder", "搜索数字员工，按 ↵ 搜索")}
      categories={categories}
      mark="🤖"
      cardTestId="employee-card"
      items={filterEmployees(items, category, query)}
      loading={loading}
      empty={t("employees.empty", "暂无数字员工")}
      keyOf={(item) => item.id}
      card={(item) => {
        const isAdded = added.values[item.id] === true;
        const isBusy = busy.values[item.id] === true;
        return {
          imageUrl: item.agentTemplateSnapshot?.iconUrl,
          title: item.title ?? item.id,
          body: item.shortDesc,
          onOpen: () => setDetail(item),
          action: (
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
          ),
        };
      }}
      dialog={(detail) => {
        const snapshot = detail.agentTemplateSnapshot;
        const onboarding: OnboardingItem[] = Array.isArray(snapshot?.onboardingJson?.items) ? snapshot.onboardingJson.items : [];
        const features: CoreFeature[] = Array.isArray(snapshot?.coreFeatures) ? snapshot.coreFeatures : [];
        return {
          imageUrl: snapshot?.iconUrl,
          title: detail.title ?? detail.id,
          subtitle: detail.shortDesc,
          footer: added.values[detail.id] ? (
            <Button fullWidth variant="flat" onPress={() => setDetail(null)}>
              {addedLabel}
            </Button>
          ) : (
            <Button
              fullWidth
              color="primary"
              onPress={() => {
                setDetail(null);
                void add(detail, true);
              }}
            >
              {t("employees.add_and_chat", "添加并开聊")}
            </Button>
          ),
          intro: <FeatureCards items={features} />,
          prompts: {
            title: t("employees.try_tasks", "试试这些任务"),
            items: onboarding
              .filter((o) => o && typeof o.content === "string")
              .map((o) => ({
                text: o.content as string,
                label: (
                  <span className="flex items-center gap-1">
                    {o.isScheduled && <Clock size={12} aria-label="scheduled" />}
                    {o.title ?? o.content}
                  </span>
                ),
              })),
          },
        };
      }}
    />
  );
}
