// The "cron" tab: the gateway's scheduled jobs with their form, history and the
// platform's job templates. Jobs are drawn a page at a time, their texts cut on their lines.

import { Button, Tooltip } from "@heroui/react";
import { History, Pause, Pencil, Play, Plus, Trash2, Zap } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { errorText } from "../../../lib/errors/error-text";
import { formatDateTime } from "../../../lib/format/date";
import { gatewayCall, listOf, onGatewayEvent, type CronJobInput, type CronJobRecord, type CronJobUpdate } from "../gateway/catalogue";
import { useGateway } from "../gateway/use-gateway-client";
import { usePagedList } from "../gateway-text/GatewayText";
import { NOTICE_CHARS, shortText } from "../gateway-text/text-bounds";
import { useOpenclawTexts } from "../i18n";
import { JobTemplateLibrary, type TemplateDraft } from "../market/JobTemplateLibrary";
import { draftOfJob, emptyDraft, jobParams, normaliseJob, toggledJobParams, type CronJob, type JobDraft, type RunRecord } from "./cron-jobs";
import { JobForm } from "./JobForm";
import { RunHistoryDialog } from "./RunHistoryDialog";

export const CRON_RELOAD_MS = 30_000;

type FormState = { draft: JobDraft; editing: boolean; key: number } | null;

export function CronView() {
  const t = useOpenclawTexts();
  const client = useGateway();
  const [jobs, setJobs] = useState<CronJob[]>([]);
  const [form, setForm] = useState<FormState>(null);
  const [history, setHistory] = useState<{ jobId: string; runs: RunRecord[] } | null>(null);

  const load = useCallback(async () => {
    if (client.status !== "open") return;
    try {
      const reply = await gatewayCall(client, "cron.list", {});
      setJobs(listOf<CronJobRecord>(reply.jobs).filter((j) => j && typeof j === "object").map(normaliseJob));
    } catch {
      setJobs([]);
    }
  }, [client]);

  useEffect(() => {
    void load();
    const timer = setInterval(() => void load(), CRON_RELOAD_MS);
    const off = onGatewayEvent(client, "cron", () => void load());
    return () => {
      clearInterval(timer);
      off();
    };
  }, [client, load]);

  const opened = useRef(0);
  // A fresh key per opening: the form starts from its initial values every time.
  const openForm = (draft: JobDraft, editing: boolean) => setForm({ draft, editing, key: ++opened.current });
  const closeForm = () => setForm(null);

  /** A job with an `id` goes to "cron.update", one without to "cron.add". */
  const save = async (params: CronJobInput | CronJobUpdate) => {
    try {
      if ("id" in params) await gatewayCall(client, "cron.update", params);
      else await gatewayCall(client, "cron.add", params);
      setForm(null);
      await load();
      return true;
    } catch (reason) {
      window.alert(t("cron.save_failed", "保存失败:") + shortText(errorText(reason), NOTICE_CHARS));
      return false;
    }
  };

  const trigger = async (job: CronJob) => {
    try {
      await gatewayCall(client, "cron.run", { id: job.id });
      await load();
    } catch (reason) {
      window.alert(t("cron.run_failed", "触发失败:") + shortText(errorText(reason), NOTICE_CHARS));
    }
  };

  const remove = async (job: CronJob) => {
    if (!window.confirm(t("cron.confirm_delete", "确定删除该任务?"))) return;
    try {
      await gatewayCall(client, "cron.remove", { id: job.id });
      await load();
    } catch (reason) {
      window.alert(t("cron.delete_failed", "删除失败:") + shortText(errorText(reason), NOTICE_CHARS));
    }
  };

  const showHistory = async (job: CronJob) => {
    let runs: RunRecord[] = [];
    try {
      runs = listOf<RunRecord>((await gatewayCall(client, "cron.runs", { jobId: job.id, limit: 50 })).runs);
    } catch {
      runs = [];
    }
    setHistory({ jobId: job.id, runs });
  };

  const fromTemplate = (template: TemplateDraft) => openForm({ ...emptyDraft(), ...template }, true);
  const page = usePagedList(jobs);

  return (
    <div className="flex flex-col gap-3 p-4" data-testid="cron-view">
      <div className="flex items-center justify-between gap-2">
        <h2 className="text-base font-semibold text-foreground">{t("cron.heading", " 定时任务 (") + jobs.length + ")"}</h2>
        <Button size="sm" color="primary" startContent={<Plus size={14} />} onPress={() => openForm(emptyDraft(), false)}>
          {t("cron.new", " 新建")}
        </Button>
      </div>
      {jobs.length === 0 ? (
        !form && <JobTemplateLibrary variant="hero" onPick={fromTemplate} onCustom={() => openForm(emptyDraft(), false)} />
      ) : (
        <>
          <JobTemplateLibrary variant="section" onPick={fromTemplate} />
          <ul className="flex flex-col gap-2">
            {page.shown.map((job) => (
              <JobRow
                key={job.id}
                job={job}
                onToggle={() => void save(toggledJobParams(job))}
                onRun={() => void trigger(job)}
                onHistory={() => void showHistory(job)}
                onEdit={() => openForm(draftOfJob(job), true)}
                onDelete={() => void remove(job)}
              />
            ))}
          </ul>
          {page.more}
        </>
      )}
      {form && <JobForm key={form.key} initial={form.draft} editing={form.editing} onCancel={closeForm} onSave={(draft) => void save(jobParams(draft))} />}
      {history && <RunHistoryDialog jobId={history.jobId} runs={history.runs} onClose={() => setHistory(null)} />}
    </div>
  );
}

