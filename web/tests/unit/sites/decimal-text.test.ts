import { describe, expect, it } from "vitest";
import { asciiNumberText, decimalNumber, fromMinorUnits, integerPart, isDecimalText, toMinorUnits } from "../../../src/features/sites/utils/decimal-text";

// The one reader of the decimal texts merchants type (prices, discounts, refunds, quantities, tax rates).
describe("decimal texts", () => {
  it.each([
    ["19.99", 1999],
    ["0.1", 10],
    ["4.35", 435],
    ["10", 1000],
    [" 5.5 ", 550],
    [".5", 50],
    ["3.", 300],
    ["7.", 700],
    ["-1", -100],
    // Halves go upwards, towards the larger amount, on both sides of zero.
    ["0.125", 13],
    ["-0.125", -12],
    ["0.005", 1],
    ["-0.005", 0],
    ["12.345", 1235],
    ["-12.345", -1234],
    ["1.015", 102],
    ["-1.015", -101],
    ["2.5", 250],
    ["0.0049", 0],
    ["-0.0051", -1],
    ["0.12500001", 13],
    ["-0.12500001", -13],
    ["12abc", null],
    ["abc", null],
    ["", null],
    ["1e3", null],
    ["-", null],
    ["1.2.3", null],
    ["1 2", null],
    // Full-width digits are digits.
    ["９", 900],
    ["99999999999999999", null],
  ])("%j is %j hundredths", (text, minor) => {
    expect(toMinorUnits(text)).toBe(minor);
  });

  it.each([
    [1999, "19.99"],
    [1000, "10"],
    [1, "0.01"],
    [10, "0.1"],
    [0, "0"],
    [-100, "-1"],
    [-5, "-0.05"],
  ])("%j hundredths read %j", (amount, text) => {
    expect(fromMinorUnits(amount)).toBe(text);
  });

  it.each([
    ["3.9", 3],
    ["-5", -5],
    ["-2.5", -2],
    ["12abc", null],
    ["", null],
  ])("integer part of %j is %j", (text, value) => {
    expect(integerPart(text)).toBe(value);
  });

  it.each([
    ["150", 150],
    ["7.5", 7.5],
    ["-0.25", -0.25],
    ["12abc", null],
    ["Infinity", null],
    ["1e3", null],
    ["", null],
  ])("%j reads as the number %j", (text, value) => {
    expect(decimalNumber(text)).toBe(value);
    expect(isDecimalText(text)).toBe(value !== null);
  });

  // What a Chinese input method types for a number: full-width digits, points and signs, with
  // Chinese punctuation on ("。" for the point), and the ideographic blank around it.
  it.each([
    ["５", 5, "5"],
    ["１２．５", 12.5, "12.5"],
    ["７。５", 7.5, "7.5"],
    ["７｡５", 7.5, "7.5"],
    ["－３", -3, "-3"],
    ["−３", -3, "-3"],
    ["﹣0.5", -0.5, "-0.5"],
    ["＋８", 8, "+8"],
    ["\u3000６\u3000", 6, "6"],
    ["1５.２5", 15.25, "15.25"],
    // Still not numbers: a full-width comma, a full-width letter, an exponent, two points.
    ["１，０００", null, "1，000"],
    ["１ｅ３", null, "1ｅ3"],
    ["1e3", null, "1e3"],
    ["１．２．３", null, "1.2.3"],
    ["。", null, "."],
  ])("%j reads as %j (the same as %j)", (text, value, ascii) => {
    expect(asciiNumberText(text)).toBe(ascii);
    expect(decimalNumber(text)).toBe(value);
    expect(decimalNumber(ascii)).toBe(value);
    expect(isDecimalText(text)).toBe(value !== null);
  });

  it.each([
    ["１９．９９", 1999],
    ["０。１２５", 13],
    ["－０．１２５", -12],
  ])("the price %j is %j hundredths", (text, minor) => {
    expect(toMinorUnits(text)).toBe(minor);
  });

  it.each([
    ["３．９", 3],
    ["－５", -5],
  ])("the integer part of %j is %j", (text, value) => {
    expect(integerPart(text)).toBe(value);
  });
});
