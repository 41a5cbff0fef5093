// Reading a page's stored blocks into the editor's model and writing them back.

import type { BlockProps, PageBlock, StoredBlock, StoredEntry } from "./block-types";
import { copyDefaultProps, findBlockDefinition, newBlockId, resolveBlockType } from "./block-library";
import { plainToRichText, richTextPropsOf, richTextToPlain } from "./rich-text";

/** Keys of a stored block that are not its props. */
const RESERVED_KEYS = new Set(["id", "blockType", "blockName", "props"]);

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** Sets an own key, also one named "__proto__" that arrived in parsed JSON. */
function setOwn(target: Record<string, unknown>, key: string, value: unknown): void {
  Object.defineProperty(target, key, { value, enumerable: true, writable: true, configurable: true });
}

function readOne(stored: Record<string, unknown>, active: readonly string[] | null | undefined): PageBlock {
  const flat = Object.entries(stored).filter(([key]) => !RESERVED_KEYS.has(key));

  const blockType = resolveBlockType(typeof stored.blockType === "string" ? stored.blockType : "", active);
  const definition = findBlockDefinition(blockType, active);
  const props: BlockProps = isPlainObject(stored.props) ? { ...stored.props } : {};

  const traitNames = new Set(definition?.traits.map((trait) => trait.name) ?? []);
  const extraFields: BlockProps = {};
  for (const [key, value] of flat) {
    if (value === undefined) continue;
    setOwn(traitNames.has(key) ? props : extraFields, key, value);
  }
  const filled = Object.keys(props).length === 0 && definition ? copyDefaultProps(definition) : props;

  for (const name of richTextPropsOf(blockType)) {
    if (filled[name] !== undefined && typeof filled[name] !== "string") filled[name] = richTextToPlain(filled[name]);
  }

  const id = typeof stored.id === "string" && stored.id !== "" ? stored.id : newBlockId();
  const block: PageBlock = { id, blockType, props: filled };
  if (Object.keys(extraFields).length > 0) block.extraFields = extraFields;
  return block;
}

/**
 * Stored blocks → editor blocks. An entry that is not an object becomes a block without a type
 * that keeps the entry (`storedEntry`), so the canvas names it and a save writes it back; flat
 * fields that no trait reads are kept beside the props.
 */
export function normalizeStoredBlocks(stored: unknown, active: readonly string[] | null | undefined): PageBlock[] {
  if (!Array.isArray(stored)) return [];
  return stored.map((entry: unknown) =>
    isPlainObject(entry) ? readOne(entry, active) : { id: newBlockId(), blockType: "", props: {}, storedEntry: { value: entry } },
  );
}

/**
 * Editor blocks → stored blocks: the type, the kept flat fields and the props as sibling keys;
 * never `id` or `props`. An entry kept as no block is written as it came.
 */
export function toStoredBlocks(blocks: readonly PageBlock[]): StoredEntry[] {
  return blocks.map((block) => {
    if (block.storedEntry) return block.storedEntry.value;
    const stored: StoredBlock = { blockType: block.blockType };
    const props: BlockProps = { ...(block.extraFields ?? {}), ...block.props };
    for (const name of richTextPropsOf(block.blockType)) {
      if (typeof props[name] === "string") props[name] = plainToRichText(props[name] as string);
    }
    for (const [key, value] of Object.entries(props)) if (!RESERVED_KEYS.has(key)) setOwn(stored, key, value);
    return stored;
  });
}
