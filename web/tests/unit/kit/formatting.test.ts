import { describe, expect, it } from "vitest";
import { errorText } from "../../../src/lib/errors/error-text";
import { formatDate, formatDateTime } from "../../../src/lib/format/date";

describe("zh-CN dates", () => {
  const afternoon = new Date(2026, 4, 3, 14, 5, 9);
  it.each([
    ["a Date", afternoon, "2026/05/03 14:05:09", "2026/05/03"],
    ["milliseconds", afternoon.getTime(), "2026/05/03 14:05:09", "2026/05/03"],
    ["an ISO text", afternoon.toISOString(), "2026/05/03 14:05:09", "2026/05/03"],
    ["midnight as 00, not 24", new Date(2026, 0, 1, 0, 0, 0), "2026/01/01 00:00:00", "2026/01/01"],
    ["an unreadable text", "not a date", "", ""],
    ["an empty text", "", "", ""],
    ["nothing", undefined, "", ""],
  ])("formats %s", (_, value, dateTime, date) => {
    expect(formatDateTime(value)).toBe(dateTime);
    expect(formatDate(value)).toBe(date);
  });
});

describe("error text", () => {
  it.each([
    ["an Error", new Error("boom"), "boom"],
    ["a host rejection string", "Command x not found", "Command x not found"],
    ["an object with a message", { message: "from the wire" }, "from the wire"],
    ["an Error without a message", new Error(""), "fallback"],
    ["a number", 42, "fallback"],
    ["null", null, "fallback"],
    ["an object whose message is not text", { message: 7 }, "fallback"],
  ])("reads %s", (_, reason, text) => {
    expect(errorText(reason, "fallback")).toBe(text);
  });

  it("falls back to the empty text", () => {
    expect(errorText(undefined)).toBe("");
  });
});
