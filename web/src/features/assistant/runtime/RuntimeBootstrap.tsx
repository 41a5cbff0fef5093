// The assistant's outer layer: makes sure the local gateway runs, shows the way
// there, and hands the endpoint to the panel.

import { Button, Progress, Spinner } from "@heroui/react";
import { AlertTriangle, Bot, Download, RotateCw } from "lucide-react";
import { useMemo, type ReactNode } from "react";
import { OpenclawPanel } from "../panel/OpenclawPanel";
import type { ExtraTab } from "../panel/tabs";
import { useOpenclawHostContext, useStyleSlot } from "../host/host-context";
import { useOpenclawTexts } from "../i18n";
import { folderRefusalOf, type FolderRefusal } from "../../../lib/folder-refusal";
import { failureHintOf, sessionFileUnreadableOf, type SessionFileUnreadable } from "./failure-hints";
import { megabyteBar, phaseLabel } from "./progress-view";
import { StateScreen } from "./StateScreen";
import { useRuntimeBootstrap } from "./use-runtime-bootstrap";

export const PREPARING_TITLE = "AI 助手准备中";
export const FAILURE_TITLE = "AI 助手启动失败";

function HintBlock({ heading, lines }: { heading: string; lines: ReactNode[] }) {
  return (
    <div data-testid="failure-hint" className="w-full rounded-xl border border-warning-200 bg-warning-50 p-3 text-left text-xs text-warning-800 dark:bg-warning-50/10 dark:text-warning-600">
      <div className="mb-1 font-semibold">{heading}</div>
      {lines.map((line, i) => (
        <div key={i} className="leading-relaxed break-words">
          {line}
        </div>
      ))}
    </div>
  );
}

function FailureHint({ message }: { message: string }) {
  const { coreBaseUrl } = useOpenclawHostContext();
  const hint = failureHintOf(message);
  if (hint === "manifest") {
    return (
      <HintBlock
        heading="💡 manifest 端点未注册或无可用版本"
        lines={[
          <>运维（生产）: 在 korvex-openclaw 仓库运行镜像构建脚本，把生成的 zip 复制到平台的静态 runtime 目录，再运行平台的 runtime 入库命令</>,
          <>
            开发者（dev）: 设置环境变量 <code>KORVEX_OPENCLAW_DEV_PATH</code> 指向本地 korvex-openclaw 仓库后重启 launcher，会跳过下载用本地仓库
          </>,
          <>korvex-core 重启: 平台加入 runtime 模块后，需重启它的开发服务器</>,
        ]}
      />
    );
  }
  if (hint === "refused") {
    return (
      <HintBlock
        heading="💡 连接被拒"
        lines={[
          <>
            korvex-core 没启动？检查 <code>curl {coreBaseUrl}/_health</code>
          </>,
        ]}
      />
    );
  }
  return null;
}

/** What is wrong with a refused folder, in the interface's language: the folder and its owner. */
function folderRefusalText(refusal: FolderRefusal, t: ReturnType<typeof useOpenclawTexts>): string {
  const values = { folder: refusal.folder, target: refusal.target ?? "", owner: refusal.owner ?? "" };
  switch (refusal.kind) {
    case "linksTo":
      return t("runtime.links_to_another_user", "{{folder}} 指向 {{target}}，那里属于另一个用户（uid {{owner}}），AI 助手不会使用它。", values);
    case "link":
      return t("runtime.link_of_another_user", "{{folder}} 是另一个用户（uid {{owner}}）的链接，AI 助手不会跟随它。", values);
    case "notFolder":
      return t("runtime.not_a_folder", "{{folder}} 应当是一个文件夹，但那里不是文件夹（例如是一个文件），AI 助手无法使用它。", values);
    case "dangling":
      return t("runtime.link_leads_nowhere", "{{folder}} 指向 {{target}}，但那里什么也没有（它所在的磁盘可能没有挂载），AI 助手无法使用它。", values);
    default:
      return t("runtime.folder_of_another_user", "文件夹 {{folder}} 属于另一个用户（uid {{owner}}），AI 助手不会在其中读取或写入。", values);
  }
}

/** What to do about a refused folder, and the program's own words. */
function FolderRefusalHint({ refusal, message }: { refusal: FolderRefusal; message: string }) {
  const t = useOpenclawTexts();
  const owned = refusal.kind === "folder" || refusal.kind === "link" || refusal.kind === "linksTo";
  return (
    <HintBlock
      heading={owned ? t("runtime.folder_refused_heading", "💡 这个文件夹不属于您") : t("runtime.folder_unusable_heading", "💡 这个文件夹无法使用")}
      lines={[
        refusal.kind === "notFolder"
          ? t("runtime.not_a_folder_fix", "把那里的文件移走或重命名，然后点「重试」：KorVEX Site 会以您的用户重新创建这个文件夹。")
          : refusal.kind === "dangling"
            ? t("runtime.link_leads_nowhere_fix", "挂载链接所指的磁盘，或删除这个链接，然后点「重试」：KorVEX Site 会以您的用户重新创建这个文件夹。")
            : t(
                "runtime.folder_refused_fix",
                "删除或重命名它，然后点「重试」：KorVEX Site 会以您的用户重新创建它。如需保留其中的内容，请让管理员把它的所有者改为您的用户。",
              ),
        <span className="opacity-80">{t("runtime.folder_refused_said", "程序的原话：{{message}}", { message })}</span>,
      ]}
    />
  );
}

