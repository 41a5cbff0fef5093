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

  const storedRichText: NonNullable<PageBlock["storedRichText"]> = {};
  for (const name of richTextPropsOf(blockType)) {
    if (filled[name] !== undefined && typeof filled[name] !== "string") {
      const plain = richTextToPlain(filled[name]);
      setOwn(storedRichText, name, { plain, value: filled[name] });
      filled[name] = plain;
    }
  }

  const id = typeof stored.id === "string" && stored.id !== "" ? stored.id : newBlockId();
  const block: PageBlock = { id, blockType, props: filled };
  if (Object.keys(extraFields).length > 0) block.extraFields = extraFields;
  if (Object.keys(storedRichText).length > 0) block.storedRichText = storedRichText;
  return block;
}

/** Whether an object's keys are the positions 0…n-1, as a list written keyed by position. */
function isKeyedByPosition(value: Record<string, unknown>): boolean {
  const keys = Object.keys(value);
  return keys.length > 0 && keys.every((key, index) => key === String(index));
}

/** The list itself, or one written as an object keyed by position; else null. */
function listOf(value: unknown): unknown[] | null {
  if (Array.isArray(value)) return value;
  if (isPlainObject(value) && isKeyedByPosition(value)) return Object.keys(value).map((key) => value[key]);
  return null;
}

/** A JSON text's value, or undefined when the text is no JSON. */
function parsedJson(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

/**
 * The entries a page stores: the list itself, a JSON text of one, or one written as an object
 * keyed by position. Anything else that is there is kept whole as one entry that is no block, so
 * the canvas shows it as not loadable and a save writes it back rather than an empty page.
 */
function storedList(stored: unknown): Array<{ entry: unknown; kept?: true }> {
  if (stored === null || stored === undefined || (typeof stored === "string" && stored.trim() === "")) return [];
  const list = listOf(typeof stored === "string" ? parsedJson(stored) : stored);
  return list === null ? [{ entry: stored, kept: true }] : list.map((entry) => ({ entry }));
}

/**
 * Stored blocks → editor blocks. An entry that is not an object becomes a block without a type
 * that keeps the entry (`storedEntry`), so the canvas names it and a save writes it back; flat
 * fields that no trait reads are kept beside the props.
 */
export function normalizeStoredBlocks(stored: unknown, active: readonly string[] | null | undefined): PageBlock[] {
  return storedList(stored).map(({ entry, kept }) =>
    isPlainObject(entry) && !kept ? readOne(entry, active) : { id: newBlockId(), blockType: "", props: {}, storedEntry: { value: entry } },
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
      if (typeof props[name] !== "string") continue;
      const kept = block.storedRichText?.[name];
      props[name] = kept !== undefined && kept.plain === props[name] ? kept.value : plainToRichText(props[name] as string);
    }
    for (const [key, value] of Object.entries(props)) if (!RESERVED_KEYS.has(key)) setOwn(stored, key, value);
    return stored;
  });
}
