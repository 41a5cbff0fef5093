// Serves a build folder the way the desktop host serves its embedded assets:
// the path, then path + ".html", path + "/index.html", then index.html; the
// content type follows the requested path.

import { readFile } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { extname, join, normalize } from "node:path";

const TYPES: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".mjs": "text/javascript",
  ".css": "text/css",
  ".json": "application/json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".webp": "image/webp",
  ".jpg": "image/jpeg",
  ".ico": "image/x-icon",
  ".wasm": "application/wasm",
  ".woff2": "font/woff2",
};

export async function startStaticServer(root: string): Promise<{ url: string; close(): Promise<void> }> {
  const tryRead = async (rel: string) => {
    const full = normalize(join(root, rel));
    if (!full.startsWith(normalize(root))) return null;
    try {
      return await readFile(full);
    } catch {
      return null;
    }
  };
  const server: Server = createServer(async (req, res) => {
    const raw = (req.url ?? "/").split(/[?#]/)[0];
    let path = decodeURIComponent(raw);
    path = path === "/" || path === "" ? "index.html" : path.replace(/^\//, "");
    let body: Buffer | null = null;
    for (const candidate of [path, `${path}.html`, `${path}/index.html`, "index.html"]) {
      body = await tryRead(candidate);
      if (body) break;
    }
    const origin = `http://${req.headers.host}`;
    if (!body) {
      res.writeHead(500, { "Access-Control-Allow-Origin": origin });
      res.end(`asset not found: ${path}`);
      return;
    }
    const type = TYPES[extname(path)] ?? (body[0] === 0x3c ? "text/html" : "application/octet-stream");
    res.writeHead(200, { "Content-Type": type, "Access-Control-Allow-Origin": origin });
    res.end(body);
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const url = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  return {
    url,
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}
