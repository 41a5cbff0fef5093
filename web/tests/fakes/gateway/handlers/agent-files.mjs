// Agents' custom files: list, read and write. State lives in `gateway.state.agentFiles`
// (seeded on first use): agent id → path → content; folders are listed from the paths.

import { GatewayError } from "../server.mjs";

function seed() {
  return {
    main: {
      "AGENTS.md": "# 店铺助手\n\n- 回复使用简体中文\n- 价格一律以美元显示\n",
      "prompts/welcome.MD": "欢迎来到星河贸易！\n",
      "config/tools.json": '{\n  "allow": ["shop.read", "orders.read"]\n}\n',
      "scripts/sync.sh": "#!/bin/sh\necho sync\n",
      "persona/souls/default.md": "受平台治理的 Soul 模板\n",
      "souls/readme.md": "顶层 souls 目录下的说明\n",
    },
    writer: {},
  };
}

export const agentFilesOf = (gateway) => (gateway.state.agentFiles ??= seed());

function filesOf(gateway, agent) {
  const files = agentFilesOf(gateway)[agent];
  if (!files) throw new GatewayError(`agent not found: ${agent}`, "NOT_FOUND");
  return files;
}

export default function register(gateway) {
  gateway.handle("agents.files.list", (params) => {
    const paths = Object.keys(filesOf(gateway, params.agent)).sort();
    const folders = [...new Set(paths.flatMap((p) => p.split("/").slice(0, -1).map((_, i, parts) => parts.slice(0, i + 1).join("/"))))];
    return { files: [...folders.map((path) => ({ path, isDir: true })), ...paths.map((path) => ({ path, isDir: false }))] };
  });
  gateway.handle("agents.files.get", (params) => {
    const files = filesOf(gateway, params.agent);
    if (!(params.path in files)) throw new GatewayError(`file not found: ${params.path}`, "NOT_FOUND");
    return { content: files[params.path] };
  });
  gateway.handle("agents.files.set", (params) => {
    filesOf(gateway, params.agent)[params.path] = params.content;
    return { ok: true };
  });
}
