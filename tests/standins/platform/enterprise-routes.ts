// What the desktop program asks of the enterprise platform before it starts a gateway
// (runtime manifest and archive, agents, store skills, channels, default model), plus the
// platform's language-model endpoints the assistant calls. Added to the fake core, which
// plays the whole platform; every request needs a token the fake core issued.

import { createHash } from "node:crypto";
import type { ServerResponse } from "node:http";
import type { FakeCore } from "../../../web/tests/fakes/core/server";
import { zipArchive } from "../zip";

export interface EnterpriseSetup {
  runtime: { version: string; archive: Buffer } | null;
  agents: unknown;
  skills: Array<{ slug: string; files: Record<string, string> }>;
  channels: unknown;
  defaultLlm: { provider: string; model: string } | null;
  /** The title a chat-completions request answers with. */
  chatTitle: string;
  llmProviders: unknown;
}

export const RUNTIME_MANIFEST_PATH = "/api/v1/platform/velmor/linux-x64/manifest";

const sha256 = (bytes: Buffer) => createHash("sha256").update(bytes).digest("hex");

/** Serves the bytes, honouring a resumed download's "Range: bytes=<from>-". */
function sendArchive(res: ServerResponse, bytes: Buffer, range: string | undefined): true {
  const from = range ? /^bytes=(\d+)-$/.exec(range.trim()) : null;
  if (from) {
    const start = Number(from[1]);
    if (start >= bytes.length) {
      res.writeHead(416, { "Content-Range": `bytes */${bytes.length}` });
      res.end();
      return true;
    }
    res.writeHead(206, {
      "Content-Type": "application/zip",
      "Content-Length": String(bytes.length - start),
      "Content-Range": `bytes ${start}-${bytes.length - 1}/${bytes.length}`,
    });
    res.end(bytes.subarray(start));
    return true;
  }
  res.writeHead(200, { "Content-Type": "application/zip", "Content-Length": String(bytes.length) });
  res.end(bytes);
  return true;
}

export function installEnterpriseRoutes(core: FakeCore, setup: EnterpriseSetup): void {
  const skillArchives = new Map(
    setup.skills.map((skill) => [
      skill.slug,
      // A skill archive holds one folder named after the skill.
      zipArchive(Object.entries(skill.files).map(([name, data]) => ({ name: `${skill.slug}/${name}`, data }))),
    ]),
  );
  const runtimeFile = setup.runtime ? `/downloads/openclaw-runtime-${setup.runtime.version}-linux-x64.zip` : null;

  core.addRoutes(({ req, res, url, user }) => {
    const path = url.pathname;
    const method = req.method ?? "GET";
    const ours =
      path === RUNTIME_MANIFEST_PATH ||
      path.startsWith("/api/v1/openclaw/me/") ||
      path.startsWith("/api/v1/platform/openclaw/") ||
      path.startsWith("/api/v1/platform/llm/") ||
      path.startsWith("/downloads/");
    if (!ours) return false;
    // Downloads stand for links of a content network: they need no token.
    if (!user && !path.startsWith("/downloads/")) return core.json(res, 401, { message: "not signed in" });

    if (method === "GET" && path === RUNTIME_MANIFEST_PATH) {
      if (!setup.runtime || !runtimeFile) return core.json(res, 404, { message: "no runtime for linux-x64" });
      return core.json(res, 200, {
        platform: "linux-x64",
        version: setup.runtime.version,
        downloadUrl: core.url + runtimeFile,
        sha256: sha256(setup.runtime.archive),
        sizeBytes: setup.runtime.archive.length,
        archiveType: "zip",
      });
    }
    if (method === "GET" && runtimeFile && path === runtimeFile && setup.runtime) {
      return sendArchive(res, setup.runtime.archive, req.headers.range);
    }
    const skillFile = /^\/downloads\/skills\/([A-Za-z0-9_-]+)\.zip$/.exec(path);
    if (method === "GET" && skillFile && skillArchives.has(skillFile[1])) {
      return sendArchive(res, skillArchives.get(skillFile[1])!, req.headers.range);
    }
    if (method === "GET" && path === "/api/v1/openclaw/me/agents") return core.json(res, 200, setup.agents);
    if (method === "GET" && path === "/api/v1/openclaw/me/channels") return core.json(res, 200, setup.channels);
    if (method === "GET" && path === "/api/v1/openclaw/me/skills/manifest") {
      return core.json(
        res,
        200,
        [...skillArchives].map(([slug, bytes]) => ({
          slug,
          sha256: sha256(bytes),
          sizeBytes: bytes.length,
          archiveUrl: `/downloads/skills/${slug}.zip`,
          origin: "store",
        })),
      );
    }
    if (method === "GET" && path === "/api/v1/platform/openclaw/llm-config/default") {
      return setup.defaultLlm ? core.json(res, 200, setup.defaultLlm) : core.json(res, 404, { message: "no default model" });
    }
    if (method === "GET" && path === "/api/v1/platform/openclaw/llm-providers") {
      return core.json(res, 200, setup.llmProviders);
    }
    if (method === "POST" && path === "/api/v1/platform/llm/openai/v1/chat/completions") {
      return core.json(res, 200, {
        id: "chatcmpl-demo",
        object: "chat.completion",
        created: 1773475200,
        model: setup.defaultLlm?.model ?? "demo",
        choices: [{ index: 0, message: { role: "assistant", content: setup.chatTitle }, finish_reason: "stop" }],
      });
    }
    return core.json(res, 404, { message: `no route ${method} ${path}` });
  });
}
