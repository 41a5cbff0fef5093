// The connector store: connect the enterprise's app connectors; a connector that
// names its skill brings that skill along.

import { Button, Spinner } from "@heroui/react";
import { Check, Plus } from "lucide-react";
import { useMemo } from "react";
import { errorText } from "../../../lib/errors/error-text";
import { ALL_CATEGORIES, marketPaths } from "./market-paths";
import { distinctInOrder, itemsOf, textsOf, type ConnectorDetail, type ConnectorListing } from "./market-records";
import { installSkillLocally } from "./native-sync";
import { CardAction, FeatureCards } from "./StoreFrame";
import { StoreList, useKeyedState, useStoreState } from "./StoreList";
import { useDebouncedList } from "./use-debounced-load";

export function ConnectorStore() {
  const store = useStoreState<ConnectorDetail>();
  const { t, client, bridge, show, query, category } = store;
  const busy = useKeyedState<boolean>();
  const connected = useKeyedState<boolean>();

  const { items, loading } = useDebouncedList<ConnectorListing>(
    () => client.get(marketPaths.connectors(category, query)).then((reply) => itemsOf<ConnectorListing>(reply)),
    [client, category, query],
  );
  const categories = useMemo(() => [ALL_CATEGORIES, ...distinctInOrder(items.flatMap((c) => textsOf(c.categories)))], [items]);

  const connect = async (platformId: string) => {
    busy.set(platformId, true);
    try {
      const reply = await client.post<{ skillSlug?: unknown }>(marketPaths.connect(platformId));
      const skillSlug = typeof reply?.skillSlug === "string" && reply.skillSlug ? reply.skillSlug : null;
      if (skillSlug) {
        await client.post(marketPaths.installSkill(skillSlug)).catch(() => undefined);
        await installSkillLocally(bridge, client, skillSlug).catch(() => undefined);
      }
      connected.set(platformId, true);
      show(skillSlug ? t("connectors.connected", "已连接") : t("connectors.recorded", "已记录，该插件即将上线"), skillSlug ? "success" : "info");
    } catch (reason) {
      show(errorText(reason, t("connectors.connect_failed", "连接失败")), "error");
    } finally {
      busy.set(platformId, false);
    }
  };

  const connectLabel = t("connectors.connect", "连接");
  const connectedLabel = t("connectors.connected", "已连接");

  return (
    <StoreList
      store={store}
      testId="connector-store"
      segments={[{ key: "all", label: t("connectors.segment_all", "插件") }]}
      segment="all"
      searchPlaceholder={t("connectors.search_placeholder", "搜索名称或功能，按 ↵ 搜索")}
      hint={t("connectors.hint", "授权连接常用的应用，让 KorVex 帮你跨工具自动完成任务。")}
      categories={categories}
      mark="🔌"
      cardTestId="connector-card"
      items={items}
      loading={loading}
      keyOf={(item) => item.platformId}
      card={(item) => {
        const isBusy = busy.values[item.platformId] === true;
        const isConnected = connected.values[item.platformId] === true;
        return {
          imageUrl: item.iconUrl,
          title: item.name ?? item.platformId,
          body: item.description,
          onOpen: () => store.openDetail(marketPaths.connector(item.platformId), (reply) => ({ ...reply, platformId: reply.platformId ?? item.platformId })),
          action: (
            <CardAction label={isConnected ? connectedLabel : connectLabel} isDisabled={isBusy || isConnected} onPress={() => void connect(item.platformId)}>
              {isBusy ? <Spinner size="sm" /> : isConnected ? <Check size={16} className="text-success" /> : <Plus size={16} />}
            </CardAction>
          ),
        };
      }}
      dialog={(detail) => {
        const capabilities = Array.isArray(detail.capabilityDetail) ? detail.capabilityDetail : [];
        return {
          imageUrl: detail.iconUrl,
          title: detail.name ?? detail.platformId,
          subtitle: detail.description,
          footer: (
            <Button
              fullWidth
              color={connected.values[detail.platformId] ? "default" : "primary"}
              isDisabled={!detail.skillSlug || connected.values[detail.platformId] === true}
              isLoading={busy.values[detail.platformId] === true}
              onPress={() => void connect(detail.platformId)}
            >
              {connected.values[detail.platformId] ? connectedLabel : connectLabel}
            </Button>
          ),
          intro: <FeatureCards items={capabilities.map((c) => ({ title: c?.name, desc: c?.desc }))} />,
          prompts: { title: t("connectors.example_prompts", "示例指令"), items: textsOf(detail.examplePrompts).map((text) => ({ text })) },
          outro: !detail.skillSlug && <p className="text-xs text-warning-600">{t("connectors.coming_soon", "该插件的配套能力正在接入中，敬请期待。")}</p>,
        };
      }}
    />
  );
}
