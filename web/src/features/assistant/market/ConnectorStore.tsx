// The connector store: connect the enterprise's app connectors; a connector that
// names its skill brings that skill along.

import { Button, Spinner } from "@heroui/react";
import { Check, Plus } from "lucide-react";
import { useMemo, useState } from "react";
import { errorText } from "../../../lib/errors/error-text";
import { useOpenclawHostBridge } from "../host/host-bridge";
import { useOpenclawTexts } from "../i18n";
import { imageUrlOf } from "./market-client";
import { ALL_CATEGORIES, marketPaths } from "./market-paths";
import { distinctInOrder, itemsOf, textsOf, type ConnectorDetail, type ConnectorListing } from "./market-records";
import { installSkillLocally } from "./native-sync";
import { useSendToChat } from "./send-to-chat";
import { CardAction, CardGrid, CenteredSpinner, FeatureCards, ItemImage, PromptButtons, StoreCard, StoreDialog, StoreFrame, useNotice } from "./StoreFrame";
import { useDebouncedList } from "./use-debounced-load";
import { useMarketClient } from "./use-market-client";

export function ConnectorStore() {
  const t = useOpenclawTexts();
  const client = useMarketClient();
  const bridge = useOpenclawHostBridge();
  const sendToChat = useSendToChat();
  const { notice, show } = useNotice();
  const [query, setQuery] = useState("");
  const [category, setCategory] = useState(ALL_CATEGORIES);
  const [busy, setBusy] = useState<Record<string, boolean>>({});
  const [connected, setConnected] = useState<Record<string, boolean>>({});
  const [detail, setDetail] = useState<ConnectorDetail | null>(null);

  const { items, loading } = useDebouncedList<ConnectorListing>(
    () => client.get(marketPaths.connectors(category, query)).then((reply) => itemsOf<ConnectorListing>(reply)),
    [client, category, query],
  );
  const categories = useMemo(() => [ALL_CATEGORIES, ...distinctInOrder(items.flatMap((c) => textsOf(c.categories)))], [items]);

  const connect = async (platformId: string) => {
    setBusy((all) => ({ ...all, [platformId]: true }));
    try {
      const reply = await client.post<{ skillSlug?: unknown }>(marketPaths.connect(platformId));
      const skillSlug = typeof reply?.skillSlug === "string" && reply.skillSlug ? reply.skillSlug : null;
      if (skillSlug) {
        await client.post(marketPaths.installSkill(skillSlug)).catch(() => undefined);
        await installSkillLocally(bridge, client, skillSlug).catch(() => undefined);
      }
      setConnected((all) => ({ ...all, [platformId]: true }));
      show(skillSlug ? t("connectors.connected", "已连接") : t("connectors.recorded", "已记录，该插件即将上线"), skillSlug ? "success" : "info");
    } catch (reason) {
      show(errorText(reason, t("connectors.connect_failed", "连接失败")), "error");
    } finally {
      setBusy((all) => ({ ...all, [platformId]: false }));
    }
  };

  const openDetail = (platformId: string) => {
    client.get<ConnectorDetail>(marketPaths.connector(platformId)).then(
      (reply) => reply && typeof reply === "object" && setDetail({ ...reply, platformId: reply.platformId ?? platformId }),
      () => undefined,
    );
  };

  const connectLabel = t("connectors.connect", "连接");
  const connectedLabel = t("connectors.connected", "已连接");
  const capabilities = Array.isArray(detail?.capabilityDetail) ? detail.capabilityDetail : [];

  return (
    <StoreFrame
      testId="connector-store"
      segments={[{ key: "all", label: t("connectors.segment_all", "插件") }]}
      segment="all"
      search={{ value: query, placeholder: t("connectors.search_placeholder", "搜索名称或功能，按 ↵ 搜索"), onChange: setQuery }}
      hint={t("connectors.hint", "授权连接常用的应用，让 KorVex 帮你跨工具自动完成任务。")}
      categories={categories}
      category={category}
      onCategory={setCategory}
      notice={notice}
    >
      {loading && items.length === 0 ? (
        <CenteredSpinner />
      ) : (
        <CardGrid>
          {items.map((item) => {
            const isBusy = busy[item.platformId] === true;
            const isConnected = connected[item.platformId] === true;
            return (
              <StoreCard
                key={item.platformId}
                testId="connector-card"
                image={<ItemImage src={imageUrlOf(client.imageBase, item.iconUrl)} mark="🔌" />}
                title={item.name ?? item.platformId}
                body={item.description}
                onOpen={() => openDetail(item.platformId)}
                action={
                  <CardAction
                    label={isConnected ? connectedLabel : connectLabel}
                    isDisabled={isBusy || isConnected}
                    onPress={() => void connect(item.platformId)}
                  >
                    {isBusy ? <Spinner size="sm" /> : isConnected ? <Check size={16} className="text-success" /> : <Plus size={16} />}
                  </CardAction>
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
          image={<ItemImage src={imageUrlOf(client.imageBase, detail.iconUrl)} mark="🔌" size="lg" />}
          title={detail.name ?? detail.platformId}
          subtitle={detail.description}
          footer={
            <Button
              fullWidth
              color={connected[detail.platformId] ? "default" : "primary"}
              isDisabled={!detail.skillSlug || connected[detail.platformId] === true}
              isLoading={busy[detail.platformId] === true}
              onPress={() => void connect(detail.platformId)}
            >
              {connected[detail.platformId] ? connectedLabel : connectLabel}
            </Button>
          }
        >
          <FeatureCards items={capabilities.map((c) => ({ title: c?.name, desc: c?.desc }))} />
          <PromptButtons
            title={t("connectors.example_prompts", "示例指令")}
            prompts={textsOf(detail.examplePrompts).map((text) => ({ text }))}
            onPick={(text) => {
              setDetail(null);
              sendToChat(text);
            }}
          />
          {!detail.skillSlug && <p className="text-xs text-warning-600">{t("connectors.coming_soon", "该插件的配套能力正在接入中，敬请期待。")}</p>}
        </StoreDialog>
      )}
    </StoreFrame>
  );
}
