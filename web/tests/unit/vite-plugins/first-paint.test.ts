import { describe, expect, it } from "vitest";
import {
  classesOfSelector,
  criticalStyle,
  firstPaintHtml,
  preloadsAsModuleScripts,
  STYLE_SHEET_GLOBAL,
  withoutEntryFiles,
} from "../../../vite-plugins/first-paint";

describe("critical style", () => {
  it.each([
    [".flex", ["flex"]],
    [".md\\:flex", ["md:flex"]],
    [".w-\\[52px\\]", ["w-[52px]"]],
    [".bg-white\\/10:hover", ["bg-white/10"]],
    [".\\32 xl\\:p-4", ["2xl:p-4"]],
    [".a>.b:not(.c)", ["a", "b"]],
    ['[data-x=".d"] .e', ["e"]],
    [":root,[data-theme]", []],
    ["*,:before,:after", []],
  ])("reads the classes %s asks for", (selector, classes) => {
    expect(classesOfSelector(selector)).toEqual(classes);
  });

  it("keeps what can apply to the markup's classes and the document, with the definitions they use", () => {
    const css = [
      "@layer theme,base,utilities;",
      "@layer base{*,:before{box-sizing:border-box}html{line-height:1.5}.dark{color:white}}",
      "@layer utilities{.flex{display:flex}.grid{display:grid}.md\\:flex{display:flex}",
      "@media (min-width:48rem){.md\\:flex{display:flex}.md\\:grid{display:grid}}",
      ".animate-spin{animation:spin 1s linear infinite}.animate-ping{animation:ping 1s}",
      ".dark .dark\\:flex,.flex-col{flex-direction:column}}",
      "/* a comment */",
      "@property --tw-x{syntax:\"*\";inherits:false}",
      "@keyframes spin{to{transform:rotate(360deg)}}@keyframes ping{75%{opacity:0}}",
      "@font-face{font-family:x;src:url(/assets/x.woff2)}",
    ].join("");
    const critical = criticalStyle(css, new Set(["flex", "md:flex", "animate-spin", "flex-col"]));
    expect(critical).toBe(
      [
        "@layer theme,base,utilities;",
        "@layer base{*,:before{box-sizing:border-box}html{line-height:1.5}}",
        "@layer utilities{.flex{display:flex}.md\\:flex{display:flex}",
        "@media (min-width:48rem){.md\\:flex{display:flex}}",
        ".animate-spin{animation:spin 1s linear infinite}",
        ".flex-col{flex-direction:column}}",
        '@property --tw-x{syntax:"*";inherits:false}',
        "@keyframes spin{to{transform:rotate(360deg)}}",
        "@font-face{font-family:x;src:url(/assets/x.woff2)}",
      ].join(""),
    );
  });
});

describe("the built index.html", () => {
  const built = [
    "<!doctype html><html><head>",
    '<script type="module" crossorigin src="/assets/index-A1.js"></script>',
    '<link rel="modulepreload" crossorigin href="/assets/vendor-B2.js">',
    '<link rel="stylesheet" crossorigin href="/assets/index-C3.css">',
    "</head><body>",
    '<div id="root"><div class="picture" inert><p class="text-white">KorVEX</p></div></div>',
    "</body></html>",
  ].join("\n");
  const sheet = ".text-white{color:#fff}.text-black{color:#000}body{margin:0}";

  it("fetches the style sheet from the head, draws the root's picture with its critical style and loads each script once", () => {
    const html = firstPaintHtml(built, (href) => (href === "/assets/index-C3.css" ? sheet : undefined));
    expect(html).not.toContain('rel="stylesheet"');
    expect(html).not.toContain("modulepreload");
    expect(html).toContain('<script type="module" crossorigin src="/assets/vendor-B2.js"></script>');
    expect(html).toContain('fetch("/assets/index-C3.css")');
    expect(html).toContain(`window.${STYLE_SHEET_GLOBAL}={href:"/assets/index-C3.css",text:t}`);
    expect(html).toContain('<div id="root"><style>.text-white{color:#fff}body{margin:0}</style><div class="picture"');
    // The fetch starts in the head, before the picture.
    expect(html.indexOf("fetch(")).toBeLessThan(html.indexOf('<div id="root">'));
  });

  it.each([
    ["no style sheet link", built.replace(/<link rel="stylesheet"[^>]*>/, ""), /expected one style sheet link, found 0/],
    ["no root", built.replace('<div id="root">', "<div>"), /no <div id="root">/],
  ])("refuses a page with %s", (_, html, message) => {
    expect(() => firstPaintHtml(html, () => sheet)).toThrow(message);
  });

  it("refuses a style sheet the build does not have", () => {
    expect(() => firstPaintHtml(built, () => undefined)).toThrow(/no built style sheet for \/assets\/index-C3.css/);
  });

  it("turns preload links with or without crossorigin into module scripts", () => {
    expect(preloadsAsModuleScripts('<link rel="modulepreload" href="/assets/a.js">')).toBe('<script type="module" src="/assets/a.js"></script>');
  });
});

describe("later chunks' preloads", () => {
  it("leave out the entry's script, style sheet and libraries' chunk", () => {
    expect(
      withoutEntryFiles([
        "assets/index-Dk9WRsnm.js",
        "assets/index-Da-PRhKW.css",
        "assets/vendor-Cm9BHejj.js",
        "assets/gestures-Cl7s0mYQ.js",
        "assets/monaco-setup-C6gcBA1X.css",
        "assets/reindex-X1.js",
      ]),
    ).toEqual(["assets/gestures-Cl7s0mYQ.js", "assets/monaco-setup-C6gcBA1X.css", "assets/reindex-X1.js"]);
  });
});
