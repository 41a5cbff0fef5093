// A stand-in for the host's file services: an in-memory folder tree, a
// readable scope like the host's ("forbidden path: <path>" outside it), a
// scripted folder dialog, and an opener that refuses local paths like the host.

import type { DirEntry, HostFileServices } from "../../../src/host/host-services";

/** Folders are objects, files are null. */
export type FakeTree = { [name: string]: FakeTree | null };

export interface FakeFileServices extends HostFileServices {
  /** Folders whose listing is allowed: exact paths, or "<path>/**" for a whole tree. */
  scope: string[];
  home: string | Error;
  /** The next dialog answer: a path, null (cancelled) or an Error. */
  dialogAnswer: string | null | Error;
  listings: string[];
  opened: string[];
}

function folderAt(tree: FakeTree, path: string): FakeTree | undefined {
  let node: FakeTree | null | undefined = tree;
  for (const part of path.split("/").filter(Boolean)) {
    node = node?.[part];
    if (!node) return undefined;
  }
  return node ?? undefined;
}

const inScope = (scope: string[], path: string) =>
  scope.some((allowed) => (allowed.endsWith("/**") ? path === allowed.slice(0, -3) || path.startsWith(allowed.slice(0, -2)) : path === allowed));

export function fakeFileServices(tree: FakeTree, options: Partial<Pick<FakeFileServices, "scope" | "home" | "dialogAnswer">> = {}): FakeFileServices {
  const services: FakeFileServices = {
    scope: options.scope ?? [],
    home: options.home ?? "/home/lee",
    dialogAnswer: options.dialogAnswer ?? null,
    listings: [],
    opened: [],
    async homeDir() {
      if (services.home instanceof Error) throw services.home;
      return services.home;
    },
    async pickFolder() {
      if (services.dialogAnswer instanceof Error) throw services.dialogAnswer;
      return services.dialogAnswer;
    },
    async readDir(path: string): Promise<DirEntry[]> {
      services.listings.push(path);
      if (!inScope(services.scope, path)) throw new Error(`forbidden path: ${path}`);
      const folder = folderAt(tree, path);
      if (!folder) throw new Error(`failed to read directory ${path}: No such file or directory (os error 2)`);
      return Object.entries(folder).map(([name, value]) => ({ name, isDirectory: value !== null }));
    },
    async openPath(path: string) {
      services.opened.push(path);
      throw new Error(`Not allowed to open path ${path}`);
    },
  };
  return services;
}
