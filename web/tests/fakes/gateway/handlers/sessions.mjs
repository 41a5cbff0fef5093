// The sessions sidebar: list, rename, delete, and checkpoints (list, branch, restore).

import { GatewayError } from "../server.mjs";

const keyOf = (session) => session.sessionKey ?? session.key;

function findSession(gateway, key) {
  const session = gateway.state.sessions.find((s) => keyOf(s) === key);
  if (!session) throw new GatewayError(`session not found: ${key}`, "NOT_FOUND");
  return session;
}

export default function register(gateway) {
  gateway.handle("sessions.list", (params) => {
    const sessions = gateway.state.sessions;
    const limit = typeof params.limit === "number" ? params.limit : sessions.length;
    return { count: sessions.length, sessions: sessions.slice(0, limit), defaults: { model: gateway.state.models[0]?.id } };
  });

  gateway.handle("sessions.patch", (params) => {
    const session = findSession(gateway, params.key);
    for (const field of ["label", "model", "thinkingLevel", "fastMode", "verboseLevel", "soulId"]) {
      if (field in params) session[field] = params[field];
    }
    return { ok: true, key: params.key };
  });

  gateway.handle("sessions.delete", (params) => {
    findSession(gateway, params.key);
    gateway.state.sessions = gateway.state.sessions.filter((s) => keyOf(s) !== params.key);
    delete gateway.state.checkpoints[params.key];
    return { ok: true };
  });

  gateway.handle("sessions.compaction.list", (params) => ({ checkpoints: gateway.state.checkpoints[params.key] ?? [] }));

  gateway.handle("sessions.compaction.branch", (params) => {
    const source = findSession(gateway, params.key);
    const checkpoint = (gateway.state.checkpoints[params.key] ?? []).find((c) => c.id === params.checkpointId);
    if (!checkpoint) throw new GatewayError(`checkpoint not found: ${params.checkpointId}`, "NOT_FOUND");
    gateway.state.branches += 1;
    const key = `${params.key}:branch-${gateway.state.branches}`;
    gateway.state.sessions.unshift({
      key,
      label: `${source.label || source.title || "会话"} · 分支`,
      preview: checkpoint.summary ?? "",
      updatedAt: (typeof source.updatedAt === "number" ? source.updatedAt : 0) + gateway.state.branches,
      agent: source.agent,
    });
    return { key };
  });

  gateway.handle("sessions.compaction.restore", (params) => {
    const session = findSession(gateway, params.key);
    const list = gateway.state.checkpoints[params.key] ?? [];
    const index = list.findIndex((c) => c.id === params.checkpointId);
    if (index < 0) throw new GatewayError(`checkpoint not found: ${params.checkpointId}`, "NOT_FOUND");
    gateway.state.checkpoints[params.key] = list.slice(0, index + 1);
    session.preview = list[index].summary ?? session.preview;
    return { ok: true };
  });
}
