// The core platform stand-in: the fake core of the page tests with its application-kit
// routes, the enterprise routes the desktop program uses, the enterprise market the
// assistant's stores browse, and the demo's data.

import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { installAppKitRoutes } from "../../web/tests/fakes/core/app-kit-routes";
import { FakeCore } from "../../web/tests/fakes/core/server";
import {
  DEMO_AGENTS,
  DEMO_CHANNELS,
  DEMO_DEFAULT_LLM,
  DEMO_PROFILE,
  DEMO_RELEASE_TRAIN,
  DEMO_RUNTIME_VERSION,
  DEMO_SKILL,
  DEMO_USERS,
  demoNotifications,
} from "./demo-data";
import { demoMarketCatalogue } from "./demo-market";
import { installEnterpriseRoutes } from "./platform/enterprise-routes";
import { installMarketRoutes } from "./platform/market-routes";
import { runtimeArchive } from "./platform/runtime-archive";
import { listenPreferring, type RunningStandin, type StandinService } from "./services";

export interface RunningCore extends RunningStandin {
  core: FakeCore;
}

export const coreService: StandinService = {
  name: "core",
  async start(context): Promise<RunningCore> {
    const core = new FakeCore();
    installAppKitRoutes(core);
    installEnterpriseRoutes(core, {
      runtime: {
        version: DEMO_RUNTIME_VERSION,
        archive: runtimeArchive({
          nodeProgram: context.nodeProgram,
          gatewayModule: context.gatewayModule,
          version: DEMO_RUNTIME_VERSION,
        }),
      },
      agents: DEMO_AGENTS,
      skills: [DEMO_SKILL],
      channels: DEMO_CHANNELS,
      defaultLlm: DEMO_DEFAULT_LLM,
      chatTitle: "本周订单概况",
      // As the assistant's configuration tab reads them: one enabled provider with its model.
      llmProviders: { providers: [{ id: DEMO_DEFAULT_LLM.provider, provider: "DeepSeek", model: DEMO_DEFAULT_LLM.model, enabled: true }] },
    });
    installMarketRoutes(core, demoMarketCatalogue());
    await listenPreferring(context.preferredPort, (port) => core.start(port));
    const seed = () => {
      core.config.users = DEMO_USERS.map((user) => ({ ...user }));
      core.config.tokenTtlSeconds = 8 * 3600;
    };
    seed();
    // The demo's sessions outlive the core: a program signed in last time refreshes its session.
    if (context.stateFolder) {
      mkdirSync(context.stateFolder, { recursive: true, mode: 0o700 });
      core.keepSessionsIn(join(context.stateFolder, "core-sessions.json"));
    }
    const appKit = {
      profile: DEMO_PROFILE,
      releaseTrain: DEMO_RELEASE_TRAIN,
      notifications: demoNotifications(Date.now()),
    };
    await fetch(`${core.url}/__control/appkit`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(appKit),
    });
    return {
      core,
      url: core.url,
      buildEnv: { VITE_CORE_API_URL: `${core.url}/api/v1`, VITE_AVATAR_SERVICE_URL: `${core.url}/avatars` },
      stop: () => core.stop(),
    };
  },
};
