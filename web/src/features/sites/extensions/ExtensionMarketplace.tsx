// The site extension catalogue with install state and actions for the entered site (section "marketplace").

import {
  Button,
  Chip,
  Progress,
  Skeleton,
  Table,
  TableBody,
  TableCell,
  TableColumn,
  TableHeader,
  TableRow,
  Tooltip,
} from "@heroui/react";
import { useAccessToken } from "../../../lib/access/access-state";
import { Loaded } from "../components/Loaded";
import { LongText } from "../components/LongText";
import { SignInLine } from "../components/SignInLine";
import { ACTIONS_PINNED_ON_PAGE } from "../components/sticky-columns";
import { useActiveSiteStore } from "../stores/active-site-store";
import { ExtensionGlyph } from "./extension-icons";
import {
  ACTION_LABELS,
  actionStyle,
  adminResourceCount,
  blockCount,
  categoryLabel,
  dateText,
  embedCount,
  installState,
  nextAction,
  scopesOf,
  stateColor,
  stateCounts,
  stateLabel,
  summaryTiles,
  targetsOf,
  type ExtensionCatalogueEntry,
} from "./marketplace-model";
import { useMarketplace } from "./use-marketplace";

function ExtensionCell({ entry }: { entry: ExtensionCatalogueEntry }) {
  const version = entry.installed_version || entry.version;
  return (
    <div className="flex min-w-[180px] max-w-80 items-start gap-3">
      <ExtensionGlyph icon={entry.icon} />
      <div className="min-w-0">
        <div className="flex flex-wrap items-center gap-2">
          <LongText text={entry.name ?? ""} lines={2} className="font-medium" />
          {entry.category && (
            <Chip size="sm" variant="flat">
              {categoryLabel(entry.category)}
            </Chip>
          )}
        </div>
        {entry.description && <LongText text={entry.description} lines={2} className="text-xs text-default-500" />}
        <LongText text={[entry.publisher, version, entry.slug].filter(Boolean).join(" · ")} className="text-xs text-default-400" />
      </div>
    </div>
  );
}

function CompatibilityCell({ entry }: { entry: ExtensionCatalogueEntry }) {
  const scopes = scopesOf(entry);
  const targets = targetsOf(entry);
  return (
    <div className="flex min-w-[150px] flex-col gap-1 text-xs">
      <div className="flex flex-wrap gap-1">
        <Chip size="sm" variant="flat" color="warning">
          {scopes.length} 项权限
        </Chip>
        <Chip size="sm" variant="flat" color="primary">
          {targets.length} 个目标
        </Chip>
      </div>
      {scopes.length > 0 ? (
        <Tooltip content={scopes.join(", ")}>
          <span className="line-clamp-2 text-default-500">{scopes.join(", ")}</span>
        </Tooltip>
      ) : (
        <span className="text-default-400">无额外 scopes</span>
      )}
      <span className="text-default-500">{targets.length > 0 ? targets.join(", ") : "未声明兼容目标"}</span>
    </div>
  );
}

function StatusCell({ entry }: { entry: ExtensionCatalogueEntry }) {
  const state = installState(entry);
  return (
    <div className="flex min-w-[120px] flex-col gap-1 text-xs">
      <div className="flex flex-wrap gap-1">
        <Chip size="sm" variant="flat" color={stateColor(state)}>
          {stateLabel(state)}
        </Chip>
        {entry.status && (
          <Chip size="sm" variant="bordered">
            {entry.status}
          </Chip>
        )}
      </div>
      <span className="text-default-500">安装 {dateText(entry.installed_at)}</span>
      <span className="text-default-500">{state === "disabled" ? `停用 ${dateText(entry.disabled_at)}` : `启用 ${dateText(entry.enabled_at)}`}</span>
      {entry.last_error && <LongText text={entry.last_error} lines={3} className="max-w-72 text-danger" />}
    </div>
  );
}

function ActionCell({
  entry,
  hasSite,
  busy,
  onPrimary,
  onUninstall,
}: {
  entry: ExtensionCatalogueEntry;
  hasSite: boolean;
  busy: boolean;
  onPrimary: () => void;
  onUninstall: () => void;
}) {
  const state = installState(entry);
  const action = nextAction(state);
  const style = actionStyle(action);
  return (
    <div className="flex min-w-[120px] flex-col gap-1">
      <div className="flex flex-wrap gap-1">
        <Button size="sm" color={style.color} variant={style.variant} isLoading={busy} isDisabled={!hasSite} onPress={onPrimary}>
          {ACTION_LABELS[action]}
        </Button>
        {state !== "uninstalled" && (
          <Button size="sm" variant="light" color="danger" isLoading={busy} isDisabled={!hasSite} onPress={onUninstall}>
            卸载
          </Button>
        )}
      </div>
      <span className="text-xs text-default-400">{hasSite ? "对当前站点生效" : "需要先选择站点"}</span>
    </div>
  );
}

