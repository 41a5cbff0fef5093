// Schema nodes of extension settings as the console reads them: their kind,
// their properties, their defaults, and setting a value at a path. Property names
// that would reach an object's prototype are never read or written.

import { isObject, type JsonObject } from "../../api/site-records";
import { holdsNoNumber } from "../../utils/number-fields";

export type SchemaNode = JsonObject;

const FORBIDDEN = new Set(["__proto__", "constructor", "prototype"]);

export const isSafeKey = (key: string): boolean => !FORBIDDEN.has(key);

/** The node itself when it is an object; a missing or malformed node is an empty schema. */
export function asNode(value: unknown): SchemaNode {
  return isObject(value) ? value : {};
}

/** The node's properties in declaration order, without forbidden names. */
export function propertiesOf(node: SchemaNode): Array<[string, SchemaNode]> {
  const properties = node.properties;
  if (!isObject(properties)) return [];
  return Object.keys(properties)
    .filter(isSafeKey)
    .map((key) => [key, asNode(properties[key])]);
}

/** The node's type: its `type`, else "object" with properties, else "string". */
export function nodeType(node: SchemaNode): string {
  if (typeof node.type === "string" && node.type !== "") return node.type;
  return isObject(node.properties) ? "object" : "string";
}

/** The default of a node: its `default`, else by `type` (an object of its properties' defaults). */
export function defaultOf(node: SchemaNode): unknown {
  if (node.default !== undefined) return node.default;
  switch (node.type) {
    case "object":
      return Object.fromEntries(propertiesOf(node).map(([key, child]) => [key, defaultOf(child)]));
    case "array":
      return [];
    case "boolean":
      return false;
    case "integer":
    case "number":
      return 0;
    default:
      return "";
  }
}

/** A schema with only the named top-level properties that exist, in the list's order. */
export function cutToRoots(node: SchemaNode, roots: string[]): SchemaNode {
  if (roots.length === 0) return node;
  const properties = isObject(node.properties) ? node.properties : {};
  const kept: JsonObject = {};
  for (const root of roots) if (isSafeKey(root) && Object.hasOwn(properties, root)) kept[root] = properties[root];
  return { ...node, properties: kept };
}

export type SchemaPath = Array<string | number>;

/**
 * A copy of `value` with `next` at `path`, creating objects (or lists for index
 * steps) along the way. A path through a forbidden name changes nothing.
 */
export function setAtPath(value: unknown, path: SchemaPath, next: unknown): unknown {
  if (path.length === 0) return next;
  const [step, ...rest] = path;
  if (typeof step === "number") {
    const list = Array.isArray(value) ? [...value] : [];
    list[step] = setAtPath(list[step], rest, next);
    return list;
  }
  if (!isSafeKey(step)) return value;
  const object: JsonObject = isObject(value) ? { ...value } : {};
  object[step] = setAtPath(Object.hasOwn(object, step) ? object[step] : undefined, rest, next);
  return object;
}

/**
 * Whether `value` holds, where `node` declares an integer or a number, a text that is no number:
 * what a number field keeps in place of its number while its text cannot be read as one. A save
 * of such a value is refused, so that the last number is never sent for it without a word.
 */
export function holdsTextForNumber(node: SchemaNode, value: unknown): boolean {
  switch (nodeType(node)) {
    case "integer":
    case "number":
      return typeof value === "string" && holdsNoNumber(value);
    case "object":
      return isObject(value) && propertiesOf(node).some(([key, child]) => Object.hasOwn(value, key) && holdsTextForNumber(child, value[key]));
    case "array":
      return Array.isArray(value) && value.some((item) => holdsTextForNumber(asNode(node.items), item));
    default:
      return false;
  }
}
