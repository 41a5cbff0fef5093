// Tool and plug-in approvals: the pending lists and decisions. State lives in
// `gateway.state.approvals` (seeded on first use); a decision marks the approval
// and pushes "exec-approval.changed".

const T0 = Date.UTC(2026, 11, 1, 8, 0, 0);

function seed() {
  return {
    tool: [
      { id: "ap-1", status: "pending", skillId: "shop-admin", toolName: "delete_product", reason: "删除 3 个下架商品", args: { ids: ["p-1", "p-2", "p-3"] }, createdAt: new Date(T0).toISOString() },
    ],
    plugin: [
      { id: "pl-1", status: "pending", pluginId: "feishu", pluginAction: "send_message", reason: "向运营群发送日报", args: { chat: "运营群" }, createdAt: new Date(T0 + 60_000).toISOString() },
    ],
    decisions: [],
  };
}

export const approvalsOf = (gateway) => (gateway.state.approvals ??= seed());

export default function register(gateway) {
  gateway.handle("exec-approval.pending", () => ({ approvals: approvalsOf(gateway).tool }));
  gateway.handle("plugin-approval.pending", () => ({ approvals: approvalsOf(gateway).plugin }));
  for (const kind of ["exec", "plugin"]) {
    gateway.handle(`${kind}-approval.decide`, (params) => {
      const state = approvalsOf(gateway);
      const list = kind === "exec" ? state.tool : state.plugin;
      const approval = list.find((a) => a.id === params.id);
      if (approval) approval.status = params.decision === "approve" ? "approved" : "rejected";
      state.decisions.push({ kind, ...params });
      gateway.push("exec-approval.changed", { id: params.id });
      return { ok: true };
    });
  }
}
