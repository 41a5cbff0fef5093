// The composer's pure rules: history browsing, mentions, dropped text, file
// checks, quota lines, first-message titles and slash parsing.

import { describe, expect, it } from "vitest";
import {
  ATTACHMENT_MAX_BYTES,
  attachmentFor,
  canRetry,
  FAILED_REASON,
  refusalOf,
  sendAttachments,
  STALE_REASON,
  UPLOAD_CUT_TEXT,
  UPLOAD_OFFLINE_TEXT,
  UPLOAD_TIMEOUT_TEXT,
  uploadedElsewhere,
  uploadFailureText,
  UPLOADING_REASON,
  type AttachmentItem,
} from "../../../../src/features/assistant/composer/attachments";
import { GatewayCallError } from "../../../../src/features/assistant/gateway/gateway-connection";
import { pushInputHistory, readInputHistory } from "../../../../src/features/assistant/composer/composer-storage";
import { quoteDroppedText } from "../../../../src/features/assistant/composer/dropped-text";
import { firstMessageTitle } from "../../../../src/features/assistant/composer/first-message-title";
import { historyDown, historyUp, NOT_BROWSING, type HistoryBrowse } from "../../../../src/features/assistant/composer/input-history";
import { applyMention, mentionAt, mentionCandidates } from "../../../../src/features/assistant/composer/mentions";
import { quotaLine, quotaOf } from "../../../../src/features/assistant/composer/quota";

describe("input history", () => {
  it("keeps the newest first, skips a repeat of the newest, caps at 50 and reads junk as empty", () => {
    localStorage.clear();
    pushInputHistory("s", "  one ");
    pushInputHistory("s", "two");
    pushInputHistory("s", "two");
    pushInputHistory("s", "   ");
    expect(readInputHistory("s")).toEqual(["two", "one"]);
    for (let i = 0; i < 60; i++) pushInputHistory("s", `m${i}`);
    expect(readInputHistory("s")).toHaveLength(50);
    expect(readInputHistory("s")[0]).toBe("m59");
    localStorage.setItem("openclaw:input-history:bad", "{not json");
    expect(readInputHistory("bad")).toEqual([]);
  });

  it("walks older with Up from an empty input and back to it with Down", () => {
    const history = ["c", "b", "a"];
    let browse: HistoryBrowse = NOT_BROWSING;
    let input = "";
    const press = (key: "up" | "down") => {
      const step = key === "up" ? historyUp(history, input, browse) : historyDown(history, input, browse);
      browse = step.browse;
      if (step.text !== null) input = step.text;
      return step.text;
    };
    expect([press("up"), press("up"), press("up"), press("up")]).toEqual(["c", "b", "a", "a"]);
    expect([press("down"), press("down"), press("down")]).toEqual(["b", "c", ""]);
    expect(press("down")).toBeNull();
    input = "typing";
    expect(press("up")).toBeNull();
  });
});

describe("mentions", () => {
  const agents = [{ id: "main", name: "店铺助手", description: "运营" }, { id: "writer", name: "" }];
  const skills = [{ id: "seo-audit", name: "SEO 体检", enabled: true }, { id: "product.copy", name: "商品文案", enabled: true }];

  it.each([
    ["hi @", 4, ""],
    ["hi @se", 6, "se"],
    ["hi @a.b-c_d", 11, "a.b-c_d"],
    ["mail a@b", 8, "b"],
    ["hi @x y", 7, null],
    ["no mention", 10, null],
  ])("%j at %i asks for %j", (text, caret, query) => {
    expect(mentionAt(text, caret)?.query ?? null).toBe(query);
  });

  it("lists agents then skills matching id or label, at most 8, and replaces up to the caret on a pick", () => {
    expect(mentionCandidates("", agents, skills).map((c) => `${c.kind}:${c.id}:${c.label}`)).toEqual([
      "agent:main:店铺助手",
      "agent:writer:writer",
      "skill:seo-audit:SEO 体检",
      "skill:product.copy:商品文案",
    ]);
    expect(mentionCandidates("SEO", agents, skills).map((c) => c.id)).toEqual(["seo-audit"]);
    expect(mentionCandidates("文案", agents, skills).map((c) => c.id)).toEqual(["product.copy"]);
    const many = Array.from({ length: 12 }, (_, i) => ({ id: `a${i}` }));
    expect(mentionCandidates("a", many, [])).toHaveLength(8);
    const text = "ask @se now";
    expect(applyMention(text, 7, mentionAt(text, 7)!, "seo-audit")).toEqual({ text: "ask @seo-audit  now", caret: 15 });
  });
});

