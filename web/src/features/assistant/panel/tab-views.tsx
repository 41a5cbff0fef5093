// The view of each tab besides chat. A tab whose view is not built yet shows
// an empty area; building it means replacing one entry below.

import type { ComponentType } from "react";
import { AgentFilesView } from "../agents/AgentFilesView";
import { ApprovalsView } from "../approvals/ApprovalsView";
import { ConfigView } from "../config/ConfigView";
import { CronView } from "../jobs/CronView";
import { ConnectorStore } from "../market/ConnectorStore";
import { EmployeeStore } from "../market/EmployeeStore";
import { SkillStore } from "../market/SkillStore";
import { UsageView } from "../usage/UsageView";

/** Views read the client with `useGateway()` and the panel with `usePanel()`. */
export const tabViews: Record<string, ComponentType> = {
  skills: SkillStore,
  employees: EmployeeStore,
  connectors: ConnectorStore,
  cron: CronView,
  agents: AgentFilesView,
  approvals: ApprovalsView,
  config: ConfigView,
  usage: UsageView,
};
