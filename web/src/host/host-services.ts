// The host's file services for the assistant's files panel: the home folder, the
// folder dialog, folder listings and opening with the system's handler. Calls
// go through the bridge module; nothing else reaches the host global.

import { invoke } from "./bridge";

export interface DirEntry {
  name: string;
  isDirectory: boolean;
}

export interface HostFileServices {
  /** The user's home folder. */
  homeDir(): Promise<string>;
  /** The folder dialog; the picked folder, or null when cancelled. */
  pickFolder(): Promise<string | null>;
  /** The entries of a folder (refused outside the host's granted scope). */
  readDir(path: string): Promise<DirEntry[]>;
  /** Opens a path with the system's handler. */
  openPath(path: string): Promise<void>;
}

const isEntry = (value: unknown): value is DirEntry =>
  !!value && typeof value === "object" && typeof (value as DirEntry).name === "string";

export const desktopFileServices: HostFileServices = {
  homeDir: () => invoke<string>("plugin:path|resolve_directory", { directory: "Home" }),
  async pickFolder() {
    // The picked tree stays readable (listing only: the host grants no file reads).
    const picked = await invoke<unknown>("plugin:dialog|open", { options: { directory: true, multiple: false, recursive: true } });
    return typeof picked === "string" && picked !== "" ? picked : null;
  },
  async readDir(path) {
    const entries = await invoke<unknown>("plugin:fs|read_dir", { path, options: {} });
    return Array.isArray(entries) ? entries.filter(isEntry).map((e) => ({ name: e.name, isDirectory: e.isDirectory === true })) : [];
  },
  async openPath(path) {
    await invoke("plugin:shell|open", { path });
  },
};
