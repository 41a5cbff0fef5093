// The fixed catalogue of page blocks and the rules that match a stored block
// type against it and the site's active extensions.

import type { BlockDefinition, BlockProps } from "./block-types";
import { builtInBlocks } from "./built-in-blocks";
import { extensionBlocks } from "./extension-blocks";
import { pageBlocks } from "./page-blocks";

function frozen(definition: BlockDefinition): BlockDefinition {
  Object.freeze(definition.defaultProps);
  Object.freeze(definition.traits);
  return Object.freeze(definition);
}

/** Every library entry, in display order. */
export const blockLibrary: readonly BlockDefinition[] = Object.freeze(
  [...builtInBlocks, ...pageBlocks, ...extensionBlocks].map(frozen),
);

const byId = new Map(blockLibrary.map((definition) => [definition.id, definition]));

type ActiveIds = readonly string[] | null | undefined;

function isAvailable(definition: BlockDefinition, active: ActiveIds): boolean {
  return definition.extensionId === undefined || (active ?? []).includes(definition.extensionId);
}

/** Entries without an extension and those of the active extensions, in library order. */
export function availableBlocks(active: ActiveIds): BlockDefinition[] {
  return blockLibrary.filter((definition) => isAvailable(definition, active));
}

/** The library id that a stored type stands for on a site with these active extensions. */
export function resolveBlockType(type: string, active: ActiveIds): string {
  const own = byId.get(type);
  if (own && isAvailable(own, active)) return type;
  if (type === "" || type.includes(":")) return type;
  const matches = blockLibrary.filter(
    (definition) =>
      definition.extensionId !== undefined &&
      isAvailable(definition, active) &&
      definition.id === `${definition.extensionId}:${type}`,
  );
  return matches.length === 1 ? matches[0].id : type;
}

/**
 * The library entry a stored or editor type names, whether or not it is available on the site
 * (an extension's block by its full or its short id), or undefined for a type the library lacks.
 */
export function libraryEntryOf(type: string): BlockDefinition | undefined {
  const own = byId.get(type);
  if (own) return own;
  if (type === "" || type.includes(":")) return undefined;
  const matches = blockLibrary.filter((definition) => definition.extensionId !== undefined && definition.id === `${definition.extensionId}:${type}`);
  return matches.length === 1 ? matches[0] : undefined;
}

/** The available definition of a stored or editor type, or undefined. */
export function findBlockDefinition(type: string, active: ActiveIds): BlockDefinition | undefined {
  const definition = byId.get(resolveBlockType(type, active));
  return definition && isAvailable(definition, active) ? definition : undefined;
}

/** A fresh block id: "blk_", the time in milliseconds, "_" and up to six base-36 characters. */
export function newBlockId(): string {
  return `blk_${Date.now()}_${Math.random().toString(36).slice(2, 8)}`;
}

/** A fresh copy of a definition's default props; editing it never touches the library. */
export function copyDefaultProps(definition: BlockDefinition): BlockProps {
  return structuredClone({ ...definition.defaultProps });
}
