// The one rule of the storefront's number fields for what a confirm may send. A field's text is
// read with decimal-text's rule (full-width digits, points and signs count as their ASCII forms,
// "１x" and "1e3" are no numbers). A confirm never sends while a field holds a text that is no
// number, nor while a field that must hold a number is empty: the field says why and the request
// waits. An empty optional field stands for what its form says ("none", 0, "不限").

import { isDecimalText } from "./decimal-text";

export const NOT_A_NUMBER = "请输入数字";

/** Whether a typed text is neither empty nor a number. */
export const holdsNoNumber = (text: string): boolean => text.trim() !== "" && !isDecimalText(text);

/** Whether a field's text is what a confirm may send: a number, or empty where empty is allowed. */
export const sendableNumber = (text: string, emptyAllowed: boolean): boolean => (text.trim() === "" ? emptyAllowed : isDecimalText(text));

/** The failure line of a confirm refused for a field: "<field>：请输入数字". */
export const numberFieldFailure = (field: string): string => `${field}：${NOT_A_NUMBER}`;