/** A session file that is there but could not be read, in the interface's language: no change of user. */
function sessionFileText(unreadable: SessionFileUnreadable, t: ReturnType<typeof useOpenclawTexts>): string {
  const why =
    unreadable.problem === "byteOrderMark"
      ? t("runtime.session_file_bom", "文件开头有字节顺序标记（BOM）")
      : unreadable.problem === "notUtf8"
        ? t("runtime.session_file_not_utf8", "它不是 UTF-8 文本")
        : unreadable.problem === "noRecord"
          ? t("runtime.session_file_no_record", "其中没有有效的会话记录")
          : unreadable.why;
  return t("runtime.session_file_unreadable", "无法读取 KorVEX 启动器的会话文件 {{file}}：{{why}}。", { file: unreadable.file, why });
}

function SessionFileHint({ message }: { message: string }) {
  const t = useOpenclawTexts();
  return (
    <HintBlock
      heading={t("runtime.session_file_heading", "💡 会话文件无法读取")}
      lines={[
        t("runtime.session_file_fix", "在 KorVEX 启动器中重新登录（它会重新写入这个文件），然后点「重试」。"),
        <span className="opacity-80">{t("runtime.folder_refused_said", "程序的原话：{{message}}", { message })}</span>,
      ]}
    />
  );
}

export function RuntimeBootstrap({ extraTabs }: { extraTabs?: ExtraTab[] }) {
  const { state, endpoint, error, progress, start, reconnect, reconnecting, stopped, dismissStopped, reportConnection } = useRuntimeBootstrap();
  const reconnectAction = useMemo(() => ({ run: reconnect, busy: reconnecting }), [reconnect, reconnecting]);
  const slot = useStyleSlot();
  const t = useOpenclawTexts();

  if (error !== null || state === "failed") {
    const message = error || "未知错误";
    // A refused folder is said as such, with the folder and what is wrong with it (its owner); a
    // session file that cannot be read, as that and not as a change of user.
    const refusal = folderRefusalOf(message);
    const unreadable = refusal ? null : sessionFileUnreadableOf(message);
    return (
      <StateScreen
        testId="runtime-failure"
        icon={<AlertTriangle size={40} className="text-danger" />}
        title={FAILURE_TITLE}
        message={refusal ? folderRefusalText(refusal, t) : unreadable ? sessionFileText(unreadable, t) : message}
        detail={
          refusal ? (
            <FolderRefusalHint refusal={refusal} message={message} />
          ) : unreadable ? (
            <SessionFileHint message={message} />
          ) : (
            <FailureHint message={message} />
          )
        }
        action={
          <Button color="primary" variant="flat" className={slot("accentButton", "")} onPress={start} data-testid="runtime-retry" startContent={<RotateCw size={16} />}>
            {" 重试"}
          </Button>
        }
      />
    );
  }
  // A reconnect from the panel keeps it (with the session, the drafts and the waiting messages)
  // while the runtime is checked and, when needed, started again.
  // So does a start after the program gave the panel's gateway up (the panel says why).
  if (endpoint && (state === "running" || reconnecting))
    return (
      <OpenclawPanel
        endpoint={endpoint}
        extraTabs={extraTabs}
        reconnect={reconnectAction}
        stopped={stopped}
        onDismissStopped={dismissStopped}
        onConnectionStatus={reportConnection}
      />
    );
  if (progress) {
    const bar = megabyteBar(progress);
    return (
      <StateScreen
        testId="runtime-progress"
        icon={<Download size={40} />}
        title={PREPARING_TITLE}
        message={phaseLabel(progress)}
        detail={
          bar && (
            <div className="flex w-full flex-col gap-1" data-testid="runtime-progress-bar">
              <Progress aria-label={phaseLabel(progress)} value={bar.percent} size="sm" color="primary" />
              <div className="text-xs text-default-500 tabular-nums">{bar.text}</div>
            </div>
          )
        }
      />
    );
  }
  return (
    <StateScreen
      testId="runtime-preparing"
      icon={<Bot size={40} />}
      title={PREPARING_TITLE}
      message="首次启动正在下载与初始化 openclaw runtime…"
      action={<Spinner size="md" aria-label={PREPARING_TITLE} />}
    />
  );
}
