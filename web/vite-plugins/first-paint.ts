// How the built index.html reaches its first paint: the login page's picture draws from the HTML
// alone, before the application's style sheet (260 kB) is in, and the scripts are fetched once.
//
// - The style sheet no longer blocks the first paint: the picture carries the sheet's rules that
//   can apply to it (its critical style), and a script in the head fetches the whole sheet, which
//   the page puts in place before its first render (src/app/style-sheet.ts). A <link> would hold
//   back WebKit's first paint until the sheet is parsed, and any style sheet still loading keeps
//   the page from counting as drawn while its scripts run.
// - The libraries' chunk, which the entry script imports, is a module script of its own instead of
//   a modulepreload link: the page's module map then holds it once. WebKit's document-viewer cache
//   model keeps no preloaded module for the import, which fetched the chunk a second time.

import postcss, { type AtRule, type ChildNode, type Container, type Rule } from "postcss";
import { resolve } from "node:path";
import type { Plugin, Rollup } from "vite";
import { STYLE_SHEET_GLOBAL } from "../src/app/style-sheet";

/** The head script's global: the fetched style sheet's address and text, as the page reads it. */
export { STYLE_SHEET_GLOBAL };

// ---- the critical style -------------------------------------------------------------------------

function unescapeClass(escaped: string): string {
  return escaped
    .replace(/\\([0-9a-fA-F]{1,6}) ?/g, (_, hex: string) => String.fromCodePoint(parseInt(hex, 16)))
    .replace(/\\(.)/gs, "$1");
}

