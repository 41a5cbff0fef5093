// The assistant's outer layer: makes sure the local gateway runs, shows the way
// there, and hands the endpoint to the panel.

import { Button, Progress, Spinner } from "@heroui/react";
import { AlertTriangle, Bot, Download, RotateCw } from "lucide-react";
import { useMemo, type ReactNode } from "react";
import { OpenclawPanel } from "../panel/OpenclawPanel";
import type { ExtraTab } from "../panel/tabs";
import { useOpenclawHostContext, useStyleSlot } from "../host/host-context";
import { useOpenclawTexts } from "../i18n";
import { failureHintOf, folderRefusalOf, type FolderRefusal } from "./failure-hints";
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
  const values = { folder: refusal.folder, target: refusal.target ?? "", owner: refusal.owner };
  if (refusal.kind === "linksTo") {
    return t("runtime.links_to_another_user", "{{folder}} 指向 {{target}}，那里属于另一个用户（uid {{owner}}），AI 助手不会使用它。", values);
  }
  if (refusal.kind === "link") return t("runtime.link_of_another_user", "{{folder}} 是另一个用户（uid {{owner}}）的链接，AI 助手不会跟随它。", values);
  return t("runtime.folder_of_another_user", "文件夹 {{folder}} 属于另一个用户（uid {{owner}}），AI 助手不会在其中读取或写入。", values);
}

/** What to do about a refused folder, and the program's own words. */
function FolderRefusalHint({ message }: { message: string }) {
  const t = useOpenclawTexts();
  return (
    <HintBlock
      heading={t("runtime.folder_refused_heading", "💡 这个文件夹不属于您")}
      lines={[
        t(
          "runtime.folder_refused_fix",
          "删除或重命名它，然后点「重试」：KorVEX Site 会以您的用户重新创建它。如需保留其中的内容，请让管理员把它的所有者改为您的用户。",
        ),
        <span className="opacity-80">{t("runtime.folder_refused_said", "程序的原话：{{message}}", { message })}</span>,
      ]}
    />
  );
}

export function RuntimeBootstrap({ extraTabs }: { extraTabs?: ExtraTab[] }) {
  const { state, endpoint, error, progress, start, reconnect, reconnecting } = useRuntimeBootstrap();
  const reconnectAction = useMemo(() => ({ run: reconnect, busy: reconnecting }), [reconnect, reconnecting]);
  const slot = useStyleSlot();
  const t = useOpenclawTexts();

  if (error !== null || state === "failed") {
    const message = error || "未知错误";
    // A folder refused for its owner is said as such, with the folder and the owner.
    const refusal = folderRefusalOf(message);
    return (
      <StateScreen
        testId="runtime-failure"
        icon={<AlertTriangle size={40} className="text-danger" />}
        title={FAILURE_TITLE}
        message={refusal ? folderRefusalText(refusal, t) : message}
        detail={refusal ? <FolderRefusalHint message={message} /> : <FailureHint message={message} />}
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
  if (endpoint && (state === "running" || reconnecting)) return <OpenclawPanel endpoint={endpoint} extraTabs={extraTabs} reconnect={reconnectAction} />;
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
