// Heavy replies, byte for byte the same on every run: a long streamed text, a large code
// block, a deeply nested list, a long table, a large diagram, one very large event, a tool's
// output of 30 MiB (as its result and as a side result) and a tool call of 10 MB arguments;
// and the huge texts, long lists and deep values any frame may carry. The benchmark
// (bench/heavy-replies.mjs, through the stand-in gateway) and the page tests measure and check
// the assistant against them.

const MIB = 1024 * 1024;

/** Repeats `unit(i)` for i = 0, 1, … until the text holds `bytes` bytes of UTF-8 or more. */
function grow(bytes, unit, join = "\n") {
  const parts = [];
  let size = 0;
  for (let i = 0; size < bytes; i += 1) {
    const part = unit(i);
    parts.push(part);
    size += Buffer.byteLength(part) + join.length;
  }
  return parts.join(join);
}

/** A section of an ordinary long answer: heading, paragraphs, a list, now and then code and a small table. */
function answerSection(i) {
  const lines = [
    `## ${i + 1}. 第 ${i + 1} 节：库存与订单说明`,
    "",
    `这一节说明第 ${i + 1} 批商品的库存、订单和补货安排，包含 **重点** 、\`inline code\` 和 [链接](https://example.com/docs/${i})。` +
      `The batch ${i + 1} ships from the east warehouse; orders placed before noon leave the same day, with *careful* packing.`,
    "",
    `- 龙井礼盒：库存 ${(i * 37) % 500} 盒，今日订单 ${(i * 13) % 90} 单`,
    `- 碧螺春礼盒：库存 ${(i * 53) % 400} 盒，今日订单 ${(i * 7) % 60} 单`,
    `  - 备注：第 ${i + 1} 批需要冷藏`,
    "",
  ];
  if (i % 5 === 0) lines.push("```ts", `const batch${i} = orders.filter((o) => o.batch === ${i + 1});`, `console.log(batch${i}.length);`, "```", "");
  if (i % 7 === 0) lines.push("| 商品 | 库存 |", "|---|---|", `| 白茶礼盒 | ${(i * 11) % 300} |`, `| 红茶礼盒 | ${(i * 17) % 200} |`, "");
  return lines.join("\n");
}

/** A long answer of ordinary markdown, about 4.7 MB. */
export const streamedText = () => grow(4.7e6, answerSection);

/** One TypeScript code block of about 1.25 MB. */
export function codeBlockText() {
  const code = grow(1.25e6, (i) => `export function step${i}(input: number[]): number { return input.reduce((sum, value) => sum + value * ${i % 97}, ${i}); } // 第 ${i} 步`);
  return ["下面是完整的脚本：", "", "```ts", code, "```", "", "以上。"].join("\n");
}

/** A list nested `levels` deep, one item per level. */
export const nestedListText = (levels = 1000) => Array.from({ length: levels }, (_, i) => `${"  ".repeat(i)}- 第 ${i + 1} 层`).join("\n");

/** A table of `rows` rows under a heading line. */
export function tableText(rows = 3000) {
  const body = Array.from({ length: rows }, (_, i) => `| ${i + 1} | 商品 ${i + 1} | ${(i * 37) % 500} | ${((i * 13) % 90) + 10}.00 |`);
  return ["订单明细：", "", "| 序号 | 商品 | 库存 | 单价 |", "|---|---|---|---|", ...body].join("\n");
}

/** A flowchart of `edges` edges among a thousand nodes. */
export function diagramText(edges = 3000) {
  const lines = Array.from({ length: edges }, (_, i) => `  n${i % 1000} --> n${(i * 7 + 1) % 1000}`);
  return ["流程如下：", "", "```mermaid", "flowchart TD", ...lines, "```"].join("\n");
}

/** The text of one event of 64 MiB. */
export const hugeEventText = () => "这是一条非常大的事件。".repeat(Math.ceil((64 * MIB) / 33)).slice(0, Math.floor((64 * MIB) / 3));

/** A tool's output of about `bytes` bytes of UTF-8 (30 MiB by default): lines of an export. */
export const hugeOutput = (bytes = 30 * MIB) =>
  grow(bytes, (i) => `第 ${i + 1} 行：SKU-${String(i % 100_000).padStart(6, "0")} 龙井礼盒 库存 ${(i * 37) % 500} 件，今日订单 ${(i * 13) % 90} 单`);

/** One line of `bytes` characters (and bytes) without a break or a blank, 30 MiB by default. */
export const hugeLine = (bytes = 30 * MIB) => "SKU-0123456789-".repeat(Math.ceil(bytes / 15)).slice(0, bytes);

/** Tool arguments of about `bytes` bytes of JSON (10 MB by default): a query, its options and a long list of rows. */
export function hugeArgs(bytes = 10e6) {
  const rows = [];
  for (let size = 0, i = 0; size < bytes; i += 1) {
    const row = { sku: `SKU-${String(i).padStart(7, "0")}`, name: `龙井礼盒 ${i + 1}`, qty: (i * 37) % 500, price: ((i * 13) % 90) + 10.5 };
    rows.push(row);
    size += JSON.stringify(row).length + 1;
  }
  return { query: "导入春季新品库存", options: { site: "xinghe-tea", overwrite: false }, rows };
}

/** `count` small items made by `item(i)`. */
export const manyItems = (count, item) => Array.from({ length: count }, (_, i) => item(i));

/** Lists nested `depth` deep around a text, built without recursion. */
export function deepValue(depth, inner = "最深处") {
  let value = [inner];
  for (let i = 1; i < depth; i += 1) value = [value];
  return value;
}

/**
 * The benchmark's replies by name: how each arrives (`deltas` text steps `intervalMs` apart,
 * each carrying the whole text so far, then the final), and its text.
 */
export const HEAVY_REPLIES = {
  "streamed-text": { text: streamedText, deltas: 48, intervalMs: 100 },
  "code-block": { text: codeBlockText, deltas: 4, intervalMs: 100 },
  "nested-list": { text: () => nestedListText(1000), deltas: 4, intervalMs: 100 },
  table: { text: () => tableText(3000), deltas: 4, intervalMs: 100 },
  diagram: { text: () => diagramText(3000), deltas: 4, intervalMs: 100 },
  // One delta of 64 MiB, then a final of a line: what a client that takes it must bear.
  "huge-event": { text: hugeEventText, deltas: 1, intervalMs: 100, finalText: "（大事件之后的结尾）" },
  // A "chat.side_result" of 30 MiB before a short reply: the side panel opens with it.
  "side-result": { text: () => "完整导出见右侧栏。", deltas: 1, intervalMs: 100, sideResult: () => ({ toolName: "export.orders", result: hugeOutput() }) },
  // A tool whose result is 30 MiB (the card opened and its whole output shown), then a short reply.
  "tool-result": {
    text: () => "导出完成。",
    deltas: 1,
    intervalMs: 100,
    tool: () => ({ name: "export.orders", args: { query: "近 30 天全部订单", format: "csv" }, result: hugeOutput() }),
  },
  // A tool called with 10 MB of arguments (the card opened), then a short reply.
  "tool-args": { text: () => "导入完成。", deltas: 1, intervalMs: 100, tool: () => ({ name: "import.rows", args: hugeArgs(), result: "已导入全部行" }) },
};

/** The text after `step` of `steps` even steps (cut between UTF-16 units of the BMP-only texts above). */
export const partialText = (text, step, steps) => text.slice(0, Math.round((text.length * step) / steps));
