// What the page draws of the gateway's texts and values: names cut on one line, JSON written out
// only as far as its page reaches (as JSON.stringify writes it, without recursion).

import { describe, expect, it } from "vitest";
import { jsonText, NAME_CHARS, shortText, textOf } from "../../../src/features/assistant/gateway-text/text-bounds";

/** A list nested `depth` deep, built without recursion. */
function nestedList(depth: number): unknown {
  let value: unknown = [];
  for (let i = 1; i < depth; i += 1) value = [value];
  return value;
}

describe("a name on one line", () => {
  it.each([
    { name: "a short name", text: "orders.query", expected: "orders.query" },
    { name: "exactly the bound", text: "名".repeat(NAME_CHARS), expected: "名".repeat(NAME_CHARS) },
    { name: "one character more", text: "名".repeat(NAME_CHARS + 1), expected: `${"名".repeat(NAME_CHARS)}…` },
    { name: "a pair of surrogates across the cut", text: `${"a".repeat(NAME_CHARS - 1)}😀b`, expected: `${"a".repeat(NAME_CHARS - 1)}…` },
  ])("$name", ({ text, expected }) => {
    expect(shortText(text)).toBe(expected);
  });

  it("cuts 30 MiB to the bound", () => {
    expect(shortText("x".repeat(30 * 1024 * 1024))).toHaveLength(NAME_CHARS + 1);
  });

  it.each([
    ["a text", "agent-1", "agent-1"],
    ["a number", 42, "42"],
    ["not a number", Number.NaN, ""],
    ["an object", { name: "x" }, ""],
    ["nothing", undefined, ""],
  ])("reads %s as a short text", (_case, value, expected) => {
    expect(textOf(value)).toBe(expected);
  });
});

describe("a JSON value written a page at a time", () => {
  const values: Array<[string, unknown]> = [
    ["an object of every kind", { text: "a\n\"b\"\\", n: -1.5e-7, yes: true, no: false, none: null, list: [1, "二", [], {}], inner: { a: { b: [null] } } }],
    ["members whose values JSON leaves out", { gone: undefined, f: () => 1, kept: 1 }],
    ["a list with holes JSON writes as null", [undefined, () => 1, Number.NaN, Infinity, 0]],
    ["numbered members, which come first", { b: 1, 2: "two", a: 3, 1: "one" }],
    ["an empty object", {}],
    ["an empty list", []],
    ["a text", "tool output 😀"],
    ["a lone surrogate", "\ud800x"],
    ["a number", 12],
    ["null", null],
  ];

  it.each(values)("writes %s as JSON.stringify does", (_case, value) => {
    expect(jsonText(value)).toEqual({ text: JSON.stringify(value, null, 2), complete: true });
  });

  it("writes nothing as an empty object, as the tool card's arguments do", () => {
    expect(jsonText(undefined)).toEqual({ text: "{}", complete: true });
  });

  it.each(values)("cut anywhere, writes the start of %s", (_case, value) => {
    const whole = JSON.stringify(value, null, 2);
    for (let max = 0; max <= whole.length; max += 1) {
      const cut = jsonText(value, max);
      expect(whole.startsWith(cut.text)).toBe(true);
      expect(cut.complete).toBe(max >= whole.length);
      // Up to the bound, one short where a surrogate pair would be split.
      expect(cut.text.length).toBeLessThanOrEqual(Math.min(max, whole.length));
      expect(cut.text.length).toBeGreaterThanOrEqual(Math.min(max, whole.length) - 1);
    }
  });

  it("writes a page of a value with a 30 MiB text, and of one with a million members", () => {
    const long = jsonText({ path: "/tmp/a", content: "正".repeat(30 * 1024 * 1024) }, 16_000);
    expect(long.complete).toBe(false);
    expect(long.text).toHaveLength(16_000);
    expect(long.text.startsWith('{\n  "path": "/tmp/a",\n  "content": "正正')).toBe(true);
    const wide = Object.fromEntries(Array.from({ length: 1_000_000 }, (_, i) => [`k${i}`, i]));
    const page = jsonText(wide, 16_000);
    expect(page.complete).toBe(false);
    expect(page.text.split("\n").length).toBeLessThan(2_000);
  });

  it("writes a list nested 100,000 deep without running out of stack", () => {
    const deep = nestedList(100_000);
    expect(() => JSON.stringify(deep)).toThrow(RangeError);
    const page = jsonText(deep, 16_000);
    expect(page.complete).toBe(false);
    expect(page.text.startsWith("[\n  [\n    [\n")).toBe(true);
    expect(jsonText(nestedList(3))).toEqual({ text: JSON.stringify(nestedList(3), null, 2), complete: true });
  });
});
