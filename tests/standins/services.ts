// The registration point of the stand-in services. Each service starts on 127.0.0.1 (on the
// port it had last time when that is free, else on any free port), reports its address and
// the front-end build settings that point at it, and stops again. Services start in the
// order of the list; a later one sees the addresses of the earlier ones.
//
// To add a service: write `<name>-service.ts` exporting a `StandinService` and list it below.

import { coreService } from "./core-service";
import { siteService } from "./site-service";

export interface StandinContext {
  /** The port this service had last time; taken again when it is free. */
  preferredPort: number | undefined;
  /** The services started so far, by name. */
  started: Record<string, RunningStandin>;
  /** The stand-in gateway module for the runtime archive (absolute path). */
  gatewayModule: string;
  /** The Node.js program the runtime's `node` runs. */
  nodeProgram: string;
  /**
   * A folder in which services keep what they issued (sessions, say) for their next start, so a
   * program that kept it finds it again; undefined: nothing is kept.
   */
  stateFolder: string | undefined;
}

export interface RunningStandin {
  url: string;
  /** Front-end build settings (VITE_*) that point at this service. */
  buildEnv: Record<string, string>;
  stop(): Promise<void>;
}

export interface StandinService {
  name: string;
  start(context: StandinContext): Promise<RunningStandin>;
}

export const STANDIN_SERVICES: StandinService[] = [coreService, siteService];

/** Runs `listen` on the preferred port, or on a free one when that port is taken. */
export async function listenPreferring<T>(preferred: number | undefined, listen: (port: number) => Promise<T>): Promise<T> {
  if (preferred) {
    try {
      return await listen(preferred);
    } catch (error) {
      const code = (error as NodeJS.ErrnoException).code;
      if (code !== "EADDRINUSE" && code !== "EACCES") throw error;
    }
  }
  return listen(0);
}
