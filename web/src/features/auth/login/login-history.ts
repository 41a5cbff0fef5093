// Companies and user names signed in before on this device, and passwords
// saved for them, encrypted with AES-256-GCM under a key that lives only in
// session storage (so it ends with the browser session).

import { storageGet, storageRemove, storageSet } from "../../../lib/safe-storage";

export const LOGIN_HISTORY_KEY = "korvex_login_history";
export const ENC_KEY_KEY = "korvex_enc_key";
const MAX_RECORDS = 10;
const IV_BYTES = 12;

export interface LoginRecord {
  company: string;
  username: string;
}

export interface LoginHistory {
  records: LoginRecord[];
  savedPasswords: Record<string, string>;
}

export interface PasswordStore {
  load(company: string, username: string): Promise<string | null>;
  save(company: string, username: string, password: string): Promise<void>;
  clear(company: string, username: string): void | Promise<void>;
}

const passwordKey = (company: string, username: string) => `${company}::${username}`;

export function readLoginHistory(): LoginHistory {
  const empty: LoginHistory = { records: [], savedPasswords: {} };
  const raw = storageGet("local", LOGIN_HISTORY_KEY);
  if (!raw) return empty;
  try {
    const value = JSON.parse(raw) as Partial<LoginHistory> | null;
    const records = Array.isArray(value?.records)
      ? value.records.filter(
          (r): r is LoginRecord => !!r && typeof r.company === "string" && typeof r.username === "string",
        )
      : [];
    const saved = value?.savedPasswords;
    const savedPasswords: Record<string, string> = {};
    if (saved && typeof saved === "object" && !Array.isArray(saved)) {
      for (const [key, entry] of Object.entries(saved)) if (typeof entry === "string") savedPasswords[key] = entry;
    }
    return { records, savedPasswords };
  } catch {
    return empty;
  }
}

export function writeLoginHistory(history: LoginHistory): void {
  storageSet("local", LOGIN_HISTORY_KEY, JSON.stringify(history));
}

export function historyCompanies(): string[] {
  return readLoginHistory().records.map((r) => r.company);
}

export function historyUsername(company: string): string | undefined {
  return readLoginHistory().records.find((r) => r.company === company)?.username;
}

export function rememberLogin(company: string, username: string): void {
  if (!company.trim() || !username.trim()) return;
  const history = readLoginHistory();
  const records = [{ company, username }, ...history.records.filter((r) => r.company !== company)].slice(0, MAX_RECORDS);
  writeLoginHistory({ ...history, records });
}

export function forgetCompany(company: string): void {
  const history = readLoginHistory();
  const prefix = `${company}::`;
  const savedPasswords = Object.fromEntries(
    Object.entries(history.savedPasswords).filter(([key]) => !key.startsWith(prefix)),
  );
  writeLoginHistory({ records: history.records.filter((r) => r.company !== company), savedPasswords });
}

export function clearLoginHistory(): void {
  storageRemove("local", LOGIN_HISTORY_KEY);
  storageRemove("session", ENC_KEY_KEY);
}

function toBase64(bytes: Uint8Array): string {
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary);
}

function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  return Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
}

async function importKey(raw: Uint8Array<ArrayBuffer>): Promise<CryptoKey> {
  return crypto.subtle.importKey("raw", raw, { name: "AES-GCM" }, false, ["encrypt", "decrypt"]);
}

async function storedKey(): Promise<CryptoKey | null> {
  const text = storageGet("session", ENC_KEY_KEY);
  if (!text) return null;
  try {
    return await importKey(fromBase64(text));
  } catch {
    return null;
  }
}

async function deviceKeyForSave(): Promise<CryptoKey> {
  const existing = await storedKey();
  if (existing) return existing;
  const raw = crypto.getRandomValues(new Uint8Array(32));
  storageSet("session", ENC_KEY_KEY, toBase64(raw));
  return importKey(raw);
}

export async function savePassword(company: string, username: string, password: string): Promise<void> {
  if (!company.trim() || !username.trim() || password === "") return;
  try {
    const key = await deviceKeyForSave();
    const iv = crypto.getRandomValues(new Uint8Array(IV_BYTES));
    const sealed = new Uint8Array(
      await crypto.subtle.encrypt({ name: "AES-GCM", iv }, key, new TextEncoder().encode(password)),
    );
    const packed = new Uint8Array(IV_BYTES + sealed.length);
    packed.set(iv, 0);
    packed.set(sealed, IV_BYTES);
    const history = readLoginHistory();
    history.savedPasswords[passwordKey(company, username)] = toBase64(packed);
    writeLoginHistory(history);
  } catch {
    /* a password that cannot be saved is simply not saved */
  }
}

export async function loadPassword(company: string, username: string): Promise<string | null> {
  try {
    const key = await storedKey();
    if (!key) return null;
    const entry = readLoginHistory().savedPasswords[passwordKey(company, username)];
    if (!entry) return null;
    const packed = fromBase64(entry);
    if (packed.length <= IV_BYTES) return null;
    const plain = await crypto.subtle.decrypt(
      { name: "AES-GCM", iv: packed.slice(0, IV_BYTES) },
      key,
      packed.slice(IV_BYTES),
    );
    return new TextDecoder().decode(plain);
  } catch {
    return null;
  }
}

export function forgetPassword(company: string, username: string): void {
  const history = readLoginHistory();
  delete history.savedPasswords[passwordKey(company, username)];
  writeLoginHistory(history);
}

export const builtInPasswordStore: PasswordStore = {
  load: loadPassword,
  save: savePassword,
  clear: forgetPassword,
};