describe("dropped text", () => {
  it.each([
    ["/home/lee/a.txt", "'/home/lee/a.txt' "],
    ["file:///home/lee/My%20Notes.md\r\nfile:///tmp/b", "'/home/lee/My Notes.md' '/tmp/b' "],
    ["  it's here  \n\n", "'it'\\''s here' "],
    ["file:///bad%E0%A4%A", "'/bad%E0%A4%A' "],
    ["\n  \n", ""],
  ])("%j becomes %j", (dropped, insertion) => {
    expect(quoteDroppedText(dropped)).toBe(insertion);
  });
});

describe("attachments", () => {
  it.each([
    ["image/png", 10, null],
    ["audio/mpeg", 10, null],
    ["video/mp4", ATTACHMENT_MAX_BYTES, null],
    ["application/pdf", ATTACHMENT_MAX_BYTES + 1, "超过 50 MB 上限"],
    ["text/markdown", 1, null],
    ["application/json", 1, null],
    ["application/zip", 1, "不支持的 MIME: application/zip"],
    ["", 1, "不支持的 MIME: "],
  ])("%s of %i bytes: %j", (type, size, refusal) => {
    expect(refusalOf({ type, size })).toBe(refusal);
  });

  it("makes failed items for refused files and uploading items otherwise", () => {
    const ok = attachmentFor({ name: "a.png", type: "image/png", size: 3 }, 1700000000000);
    expect(ok).toMatchObject({ filename: "a.png", mime: "image/png", size: 3, status: "uploading" });
    expect(ok.id).toMatch(/^att_1700000000000_[0-9a-z]{4}$/);
    expect(attachmentFor({ name: "x.zip", type: "application/zip", size: 3 })).toMatchObject({ status: "failed", errorMessage: "不支持的 MIME: application/zip" });
  });

  it("keeps an accepted file with its item (for a retry or another gateway), not a refused one", () => {
    const file = new File(["hi"], "a.txt", { type: "text/plain" });
    expect(attachmentFor(file).file).toBe(file);
    const refused = attachmentFor(new File(["PK"], "b.zip", { type: "application/zip" }));
    expect(refused.file).toBeUndefined();
    expect(canRetry(refused)).toBe(false);
  });

  it.each([
    ["a lost connection", new GatewayCallError("ws closed: 1006 ", "unanswered"), UPLOAD_CUT_TEXT],
    ["a client replaced meanwhile", new GatewayCallError("client unmounted", "unanswered"), UPLOAD_CUT_TEXT],
    ["no answer in time", new GatewayCallError("rpc timeout: attachments.upload", "unanswered"), UPLOAD_TIMEOUT_TEXT],
    ["no connection at the start", new GatewayCallError("ws not open", "not-sent"), UPLOAD_OFFLINE_TEXT],
    ["the gateway's refusal", new GatewayCallError("file too large for the gateway", "refused"), "上传失败：file too large for the gateway"],
    ["a reply beyond the frame limit", new GatewayCallError("网关发来的消息过大（40.0 MB，上限 32.0 MB），已拒收", "unanswered"), "网关发来的消息过大（40.0 MB，上限 32.0 MB），已拒收"],
    ["anything else", "boom", "上传失败：boom"],
  ])("says an upload cut by %s in the interface's words", (_case, reason, text) => {
    expect(uploadFailureText(reason)).toBe(text);
  });

  const item = (status: AttachmentItem["status"], extra: Partial<AttachmentItem> = {}): AttachmentItem => ({ id: `att_${status}`, filename: "f.pdf", mime: "application/pdf", size: 1, status, ...extra });
  const onA = (token: string) => item("uploaded", { id: token, token, gateway: "gw-a" });

  it.each([
    ["nothing attached", [], "gw-a", { tokens: [], gateway: "gw-a" }],
    ["uploads of this gateway", [onA("t1"), onA("t2")], "gw-a", { tokens: ["t1", "t2"], gateway: "gw-a" }],
    ["an upload still running", [onA("t1"), item("uploading")], "gw-a", { blocked: UPLOADING_REASON }],
    ["a failed upload", [onA("t1"), item("failed", { errorMessage: UPLOAD_CUT_TEXT })], "gw-a", { blocked: FAILED_REASON }],
    ["a refused file", [item("failed", { errorMessage: "超过 50 MB 上限" })], "gw-a", { blocked: FAILED_REASON }],
    ["an upload to a gateway that is gone", [onA("t1")], "gw-b", { blocked: STALE_REASON }],
    ["uploads while no gateway is known", [onA("t1")], null, { tokens: ["t1"], gateway: null }],
  ])("a send with %s takes %j", (_case, items, gateway, expected) => {
    expect(sendAttachments(items, gateway)).toEqual(expected);
  });

  it("finds the uploads another gateway issued", () => {
    const items = [onA("t1"), item("uploaded", { id: "t2", token: "t2", gateway: "gw-b" }), item("uploading"), item("failed")];
    expect(uploadedElsewhere(items, "gw-b").map((a) => a.id)).toEqual(["t1"]);
    expect(uploadedElsewhere(items, null)).toEqual([]);
  });
});

