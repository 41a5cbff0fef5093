// The composer under the chat: draft and input history per session, slash and
// mention lists, attachments, quota line, offline queue, and the send.

import { Button } from "@heroui/react";
import { ArrowUp, Paperclip, Square } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ClipboardEvent, type DragEvent, type KeyboardEvent } from "react";
import toast from "react-hot-toast";
import { useChatOps, useChatQueue, useChatStreaming } from "../chat/state/chat-ops";
import { runCommand } from "../commands/command-runner";
import { slashMatches, type CommandEntry } from "../commands/command-table";
import { useCommandTable, useRemoteCommands } from "../commands/use-remote-commands";
import { gatewayCall } from "../gateway/catalogue";
import { shortText } from "../gateway-text/text-bounds";
import { useGateway } from "../gateway/use-gateway-client";
import { useStyleSlot } from "../host/host-context";
import { useOpenclawTexts } from "../i18n";
import { usePanel, usePanelStore } from "../panel/panel-store";
import { setSessionTitle } from "../sessions/session-titles";
import { DeadLetterBox, QueueBadge } from "../queue/QueueStatus";
import { waitingSessions } from "../queue/queue-storage";
import { defaultSession } from "../sessions/default-session";
import { outgoingOf } from "../queue/outgoing";
import { emitAssistantEvent, onAssistantEvent } from "../window-events";
import { AttachmentList } from "./AttachmentList";
import {
  ADD_AGAIN_TEXT,
  attachmentFor,
  canRetry,
  isUploading,
  READ_FAILED_TEXT,
  readAsDataUrl,
  sendAttachments,
  uploadAttachment,
  uploadedElsewhere,
  UPLOADING_TITLE,
  type AttachmentItem,
} from "./attachments";
import { draftKey, pushInputHistory, readDraft, readInputHistory, writeDraft } from "./composer-storage";
import { MentionList, SlashList } from "./ComposerLists";
import { droppedTextOf, quoteDroppedText } from "./dropped-text";
import { firstMessageTitle } from "./first-message-title";
import { historyDown, historyUp, NOT_BROWSING } from "./input-history";
import { applyMention, mentionAt, mentionCandidates } from "./mentions";
import { quotaLine } from "./quota";
import { sendMessage } from "./send-message";
import { noteUnsentAttachments, unsentAttachments } from "./unsent-attachments";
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
  // The chat's queue (it shows what waits there, and flushes it).
  const { queue, view: queueView } = useChatQueue();
  const quota = useQuota(client);

  const [text, setText] = useState(() => readDraft(sessionKey));
  const [caret, setCaret] = useState(0);
  const [sending, setSending] = useState(false);
  // Files an earlier page held and did not send come back as such (unsent-attachments.ts).
  const [attachments, setAttachments] = useState<AttachmentItem[]>(() => unsentAttachments());
  useEffect(() => noteUnsentAttachments(attachments), [attachments]);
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
  // Text typed while no session was selected belongs to the session the chat then takes (it is
  // where its send would go): it stays in the input, after that session's own draft if it has one.
  const shownSession = useRef(sessionKey);
  useEffect(() => {
    const from = shownSession.current;
    shownSession.current = sessionKey;
    browse.current = NOT_BROWSING;
    const typed = latest.current.text;
    if (from === null && sessionKey !== null && typed.trim() !== "") {
      const stored = readDraft(sessionKey);
      const kept = stored && stored !== typed ? `${stored}\n${typed}` : typed;
      setText(kept);
      writeDraft(sessionKey, kept);
      return;
    }
    setText(readDraft(sessionKey));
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
  const latestClient = useRef(client);
  latestClient.current = client;
  const uploadRuns = useRef(new Map<string, number>());

  const patchAttachment = (id: string, patch: Partial<AttachmentItem>) => setAttachments((list) => list.map((a) => (a.id === id ? { ...a, ...patch } : a)));

  /** Uploads an item's kept file to the gateway the client is connected to now; only the item's latest upload counts. */
  const upload = (item: AttachmentItem) => {
    const file = item.file;
    if (!file) return;
    const run = (uploadRuns.current.get(item.id) ?? 0) + 1;
    uploadRuns.current.set(item.id, run);
    const current = () => uploadRuns.current.get(item.id) === run;
    patchAttachment(item.id, { status: "uploading", errorMessage: undefined, token: undefined, gateway: undefined });
    void readAsDataUrl(file)
      .then(async (dataUrl) => {
        if (item.mime.startsWith("image/") && current()) patchAttachment(item.id, { previewDataUrl: dataUrl });
        const target = latestClient.current;
        const outcome = await uploadAttachment(target, item, dataUrl, target.gateway);
        if (current()) patchAttachment(item.id, outcome);
      })
      .catch(() => {
        if (current()) patchAttachment(item.id, { status: "failed", errorMessage: READ_FAILED_TEXT });
      });
  };

  // A new gateway knows none of the old one's tokens: what was uploaded there goes up again from
  // the kept file once the client is open on the new one (or must be added again without a file).
  useEffect(() => {
    if (client.status !== "open") return;
    for (const item of uploadedElsewhere(latest.current.attachments, client.gateway)) {
      if (item.file) upload(item);
      else patchAttachment(item.id, { status: "failed", errorMessage: ADD_AGAIN_TEXT, token: undefined, gateway: undefined });
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [client.status, client.gateway]);

  const retryAttachment = (id: string) => {
    const item = latest.current.attachments.find((a) => a.id === id);
    if (item && canRetry(item)) upload(item);
  };
  const removeAttachment = (id: string) => {
    uploadRuns.current.delete(id);
    setAttachments((list) => list.filter((a) => a.id !== id));
  };

  /** Sends the input (Enter, the send button) or a given text (a slash-list click). */
  const send = async (given?: string) => {
    const message = (given ?? latest.current.text).trim();
    console.debug("[MessageInput.send]", { text: message, sending: sendingRef.current, status: client.status, session: chat.sessionKey() });
    if (!message || sendingRef.current) return;
    const s = panel.getState();
    // The list as it is now: its uploaded items go with the message, unless one is not ready (then nothing goes).
    const taken = latest.current.attachments;
    const letGo = () => {
      const gone = new Set(taken.map((a) => a.id));
      setAttachments((list) => list.filter((a) => !gone.has(a.id)));
    };
    await sendMessage(message, {
      client,
      chat,
      activeAgentId: s.activeAgentId,
      activeModelId: s.activeModelId,
      table,
      attachments: sendAttachments(taken, client.gateway),
      runCommand: (command, args) =>
        runCommand(command, args, {
          client,
          chat,
          activeAgentId: s.activeAgentId,
          thinkingLevel: s.thinkingLevel,
          table,
          closeSideResult: () => panel.getState().setSideResult(null),
          showView: (view) => panel.getState().setActiveTab(view),
          outgoing: outgoingOf(queue),
        }),
      enqueue: (session, msg, key) => queue.enqueueFor(session, msg, key),
      outgoing: outgoingOf(queue),
      defaultSession: () => defaultSession(panel.getState().activeAgentId, waitingSessions()),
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
      toastInfo: (value) => void toast(value),
      sent: (key, msg) => {
        // The list empties of what it held at the send; an attachment added meanwhile stays for the next one.
        letGo();
        giveFirstTitle(key, msg);
      },
      // The files went with a message kept waiting (its tokens are in the queue with it).
      keptWaiting: () => letGo(),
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
      if (item.status !== "failed") upload(item);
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
      <AttachmentList items={attachments} onRemove={removeAttachment} onRetry={retryAttachment} />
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
        {activeAgentId && (
          <span className="max-w-60 truncate" title={shortText(activeAgentId)} data-testid="composer-agent">
            {t("input.agent_label", "Agent")}: {shortText(activeAgentId)}
          </span>
        )}
      </div>
    </div>
  );
}
