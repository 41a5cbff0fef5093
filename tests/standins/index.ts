// Starts every stand-in service of the demo and the real-program tests in this process.
// Bundled by tests/e2e/standins.mjs into one module that plain Node scripts import.

import type { FakeCore } from "../../web/tests/fakes/core/server";
import type { FakeSiteService } from "../../web/tests/fakes/site/server";
import type { RunningCore } from "./core-service";
import type { RunningSite } from "./site-service";
import { DEMO_COMPANY, DEMO_GUEST, DEMO_OTHER_USER, DEMO_PASSWORD, DEMO_USER, userKeyOf } from "./demo-data";
import { STANDIN_SERVICES, type RunningStandin } from "./services";

export { DEMO_COMPANY, DEMO_GUEST, DEMO_OTHER_USER, DEMO_PASSWORD, DEMO_USER, userKeyOf };

export interface StartStandinsOptions {
  /** Ports of a previous run, by service name; each is taken again when free. */
  preferredPorts?: Record<string, number>;
  /** The stand-in gateway module the runtime archive loads (tests/standins/gateway/entry.mjs). */
  gatewayModule: string;
  /** The Node.js program the runtime's `node` runs (default: this one). */
  nodeProgram?: string;
  /** A folder where the services keep what they issued for their next start (the demo's); default: none. */
  stateFolder?: string;
}

export interface Standins {
  /** Addresses by service name ("core", …). */
  urls: Record<string, string>;
  /** Ports by service name, to prefer next time. */
  ports: Record<string, number>;
  /** Front-end build settings pointing at the services. */
  buildEnv: Record<string, string>;
  /** The fake core itself, for tests that steer it directly. */
  core: FakeCore;
  /** The fake site service itself. */
  site: FakeSiteService;
  stop(): Promise<void>;
}

export class StandinStartError extends Error {
  constructor(
    readonly service: string,
    readonly reason: unknown,
  ) {
    super(`stand-in "${service}" did not start: ${reason instanceof Error ? reason.message : String(reason)}`);
  }
}

export async function startStandins(options: StartStandinsOptions): Promise<Standins> {
  const started: Record<string, RunningStandin> = {};
  const stopAll = async () => {
    for (const name of Object.keys(started).reverse()) await started[name].stop().catch(() => {});
  };
  for (const service of STANDIN_SERVICES) {
    try {
      started[service.name] = await service.start({
        preferredPort: options.preferredPorts?.[service.name],
        started,
        gatewayModule: options.gatewayModule,
        nodeProgram: options.nodeProgram ?? process.execPath,
        stateFolder: options.stateFolder,
      });
    } catch (error) {
      await stopAll();
      throw new StandinStartError(service.name, error);
    }
  }
  const urls = Object.fromEntries(Object.entries(started).map(([name, s]) => [name, s.url]));
  return {
    urls,
    ports: Object.fromEntries(Object.entries(urls).map(([name, url]) => [name, Number(new URL(url).port)])),
    buildEnv: Object.assign({}, ...Object.values(started).map((s) => s.buildEnv)),
    core: (started.core as RunningCore).core,
    site: (started.site as RunningSite).site,
    stop: stopAll,
  };
}
