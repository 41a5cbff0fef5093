// What the assistant sends to and hears from the gateway: every request method
// with its parameters as sent and the reply fields read, and every event with
// the payload fields read. Replies come from another program, so every reply
// field is optional and lists are read through `listOf`.
//
// Callers use `gatewayCall` and `onGatewayEvent` (typed) instead of the
// client's raw `call` and `subscribe`.

type Empty = Record<string, never>;

// ---- Records -------------------------------------------------------------

export interface AgentRecord {
  id: string;
  name?: string;
  description?: string;
  identity?: { name?: string };
  agentRuntime?: { id?: string };
  requiredScopes?: string[];
}

export interface ModelRecord {
  id: string;
  displayName?: string;
  provider?: string;
  enabled?: boolean;
  defaultForRoles?: string[];
}

export interface SkillStatusRecord {
  skillKey?: string;
  name?: string;
  disabled?: boolean;
  eligible?: boolean;
  blockedByAgentFilter?: boolean;
  blockedByAllowlist?: boolean;
  userInvocable?: boolean;
}

export interface GatewaySession {
  key?: string;
  sessionKey?: string;
  label?: string;
  displayName?: string;
  title?: string;
  origin?: { label?: string };
  preview?: string;
  updatedAt?: number | string;
  agent?: string;
  model?: string;
  thinkingLevel?: string;
  fastMode?: boolean;
  verboseLevel?: string;
  inputTokens?: number;
  outputTokens?: number;
  totalTokens?: number;
  totalTokensFresh?: boolean;
  contextTokens?: number;
  status?: string;
  endedAt?: number | string;
}

export interface Checkpoint {
  id: string;
  createdAt?: number | string;
  messageCount?: number;
  summary?: string;
}

export interface HistoryRecord {
  id?: string;
  runId?: string;
  seq?: number;
  role?: string;
  content?: unknown;
  text?: string;
  timestamp?: unknown;
  [field: string]: unknown;
}

export interface GatewayCommand {
  name: string;
  description?: string;
  args?: unknown;
  category?: string;
  executeLocal?: boolean;
}

export interface CronJobRecord {
  id: string;
  name?: string;
  schedule?: string | { expr?: string };
  prompt?: string;
  payload?: string | { message?: string };
  agent?: string;
  agentId?: string;
  enabled?: boolean;
  lastRunAt?: number | string;
  nextRunAt?: number | string;
  state?: { lastRunAtMs?: number; nextRunAtMs?: number };
}

export interface CronJobInput {
  name: string;
  schedule: string;
  prompt: string;
  agent?: string;
  enabled: boolean;
}

/** "cron.update": the form's job with its `id`, or the listed job (with its run times) from the pause / resume switch. */
export interface CronJobUpdate extends CronJobInput {
  id: string;
  lastRunAt?: number | string;
  nextRunAt?: number | string;
}

export interface ExecApproval {
  id: string;
  status?: string;
  skillId?: string;
  toolName?: string;
  reason?: string;
  args?: unknown;
  createdAt?: number | string;
  expiresAt?: number | string;
}

export interface PluginApproval {
  id: string;
  status?: string;
  pluginId?: string;
  pluginAction?: string;
  reason?: string;
  args?: unknown;
  createdAt?: number | string;
  expiresAt?: number | string;
}

export type ApprovalDecision = "approve" | "reject";
export type UsageGrouping = "agent" | "model" | "provider";

export interface UsageRow {
  agentId?: string;
  model?: string;
  provider?: string;
  inputTokens?: number;
  outputTokens?: number;
  costUsd?: number;
  callCount?: number;
}

export interface UsagePoint {
  ts?: number | string;
  inputTokens?: number;
  outputTokens?: number;
}

export interface UsageLog {
  id?: string;
  ts?: number | string;
  sessionKey?: string;
  agentId?: string;
  model?: string;
  inputTokens?: number;
  outputTokens?: number;
  costUsd?: number;
  latencyMs?: number;
}

/** The one field that a "sessions.patch" changes. */
export type SessionPatch =
  | { key: string; label: string }
  | { key: string; model: string }
  | { key: string; thinkingLevel: string }
  | { key: string; fastMode: boolean }
  | { key: string; verboseLevel: string }
  | { key: string; soulId: string };

// ---- Requests -------------------------------------------------------------