function Marketplace() {
  const siteId = useActiveSiteStore((state) => state.siteId);
  const site = useActiveSiteStore((state) => state.site);
  const { load, error, busyId, runPrimary, uninstall } = useMarketplace(siteId);
  // The counts are the catalogue's: none are shown before it has answered.
  const counts = load.data ? stateCounts(load.data) : null;
  const siteName = typeof site?.name === "string" && site.name !== "" ? site.name : siteId;

  return (
    <div className="flex flex-col gap-4">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <h2 className="text-lg font-semibold">应用市场</h2>
          <p className="text-sm text-default-500">检查兼容性、权限和安装状态，然后对当前站点执行安装、停用或重试。</p>
        </div>
        <div className="flex flex-wrap gap-2">
          <Chip size="sm" variant="flat" classNames={{ base: "max-w-full", content: "min-w-0" }}>
            <LongText text={siteId ? `当前站点 ${siteName}` : "未选择站点"} className="max-w-60" />
          </Chip>
          <Chip size="sm" variant="flat" color="success">
            {counts?.active ?? "—"} 已启用
          </Chip>
          <Chip size="sm" variant="flat" color="warning">
            {counts?.disabled ?? "—"} 已停用
          </Chip>
          <Chip size="sm" variant="flat" color="danger">
            {counts?.failed ?? "—"} 失败
          </Chip>
        </div>
      </div>
      {error && (
        <p role="alert" className="text-sm text-danger">
          {error}
        </p>
      )}
      {!siteId && (
        <p data-testid="marketplace-site-warning" className="rounded-lg bg-warning-50 px-3 py-2 text-sm text-warning-700">
          请先选择站点，再判断扩展是否可安装、可停用或需要重试。
        </p>
      )}
      <Loaded
        query={load}
        loading={
          <div data-testid="marketplace-loading" className="flex flex-col gap-2">
            {[0, 1, 2].map((row) => (
              <Skeleton key={row} className="h-14 rounded-lg" />
            ))}
          </div>
        }
      >
        {(entries) => (
          <>
            <div className="grid grid-cols-1 gap-3 sm:grid-cols-3">
              {summaryTiles(entries).map((tile) => (
                <div key={tile.title} className="rounded-xl border border-default-200 bg-content1 p-3">
                  <p className="text-xs text-default-500">{tile.title}</p>
                  <p className="text-lg font-semibold">{tile.value}</p>
                  <Progress size="sm" aria-label={tile.title} value={tile.progress} maxValue={100} />
                </div>
              ))}
            </div>
            <div className="overflow-x-auto">
            <Table aria-label="extension marketplace" data-testid="marketplace-table" removeWrapper classNames={ACTIONS_PINNED_ON_PAGE}>
              <TableHeader>
                <TableColumn>扩展</TableColumn>
                <TableColumn>兼容性 / 权限</TableColumn>
                <TableColumn>资源</TableColumn>
                <TableColumn>状态</TableColumn>
                <TableColumn>操作</TableColumn>
              </TableHeader>
              <TableBody emptyContent="暂无扩展目录" items={entries}>
                {(entry) => (
                  <TableRow key={String(entry.id)} data-testid={`marketplace-row-${entry.id}`}>
                    <TableCell>
                      <ExtensionCell entry={entry} />
                    </TableCell>
                    <TableCell>
                      <CompatibilityCell entry={entry} />
                    </TableCell>
                    <TableCell>
                      <div className="flex min-w-[72px] flex-col text-xs text-default-600">
                        <span>区块 {blockCount(entry)}</span>
                        <span>嵌入 {embedCount(entry)}</span>
                        <span>控制台 {adminResourceCount(entry)}</span>
                      </div>
                    </TableCell>
                    <TableCell>
                      <StatusCell entry={entry} />
                    </TableCell>
                    <TableCell>
                      <ActionCell
                        entry={entry}
                        hasSite={siteId !== null}
                        busy={busyId === String(entry.id)}
                        onPrimary={() => void runPrimary(entry)}
                        onUninstall={() => void uninstall(entry)}
                      />
                    </TableCell>
                  </TableRow>
                )}
              </TableBody>
            </Table>
            </div>
          </>
        )}
      </Loaded>
    </div>
  );
}

export function ExtensionMarketplace() {
  const token = useAccessToken();
  if (!token) return <SignInLine text="请先登录以使用此功能" />;
  return <Marketplace />;
}
