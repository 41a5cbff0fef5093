// What the user changed in an extension's working copy, kept apart from the stored values
// the copy is built from. A new list (a save's reply, a reload) rebuilds the copy from the
// values it brings and lays the changes over them, so nothing typed is lost to a reply; a
// save that succeeds drops only the changes it sent, and what was changed while it ran stays.

import { isObject, type JsonObject } from "../../api/site-records";

/** One change: the value now at `path` (names of nested object properties); undefined removes it. */
export interface Edit {
  readonly path: readonly string[];
  readonly value: unknown;
}

/** The changes of one working copy by path, in the order made; each change is an object of its own. */
export type Edits = ReadonlyMap<string, Edit>;

export const NO_EDITS: Edits = new Map();

const keyOf = (path: readonly string[]) => JSON.stringify(path);
const isPlainObject = (value: unknown): value is JsonObject => isObject(value) && !Array.isArray(value);
const sameValue = (a: unknown, b: unknown) => a === b || JSON.stringify(a) === JSON.stringify(b);

/** The changed values from `before` to `after`: objects compared property by property, anything else (lists included) as a whole. */
function changes(before: unknown, after: unknown, path: string[], found: Edit[]): void {
  if (isPlainObject(before) && isPlainObject(after)) {
    for (const name of new Set([...Object.keys(before), ...Object.keys(after)])) changes(before[name], after[name], [...path, name], found);
    return;
  }
  if (!sameValue(before, after)) found.push({ path, value: after });
}

const within = (path: readonly string[], prefix: readonly string[]) => prefix.length <= path.length && prefix.every((name, i) => path[i] === name);

/**
 * The edits once the user changed the copy from `before` to `after`: every changed value
 * becomes a new edit, last in order, replacing the edits at or below its path.
 */
export function withChanges(edits: Edits, before: unknown, after: unknown): Edits {
  const found: Edit[] = [];
  changes(before, after, [], found);
  if (found.length === 0) return edits;
  const next = new Map(edits);
  for (const edit of found) {
    for (const [key, old] of next) if (within(old.path, edit.path)) next.delete(key);
    next.set(keyOf(edit.path), edit);
  }
  return next;
}

function setAt(target: unknown, path: readonly string[], value: unknown): unknown {
  if (path.length === 0) return value;
  const [name, ...rest] = path;
  const copy: JsonObject = isPlainObject(target) ? { ...target } : {};
  const inner = setAt(copy[name], rest, value);
  if (inner === undefined) delete copy[name];
  else copy[name] = inner;
  return copy;
}

/** `base` with every edit laid over it in the order made (objects created along a path where there are none). */
export function applyEdits<T>(base: T, edits: Edits): T {
  let result: unknown = base;
  for (const edit of edits.values()) result = setAt(result, edit.path, edit.value);
  return result as T;
}

/** The edits still unsaved after a save of `sent` (the edits when it started) succeeded: those made since. */
export function editsAfterSave(edits: Edits, sent: Edits): Edits {
  const next = new Map(edits);
  for (const [key, edit] of sent) if (next.get(key) === edit) next.delete(key);
  return next;
}