/** The classes a selector needs on the elements it matches (those under :not() excepted). */
export function classesOfSelector(selector: string): string[] {
  // :not(...) asks for a class to be absent; nested parentheses inside it are rare and shallow.
  const withoutNot = selector.replace(/(?<!\\):not\((?:[^()]|\([^()]*\))*\)/g, "");
  // Attribute selectors, not an escaped bracket of a class name (.w-\[52px\]).
  const withoutAttributes = withoutNot.replace(/(?<!\\)\[(?:[^\]"']|"[^"]*"|'[^']*')*\]/g, "[]");
  return [...withoutAttributes.matchAll(/\.((?:\\[0-9a-fA-F]{1,6} ?|\\.|[-\w\u0080-\uffff])+)/gs)].map((m) => unescapeClass(m[1]));
}

/** The class names used in a piece of markup. */
export function classesOfMarkup(markup: string): Set<string> {
  const classes = new Set<string>();
  for (const [, list] of markup.matchAll(/\sclass="([^"]*)"/g)) {
    for (const name of list.split(/\s+/)) if (name) classes.add(name.replaceAll("&amp;", "&"));
  }
  return classes;
}

// What each kind of at-rule does with a filter: its rules are filtered (conditions and layers),
// or it is kept whole (definitions the kept rules may use).
const FILTERED_AT_RULES = new Set(["media", "supports", "layer", "container", "scope", "starting-style"]);

function filterContainer(container: Container, classes: Set<string>): void {
  for (const node of [...(container.nodes ?? [])] as ChildNode[]) {
    if (node.type === "comment") {
      node.remove();
    } else if (node.type === "rule") {
      const rule = node as Rule;
      const kept = rule.selectors.filter((selector) => classesOfSelector(selector).every((name) => classes.has(name)));
      if (kept.length === 0) rule.remove();
      else if (kept.length !== rule.selectors.length) rule.selectors = kept;
    } else if (node.type === "atrule") {
      const at = node as AtRule;
      if (!FILTERED_AT_RULES.has(at.name) || !at.nodes) continue; // @property, @font-face, @keyframes, @layer a, b;
      filterContainer(at, classes);
      if (at.nodes.length === 0) at.remove();
    }
  }
}

/**
 * The rules of `css` that can apply to markup using only `classes` (and to the document's
 * elements, which carry no class before the first render), with the definitions they need.
 * Keyframes stay only when a kept rule names them.
 */
export function criticalStyle(css: string, classes: Set<string>): string {
  const root = postcss.parse(css);
  filterContainer(root, classes);
  const kept = root.toString();
  root.walkAtRules("keyframes", (at) => {
    const name = at.params.trim();
    const without = kept.replace(at.toString(), "");
    if (!new RegExp(`(^|[^-\\w])${name.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}($|[^-\\w])`).test(without)) at.remove();
  });
  return root.toString().replace(/\n\s*/g, "");
}

// ---- what later chunks preload -------------------------------------------------------------------

// The entry's files: its script and style sheet (named after index.html) and the libraries' chunk
// (build.rollupOptions.output.manualChunks).
const ENTRY_FILE = /^assets\/(index|vendor)-[-\w]+\.(js|css)$/;

/**
 * The scripts a lazily loaded chunk preloads, less the entry's, which the page has loaded before
 * any chunk is asked for (the plug-in's build.modulePreload.resolveDependencies): under WebKit's
 * document-viewer cache model a preload of a loaded script is a second fetch. Vite hands this
 * only the scripts; the style sheets are the plug-in's generateBundle step below.
 */
export function withoutEntryFiles(dependencies: string[]): string[] {
  return dependencies.filter((file) => !ENTRY_FILE.test(file));
}

// ---- index.html ---------------------------------------------------------------------------------

/** Module scripts in place of modulepreload links (see the head of this file). */
export function preloadsAsModuleScripts(html: string): string {
  return html.replace(/<link rel="modulepreload"( crossorigin)? href="([^"]+)">/g, '<script type="module"$1 src="$2"></script>');
}

/** The head script that fetches the style sheet at `href`, for the page to put in place. */
export function styleSheetFetchScript(href: string): string {
  const at = JSON.stringify(href);
  // The page handles a failed fetch when it puts the sheet in place (not reported before that).
  return `<script>(function(){var t=fetch(${at}).then(function(r){if(!r.ok)throw new Error("style sheet: "+r.status);return r.text()});t.catch(function(){});window.${STYLE_SHEET_GLOBAL}={href:${at},text:t}})()</script>`;
}

const ROOT_OPENING = '<div id="root">';

/**
 * The built index.html with its one style sheet link replaced by the head's fetch and the
 * critical style of what the root element holds (the login page's picture), put first in the
 * root so that the first render takes it away with the picture; its modulepreload links become
 * module scripts. `sheetOf` gives a built style sheet's text by its address.
 */
export function firstPaintHtml(html: string, sheetOf: (href: string) => string | undefined): string {
  const links = [...html.matchAll(/<link rel="stylesheet"(?: crossorigin)? href="([^"]+)">/g)];
  if (links.length !== 1) throw new Error(`index.html: expected one style sheet link, found ${links.length}`);
  const [link, href] = links[0];
  const css = sheetOf(href);
  if (css === undefined) throw new Error(`index.html: no built style sheet for ${href}`);
  const rootAt = html.indexOf(ROOT_OPENING);
  if (rootAt === -1) throw new Error(`index.html: no ${ROOT_OPENING}`);
  const inside = rootAt + ROOT_OPENING.length;
  const critical = `<style>${criticalStyle(css, classesOfMarkup(html.slice(inside)))}</style>`;
  const withCritical = html.slice(0, inside) + critical + html.slice(inside);
  return preloadsAsModuleScripts(withCritical.replace(link, styleSheetFetchScript(href)));
}

/**
 * Takes the entry's style sheets out of what lazily loaded chunks preload. Vite's preloading adds
 * the sheets of every chunk that a chunk imports, the entry's too, and links a sheet again unless
 * a <link> of it is in the document; the entry's is in place as a <style> (src/app/style-sheet.ts),
 * so the whole sheet was fetched and applied a second time when the first chunk loaded. Called
 * between Vite's two readers of a chunk's sheets: index.html, which links the entry's, is written
 * before the plug-ins that come last (enforce "post"), and the chunks' preloads after them.
 */
export function entrySheetsNotPreloaded(bundle: Rollup.OutputBundle): void {
  for (const file of Object.values(bundle)) {
    if (file.type === "chunk" && file.isEntry) file.viteMetadata?.importedCss.clear();
  }
}

/**
 * The plug-in: applies firstPaintHtml to the application's index.html when built, and keeps the
 * entry's files out of what later chunks preload (index.html's own preloads stay; it turns them
 * into module scripts).
 */
export function firstPaint(): Plugin {
  let page = "";
  return {
    name: "korvex-first-paint",
    apply: "build",
    // Among the last plug-ins, for generateBundle (see entrySheetsNotPreloaded).
    enforce: "post",
    config() {
      return {
        build: {
          modulePreload: {
            resolveDependencies: (_file, dependencies, { hostType }) => (hostType === "html" ? dependencies : withoutEntryFiles(dependencies)),
          },
        },
      };
    },
    configResolved(config) {
      page = resolve(config.root, "index.html");
    },
    generateBundle(_options, bundle) {
      entrySheetsNotPreloaded(bundle);
    },
    transformIndexHtml: {
      order: "post",
      handler(html, context) {
        if (context.filename !== page || !context.bundle) return html;
        const bundle = context.bundle;
        return firstPaintHtml(html, (href) => {
          const asset = bundle[href.replace(/^\//, "")];
          if (asset?.type !== "asset") return undefined;
          return typeof asset.source === "string" ? asset.source : new TextDecoder().decode(asset.source);
        });
      },
    },
  };
}
