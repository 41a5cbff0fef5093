// The "agents" tab: the gateway's agents, the editable files of the chosen one,
// and a code editor for one file at a time. Persona templates under "souls"
// are governed by the platform and not listed. Agents and files are listed a page
// at a time, their names cut on their lines.

import { Button, Spinner } from "@heroui/react";
import { FileText, RotateCw, Save } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../../../lib/errors/error-text";
import { gatewayCall, listOf, type AgentRecord } from "../gateway/catalogue";
import { useGateway } from "../gateway/use-gateway-client";
import { LongText, usePagedList } from "../gateway-text/GatewayText";
import { NOTICE_CHARS, shortText, textOf } from "../gateway-text/text-bounds";
import { useOpenclawTexts } from "../i18n";
import { CodeEditor } from "./CodeEditor";
import { editableFiles, editorLanguageOf } from "./editor-language";

export function AgentFilesView() {
  const t = useOpenclawTexts();
  const client = useGateway();
  const [agents, setAgents] = useState<AgentRecord[]>([]);
  const [agentId, setAgentId] = useState<string | null>(null);
  const [files, setFiles] = useState<string[]>([]);
  const [openPath, setOpenPath] = useState<string | null>(null);
  const [text, setText] = useState("");
  // What the editor holds right now: a save right after typing may come before the render
  // that carries the last keys.
  const typed = useRef("");
  const [saved, setSaved] = useState("");
  const [loaded, setLoaded] = useState({ content: "", revision: 0 });
  const [loadingAgents, setLoadingAgents] = useState(true);
  const [loadingFiles, setLoadingFiles] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const dirty = text !== saved;
  const agentPage = usePagedList(agents);
  const filePage = usePagedList(files);

  useEffect(() => {
    if (client.status !== "open") return;
    let current = true;
    setLoadingAgents(true);
    gatewayCall(client, "agents.list", {})
      .then(
        (reply) => {
          if (!current) return;
          const list = listOf<AgentRecord>(reply.agents).filter((a) => a && typeof a.id === "string");
          setAgents(list);
          setAgentId((chosen) => chosen ?? list[0]?.id ?? null);
        },
        (reason) => current && setError(errorText(reason)),
      )
      .finally(() => current && setLoadingAgents(false));
    return () => {
      current = false;
    };
  }, [client]);

  useEffect(() => {
    if (agentId === null || client.status !== "open") return;
    let current = true;
    setLoadingFiles(true);
    gatewayCall(client, "agents.files.list", { agent: agentId })
      .then(
        (reply) => current && setFiles(editableFiles(listOf<{ path?: unknown; isDir?: unknown }>(reply.files)).map((f) => f.path)),
        () => current && setFiles([]),
      )
      .finally(() => current && setLoadingFiles(false));
    return () => {
      current = false;
    };
    // The list follows the chosen agent; a new client object alone does not reload it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [agentId, client.status === "open"]);

  const edit = useCallback((next: string) => {
    typed.current = next;
    setText(next);
  }, []);

  const choose = (id: string) => {
    setAgentId(id);
    setOpenPath(null);
    edit("");
    setSaved("");
  };

  const open = useCallback(
    async (path: string) => {
      if (agentId === null) return;
      setError(null);
      try {
        const reply = await gatewayCall(client, "agents.files.get", { agent: agentId, path });
        const content = typeof reply.content === "string" ? reply.content : "";
        edit(content);
        setSaved(content);
        setLoaded((last) => ({ content, revision: last.revision + 1 }));
        setOpenPath(path);
      } catch (reason) {
        setError(errorText(reason));
      }
    },
    [agentId, client, edit],
  );

  const save = async () => {
    if (agentId === null || openPath === null) return;
    setSaving(true);
    setError(null);
    const content = typed.current;
    try {
      await gatewayCall(client, "agents.files.set", { agent: agentId, path: openPath, content });
      setSaved(content);
    } catch (reason) {
      setError(errorText(reason));
    } finally {
      setSaving(false);
    }
  };

  if (client.status !== "open" && agents.length === 0) {
    return (
      <div className="flex items-center gap-2 p-4 text-sm text-default-500">
        <Spinner size="sm" />
        {t("agents.loading_agents", " 加载 agent 列表…")}
      </div>
    );
  }

  return (
    <div className="flex h-full min-h-0 flex-col gap-3 p-4" data-testid="agents-view">
      <div>
        <h2 className="text-base font-semibold text-foreground">{t("agents.heading", "Agent 配置") + ` (${agents.length})`}</h2>
        <p className="text-xs text-default-500">{t("agents.soul_note", "Soul 模板由 korvex-core 后台治理,本页仅展示并允许编辑 agent 自定义文件")}</p>
      </div>
      {error && (
        <div role="alert" className="rounded-lg border border-danger-200 bg-danger-50 px-3 py-2 text-sm text-danger-700" data-testid="agents-error">
          <LongText text={error} as="div" className="whitespace-pre-wrap break-words" />
        </div>
      )}
      {!loadingAgents && agents.length === 0 ? (
        <div className="py-10 text-center text-sm text-default-500">{t("agents.empty", "暂无 agent")}</div>
      ) : (
        <div className="grid min-h-[420px] flex-1 grid-cols-[minmax(140px,1fr)_minmax(140px,1fr)_minmax(0,3fr)] gap-3">
          <ul className="flex min-h-0 flex-col gap-1 overflow-auto" aria-label="agents">
            {agentPage.shown.map((agent) => (
              <li key={agent.id}>
                <button
                  type="button"
                  aria-current={agent.id === agentId}
                  onClick={() => choose(agent.id)}
                  className={`flex w-full flex-col rounded-lg px-2 py-1.5 text-left focus-visible:ring-2 focus-visible:ring-primary ${agent.id === agentId ? "bg-primary-50" : "hover:bg-default-100"}`}
                >
                  <span className="truncate text-sm text-foreground">{shortText(textOf(agent.name) || agent.id)}</span>
                  <span className="truncate font-mono text-[11px] text-default-500">{shortText(agent.id)}</span>
                  {agent.description && <span className="line-clamp-2 wrap-anywhere text-[11px] text-default-400">{shortText(textOf(agent.description), NOTICE_CHARS)}</span>}
                </button>
              </li>
            ))}
            {agentPage.more && <li className="px-2">{agentPage.more}</li>}
          </ul>
          <div className="flex min-h-0 flex-col overflow-auto" data-testid="agent-files">
            {loadingFiles ? (
              <div className="flex items-center gap-2 text-xs text-default-500">
                <Spinner size="sm" />
                {t("agents.loading_files", " 加载文件…")}
              </div>
            ) : files.length === 0 ? (
              <div className="flex flex-col gap-1 text-xs text-default-500">
                <span>{t("agents.no_files", "该 agent 无可编辑文件。")}</span>
                <span>{t("agents.souls_elsewhere", "Soul 模板在 korvex-core 后台。")}</span>
              </div>
            ) : (
              <ul className="flex flex-col gap-0.5" aria-label="files">
                {filePage.shown.map((path) => (
                  <li key={path}>
                    <button
                      type="button"
                      aria-current={path === openPath}
                      onClick={() => void open(path)}
                      className={`flex w-full items-center gap-1.5 rounded px-2 py-1 text-left font-mono text-xs focus-visible:ring-2 focus-visible:ring-primary ${path === openPath ? "bg-primary-100 text-foreground" : "text-default-600 hover:bg-default-100"}`}
                    >
                      <FileText size={12} className="shrink-0" aria-hidden />
                      <span className="truncate">{shortText(path)}</span>
                    </button>
                  </li>
                ))}
                {filePage.more && <li className="px-2">{filePage.more}</li>}
              </ul>
            )}
          </div>
          <div className="flex min-h-0 min-w-0 flex-col overflow-hidden rounded-lg border border-divider">
            {openPath === null ? (
              <div className="flex flex-1 items-center justify-center text-sm text-default-500">
                {files.length === 0 ? t("agents.no_files_editor", "此 agent 无可编辑文件") : t("agents.pick_file", "从中间面板选择文件以编辑")}
              </div>
            ) : (
              <>
                <div className="flex items-center gap-2 border-b border-divider px-2 py-1.5">
                  <span className="min-w-0 flex-1 truncate font-mono text-xs text-default-600" data-testid="open-path">
                    {shortText(openPath)}
                  </span>
                  <Button size="sm" variant="light" startContent={<RotateCw size={13} />} onPress={() => void open(openPath)}>
                    {t("agents.reload", " 重载")}
                  </Button>
                  <Button size="sm" color="primary" isDisabled={!dirty || saving} startContent={<Save size={13} />} onPress={() => void save()}>
                    {saving ? t("agents.saving", "保存中…") : dirty ? t("agents.save", "保存") : t("agents.saved", "已保存")}
                  </Button>
                </div>
                <div className="min-h-0 flex-1" data-testid="editor-area" data-language={editorLanguageOf(openPath)}>
                  <CodeEditor path={openPath} language={editorLanguageOf(openPath)} content={loaded.content} revision={loaded.revision} onChange={edit} />
                </div>
              </>
            )}
          </div>
        </div>
      )}
    </div>
  );
}
