// The skill store: browse the enterprise's skills, add them to the user and remove them.

import { Button, Spinner } from "@heroui/react";
import { Check, Download } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { errorText } from "../../../lib/errors/error-text";
import { emitAssistantEvent } from "../window-events";
import { ALL_CATEGORIES, marketPaths } from "./market-paths";
import { itemsOf, textsOf, type SkillDetail, type SkillListing } from "./market-records";
import { installSkillLocally, resyncAgents, uninstallSkillLocally } from "./native-sync";
import { CardAction } from "./StoreFrame";
import { StoreList, useKeyedState, useStoreState } from "./StoreList";
import { useDebouncedList } from "./use-debounced-load";

type ActionState = "idle" | "installing" | "done";

export function SkillStore() {
  const store = useStoreState<SkillDetail>();
  const { t, client, bridge, show, query, category, setDetail } = store;
  const [segment, setSegment] = useState<"store" | "manage">("store");
  const [categories, setCategories] = useState<string[]>([ALL_CATEGORIES]);
  const actions = useKeyedState<ActionState>();

  useEffect(() => {
    let current = true;
    client.get(marketPaths.skillCategories).then(
      (reply) => current && setCategories([ALL_CATEGORIES, ...textsOf(reply)]),
      () => current && setCategories([ALL_CATEGORIES]),
    );
    return () => {
      current = false;
    };
  }, [client]);

  const { items, setItems, loading } = useDebouncedList<SkillListing>(
    () => client.get(marketPaths.skills(category, query)).then((reply) => itemsOf<SkillListing>(reply)),
    [client, category, query],
  );

  const setAction = actions.set;
  const markGranted = useCallback(
    (slug: string, granted: boolean) => {
      setItems((list) => list.map((item) => (item.slug === slug ? { ...item, granted } : item)));
      setDetail((open) => (open && open.slug === slug ? { ...open, granted } : open));
    },
    [setItems, setDetail],
  );

  const install = async (slug: string) => {
    setAction(slug, "installing");
    try {
      const reply = await client.post<{ status?: unknown }>(marketPaths.installSkill(slug));
      if (reply?.status === "pending") {
        show(t("skills.pending", "已提交申请，待管理员审批"), "info");
        setAction(slug, "idle");
        return;
      }
      await installSkillLocally(bridge, client, slug);
      await resyncAgents(bridge, client);
      setAction(slug, "done");
      markGranted(slug, true);
      show(t("skills.installed", "✓ 已添加，新会话生效"));
      emitAssistantEvent("openclaw:skill-installed", { slug });
    } catch (reason) {
      show(t("skills.install_failed", "安装失败：{{msg}}", { msg: errorText(reason) }), "error");
      setAction(slug, "idle");
    }
  };

  const uninstall = async (slug: string) => {
    try {
      await client.post(marketPaths.uninstallSkill(slug));
    } catch (reason) {
      show(errorText(reason, t("skills.uninstall_failed", "移除失败")), "error");
      return;
    }
    await uninstallSkillLocally(bridge, slug);
    setAction(slug, "idle");
    markGranted(slug, false);
    show(t("skills.removed", "已移除"));
  };

  const shown = segment === "manage" ? items.filter((item) => item.granted === true) : items;
  const addLabel = t("skills.add", "添加");
  const removeLabel = t("skills.remove", "移除");

  return (
    <StoreList
      store={store}
      testId="skill-store"
      segments={[
        { key: "store", label: t("skills.segment_store", "技能商店") },
        { key: "manage", label: t("skills.segment_manage", "技能管理") },
      ]}
      segment={segment}
      onSegment={(key) => setSegment(key === "manage" ? "manage" : "store")}
      searchPlaceholder={t("skills.search_placeholder", "搜索技能，按 ↵ 搜索")}
      hint={t("skills.hint", "精选专业技能，安全可靠，相同能力技能建议只启用一个。")}
      categories={segment === "store" ? categories : undefined}
      mark="🧩"
      cardTestId="skill-card"
      items={shown}
      loading={loading}
      empty={segment === "manage" ? t("skills.empty_manage", "还没有添加任何技能") : t("skills.empty", "暂无技能")}
      keyOf={(item) => item.slug}
      card={(item) => {
        const state = actions.values[item.slug] ?? "idle";
        const granted = item.granted === true;
        return {
          imageUrl: item.coverUrl,
          title: item.title ?? item.slug,
          body: item.briefIntro,
          footer:
            typeof item.installCount === "number" && item.installCount > 0 ? (
              <span className="text-[11px] text-default-400">{t("skills.install_count", "{{n}} 人已添加", { n: item.installCount })}</span>
            ) : null,
          onOpen: () => store.openDetail(marketPaths.skill(item.slug), (reply) => ({ ...reply, slug: reply.slug ?? item.slug })),
          action: (
            <CardAction
              label={granted ? removeLabel : addLabel}
              isDisabled={state === "installing"}
              onPress={() => void (granted ? uninstall(item.slug) : install(item.slug))}
            >
              {state === "installing" ? (
                <Spinner size="sm" />
              ) : granted || state === "done" ? (
                <Check size={16} className="text-success" />
              ) : (
                <Download size={16} />
              )}
            </CardAction>
          ),
        };
      }}
      dialog={(detail) => ({
        imageUrl: detail.coverUrl,
        title: detail.title ?? detail.slug,
        subtitle: detail.developer,
        footer: (
          <Button
            fullWidth
            color={detail.granted ? "default" : "primary"}
            isLoading={actions.values[detail.slug] === "installing"}
            onPress={() => void (detail.granted ? uninstall(detail.slug) : install(detail.slug))}
          >
            {detail.granted ? removeLabel : addLabel}
          </Button>
        ),
        intro: detail.briefIntro && <p className="text-sm text-default-600">{detail.briefIntro}</p>,
        prompts: { title: t("skills.try_saying", "试试这样说"), items: textsOf(detail.applicableScenarios).map((text) => ({ text })) },
      })}
    />
  );
}
