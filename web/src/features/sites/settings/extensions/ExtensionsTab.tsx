// The tab "扩展设置": the installed extensions' figures and inventory, and the
// console of every active one. It follows the application's interface language.

import { Chip, Spinner, Table, TableBody, TableCell, TableColumn, TableHeader, TableRow } from "@heroui/react";
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { listOf, textOf, type JsonObject } from "../../api/site-records";
import { errorText } from "../../../../lib/errors/error-text";
import { LoadFailure } from "../../components/LoadFailure";
import { CellText } from "../../components/LongText";
import type { ExtensionList } from "../use-site-settings";
import { consoleLabels } from "./console-labels";
import { consoleTabsOf, lastEventDate, localesOf, resourceCount, statusLook, statusOf } from "./extension-entry";
import { ExtensionConsole } from "./ExtensionConsole";

export interface ExtensionsTabProps {
  list: ExtensionList;
  onSave(extensionId: string, body: JsonObject): Promise<unknown>;
}

/** The application's resolved language, else its current one, else "zh-CN". */
function useInterfaceLanguage(): string {
  const { i18n } = useTranslation();
  return i18n?.resolvedLanguage || i18n?.language || "zh-CN";
}

export function ExtensionsTab({ list, onSave }: ExtensionsTabProps) {
  const uiLanguage = useInterfaceLanguage();
  const labels = consoleLabels(uiLanguage);
  const [saveError, setSaveError] = useState("");
  const active = useMemo(() => list.entries.filter((e) => statusOf(e) === "active"), [list.entries]);
  if (list.loading) return <Spinner />;
  if (list.error && list.entries.length === 0) return <LoadFailure error={list.error} onRetry={list.retry} retrying={list.retrying} />;
  const entries = list.entries;
  const count = (status: string) => entries.filter((e) => statusOf(e) === status).length;

  return (
    <div className="flex flex-col gap-4">
      <p className="text-sm text-default-500">由当前站点安装的插件声明字段；平台只负责渲染和保存 schema</p>
      {/* A later load that failed (a new token's) leaves the list shown, with a way to load again. */}
      {list.error && <LoadFailure error={list.error} onRetry={list.retry} retrying={list.retrying} inline />}
      {saveError && (
        <p className="text-sm text-danger" role="alert" data-testid="extension-settings-message">
          {saveError}
        </p>
      )}
      <div className="grid grid-cols-3 gap-3">
        {(
          [
            ["已启用", "active"],
            ["已停用", "disabled"],
            ["失败", "failed"],
          ] as const
        ).map(([label, status]) => (
          <div key={status} className="rounded-lg border border-divider bg-content1 p-3">
            <p className="text-xs text-default-500">{label}</p>
            <p className="text-xl font-semibold" data-testid={`extension-figure-${status}`}>
              {count(status)}
            </p>
          </div>
        ))}
      </div>
      <p className="text-sm text-default-500">仅已启用扩展可在下方控制台继续配置。已停用、失败或处理中扩展仅在清单中显示状态。</p>
      <Table aria-label="installed extension inventory" data-testid="extension-console-inventory" removeWrapper>
        <TableHeader>
          <TableColumn>扩展</TableColumn>
          <TableColumn>状态</TableColumn>
          <TableColumn>控制台资源</TableColumn>
          <TableColumn>最近事件</TableColumn>
        </TableHeader>
        <TableBody emptyContent="当前站点没有已安装扩展">
          {entries.map((entry, index) => {
            const id = textOf(entry.id);
            const status = statusOf(entry);
            const look = statusLook(status);
            const tabs = listOf(entry.admin, "tabs").length;
            const locales = localesOf(entry);
            return (
              <TableRow key={id || index} data-testid={`extension-console-row-${id}`}>
                <TableCell>
                  <CellText text={textOf(entry.displayName) || id} className="font-medium" />
                  <CellText text={id} lines={1} className="font-mono text-xs text-default-500" />
                  <CellText text={[entry.publisher, entry.category, entry.icon].map(textOf).filter(Boolean).join(" · ")} lines={1} className="text-xs text-default-400" />
                </TableCell>
                <TableCell>
                  <div className="flex flex-wrap gap-1">
                    <Chip size="sm" variant="flat" color={look.color}>
                      {look.label}
                    </Chip>
                    <Chip size="sm" variant="bordered">
                      {textOf(entry.installed_version) || textOf(entry.package_version) || textOf(entry.version)}
                    </Chip>
                  </div>
                  <p className="text-xs text-default-500">包版本 {textOf(entry.package_version) || textOf(entry.installed_version) || textOf(entry.version)}</p>
                  {textOf(entry.manifest_version) && <p className="text-xs text-default-500">Manifest {textOf(entry.manifest_version)}</p>}
                  {textOf(entry.last_error) && <CellText text={textOf(entry.last_error)} lines={3} className="text-xs text-danger" />}
                </TableCell>
                <TableCell>
                  <p className="text-xs">{tabs} 个控制台标签</p>
                  <p className="text-xs">{resourceCount(consoleTabsOf(entry, labels))} 个资源</p>
                  <p className="text-xs text-default-500">{locales.length > 0 ? locales.join(", ") : textOf(entry.defaultLocale)}</p>
                </TableCell>
                <TableCell>
                  <p className="text-xs">{lastEventDate(entry)}</p>
                  <p className="text-xs text-default-500">{status === "active" ? "已启用，可在下方控制台继续配置" : "仅在清单中显示状态"}</p>
                </TableCell>
              </TableRow>
            );
          })}
        </TableBody>
      </Table>
      <ExtensionConsole
        extensions={active}
        onSave={onSave}
        onSaveStarted={() => setSaveError("")}
        onSaveFailed={(reason) => setSaveError(errorText(reason, "扩展设置保存失败"))}
        uiLanguage={uiLanguage}
        labels={labels}
      />
    </div>
  );
}
