// Decimal texts as the merchant types them (prices, discount values, quantities),
// read whole and converted with decimal arithmetic, never through binary floats:
// "19.99" is 1999 hundredths exactly, and "12abc" is not a number at all. Every number
// field of the storefront is read here, so each takes the same forms of a number: the
// full-width digits, points and signs a Chinese input method types count as their ASCII
// forms ("７．５" is 7.5), and nothing else does (no exponents, no thousands separators).

export interface Decimal {
  negative: boolean;
  whole: string;
  fraction: string;
}

const DECIMAL = /^([+-]?)(\d*)(?:\.(\d*))?$/;

/** Other forms of a point and of the signs, as input methods type them, to their ASCII forms. */
const SAME_SIGN: Readonly<Record<string, string>> = {
  "．": ".", // full-width full stop
  "。": ".", // ideographic full stop: "." typed with Chinese punctuation on
  "｡": ".", // half-width ideographic full stop
  "－": "-", // full-width hyphen-minus
  "−": "-", // minus sign
  "﹣": "-", // small hyphen-minus
  "＋": "+", // full-width plus
  "﹢": "+", // small plus
};
const FULL_WIDTH_ZERO = 0xff10;

/**
 * The text with full-width digits (０ to ９) and the other forms of the point and the signs
 * replaced by their ASCII forms, and the blanks around it (the ideographic blank too) removed.
 */
export function asciiNumberText(text: string): string {
  return text
    .replace(/[\uFF10-\uFF19]/g, (digit) => String.fromCharCode(48 + digit.charCodeAt(0) - FULL_WIDTH_ZERO))
    .replace(/[．。｡－−﹣＋﹢]/g, (sign) => SAME_SIGN[sign])
    .trim();
}

/** The parts of a whole decimal text (blanks around it allowed), or null. */
function readDecimal(text: string): Decimal | null {
  const match = DECIMAL.exec(asciiNumberText(text));
  if (!match) return null;
  const whole = match[2];
  const fraction = match[3] ?? "";
  if (whole === "" && fraction === "") return null;
  return { negative: match[1] === "-", whole: whole === "" ? "0" : whole, fraction };
}

/** The sign, whole digits and fraction digits of a whole decimal text, or null. */
export const decimalParts = (text: string): Decimal | null => readDecimal(text);

/** Whether the text is a whole decimal number: an optional sign, digits, an optional fraction. */
export function isDecimalText(text: string): boolean {
  return readDecimal(text) !== null;
}

/** The number a whole decimal text stands for, or null ("12abc", "", "1e3" are not numbers). */
export function decimalNumber(text: string): number | null {
  const decimal = readDecimal(text);
  if (!decimal) return null;
  const value = Number(`${decimal.negative ? "-" : ""}${decimal.whole}.${decimal.fraction || "0"}`);
  return Number.isFinite(value) ? value : null;
}

/**
 * Hundredths of the currency unit for a price text in whole units, rounded to the
 * nearest integer with halves upwards (0.125 gives 13, -0.125 gives -12). Null for
 * a text that is not a whole decimal number or whose amount is beyond exact integers.
 */
export function toMinorUnits(text: string): number | null {
  const decimal = readDecimal(text);
  if (!decimal) return null;
  const cents = BigInt(decimal.whole) * 100n + BigInt((decimal.fraction + "00").slice(0, 2));
  const rest = decimal.fraction.slice(2);
  const restVsHalf = rest === "" ? -1 : compareToHalf(rest);
  let minor: bigint;
  if (!decimal.negative) minor = restVsHalf >= 0 ? cents + 1n : cents;
  // Halves upwards for a negative amount means towards zero: -12.5 hundredths is -12.
  else minor = -(restVsHalf > 0 ? cents + 1n : cents);
  const value = Number(minor);
  return Number.isSafeInteger(value) ? (value === 0 ? 0 : value) : null;
}

/** Compares the fraction digits ".<rest>" with one half: -1 below, 0 equal, 1 above. */
function compareToHalf(rest: string): number {
  const first = rest.charCodeAt(0) - 48;
  if (first !== 5) return first > 5 ? 1 : -1;
  return /[1-9]/.test(rest.slice(1)) ? 1 : 0;
}

/** The shortest decimal text of hundredths in whole units: 1999 gives "19.99", 1000 gives "10". */
export function fromMinorUnits(amount: number): string {
  if (!Number.isFinite(amount)) return "";
  if (!Number.isSafeInteger(amount)) return String(amount / 100);
  const negative = amount < 0;
  const digits = String(Math.abs(amount)).padStart(3, "0");
  const whole = digits.slice(0, -2);
  const fraction = digits.slice(-2).replace(/0+$/, "");
  return `${negative ? "-" : ""}${whole}${fraction ? `.${fraction}` : ""}`;
}

/** The integer part of a whole decimal text (3.9 gives 3, -2.5 gives -2), or null. */
export function integerPart(text: string): number | null {
  const decimal = readDecimal(text);
  if (!decimal) return null;
  const value = Number(`${decimal.negative ? "-" : ""}${decimal.whole}`);
  if (!Number.isSafeInteger(value)) return null;
  return value === 0 ? 0 : value;
}
