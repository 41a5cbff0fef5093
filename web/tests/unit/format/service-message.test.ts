// A service's error text is shown only when it is the service speaking to the user.

import { describe, expect, it } from "vitest";
import { serviceMessage } from "../../../src/lib/errors/service-message";

describe("serviceMessage", () => {
  it.each([
    ["库存不足", "库存不足"],
    ["  商品不可退 ", "商品不可退"],
    ["Insufficient stock for SKU TEA-1", "Insufficient stock for SKU TEA-1"],
    ["Internal Server Error", ""],
    ["Internal server error", ""],
    ["500 Internal Server Error", ""],
    ["HTTP 502 Bad Gateway", ""],
    ["Request failed with status code 503", ""],
    ["No message available", ""],
    ["Not Found", ""],
    ["Service Unavailable", ""],
    ["HTTP 500", ""],
    ["500", ""],
    ["error", ""],
    ["<html><head><title>502 Bad Gateway</title></head><body>nginx</body></html>", ""],
    ["<!DOCTYPE html><p>Maintenance</p>", ""],
    ["TypeError: x is undefined\n    at handler (/srv/app.js:1:1)", ""],
    ["x".repeat(301), ""],
    ["x".repeat(300), "x".repeat(300)],
    ["An unknown error occurred.", ""],
    ["Not Found: /api/admin/commerce/orders", ""],
    ["Cannot GET /api/admin/commerce/orders", ""],
    ["Cannot POST /api/admin/import/execute", ""],
    ["connect ECONNREFUSED 127.0.0.1:5432", ""],
    ["ECONNRESET", ""],
    ["getaddrinfo ENOTFOUND db.internal", ""],
    ["socket hang up", ""],
    ["TypeError: fetch failed", ""],
    ["fetch failed", ""],
    ["Unexpected end of input", ""],
    ["Unexpected end of JSON input", ""],
    ["Unexpected token < in JSON at position 0", ""],
    ["[object Object]", ""],
    ["undefined", ""],
    ["null", ""],
    // Kept: the service's own words that only look like those.
    ["EMAIL 已被占用", "EMAIL 已被占用"],
    ["Cannot ship to this address", "Cannot ship to this address"],
    ["SKU: /tea/1 已下架", "SKU: /tea/1 已下架"],
    ["Undefined shipping option for this region", "Undefined shipping option for this region"],
    ["", ""],
    [42, ""],
    [null, ""],
    [{ message: "库存不足" }, ""],
  ])("%j → %j", (value, message) => {
    expect(serviceMessage(value)).toBe(message);
  });
});
