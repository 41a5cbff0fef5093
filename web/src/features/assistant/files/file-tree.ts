// Pure rules of the files panel: the root's name, joining paths, the order of
// entries, the "~" form of the root, and the stored root.

import { storageGet, storageSet } from "../../../lib/safe-storage";

export const FILES_ROOT_KEY = "openclaw.sidebar.filesRoot";

export interface TreeEntry {
  name: string;
  path: string;
  isDir: boolean;
}

/** The last segment of a path (trailing "/" removed); the whole text when it has no "/". */
export function rootName(path: string): string {
  const trimmed = path.replace(/\/+$/, "");
  const slash = trimmed.lastIndexOf("/");
  return slash < 0 ? trimmed : trimmed.slice(slash + 1);
}

/** The name joined to a folder path with "/" (directly when the path already ends with one). */
export function joinPath(folder: string, name: string): string {
  return folder.endsWith("/") ? folder + name : `${folder}/${name}`;
}

const collator = new Intl.Collator(undefined);

/** Visible entries (no dot names) as tree entries: folders first, then by the locale's collation. */
export function treeEntries(folder: string, entries: ReadonlyArray<{ name: string; isDirectory: boolean }>): TreeEntry[] {
  return entries
    .filter((e) => e.name !== "" && !e.name.startsWith("."))
    .map((e) => ({ name: e.name, path: joinPath(folder, e.name), isDir: e.isDirectory }))
    .sort((a, b) => Number(b.isDir) - Number(a.isDir) || collator.compare(a.name, b.name));
}

/** The root as shown: "~" and the rest when it begins with the home folder, else in full. */
export function shownRoot(root: string, home: string | undefined): string {
  return home && root.startsWith(home) ? `~${root.slice(home.length)}` : root;
}

export function readStoredRoot(): string | null {
  const value = storageGet("local", FILES_ROOT_KEY);
  return value ? value : null;
}

export function storeRoot(root: string): void {
  storageSet("local", FILES_ROOT_KEY, root);
}
