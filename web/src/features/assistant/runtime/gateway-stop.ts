// Why the program gave the held gateway up, in the interface's words: the status check's
// `last_error` when it stopped (or found gone) a gateway the panel was using.

/** The program's words when it stops a gateway that did not answer (see the shell's gateway_liveness). */
const NO_ANSWER_PREFIX = "openclaw gateway did not answer /_health";
const EXITED_PREFIX = "openclaw gateway exited";

export const STOPPED_TITLE = "AI 助手的网关已停止，正在启动新的网关";
export const STOPPED_KEPT = "当前会话和消息都已保留，未发出的消息会在新网关就绪后发送。";

/** The reason shown for a given-up gateway, or null when `lastError` is not such a text. */
export function gatewayStopReason(lastError: string | null | undefined): string | null {
  if (!lastError) return null;
  if (lastError.startsWith(NO_ANSWER_PREFIX)) {
    return lastError.includes(" checks over ")
      ? "网关连续 3 次健康检查都没有答复（历时 30 秒以上），页面的连接也没有收到它的任何消息"
      : "点击「重新连接」时，网关 2 秒内没有答复健康检查，页面与它也没有可用的连接";
  }
  if (lastError.startsWith(EXITED_PREFIX)) return `网关进程已自行退出（${lastError.slice(EXITED_PREFIX.length).trim().replace(/^\(|\)$/g, "")}）`;
  return null;
}
