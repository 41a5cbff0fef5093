import { describe, expect, it } from "vitest";
import { sameOrigin } from "../../../src/lib/api/same-origin";

describe("same origin", () => {
  it.each([
    ["http://127.0.0.1:8080/api/v1/x", "http://127.0.0.1:8080", true],
    ["https://core.example.com/a?b", "https://core.example.com/", true],
    ["https://core.example.com:443/a", "https://core.example.com", true],
    ["http://localhost:8080/api/v1/x", "http://127.0.0.1:8080", false],
    ["https://core.example.com.evil.test/a", "https://core.example.com", false],
    ["http://core.example.com/a", "https://core.example.com", false],
    // Neither end parses: a misconfigured base must not match a relative path.
    ["core.example.com/api/v1/x", "core.example.com", false],
    ["/api/v1/x", "not a url", false],
    // Opaque origins are all "null" and name no place.
    ["file:///etc/passwd", "file:///home", false],
    ["data:text/plain,hi", "data:text/plain,ho", false],
  ])("%s against %s: %s", (url, base, expected) => {
    expect(sameOrigin(url, base)).toBe(expected);
  });
});
