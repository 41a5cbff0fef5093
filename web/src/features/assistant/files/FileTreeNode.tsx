// One row of the files tree: a folder lists itself once when first expanded
// (hidden entries left out), a file opens with the system's handler on a double
// click, and every row can be dragged into the message as its path.

import { ChevronRight, File, Folder, FolderOpen } from "lucide-react";
import { useEffect, useRef, useState, type DragEvent, type KeyboardEvent } from "react";
import { errorText } from "../../../lib/errors/error-text";
import { useFileServices } from "./file-services";
import { treeEntries, type TreeEntry } from "./file-tree";

export interface FileTreeNodeProps {
  path: string;
  name: string;
  depth: number;
  isDir: boolean;
  initiallyExpanded?: boolean;
}

export const rowIndent = (depth: number) => depth * 12 + 4;
/** Children sit 18 px right of their parent row: 12 px of depth and this shift. */
const CHILD_SHIFT_PX = 6;

export function FileTreeNode({ path, name, depth, isDir, initiallyExpanded = false }: FileTreeNodeProps) {
  const services = useFileServices();
  const [expanded, setExpanded] = useState(initiallyExpanded);
  const [children, setChildren] = useState<TreeEntry[] | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);

  // A folder lists itself once, the first time it is expanded; collapsing keeps what it listed.
  const listed = useRef(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  useEffect(() => {
    if (!isDir || !expanded || listed.current) return;
    listed.current = true;
    setLoading(true);
    setError(null);
    services.readDir(path).then(
      (entries) => {
        if (!mounted.current) return;
        setChildren(treeEntries(path, entries));
        setLoading(false);
      },
      (reason) => {
        if (!mounted.current) return;
        setError(errorText(reason, String(reason)));
        setChildren([]);
        setLoading(false);
      },
    );
  }, [isDir, expanded, path, services]);

  const open = () => {
    if (isDir) {
      setExpanded(true);
      return;
    }
    services.openPath(path).catch((reason) => console.warn("[FileTreeNode] open failed", path, reason));
  };

  const onDragStart = (event: DragEvent<HTMLDivElement>) => {
    event.dataTransfer.setData("text/plain", path);
    event.dataTransfer.setData("text", path);
    try {
      event.dataTransfer.setData("text/uri-list", `file://${path}`);
    } catch {
      /* some drag sources refuse this type */
    }
    event.dataTransfer.effectAllowed = "copy";
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "Enter") open();
    else if (event.key === " " && isDir) {
      event.preventDefault();
      setExpanded((e) => !e);
    } else if (event.key === "ArrowRight" && isDir) setExpanded(true);
    else if (event.key === "ArrowLeft" && isDir) setExpanded(false);
  };

  const Icon = isDir ? (expanded ? FolderOpen : Folder) : File;
  return (
    <li role="treeitem" aria-expanded={isDir ? expanded : undefined} aria-level={depth + 1} aria-selected={false} className="list-none">
      <div
        className="flex cursor-default select-none items-center gap-1 rounded py-0.5 pr-2 text-sm hover:bg-default-100 focus:bg-default-100 focus:outline-none"
        style={{ paddingLeft: rowIndent(depth) }}
        title={path}
        tabIndex={0}
        draggable
        onDragStart={onDragStart}
        onClick={() => isDir && setExpanded((e) => !e)}
        onDoubleClick={open}
        onKeyDown={onKeyDown}
        data-testid="file-row"
        data-path={path}
      >
        {isDir ? <ChevronRight size={12} className={`shrink-0 transition-transform ${expanded ? "rotate-90" : ""}`} /> : <span className="w-3 shrink-0" />}
        <Icon size={14} className={`shrink-0 ${isDir ? "text-warning-500" : "text-default-400"}`} />
        <span className="truncate">{name || path}</span>
      </div>
      {isDir && expanded && (
        <ul role="group" style={{ paddingLeft: CHILD_SHIFT_PX }}>
          {loading && (
            <li className="text-xs text-default-400" style={{ paddingLeft: rowIndent(depth) + 12 }}>
              loading…
            </li>
          )}
          {error && (
            <li className="truncate text-xs text-danger" style={{ paddingLeft: rowIndent(depth) + 12 }} title={error} data-testid="file-error">
              {error}
            </li>
          )}
          {children?.map((child) => <FileTreeNode key={child.path} path={child.path} name={child.name} depth={depth + 1} isDir={child.isDir} />)}
        </ul>
      )}
    </li>
  );
}
