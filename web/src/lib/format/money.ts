// Commerce amounts: integers in hundredths of the currency unit, shown with the
// currency's sign ("¥", "$") or its code.

const SIGNS: Record<string, string> = { CNY: "¥", USD: "$" };

/**
 * Shows an amount given in hundredths of its currency: "USD" when the code is
 * missing, 0 when the amount is, two decimals. A value that is not a finite
 * number counts as missing, so a malformed record never shows "NaN".
 */
export function formatMoney(amount: unknown, currency?: unknown): string {
  const code = typeof currency === "string" && currency.trim() !== "" ? currency.trim().toUpperCase() : "USD";
  const minor = typeof amount === "number" && Number.isFinite(amount) ? amount : 0;
  const text = (minor / 100).toFixed(2);
  const sign = SIGNS[code];
  return sign ? `${sign}${text}` : `${code} ${text}`;
}
