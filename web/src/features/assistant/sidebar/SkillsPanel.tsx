// The sidebar's skills: what the user may invoke; a click puts "/skill <id> " into the composer.

import { Tooltip } from "@heroui/react";
import { useEffect } from "react";
import { onGatewayEvent } from "../gateway/catalogue";
import { useGateway } from "../gateway/use-gateway-client";
import { usePagedList } from "../gateway-text/GatewayText";
import { shortText } from "../gateway-text/text-bounds";
import { useStyleSlot } from "../host/host-context";
import { useOpenclawTexts } from "../i18n";
import { emitAssistantEvent } from "../window-events";

export const SKILL_HOVER_DELAY_MS = 300;

export function SkillsPanel() {
  const t = useOpenclawTexts();
  const slot = useStyleSlot();
  const client = useGateway();
  const skills = client.userConfig.skills;
  const page = usePagedList(skills);

  useEffect(() => onGatewayEvent(client, "config-changed", () => void client.refreshUserConfig().catch(() => undefined)), [client]);

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="skills-panel">
      <div className="flex items-center justify-between border-b border-divider px-3 py-2 text-sm font-semibold text-foreground">
        <span>{t("sidebar.skills", "Skills")}</span>
        <span className="text-xs font-normal text-default-500" data-testid="skills-count">
          {skills.length}
        </span>
      </div>
      {skills.length === 0 ? (
        <div className="p-4 text-sm text-default-500">{t("sidebar.skills_empty", "尚无授权 skill,联系主管申请")}</div>
      ) : (
        <ul className="min-h-0 flex-1 overflow-auto p-1">
          {page.shown.map((skill) => (
            <li key={skill.id}>
              <Tooltip
                delay={SKILL_HOVER_DELAY_MS}
                placement="right"
                className={slot("tooltipShell", "")}
                content={
                  <div className="flex max-w-64 flex-col gap-0.5 py-1 text-xs">
                    <div className="font-semibold wrap-anywhere">{shortText(skill.name)}</div>
                    <div className="text-default-500 wrap-anywhere">{shortText(skill.id)}</div>
                    <div>{skill.enabled ? "✅ enabled" : "⛔ disabled"}</div>
                    <div className="text-default-500">{t("sidebar.skills_click_hint", "点击插入 /skill {{id}} 到输入框", { id: shortText(skill.id) })}</div>
                  </div>
                }
              >
                <button
                  type="button"
                  data-testid="skill-row"
                  onClick={() => emitAssistantEvent("openclaw:fill-input", { text: `/skill ${skill.id} ` })}
                  className="flex w-full items-center gap-2 rounded-lg px-2 py-1.5 text-left text-sm hover:bg-default-100"
                >
                  <span className={`h-2 w-2 shrink-0 rounded-full ${skill.enabled ? "bg-success" : "bg-default-300"}`} aria-hidden />
                  <span className="min-w-0 flex-1 truncate text-foreground">{shortText(skill.name)}</span>
                  <span className="max-w-[45%] truncate text-xs text-default-400">{shortText(skill.id)}</span>
                </button>
              </Tooltip>
            </li>
          ))}
          {page.more && <li className="px-2">{page.more}</li>}
        </ul>
      )}
    </div>
  );
}
