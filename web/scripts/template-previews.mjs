// Draws the three curated templates' preview images (public/templates/*.png, 1440 × 900):
// a mock storefront home page per template, rendered by Debian's Chromium.
// The pages use no clock, no network and no randomness, so a run gives the same images.
//   node scripts/template-previews.mjs

import { mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const OUT = join(dirname(fileURLToPath(import.meta.url)), "..", "public", "templates");

const TEMPLATES = [
  {
    file: "kestrow.png",
    brand: "砚川 KESTROW",
    nav: ["铸铁锅具", "露营餐桌", "户外炊具", "品牌故事"],
    title: "大自然的厨艺",
    subtitle: "铸铁珐琅 · 户外餐桌",
    cta: "探索系列",
    colors: { bg: "#f3efe6", ink: "#2b2a24", accent: "#2f5d50", hero: "linear-gradient(120deg,#2f5d50 0%,#4d7a5d 55%,#c9a66b 100%)", card: "#e7e0d2" },
    products: [
      ["珐琅铸铁锅 24cm", "¥899"],
      ["折叠露营餐桌", "¥1299"],
      ["户外烤盘套装", "¥459"],
      ["松木砧板", "¥199"],
    ],
    shape: "pot",
  },
  {
    file: "solvane.png",
    brand: "SOLVANE",
    nav: ["洁面", "精华", "面霜", "成分实验室"],
    title: "唤醒肌肤本真之美",
    subtitle: "纯净成分 · 科学配方",
    cta: "立即选购",
    colors: { bg: "#fbf5f2", ink: "#3d2c2e", accent: "#c26d6d", hero: "linear-gradient(120deg,#f4d9d0 0%,#e8b4b0 50%,#c98d8d 100%)", card: "#f3e4df" },
    products: [
      ["氨基酸温和洁面", "$24"],
      ["玻尿酸精华 30ml", "$48"],
      ["修护保湿面霜", "$56"],
      ["植萃舒缓面膜", "$32"],
    ],
    shape: "bottle",
  },
  {
    file: "pyxo.png",
    brand: "PYXO",
    nav: ["笔记本", "平板", "耳机", "配件"],
    title: "性能，重新定义",
    subtitle: "旗舰芯片 · 极速响应",
    cta: "了解更多",
    colors: { bg: "#0f1419", ink: "#e6edf3", accent: "#22d3ee", hero: "linear-gradient(120deg,#0b1d2e 0%,#123a56 50%,#22d3ee 100%)", card: "#17212b" },
    products: [
      ["Pyxo Book 14", "$1299"],
      ["Pyxo Tab S", "$599"],
      ["Pyxo Buds Pro", "$179"],
      ["65W 氮化镓充电器", "$49"],
    ],
    shape: "device",
  },
];

function shapeOf(kind, color) {
  if (kind === "pot") return `<div style="width:120px;height:70px;border-radius:0 0 60px 60px;background:${color};position:relative"><div style="position:absolute;left:-18px;top:8px;width:156px;height:12px;border-radius:6px;background:${color}"></div></div>`;
  if (kind === "bottle") return `<div style="width:56px;height:110px;border-radius:18px 18px 10px 10px;background:${color};position:relative"><div style="position:absolute;left:16px;top:-22px;width:24px;height:24px;border-radius:4px;background:${color};opacity:.7"></div></div>`;
  return `<div style="width:150px;height:96px;border-radius:10px;border:6px solid ${color};box-sizing:border-box"></div>`;
}

function page(t) {
  const c = t.colors;
  const products = t.products
    .map(
      ([name, price]) => `<div class="card"><div class="pic">${shapeOf(t.shape, c.accent)}</div><p class="name">${name}</p><p class="price">${price}</p></div>`,
    )
    .join("");
  return `<!doctype html><html lang="zh-CN"><head><meta charset="utf-8"><style>
    *{margin:0;padding:0;box-sizing:border-box}
    body{width:1440px;height:900px;overflow:hidden;background:${c.bg};color:${c.ink};font-family:"Noto Sans CJK SC","Noto Sans SC",sans-serif}
    header{height:76px;display:flex;align-items:center;justify-content:space-between;padding:0 72px}
    .brand{font-size:24px;font-weight:800;letter-spacing:.18em}
    nav{display:flex;gap:40px;font-size:16px;opacity:.8}
    .hero{margin:0 72px;height:440px;border-radius:28px;background:${c.hero};display:flex;flex-direction:column;justify-content:center;padding:0 80px;color:#fff}
    .hero h1{font-size:64px;font-weight:800;letter-spacing:.04em}
    .hero p{font-size:24px;margin-top:16px;opacity:.92}
    .cta{margin-top:36px;align-self:flex-start;background:#fff;color:${c.accent};font-weight:700;font-size:18px;padding:14px 34px;border-radius:999px}
    .row{display:grid;grid-template-columns:repeat(4,1fr);gap:24px;margin:40px 72px 0}
    .card{background:${c.card};border-radius:20px;height:300px;padding:24px;display:flex;flex-direction:column}
    .pic{flex:1;display:flex;align-items:center;justify-content:center}
    .name{font-size:17px;font-weight:600}
    .price{font-size:16px;margin-top:6px;color:${c.accent};font-weight:700}
  </style></head><body>
    <header><div class="brand">${t.brand}</div><nav>${t.nav.map((n) => `<span>${n}</span>`).join("")}</nav></header>
    <section class="hero"><h1>${t.title}</h1><p>${t.subtitle}</p><span class="cta">${t.cta}</span></section>
    <section class="row">${products}</section>
  </body></html>`;
}

mkdirSync(OUT, { recursive: true });
const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--font-render-hinting=none", "--disable-lcd-text"],
});
try {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, deviceScaleFactor: 1 });
  const tab = await context.newPage();
  for (const template of TEMPLATES) {
    await tab.setContent(page(template));
    await tab.evaluate(() => document.fonts.ready);
    await tab.screenshot({ path: join(OUT, template.file), animations: "disabled" });
    console.log(`wrote ${join(OUT, template.file)}`);
  }
} finally {
  await browser.close();
}
