// The composer under the chat: draft and input history per session, slash and
// mention lists, attachments, quota line, offline queue, and the send.

import { Button } from "@heroui/react";
import { ArrowUp, Paperclip, Square } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ClipboardEvent, type DragEvent, type KeyboardEvent } from "react";
import toast from "react-hot-toast";
import { useChatOps, useChatStreaming } from "../chat/state/chat-ops";
import { runCommand } from "../commands/command-runner";
import { slashMatches, type CommandEntry } from "../commands/command-table";
import { useCommandTable, useRemoteCommands } from "../commands/use-remote-commands";
import { gatewayCall } from "../gateway/catalogue";
import { useGateway } from "../gateway/use-gateway-client";
import { useStyleSlot } from "../host/host-context";
import { useOpenclawTexts } from "../i18n";
import { usePanel, usePanelStore } from "../panel/panel-store";
import { setSessionTitle } from "../sessions/session-titles";
import { DeadLetterBox, QueueBadge } from "../queue/QueueStatus";
import { useOfflineQueue } from "../queue/use-offline-queue";
import { emitAssistantEvent, onAssistantEvent } from "../window-events";
import { AttachmentList } from "./AttachmentList";
import { attachmentFor, isUploading, readAsDataUrl, UPLOADING_TITLE, uploadAttachment, type AttachmentItem } from "./attachments";
import { draftKey, pushInputHistory, readDraft, readInputHistory, writeDraft } from "./composer-storage";
import { MentionList, SlashList } from "./ComposerLists";
import { droppedTextOf, quoteDroppedText } from "./dropped-text";
import { firstMessageTitle } from "./first-message-title";
import { historyDown, historyUp, NOT_BROWSING } from "./input-history";
import { applyMention, mentionAt, mentionCandidates } from "./mentions";
import { quotaLine } from "./quota";
import { sendMessage } from "./send-message";
import { useQuota } from "./use-quota";

const MAX_HEIGHT_PX = 200;

