// Browser storage that never throws: a storage that fails its write test is skipped.

export type StorageKind = "session" | "local";

function usable(kind: StorageKind): Storage | null {
  try {
    const storage = kind === "session" ? window.sessionStorage : window.localStorage;
    storage.setItem("__test__", "1");
    storage.removeItem("__test__");
    return storage;
  } catch {
    return null;
  }
}

export function storageGet(kind: StorageKind, key: string): string | null {
  const storage = usable(kind);
  if (!storage) return null;
  try {
    return storage.getItem(key);
  } catch {
    return null;
  }
}

export function storageSet(kind: StorageKind, key: string, value: string): void {
  const storage = usable(kind);
  if (!storage) return;
  try {
    storage.setItem(key, value);
  } catch {
    /* storage full or refused */
  }
}

export function storageRemove(kind: StorageKind, key: string): void {
  const storage = usable(kind);
  if (!storage) return;
  try {
    storage.removeItem(key);
  } catch {
    /* ignored */
  }
}