export interface GatewayMethodTable {
  "agents.list": { params: Empty; reply: { agents?: AgentRecord[]; defaultId?: string } };
  "agents.files.list": { params: { agent: string }; reply: { files?: Array<{ path: string; isDir?: boolean }> } };
  "agents.files.get": { params: { agent: string; path: string }; reply: { content?: string } };
  "agents.files.set": { params: { agent: string; path: string; content: string }; reply: unknown };
  "attachments.upload": {
    params: { filename: string; mime: string; size: number; base64: string };
    reply: { token?: string };
  };
  "chat.send": {
    params: { sessionKey: string; message: string; deliver: false; idempotencyKey: string; attachments?: string[] };
    reply: unknown;
  };
  "chat.abort": { params: { sessionKey: string }; reply: { aborted?: boolean } };
  "chat.history": { params: { sessionKey: string; limit: 200 }; reply: { messages?: HistoryRecord[] } };
  "chat.message-edits.list": {
    params: { sessionKey: string };
    reply: { edits?: Array<{ messageId: string; content?: string }> };
  };
  "chat.edit-message": { params: { sessionKey: string; messageId: string; newContent: string }; reply: unknown };
  "chat.edit-message-persist": { params: { sessionKey: string; messageId: string; newContent: string }; reply: unknown };
  "chat.feedback": {
    params: { sessionKey: string; runId: string; rating: "up" | "down"; comment?: string; categories?: string[] };
    reply: unknown;
  };
  "commands.list": {
    params: { agentId?: string; includeArgs: true; scope: "text" };
    reply: { commands?: GatewayCommand[] };
  };
  "config.get": { params: Empty; reply: { config?: Record<string, unknown> } };
  "config.schema": { params: Empty; reply: Record<string, unknown> };
  "config.set": { params: { config: Record<string, unknown> }; reply: unknown };
  "cron.list": { params: Empty; reply: { jobs?: CronJobRecord[] } };
  "cron.add": { params: CronJobInput; reply: unknown };
  "cron.update": { params: CronJobUpdate; reply: unknown };
  "cron.remove": { params: { id: string }; reply: unknown };
  "cron.run": { params: { id: string }; reply: unknown };
  "cron.runs": { params: { jobId: string; limit: 50 }; reply: { runs?: unknown[] } };
  "exec-approval.pending": { params: Empty; reply: { approvals?: ExecApproval[] } };
  "exec-approval.decide": { params: { id: string; decision: ApprovalDecision }; reply: unknown };
  "plugin-approval.pending": { params: Empty; reply: { approvals?: PluginApproval[] } };
  "plugin-approval.decide": { params: { id: string; decision: ApprovalDecision }; reply: unknown };
  "models.list": { params: Empty; reply: { models?: ModelRecord[] } };
  "quota.me": {
    params: Empty;
    reply: {
      dailyTokenUsed?: number;
      dailyTokenLimit?: number;
      perUserDailyUsed?: number;
      perUserDailyLimit?: number;
      resetAt?: string;
    };
  };
  "sessions.list": {
    params: Empty | { limit: 20 };
    reply: { sessions?: GatewaySession[]; defaults?: { model?: string; thinkingLevel?: string } };
  };
  "sessions.patch": { params: SessionPatch; reply: unknown };
  "sessions.reset": { params: { key: string }; reply: unknown };
  "sessions.delete": { params: { key: string }; reply: unknown };
  "sessions.compact": {
    params: { key: string };
    reply: { compacted?: boolean; result?: { tokensBefore?: number; tokensAfter?: number }; reason?: string };
  };
  "sessions.steer": { params: { key: string; message: string }; reply: { runId?: string } };
  "sessions.compaction.list": { params: { key: string }; reply: { checkpoints?: Checkpoint[] } };
  "sessions.compaction.branch": { params: { key: string; checkpointId: string }; reply: { key?: string } };
  "sessions.compaction.restore": { params: { key: string; checkpointId: string }; reply: unknown };
  "sessions.usage": { params: { groupBy: UsageGrouping }; reply: { rows?: UsageRow[] } };
  "sessions.usage.timeseries": {
    params: { granularity: "day"; days: 30 } | { granularity: "hour"; days: 2 };
    reply: { points?: UsagePoint[] };
  };
  "sessions.usage.logs": { params: { limit: 100 }; reply: { logs?: UsageLog[] } };
  "usage.audit-cross-check": {
    params: { startTs: string };
    reply: { coreTotalTokens?: number; coreCostUsd?: number; coreCallCount?: number };
  };
  "skills.status": { params: Empty; reply: { skills?: SkillStatusRecord[] } };
  "skills.search": { params: { query: string; limit: 5 }; reply: { items?: Array<{ id: string; name?: string }> } };
}

export type GatewayMethod = keyof GatewayMethodTable;
export type ParamsOf<M extends GatewayMethod> = GatewayMethodTable[M]["params"];
export type ReplyOf<M extends GatewayMethod> = GatewayMethodTable[M]["reply"];

