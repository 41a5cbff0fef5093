// The number fields of the storefront. They are text fields, not the browser's number field:
// that one drops a text it cannot read (a full-width "５" typed with a Chinese input method reads
// as nothing) and says so in the browser's own language ("Enter a number"). These read the text
// with the storefront's one rule for numbers (utils/decimal-text: full-width digits, points and
// signs count as their ASCII forms) and say in the interface's words when it is not a number.

import { Input, type InputProps } from "@heroui/react";
import { useState } from "react";
import { decimalNumber } from "../utils/decimal-text";
import { holdsNoNumber, NOT_A_NUMBER } from "../utils/number-fields";
import { decimalsRefusal, quantityRefusal, type QuantityRule } from "../utils/quantity-rule";

export { NOT_A_NUMBER };

type FieldProps = Omit<InputProps, "type" | "value" | "defaultValue" | "onValueChange" | "onChange" | "validationBehavior" | "errorMessage">;

interface NumberFieldOptions {
  /** "numeric" for a count (the keyboard of a touch screen without the point); "decimal" by default. */
  inputMode?: "decimal" | "numeric";
  /** What the field says under a text that is not a number; the storefront's words by default. */
  invalidText?: string;
  /**
   * The field must hold a number (a quantity to send): once the user has emptied it, it says so
   * too, as its form's confirm refuses it.
   */
  mustHoldNumber?: boolean;
  /** The range and decimals the field takes: a number outside them is refused under the field, in its words. */
  rule?: QuantityRule;
  /** The field's own words for a number outside its rule's range, in place of the rule's. */
  ruleText?: string;
}

/** Whether a typed text is neither empty nor a number. */
export const unreadableNumber = holdsNoNumber;

/** A number field whose text the form keeps (and reads with decimal-text when it saves). */
export function NumberInput({
  value,
  onValueChange,
  inputMode = "decimal",
  invalidText = NOT_A_NUMBER,
  mustHoldNumber = false,
  rule,
  ruleText,
  isInvalid,
  ...props
}: FieldProps & NumberFieldOptions & { value: string; onValueChange: (text: string) => void }) {
  const [edited, setEdited] = useState(false);
  const missing = mustHoldNumber && edited && !props.isDisabled && value.trim() === "";
  const outOfRule = rule !== undefined && !holdsNoNumber(value) ? quantityRefusal(value, rule) : null;
  const refused = holdsNoNumber(value) || missing || outOfRule !== null;
  return (
    <Input
      {...props}
      type="text"
      inputMode={inputMode}
      autoComplete="off"
      value={value}
      onValueChange={(text) => {
        setEdited(true);
        onValueChange(text);
      }}
      validationBehavior="aria"
      isInvalid={refused || isInvalid}
      errorMessage={outOfRule !== null ? ((rule && decimalsRefusal(value, rule)) ?? ruleText ?? outOfRule) : refused ? invalidText : undefined}
    />
  );
}

type Stored = number | string | null | undefined;
const textOf = (value: Stored): string => (value === null || value === undefined ? "" : String(value));

/**
 * A number field for a value the form keeps as a number. The field keeps the text as typed ("1."
 * on the way to "1.5") and reports its number each time the text reads as one, `emptyValue` for
 * an empty text; a text that is no number goes to `onUnreadable` (a form keeps it in place of the
 * number and sends nothing while it is there) and is said so under the field. A stored value that
 * changes otherwise (another record shown) replaces the text.
 */
export function StoredNumberInput({
  value,
  onNumberChange,
  emptyValue = null,
  onUnreadable,
  inputMode = "decimal",
  invalidText = NOT_A_NUMBER,
  ...props
}: FieldProps &
  NumberFieldOptions & {
    value: Stored;
    onNumberChange: (value: number | null) => void;
    /** The text, when it reads as no number. */
    onUnreadable?: (text: string) => void;
    /** What an empty field stands for: null, or a number such as 0. */
    emptyValue?: number | null;
  }) {
  // The text shown, and the stored value it stands for.
  const [field, setField] = useState<{ text: string; standsFor: Stored }>(() => ({ text: textOf(value), standsFor: value }));
  if (!Object.is(field.standsFor, value)) setField({ text: textOf(value), standsFor: value });
  return (
    <NumberInput
      {...props}
      inputMode={inputMode}
      invalidText={invalidText}
      value={field.text}
      onValueChange={(text) => {
        if (text.trim() === "") {
          setField({ text, standsFor: emptyValue });
          onNumberChange(emptyValue);
          return;
        }
        const number = decimalNumber(text);
        setField({ text, standsFor: number === null ? field.standsFor : number });
        if (number !== null) onNumberChange(number);
        else onUnreadable?.(text);
      }}
    />
  );
}
