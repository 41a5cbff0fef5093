// The panel's tabs and the command palette's jump targets.

import type { ComponentType, ReactNode } from "react";
import type { GatewayEndpoint } from "../gateway/gateway-connection";

export interface PanelTab {
  key: string;
  labelKey: string;
  /** zh-CN text, the inline default of the label. */
  label: string;
}

/** The nine tabs, in the order of the tab bar. */
export const PANEL_TABS: readonly PanelTab[] = [
  { key: "chat", labelKey: "tabs.chat", label: "对话" },
  { key: "skills", labelKey: "tabs.skillStore", label: "技能" },
  { key: "employees", labelKey: "tabs.employees", label: "数字员工" },
  { key: "cron", labelKey: "tabs.cron", label: "自动化" },
  { key: "connectors", labelKey: "tabs.connectors", label: "插件" },
  { key: "agents", labelKey: "tabs.agents", label: "Agent" },
  { key: "approvals", labelKey: "tabs.approvals", label: "审批" },
  { key: "config", labelKey: "tabs.config", label: "设置" },
  { key: "usage", labelKey: "tabs.usage", label: "用量" },
];

/** The palette's 18 jump targets; each is labelled by "tabs." and its key. */
export const PALETTE_TARGETS: ReadonlyArray<{ key: string; label: string }> = [
  { key: "chat", label: "对话" },
  { key: "agents", label: "Agent" },
  { key: "artifacts", label: "产物" },
  { key: "approvals", label: "审批" },
  { key: "canvas", label: "画布" },
  { key: "channels", label: "渠道" },
  { key: "skills", label: "技能" },
  { key: "cron", label: "自动化" },
  { key: "config", label: "设置" },
  { key: "usage", label: "用量" },
  { key: "devices", label: "设备" },
  { key: "voice", label: "语音" },
  { key: "push", label: "推送" },
  { key: "presence", label: "在线状态" },
  { key: "themes", label: "主题" },
  { key: "health", label: "健康" },
  { key: "models", label: "模型" },
  { key: "logs", label: "日志" },
];

/** A tab that the host adds to the panel ("More" menu). */
export interface ExtraTab {
  key: string;
  labelKey: string;
  Icon?: ComponentType<{ size?: number; className?: string }>;
  render(props: { endpoint: GatewayEndpoint; activeAgentId: string | null }): ReactNode;
}
