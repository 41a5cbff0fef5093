// Records of the page block library: catalogue entries, the editor's block
// model and the stored form that the site service keeps.

/** Value of one block prop as the editor holds it (JSON-like). */
export type PropValue = unknown;
export type BlockProps = Record<string, PropValue>;

export type BlockCategory = "content" | "commerce" | "interactive";

export interface BlockTraitOption {
  /** Stored value. */
  id: string;
  /** Label shown in the drop-down. */
  name: string;
}

export interface BlockTrait {
  /** The prop it edits. */
  name: string;
  label: string;
  /** Absent: single-line text. */
  type?: "textarea" | "select" | "number";
  placeholder?: string;
  options?: BlockTraitOption[];
}

export interface BlockDefinition {
  /** The block type; extension blocks are "<extensionId>:<name>". */
  id: string;
  label: string;
  description: string;
  /** Glyph name; the editor maps it to an icon. */
  icon: string;
  /** CSS colour of the icon swatch. */
  color: string;
  category: BlockCategory;
  /** Extension that must be active on the site for the block to be offered. */
  extensionId?: string;
  defaultProps: Readonly<BlockProps>;
  traits: readonly BlockTrait[];
  renderHtml(props: BlockProps): string;
}

/** A block as the editor holds it. */
export interface PageBlock {
  id: string;
  blockType: string;
  props: BlockProps;
  /**
   * Flat fields of the stored block that no trait reads (extension blocks,
   * types without a definition); kept so that writing the page back loses nothing.
   */
  extraFields?: BlockProps;
  /**
   * An entry of the stored list that is no block at all (null, a list, a text, a number, as
   * another tool or an older version may have written it): the canvas shows it as not loadable
   * and writing the page back writes it as it came, in its place.
   */
  storedEntry?: { value: unknown };
  /**
   * Rich text props as they were stored, with the plain text the editor shows for each: while the
   * prop still holds that text, writing the page back writes the stored value (bold, links kept).
   */
  storedRichText?: Record<string, { plain: string; value: unknown }>;
}

/** A block as the site service stores it: the type and its props as sibling keys. */
export type StoredBlock = { blockType: string } & Record<string, unknown>;
/** An entry of a page's stored list: a block, or an entry that is none, kept as it came. */
export type StoredEntry = StoredBlock | unknown;
