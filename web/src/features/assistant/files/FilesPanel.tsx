// The sidebar's files panel: a lazily listed tree of the home folder or a
// folder the user picked, refreshed on demand.

import { Button } from "@heroui/react";
import { FolderOpen, FolderTree, RefreshCw } from "lucide-react";
import { useEffect, useState } from "react";
import { useOpenclawTexts } from "../i18n";
import { useFileServices } from "./file-services";
import { readStoredRoot, rootName, shownRoot, storeRoot } from "./file-tree";
import { FileTreeNode } from "./FileTreeNode";

declare global {
  interface Window {
    /** The home folder, once resolved, for the "~" form of shown paths. */
    __korvexHome?: string;
  }
}

export function FilesPanel() {
  const t = useOpenclawTexts();
  const services = useFileServices();
  const [root, setRoot] = useState<string | null>(null);
  const [refreshes, setRefreshes] = useState(0);

  useEffect(() => {
    const stored = readStoredRoot();
    if (stored) {
      setRoot(stored);
      return;
    }
    let live = true;
    services.homeDir().then(
      (home) => {
        if (!live) return;
        window.__korvexHome = home;
        setRoot(home);
      },
      (reason) => {
        console.warn("[FilesPanel] homeDir failed", reason);
        if (live) setRoot("/");
      },
    );
    return () => {
      live = false;
    };
  }, [services]);

  const pickFolder = () =>
    services.pickFolder().then(
      (picked) => {
        if (!picked) return;
        storeRoot(picked);
        setRoot(picked);
      },
      (reason) => console.warn("[FilesPanel] open dialog failed", reason),
    );

  const openFolderText = t("sidebar.files_open_folder", "Open Folder…");
  const refreshText = t("sidebar.files_refresh", "Refresh");
  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="files-panel">
      <div className="flex items-center gap-1 border-b border-divider px-2 py-1.5">
        <FolderTree size={14} className="text-default-500" />
        <span className="flex-1 text-sm font-medium">{t("sidebar.files", "Files")}</span>
        <Button size="sm" isIconOnly variant="light" title={refreshText} aria-label={refreshText} onPress={() => setRefreshes((n) => n + 1)} data-testid="files-refresh">
          <RefreshCw size={14} />
        </Button>
        <Button size="sm" isIconOnly variant="light" title={openFolderText} aria-label={openFolderText} onPress={() => void pickFolder()} data-testid="files-open-folder">
          <FolderOpen size={14} />
        </Button>
      </div>
      {root !== null && (
        <div className="truncate border-b border-divider px-2 py-1 font-mono text-xs text-default-500" title={root} data-testid="files-root">
          {shownRoot(root, window.__korvexHome)}
        </div>
      )}
      <div className="min-h-0 flex-1 overflow-auto py-1">
        {root === null ? (
          <div className="px-3 py-2 text-xs text-default-400">{t("sidebar.files_loading", "正在准备文件树…")}</div>
        ) : (
          <ul role="tree" aria-label={t("sidebar.files", "Files")}>
            <FileTreeNode key={`${root}\u0000${refreshes}`} path={root} name={rootName(root)} depth={0} isDir initiallyExpanded />
          </ul>
        )}
      </div>
    </div>
  );
}
