// Wire frames of the gateway connection: one JSON object per text frame.

export interface GatewayRequest {
  type: "req";
  id: string;
  method: string;
  params: Record<string, unknown>;
}

export interface GatewayResponse {
  type: "res";
  id: string;
  ok: boolean;
  payload?: unknown;
  error?: { message?: string; code?: string };
}

export interface GatewayEvent {
  type: "event";
  event: string;
  payload?: unknown;
}

export type IncomingFrame = GatewayResponse | GatewayEvent;

/**
 * Reads one incoming frame: only text frames holding a JSON object with a known
 * type count; anything else (binary data, broken JSON, other types) gives null.
 */
export function parseIncomingFrame(data: unknown): IncomingFrame | null {
  if (typeof data !== "string") return null;
  let value: unknown;
  try {
    value = JSON.parse(data);
  } catch {
    return null;
  }
  if (!value || typeof value !== "object") return null;
  const frame = value as Record<string, unknown>;
  if (frame.type === "res" && typeof frame.id === "string") return frame as unknown as GatewayResponse;
  if (frame.type === "event" && typeof frame.event === "string") return frame as unknown as GatewayEvent;
  return null;
}

/** Failure text of a refused response: the gateway's message, else "rpc error". */
export function responseErrorText(response: GatewayResponse): string {
  const message = response.error?.message;
  return typeof message === "string" && message !== "" ? message : "rpc error";
}

// What parsing a frame costs grows with its structure as well as its length. Measured in WebKit
// on the shared machine (load 25-33), a frame of 32 MiB holding one text parsed in 0.05 s and one
// of four million numbers, texts or empty lists in 0.2-0.5 s; but objects cost by their members:
// two million members in objects of changing shapes took 1.2-2 s, one object of three million
// distinct names 10 s, and lists nested 16 million deep 5 s and 1.2 GB. A frame is read only when
// its structure is within these bounds, which keep the worst frame under the length limit (a
// million members in small objects of changing shapes) to 1.3-1.6 s at that load, its check
// included; a text of any length costs nothing here but its length.

/** The most items a frame may hold: its lists' and objects' entries and the containers themselves (its commas and opening brackets). */
export const MAX_FRAME_ITEMS = 4_194_304;
/** The most object members a frame may hold, in all its objects. */
export const MAX_FRAME_MEMBERS = 1_048_576;
/** The most distinct member names a frame may hold (the same name in many objects counts once). */
export const MAX_MEMBER_NAMES = 262_144;
/** How deep a frame's objects and lists may nest. */
export const MAX_FRAME_DEPTH = 1_000;

const grouped = (n: number) => n.toLocaleString("en-US");
export const frameTooComplexText = (what: string) => `网关发来的消息过于复杂（${what}），已拒收`;
export const TOO_MANY_ITEMS = frameTooComplexText(`超过 ${grouped(MAX_FRAME_ITEMS)} 项`);
export const TOO_MANY_MEMBERS = frameTooComplexText(`超过 ${grouped(MAX_FRAME_MEMBERS)} 个字段`);
export const TOO_MANY_NAMES = frameTooComplexText(`超过 ${grouped(MAX_MEMBER_NAMES)} 个不同的字段名`);
export const TOO_DEEP = frameTooComplexText(`嵌套超过 ${grouped(MAX_FRAME_DEPTH)} 层`);

const QUOTE = 34;
const BACKSLASH = 92;
const COMMA = 44;
const OPEN_BRACE = 123;
const CLOSE_BRACE = 125;
const OPEN_BRACKET = 91;
const CLOSE_BRACKET = 93;

/**
 * The member names seen, as a set of two 32-bit hashes of each (open addressing, a pair of slots
 * a name; a first hash of 0 marks a free pair), which grows as names come.
 */
class NameSet {
  private slots = new Int32Array(2 * 1024);
  size = 0;