interface JobRowProps {
  job: CronJob;
  onToggle: () => void;
  onRun: () => void;
  onHistory: () => void;
  onEdit: () => void;
  onDelete: () => void;
}

function JobRow({ job, onToggle, onRun, onHistory, onEdit, onDelete }: JobRowProps) {
  const t = useOpenclawTexts();
  const action = (label: string, icon: ReactNode, onPress: () => void, danger = false) => (
    <Tooltip content={label}>
      <Button isIconOnly size="sm" variant="light" color={danger ? "danger" : "default"} aria-label={label} onPress={onPress}>
        {icon}
      </Button>
    </Tooltip>
  );
  return (
    <li
      className={`flex items-start gap-3 rounded-xl border border-divider p-3 ${job.enabled ? "bg-content1" : "bg-default-100"}`}
      data-testid="cron-job"
      data-enabled={job.enabled}
    >
      <div className="flex min-w-0 flex-1 flex-col gap-1">
        <div className={`truncate text-sm font-semibold ${job.enabled ? "text-foreground" : "text-default-600"}`}>{shortText(job.name)}</div>
        <div className="truncate font-mono text-xs text-default-600">{"cron: " + shortText(job.schedule)}</div>
        <div className="truncate text-xs text-default-500">{shortText(job.prompt)}</div>
        <div className="flex min-w-0 flex-wrap gap-x-3 text-[11px] text-default-400">
          {job.agent && <span className="max-w-full truncate">{"Agent: " + shortText(job.agent)}</span>}
          {job.lastRunAt !== undefined && <span>{t("cron.last_run", "上次: ") + formatDateTime(job.lastRunAt)}</span>}
          {job.nextRunAt !== undefined && <span>{t("cron.next_run", "下次: ") + formatDateTime(job.nextRunAt)}</span>}
        </div>
      </div>
      <div className="flex shrink-0 flex-wrap items-center justify-end">
        {action(job.enabled ? t("cron.pause", "暂停") : t("cron.resume", "启用"), job.enabled ? <Pause size={15} /> : <Play size={15} />, onToggle)}
        {action(t("cron.trigger", "手动触发"), <Zap size={15} />, onRun)}
        {action(t("cron.history", "历史"), <History size={15} />, onHistory)}
        {action(t("cron.edit", "编辑"), <Pencil size={15} />, onEdit)}
        {action(t("cron.delete", "删除"), <Trash2 size={15} />, onDelete, true)}
      </div>
    </li>
  );
}