export function MessageInput() {
  const t = useOpenclawTexts();
  const slot = useStyleSlot();
  const client = useGateway();
  const chat = useChatOps();
  const streaming = useChatStreaming();
  const panel = usePanelStore();
  const sessionKey = usePanel((s) => s.activeConversation?.sessionKey ?? null);
  const activeAgentId = usePanel((s) => s.activeAgentId);
  const thinkingLevel = usePanel((s) => s.thinkingLevel);
  const table = useCommandTable();
  useRemoteCommands(client, activeAgentId);
  const { queue, view: queueView } = useOfflineQueue(client, sessionKey, (message) => chat.markDelivered(message.idempotencyKey));
  // What waits in the stored queue is shown in the chat, whenever the queue or the session changes.
  useEffect(() => {
    if (queueView.sessionKey) chat.showWaiting(queueView.sessionKey, queueView.waiting);
  }, [queueView, chat]);
  const quota = useQuota(client);

  const [text, setText] = useState(() => readDraft(sessionKey));
  const [caret, setCaret] = useState(0);
  const [sending, setSending] = useState(false);
  const [attachments, setAttachments] = useState<AttachmentItem[]>([]);
  const [highlight, setHighlight] = useState(0);
  const [dismissedMention, setDismissedMention] = useState<number | null>(null);
  const field = useRef<HTMLTextAreaElement>(null);
  const browse = useRef(NOT_BROWSING);
  const sendingRef = useRef(false);
  const titled = useRef(new Set<string>());
  const latest = useRef({ sessionKey, text, attachments });
  latest.current = { sessionKey, text, attachments };

  // Input and draft change together; the session's draft comes back when it is selected.
  const changeText = useCallback((next: string, nextCaret = next.length) => {
    setText(next);
    setCaret(nextCaret);
    writeDraft(latest.current.sessionKey, next);
  }, []);
  useEffect(() => {
    setText(readDraft(sessionKey));
    browse.current = NOT_BROWSING;
  }, [sessionKey]);
  useEffect(() => {
    if (!sessionKey) return;
    const onStorage = (event: StorageEvent) => {
      if (event.key === draftKey(sessionKey) && latest.current.text === "" && event.newValue) setText(event.newValue);
    };
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, [sessionKey]);

  // The field grows with its content up to 200 px.
  useLayoutEffect(() => {
    const el = field.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${Math.min(el.scrollHeight, MAX_HEIGHT_PX)}px`;
  }, [text]);

  const placeCaret = (position: number) =>
    requestAnimationFrame(() => {
      const el = field.current;
      if (!el) return;
      el.focus();
      el.setSelectionRange(position, position);
    });

  // "openclaw:fill-input" replaces the input; "openclaw:insert-input" inserts at the caret.
  useEffect(() => {
    const offFill = onAssistantEvent("openclaw:fill-input", ({ text: value }) => {
      if (typeof value !== "string" || value === "") return;
      changeText(value);
      placeCaret(value.length);
    });
    const offInsert = onAssistantEvent("openclaw:insert-input", ({ text: value }) => {
      if (typeof value !== "string" || value === "") return;
      const el = field.current;
      const current = latest.current.text;
      const start = el ? el.selectionStart : current.length;
      const end = el ? el.selectionEnd : current.length;
      const next = current.slice(0, start) + value + current.slice(end);
      changeText(next, start + value.length);
      placeCaret(start + value.length);
    });
    return () => {
      offFill();
      offInsert();
    };
  }, [changeText]);

  const mention = useMemo(() => {
    const found = mentionAt(text, caret);
    return found && found.start !== dismissedMention ? found : null;
  }, [text, caret, dismissedMention]);
  const candidates = useMemo(
    () => (mention ? mentionCandidates(mention.query, client.userConfig.agents, client.userConfig.skills) : []),
    [mention, client.userConfig],
  );
  const slashList = useMemo(() => (candidates.length === 0 ? slashMatches(table, text) : []), [candidates.length, table, text]);
  useEffect(() => setHighlight(0), [mention?.query, mention?.start]);

  const uploading = isUploading(attachments);

  /** Sends the input (Enter, the send button) or a given text (a slash-list click). */
  const send = async (given?: string) => {
    const message = (given ?? latest.current.text).trim();
    console.debug("[MessageInput.send]", { text: message, sending: sendingRef.current, status: client.status, session: chat.sessionKey() });
    if (!message || sendingRef.current) return;
    // The input waits for its attachments, whichever way it is sent ("附件上传中…").
    if (given === undefined && isUploading(latest.current.attachments)) return;
    const s = panel.getState();
    // What the list holds now: the uploaded items go with the message, the failed ones are shown as failed.
    const settled = latest.current.attachments.filter((a) => a.status !== "uploading");
    const tokens = settled.flatMap((a) => (a.status === "uploaded" && a.token ? [a.token] : []));
    await sendMessage(message, {
      client,
      chat,
      activeAgentId: s.activeAgentId,
      activeModelId: s.activeModelId,
      table,
      attachmentTokens: tokens,
      runCommand: (command, args) =>
        runCommand(command, args, {
          client,
          chat,
          activeAgentId: s.activeAgentId,
          thinkingLevel: s.thinkingLevel,
          table,
          closeSideResult: () => panel.getState().setSideResult(null),
          showView: (view) => panel.getState().setActiveTab(view),
        }),
      enqueue: (msg, key) => queue.enqueue(msg, key),
      setInput: (value) => {
        const key = chat.sessionKey() ?? latest.current.sessionKey;
        setText(value);
        setCaret(value.length);
        writeDraft(key, value);
      },
      pushHistory: (value) => {
        pushInputHistory(chat.sessionKey(), value);
        browse.current = NOT_BROWSING;
      },
      setSending: (value) => {
        sendingRef.current = value;
        setSending(value);
      },
      toastError: (value) => void toast.error(value),
      sent: (key, msg) => {
        // The list empties of what it held at the send; an attachment added or finished meanwhile stays for the next one.
        const gone = new Set(settled.map((a) => a.id));
        setAttachments((list) => list.filter((a) => !gone.has(a.id)));
        giveFirstTitle(key, msg);
      },
    });
  };

  const giveFirstTitle = (key: string, message: string) => {
    const s = panel.getState();
    // Before a sessions list came back the session's own title is unknown: it is left as it is.
    if (titled.current.has(key) || !s.sessionsListed) return;
    titled.current.add(key);
    const listedTitle = s.activeConversation?.sessionKey === key ? s.activeConversation.title : s.knownTitles[key];
    if (listedTitle && listedTitle.trim() !== "") return;
    const title = firstMessageTitle(message);
    if (!title) return;
    setSessionTitle(key, title);
    s.sessionTitled(key, title);
    emitAssistantEvent("openclaw:conversation-title-hint", { sessionKey: key, title });
    gatewayCall(client, "sessions.patch", { key, label: title }).catch((reason) =>
      console.warn("[MessageInput] sessions.patch label failed (localStorage fallback active):", reason),
    );
  };

  const pickMention = (index: number) => {
    const candidate = candidates[index];
    if (!mention || !candidate) return;
    const next = applyMention(text, caret, mention, candidate.id);
    changeText(next.text, next.caret);
    placeCaret(next.caret);
  };

  const pickCommand = (entry: CommandEntry) => {
    if (entry.executeLocal && !entry.args) {
      void send(entry.cmd);
      return;
    }
    const next = `${entry.cmd} `;
    changeText(next);
    placeCaret(next.length);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    const composing = event.nativeEvent.isComposing || event.keyCode === 229;
    if (candidates.length > 0) {
      if (event.key === "ArrowDown" || event.key === "ArrowUp") {
        event.preventDefault();
        const step = event.key === "ArrowDown" ? 1 : -1;
        setHighlight((h) => (h + step + candidates.length) % candidates.length);
        return;
      }
      if (event.key === "Enter" || event.key === "Tab") {
        event.preventDefault();
        if (!composing) pickMention(highlight);
        return;
      }
      if (event.key === "Escape") {
        setDismissedMention(mention?.start ?? null);
        return;
      }
    }
    if (event.key === "Tab" && slashList.length > 0) {
      event.preventDefault();
      changeText(`${slashList[0].cmd} `);
      return;
    }
    if (event.key === "ArrowUp" || event.key === "ArrowDown") {
      const history = readInputHistory(sessionKey);
      const step = event.key === "ArrowUp" ? historyUp(history, text, browse.current) : historyDown(history, text, browse.current);
      if (step.text === null) return;
      event.preventDefault();
      browse.current = step.browse;
      changeText(step.text);
      return;
    }
    if (event.key === "Enter" && (event.ctrlKey || event.metaKey || !event.shiftKey)) {
      event.preventDefault();
      if (composing) return;
      void send();
    }
  };

  const addFiles = (files: readonly File[]) => {
    for (const file of files) {
      const item = attachmentFor(file);
      setAttachments((list) => [...list, item]);
      if (item.status === "failed") continue;
      void readAsDataUrl(file)
        .then(async (dataUrl) => {
          if (item.mime.startsWith("image/")) setAttachments((list) => list.map((a) => (a.id === item.id ? { ...a, previewDataUrl: dataUrl } : a)));
          const outcome = await uploadAttachment(client, item, dataUrl);
          setAttachments((list) => list.map((a) => (a.id === item.id ? { ...a, ...outcome } : a)));
        })
        .catch((reason) => setAttachments((list) => list.map((a) => (a.id === item.id ? { ...a, status: "failed", errorMessage: String(reason) } : a))));
    }
  };

  const onDrop = (event: DragEvent<HTMLDivElement>) => {
    event.preventDefault();
    const dropped = droppedTextOf(event.dataTransfer);
    if (dropped) {
      const insertion = quoteDroppedText(dropped);
      if (insertion) emitAssistantEvent("openclaw:insert-input", { text: insertion });
      return;
    }
    if (event.dataTransfer.files.length > 0) addFiles(Array.from(event.dataTransfer.files));
  };

  const onPaste = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    if (event.clipboardData.files.length === 0) return;
    event.preventDefault();
    addFiles(Array.from(event.clipboardData.files));
  };

  const picker = useRef<HTMLInputElement>(null);
  const line = quotaLine(quota, Date.now());
  const open = client.status === "open";

  return (
    <div className={`relative ${slot("inputShell", "border-t border-divider bg-content1/60")}`} data-testid="chat-composer" onDragOver={(e) => e.preventDefault()} onDrop={onDrop}>
      <DeadLetterBox view={queueView} queue={queue} />
      {line && (
        <div className={`px-3 pt-2 text-xs ${line.level === "critical" ? "text-danger" : "text-warning-600"}`} data-testid="quota-line" data-level={line.level}>
          {line.text}
        </div>
      )}
      <AttachmentList items={attachments} onRemove={(id) => setAttachments((list) => list.filter((a) => a.id !== id))} />
      <div className="relative px-3 pt-2">
        <MentionList candidates={candidates} highlighted={highlight} onPick={(c) => pickMention(candidates.indexOf(c))} onHighlight={setHighlight} />
        <SlashList commands={slashList} onPick={pickCommand} />
        <div className={`flex items-end gap-2 ${slot("inputBox", "rounded-xl border border-divider bg-content1 px-2 py-1.5 focus-within:border-primary")}`} data-testid="composer-box">
          <Button
            size="sm"
            isIconOnly
            variant="light"
            className={slot("iconButton", "")}
            title={t("input.attachment_button", "添加附件")}
            aria-label={t("input.attachment_button", "添加附件")}
            onPress={() => picker.current?.click()}
            data-testid="attachment-button"
          >
            <Paperclip size={16} />
          </Button>
          <input
            ref={picker}
            type="file"
            multiple
            hidden
            data-testid="attachment-picker"
            onChange={(e) => {
              addFiles(Array.from(e.target.files ?? []));
              e.target.value = "";
            }}
          />
          <textarea
            ref={field}
            rows={1}
            value={text}
            disabled={sending}
            aria-label={t("input.placeholder_open", "输入消息，/ 调用命令")}
            placeholder={open ? t("input.placeholder_open", "输入消息，/ 调用命令") : t("input.placeholder_offline", "离线中，消息将在连接后发送")}
            className="max-h-[200px] min-h-8 flex-1 resize-none border-0 bg-transparent py-1 text-sm"
            // The box around the field shows the focus; the page-wide focus ring would draw a second one.
            style={{ outline: "none" }}
            data-testid="composer-input"
            onChange={(e) => {
              browse.current = NOT_BROWSING;
              setDismissedMention(null);
              changeText(e.target.value, e.target.selectionStart);
            }}
            onSelect={(e) => setCaret(e.currentTarget.selectionStart)}
            onKeyDown={onKeyDown}
            onPaste={onPaste}
          />
          {streaming ? (
            <Button
              size="sm"
              isIconOnly
              color="danger"
              variant="flat"
              className={slot("abortButton", "")}
              title={t("input.abort_button", "停止")}
              aria-label={t("input.abort_button", "停止")}
              onPress={() => void chat.abort()}
              data-testid="abort-button"
            >
              <Square size={14} />
            </Button>
          ) : (
            <Button
              size="sm"
              isIconOnly
              color="primary"
              className={slot("sendButton", "")}
              isDisabled={uploading || sending}
              title={uploading ? UPLOADING_TITLE : t("input.send_button", "发送")}
              aria-label={t("input.send_button", "发送")}
              onPress={() => void send()}
              data-testid="send-button"
            >
              <ArrowUp size={16} />
            </Button>
          )}
        </div>
      </div>
      <div className={`flex flex-wrap items-center gap-3 px-3 pb-2 pt-1 text-xs ${slot("textMuted", "text-default-400")}`} data-testid="composer-footer">
        <span>{t("input.governance_notice", "对话内容受企业策略管理")}</span>
        <QueueBadge view={queueView} />
        <span className="ml-auto">
          {t("input.think_label", "思考")}:{thinkingLevel}
        </span>
        {activeAgentId && <span>{t("input.agent_label", "Agent")}: {activeAgentId}</span>}
      </div>
    </div>
  );
}