  /** Adds the name written from `start` to `end` (its raw text between the quotes). */
  add(data: string, start: number, end: number): void {
    // FNV-1a over the UTF-16 units, and a second hash of them by another multiplier; the first never 0.
    let first = 0x811c9dc5;
    let second = 0x2545f491;
    for (let at = start; at < end; at += 1) {
      const unit = data.charCodeAt(at);
      first = Math.imul(first ^ unit, 0x01000193);
      second = Math.imul(second ^ unit, 0x5bd1e995) ^ (second >>> 15);
    }
    if (this.put(this.slots, first | 1, second)) this.size += 1;
    if (this.size * 4 > this.slots.length) {
      const grown = new Int32Array(this.slots.length * 2);
      for (let at = 0; at < this.slots.length; at += 2) if (this.slots[at] !== 0) this.put(grown, this.slots[at], this.slots[at + 1]);
      this.slots = grown;
    }
  }

  /** Whether the pair of hashes was new to the slots. */
  private put(slots: Int32Array, first: number, second: number): boolean {
    const pairs = slots.length / 2;
    for (let pair = (first >>> 0) % pairs; ; pair = (pair + 1) % pairs) {
      const held = slots[2 * pair];
      if (held === 0) {
        slots[2 * pair] = first;
        slots[2 * pair + 1] = second;
        return true;
      }
      if (held === first && slots[2 * pair + 1] === second) return false;
    }
  }
}

/**
 * One pass over a frame outside its texts, which it skips whole: the first bound it passes, or
 * null. With `names` it also collects the member names (else it only counts them).
 */
function scanFrame(data: string, names: NameSet | null): string | null {
  let items = 0;
  let members = 0;
  let depth = 0;
  // Whether each open container is an object, by depth; and whether the next text is a member name.
  const inObject = new Uint8Array(MAX_FRAME_DEPTH + 1);
  let nameNext = false;
  for (let at = 0; at < data.length; at += 1) {
    const code = data.charCodeAt(at);
    if (code === QUOTE) {
      // To the closing quote: the first one not escaped by an odd run of backslashes.
      const start = at + 1;
      for (;;) {
        const close = data.indexOf('"', at + 1);
        if (close < 0) return null;
        let slashes = 0;
        while (data.charCodeAt(close - 1 - slashes) === BACKSLASH) slashes += 1;
        at = close;
        if (slashes % 2 === 0) break;
      }
      if (nameNext) {
        nameNext = false;
        if (++members > MAX_FRAME_MEMBERS) return TOO_MANY_MEMBERS;
        if (names) {
          names.add(data, start, at);
          if (names.size > MAX_MEMBER_NAMES) return TOO_MANY_NAMES;
        }
      }
    } else if (code === COMMA) {
      if (++items > MAX_FRAME_ITEMS) return TOO_MANY_ITEMS;
      nameNext = inObject[depth] === 1;
    } else if (code === OPEN_BRACE || code === OPEN_BRACKET) {
      if (++items > MAX_FRAME_ITEMS) return TOO_MANY_ITEMS;
      if (++depth > MAX_FRAME_DEPTH) return TOO_DEEP;
      inObject[depth] = code === OPEN_BRACE ? 1 : 0;
      nameNext = code === OPEN_BRACE;
    } else if ((code === CLOSE_BRACE || code === CLOSE_BRACKET) && depth > 0) {
      depth -= 1;
      nameNext = false;
    }
  }
  return members > MAX_MEMBER_NAMES && !names ? "" : null;
}

/**
 * Why a text frame is too complex to parse (the reason in the interface's words), or null. A
 * frame that is not JSON at all is left to the parser. Only a frame of more members than the
 * distinct names allowed has its names counted, in a second pass.
 */
export function frameStructureRefusal(data: string): string | null {
  const refusal = scanFrame(data, null);
  return refusal === "" ? scanFrame(data, new NameSet()) : refusal;
}
