// Application-kit routes of the fake core: profile, avatar, release train,
// notifications and their event stream. Steered through POST /__control/appkit.

import type { ServerResponse } from "node:http";
import type { FakeCore } from "./server";

export interface AppKitState {
  profile: Record<string, unknown> | null;
  avatarStatus: number;
  releaseTrain: unknown;
  releaseStatus: number;
  notifications: Array<Record<string, unknown>>;
  unreadReply: unknown;
  streamStatus: number;
}

const ONE_PIXEL_PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkaPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==",
  "base64",
);

export function defaultAppKitState(): AppKitState {
  return {
    profile: null,
    avatarStatus: 200,
    releaseTrain: { train: "t1", components: [] },
    releaseStatus: 200,
    notifications: [],
    unreadReply: null,
    streamStatus: 200,
  };
}

export function installAppKitRoutes(core: FakeCore): void {
  let state = defaultAppKitState();
  const streams = new Set<ServerResponse>();
  const push = (message: unknown) => {
    for (const res of streams) res.write(`data: ${typeof message === "string" ? message : JSON.stringify(message)}\n\n`);
  };
  const unread = () => state.notifications.filter((n) => n.isRead !== true).length;

  core.addRoutes(({ req, res, body, url, user }) => {
    const path = url.pathname;
    const method = req.method;
    if (path === "/__control/appkit") {
      const change = (body ?? {}) as Partial<AppKitState> & { reset?: boolean; endStreams?: boolean };
      if (change.reset) {
        state = defaultAppKitState();
        for (const s of streams) s.end();
        streams.clear();
      }
      // The platform ends every open stream (it does so now and then); the page's event source reconnects.
      if (change.endStreams) {
        for (const s of streams) s.end();
        streams.clear();
      }
      const { reset: _reset, endStreams: _end, ...rest } = change;
      Object.assign(state, rest);
      return core.json(res, 200, { ok: true, streams: streams.size });
    }
    if (path === "/__control/push") return (push(body), core.json(res, 200, { streams: streams.size }));
    if (path === "/__control/appkit-state") return core.json(res, 200, { ...state, streams: streams.size });
    if (path.startsWith("/avatars/")) {
      res.writeHead(200, { "Content-Type": "image/png" });
      res.end(ONE_PIXEL_PNG);
      return true;
    }
    if (method === "GET" && path === "/api/v1/platform/release-train/current") {
      if (state.releaseStatus !== 200) return core.json(res, state.releaseStatus, { message: "no train" });
      return core.json(res, 200, state.releaseTrain);
    }
    if (!path.startsWith("/api/v1/users/me") && !path.startsWith("/api/v1/notifications")) return false;
    if (!user) return core.json(res, 401, { message: "not signed in" });
    if (method === "GET" && path === "/api/v1/users/me") {
      return state.profile ? core.json(res, 200, state.profile) : core.json(res, 404, { message: "no profile" });
    }
    if (method === "POST" && path === "/api/v1/users/me/avatar/preset") {
      if (state.avatarStatus !== 200) return core.json(res, state.avatarStatus, { message: "avatar refused" });
      const presetUrl = (body as { presetUrl?: string } | null)?.presetUrl ?? "";
      return core.json(res, 200, { avatarUrl: presetUrl });
    }
    if (method === "POST" && path === "/api/v1/users/me/avatar") {
      if (state.avatarStatus !== 200) return core.json(res, state.avatarStatus, { message: "avatar refused" });
      return core.json(res, 200, { avatarUrl: `${core.url}/avatars/uploaded.png` });
    }
    if (method === "GET" && path === "/api/v1/notifications/stream") {
      if (state.streamStatus !== 200) return core.json(res, state.streamStatus, { message: "stream refused" });
      res.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-cache", Connection: "keep-alive" });
      res.write(": open\n\n");
      streams.add(res);
      req.on("close", () => streams.delete(res));
      return true;
    }
    if (method === "GET" && path === "/api/v1/notifications/unread-count") {
      return core.json(res, 200, state.unreadReply ?? { count: unread() });
    }
    if (method === "GET" && path === "/api/v1/notifications") {
      const limit = Number(url.searchParams.get("limit") ?? 20);
      const data = state.notifications.slice(0, limit);
      return core.json(res, 200, { data, total: state.notifications.length, unread: unread() });
    }
    if (method === "POST" && path === "/api/v1/notifications/read-all") {
      state.notifications = state.notifications.map((n) => ({ ...n, isRead: true }));
      return core.json(res, 200, { ok: true });
    }
    if (method === "DELETE" && path === "/api/v1/notifications/clear") {
      state.notifications = url.searchParams.get("onlyRead") === "true" ? state.notifications.filter((n) => n.isRead !== true) : [];
      res.writeHead(204);
      res.end();
      return true;
    }
    const read = /^\/api\/v1\/notifications\/([^/]+)\/read$/.exec(path);
    if (method === "PATCH" && read) {
      state.notifications = state.notifications.map((n) => (n.id === decodeURIComponent(read[1]) ? { ...n, isRead: true } : n));
      return core.json(res, 200, { ok: true });
    }
    const one = /^\/api\/v1\/notifications\/([^/]+)$/.exec(path);
    if (method === "DELETE" && one) {
      state.notifications = state.notifications.filter((n) => n.id !== decodeURIComponent(one[1]));
      res.writeHead(204);
      res.end();
      return true;
    }
    return false;
  });
}