/** Every request method besides "connect", in catalogue order. */
export const GATEWAY_METHODS = [
  "agents.list",
  "agents.files.list",
  "agents.files.get",
  "agents.files.set",
  "attachments.upload",
  "chat.send",
  "chat.abort",
  "chat.history",
  "chat.message-edits.list",
  "chat.edit-message",
  "chat.edit-message-persist",
  "chat.feedback",
  "commands.list",
  "config.get",
  "config.schema",
  "config.set",
  "cron.list",
  "cron.add",
  "cron.update",
  "cron.remove",
  "cron.run",
  "cron.runs",
  "exec-approval.pending",
  "exec-approval.decide",
  "plugin-approval.pending",
  "plugin-approval.decide",
  "models.list",
  "quota.me",
  "sessions.list",
  "sessions.patch",
  "sessions.reset",
  "sessions.delete",
  "sessions.compact",
  "sessions.steer",
  "sessions.compaction.list",
  "sessions.compaction.branch",
  "sessions.compaction.restore",
  "sessions.usage",
  "sessions.usage.timeseries",
  "sessions.usage.logs",
  "usage.audit-cross-check",
  "skills.status",
  "skills.search",
] as const satisfies readonly GatewayMethod[];

// ---- Events ---------------------------------------------------------------

export interface ChatEventPayload {
  sessionKey?: string;
  runId?: string;
  seq?: number;
  state?: "delta" | "final" | "aborted" | "error" | string;
  message?: { content?: unknown; text?: string };
  content?: unknown;
  errorMessage?: string;
}

export interface AgentEventPayload {
  runId?: string;
  seq?: number;
  stream?: "tool" | "compaction" | "lifecycle" | "fallback" | string;
  sessionKey?: string;
  ts?: number;
  data?: Record<string, unknown>;
}

export interface GatewayEventTable {
  "connect.challenge": { nonce?: string; ts?: number };
  chat: ChatEventPayload;
  agent: AgentEventPayload;
  "chat.side_result": { sessionKey?: string; toolName?: string; result?: unknown; error?: unknown };
  "message.edited": { sessionKey?: string; messageId?: string; newContent?: string };
  "config-changed": { scope?: string };
  "sessions.changed": unknown;
  cron: unknown;
  "exec-approval.changed": unknown;
  "exec.approval.requested": unknown;
  "exec.approval.resolved": unknown;
  "plugin.approval.requested": unknown;
  "plugin.approval.resolved": unknown;
  shutdown: { reason?: string; restartUntil?: number | string };
  "update.available": { updateAvailable?: { version?: string } };
}

export type GatewayEventName = keyof GatewayEventTable;

export const GATEWAY_EVENTS = [
  "connect.challenge",
  "chat",
  "agent",
  "chat.side_result",
  "message.edited",
  "config-changed",
  "sessions.changed",
  "cron",
  "exec-approval.changed",
  "exec.approval.requested",
  "exec.approval.resolved",
  "plugin.approval.requested",
  "plugin.approval.resolved",
  "shutdown",
  "update.available",
] as const satisfies readonly GatewayEventName[];

/** The config-changed scope that makes the client renew its token and reconnect. */
export const ROLE_CHANGED_SCOPE = "role.changed";

// ---- Typed access ---------------------------------------------------------

/** The raw request and subscription functions of a gateway client. */
export interface GatewayCaller {
  call(method: string, params?: Record<string, unknown>, timeoutMs?: number): Promise<unknown>;
}

export interface GatewaySubscriber {
  subscribe(event: string, handler: (payload: unknown) => void): () => void;
}

/** Sends a catalogue method; the reply is the gateway's payload ({} when it sent none). */
export async function gatewayCall<M extends GatewayMethod>(
  client: GatewayCaller,
  method: M,
  params: ParamsOf<M>,
  timeoutMs?: number,
): Promise<ReplyOf<M>> {
  const reply = await client.call(method, params as Record<string, unknown>, timeoutMs);
  return (reply && typeof reply === "object" ? reply : {}) as ReplyOf<M>;
}

/** Subscribes to a catalogue event; returns the function that removes the handler. */
export function onGatewayEvent<E extends GatewayEventName>(
  client: GatewaySubscriber,
  event: E,
  handler: (payload: GatewayEventTable[E]) => void,
): () => void {
  return client.subscribe(event, (payload) => handler((payload ?? {}) as GatewayEventTable[E]));
}

/** A reply list as a list: anything that is not an array (a missing field, null, a text) reads as empty. */
export function listOf<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}