describe("quota line", () => {
  const now = Date.parse("2026-12-01T21:30:00.000Z");
  const quota = (user: number, ent: number, resetAt = "2026-12-02T00:00:00.000Z") =>
    quotaOf({ perUserDailyUsed: user, perUserDailyLimit: 100, dailyTokenUsed: ent, dailyTokenLimit: 100, resetAt }, now);

  it.each([
    [96, 50, "critical", "今日 LLM 用量已达 96%(个人配额) · 2h 30m 后重置"],
    [50, 97, "critical", "今日 LLM 用量已达 97%(企业总额) · 2h 30m 后重置"],
    [85, 10, "warning", "今日 LLM 用量 85%(个人),接近上限"],
    [10, 80, "warning", "今日 LLM 用量 80%(企业),接近上限"],
    [300, 0, "critical", "今日 LLM 用量已达 150%(个人配额) · 2h 30m 后重置"],
  ])("user %i%% and enterprise %i%% give a %s line", (user, ent, level, text) => {
    expect(quotaLine(quota(user, ent), now)).toEqual({ level, text });
  });

  it("counts minutes below an hour, never below zero, and shows nothing when low or not loaded", () => {
    expect(quotaLine(quota(99, 0, "2026-12-01T22:15:40.000Z"), now)?.text).toBe("今日 LLM 用量已达 99%(个人配额) · 45m 后重置");
    expect(quotaLine(quota(99, 0, "2026-12-01T20:00:00.000Z"), now)?.text).toContain("· 0m 后重置");
    expect(quotaLine(quota(79, 79), now)).toBeNull();
    expect(quotaLine(quotaOf({ perUserDailyUsed: 5, perUserDailyLimit: 0 }, now), now)).toBeNull();
    expect(quotaLine(null, now)).toBeNull();
  });

  it("takes a reset time longer than a time can be as none (reset now), and does not keep it", () => {
    const long = `2026-12-02T00:00:00.000Z${" ".repeat(1_000_000)}`;
    expect(quota(99, 0, long).resetAt).toBe(new Date(now).toISOString());
    expect(quotaLine(quota(99, 0, long), now)?.text).toContain("· 0m 后重置");
  });
});

describe("first-message title", () => {
  it.each([
    ["```ts\n## 部署步骤\ncode", "部署步骤"],
    ["\n\n  > - **note** here", "note** here"],
    ["a".repeat(31), `${"a".repeat(30)}…`],
    ["a".repeat(30), "a".repeat(30)],
    ["###\nsecond", null],
    ["```\n```", null],
  ])("%j gives %j", (message, title) => {
    expect(firstMessageTitle(message)).toBe(title);
  });
});
