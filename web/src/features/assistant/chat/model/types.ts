// The chat's records: the messages of the selected session, the tool messages
// made from the gateway's tool stream, and the compaction and fallback statuses.

import { stampedId } from "../../local-ids";

/** A content block as the gateway sends it ("text" with `text`, "thinking" with `thinking`, and others). */
export interface ContentBlock {
  type?: string;
  text?: string;
  thinking?: string;
  [field: string]: unknown;
}

/** One entry of the chat's message list. Field order is the documented order. */
export interface ChatMessage {
  id: string;
  /** "user", "assistant", "system", "error", or a history record's own role (for example "toolResult"). */
  role: string;
  content: string;
  contentBlocks?: ContentBlock[];
  runId?: string;
  seq?: number;
  streaming?: boolean;
  aborted?: boolean;
  /**
   * Set on a reply that was still coming when the connection to the gateway dropped: it is shown
   * as cut off, no longer as being written. A later event of its run takes it up again.
   */
  cut?: boolean;
  /** On a placeholder: when its request was sent (milliseconds). */
  pendingSince?: number;
  /** The model that was active when the placeholder was made. */
  modelId?: string;
}

export interface ToolCallBlock {
  type: "toolcall";
  name: string;
  arguments: unknown;
}

export interface ToolResultBlock {
  type: "toolresult";
  name: string;
  text: string;
}

/** A tool call of the running session as a card: its call and, once there is output, its result. */
export interface ToolMessage {
  role: "assistant";
  toolCallId: string;
  runId?: string;
  content: Array<ToolCallBlock | ToolResultBlock>;
  timestamp: number;
  /** Set on a call that was still running when the connection to the gateway dropped. */
  cut?: boolean;
}

export interface CompactionStatus {
  phase: "active" | "retrying" | "complete";
  runId?: string;
  startedAt: number;
  completedAt?: number;
}

export interface FallbackStatus {
  phase: "active" | "cleared";
  /** The model that was asked for, as "<provider>/<model>". */
  selected: string;
  /** The model now answering. */
  active: string;
  previous?: string;
  reason?: string;
  attempts: string[];
  occurredAt: number;
}

/** Ids of local user messages begin with this. */
export const LOCAL_USER_PREFIX = "user_local_";

/** "user_local_<milliseconds>_<4 base-36 characters>". */
export const localUserId = (now = Date.now()) => stampedId(LOCAL_USER_PREFIX, now);

/** "sys_<milliseconds>_<4 base-36 characters>". */
export const noticeId = (now = Date.now()) => stampedId("sys_", now);

/** The id of an assistant reply of a run. */
export const replyId = (runId: string) => `m_${runId}`;
