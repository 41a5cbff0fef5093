// The failure lines of the configuration tab, in the interface's words. The gateway's own reason
// for a refusal (often English, "config is read-only") follows the sentence in brackets, cut to a
// line, so the line never stands on the gateway's untranslated text alone; the client's own texts
// ("ws not open", "rpc timeout") are not shown at all, the sentence says what they mean; nor is a
// reason that is no message (a status phrase, transport or parser English, "[object Object]").

import { GatewayCallError } from "../gateway/gateway-connection";
import { NAME_CHARS, shortText } from "../gateway-text/text-bounds";
import { SERVICE_MESSAGE_CHARS, serviceMessage } from "../../../lib/errors/service-message";

export type ConfigAction = "load" | "save";

const FAILED: Record<ConfigAction, string> = { load: "加载失败", save: "保存失败" };
const REFUSED: Record<ConfigAction, string> = { load: "网关拒绝了读取", save: "网关拒绝了更改" };
const UNANSWERED: Record<ConfigAction, string> = { load: "网关没有回应", save: "网关没有回应，更改可能已生效，请重新打开设置查看" };
const NOT_SENT = "未连接到网关";

/** A reason fit to follow the sentence: one line, no markup, bounded; empty when there is none. */
function shownReason(text: string): string {
  const line = text.replace(/\s+/g, " ").trim();
  if (line === "" || /<[a-z!/][^>]*>/i.test(line)) return "";
  if (serviceMessage(line.slice(0, SERVICE_MESSAGE_CHARS)) === "") return "";
  return shortText(line, NAME_CHARS);
}

/** The failure line of loading or saving the configuration. */
export function configFailureText(action: ConfigAction, reason: unknown): string {
  if (!(reason instanceof GatewayCallError)) return FAILED[action];
  if (reason.failure === "not-sent") return `${FAILED[action]}：${NOT_SENT}`;
  if (reason.failure === "unanswered") return `${FAILED[action]}：${UNANSWERED[action]}`;
  const because = shownReason(reason.message);
  return because === "" ? `${FAILED[action]}：${REFUSED[action]}` : `${FAILED[action]}：${REFUSED[action]}（${because}）`;
}
