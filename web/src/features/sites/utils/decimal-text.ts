// Decimal numbers typed by the user. The whole text must be the number (no
// trailing letters, no exponent), and amounts are converted digit by digit, so
// "19.99" is exactly 1999 hundredths and "1.005" rounds to 101, not 100.

const DECIMAL = /^([+-]?)(\d*)(?:\.(\d*))?$/;

interface DecimalParts {
  negative: boolean;
  whole: string;
  fraction: string;
}

function partsOf(text: string): DecimalParts | null {
  const match = DECIMAL.exec(text.trim());
  if (!match) return null;
  const [, sign, whole, fraction = ""] = match;
  if (whole === "" && fraction === "") return null;
  return { negative: sign === "-", whole, fraction };
}

/** The number a text spells, or null when the text is not one whole decimal number. */
export function decimalNumber(text: string): number | null {
  const parts = partsOf(text);
  if (!parts) return null;
  const value = Number(`${parts.negative ? "-" : ""}${parts.whole || "0"}.${parts.fraction || "0"}`);
  return Number.isFinite(value) ? value : null;
}

/**
 * Hundredths of a decimal text in whole units, rounded half up on the third
 * decimal: "19.99" → 1999, "0.005" → 1, "-2.5" → -250. Null for anything that is
 * not one whole decimal number, or too large to count exactly.
 */
export function minorUnitsOf(text: string): number | null {
  const parts = partsOf(text);
  if (!parts) return null;
  const cents = BigInt(`${parts.whole || "0"}${(parts.fraction + "00").slice(0, 2)}`);
  const roundUp = (parts.fraction[2] ?? "0") >= "5" ? 1n : 0n;
  const magnitude = cents + roundUp;
  if (magnitude > BigInt(Number.MAX_SAFE_INTEGER)) return null;
  const value = Number(magnitude);
  return parts.negative && value !== 0 ? -value : value;
}
