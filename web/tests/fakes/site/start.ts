// Starting the fake site service from Vitest, a page-test set-up or a plain Node script.

import { siteFeatures } from "./features";
import { FakeSiteService } from "./server";

export interface StartOptions {
  /** 0 (default) picks a free port. */
  port?: number;
  host?: string;
}

/** A fake site service with every feature's routes, listening on 127.0.0.1. */
export async function startFakeSiteService(options: StartOptions = {}): Promise<FakeSiteService> {
  const service = new FakeSiteService(siteFeatures);
  await service.start(options.port ?? 0, options.host ?? "127.0.0.1");
  return service;
}
