// Steering a fake site service that runs in another process (page tests, e2e)
// through its /__control routes; the same operations as the in-process object.

import type { PathPattern } from "./router";
import type { FailSpec, LoggedSiteRequest } from "./server";
import type { FakeSiteState, Json } from "./state";
import { matches } from "./router";

export class FakeSiteRemote {
  constructor(readonly url: string) {}

  private async call<T>(action: string, body?: unknown, method = body === undefined ? "GET" : "POST"): Promise<T> {
    const response = await fetch(`${this.url}/__control/${action}`, {
      method,
      headers: { "Content-Type": "application/json" },
      body: method === "GET" ? undefined : JSON.stringify(body ?? {}),
    });
    if (!response.ok) throw new Error(`fake site control ${action}: HTTP ${response.status} ${await response.text()}`);
    return (await response.json()) as T;
  }

  reset = () => this.call("reset", {});
  seed = (partial: Partial<FakeSiteState>) => this.call("state", partial);
  state = () => this.call<FakeSiteState>("state");
  clearLog = () => this.call("clear-log", {});
  fail = (spec: FailSpec) => this.call("fail", spec);
  delay = (pattern: PathPattern, ms: number) => this.call("delay", { ...pattern, ms });
  clearInjections = () => this.call("clear-injections", {});
  /** Runs a feature's control action, such as "script-job". */
  control = (name: string, body: Json = {}) => this.call(name, body);

  async requests(pattern?: PathPattern): Promise<LoggedSiteRequest[]> {
    const log = await this.call<LoggedSiteRequest[]>("log");
    return pattern ? log.filter((r) => matches(pattern, r.method, r.path, r.query)) : log;
  }

  /** Holds matching requests; wait for `reached()` to know one is waiting, then `release()`. */
  async hold(pattern: PathPattern): Promise<{ reached(): Promise<unknown>; release(): Promise<unknown> }> {
    const { id } = await this.call<{ id: number }>("hold", pattern);
    return { reached: () => this.call(`held/${id}`), release: () => this.call(`release/${id}`, {}) };
  }
}
