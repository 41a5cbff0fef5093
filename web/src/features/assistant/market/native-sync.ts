// What the stores ask of the desktop host after a platform install: bring the
// local runtime's skills and agents up to date. A host that does not offer such a
// command answers that it is not found; that service is then absent, not failing.

import { errorText } from "../../../lib/errors/error-text";
import type { OpenclawHostBridge } from "../host/host-bridge";
import type { MarketClient } from "./market-client";

const COMMAND_NOT_FOUND = /unknown command|command .*not found|not found.*command/i;

/** Whether a host rejection says that the command does not exist. */
export function isCommandNotFound(reason: unknown): boolean {
  return COMMAND_NOT_FOUND.test(errorText(reason));
}

type Identity = Pick<MarketClient, "accessToken" | "orgId">;

function credentials(client: Identity): { jwt: string; enterpriseId?: string } {
  return client.orgId ? { jwt: client.accessToken ?? "", enterpriseId: client.orgId } : { jwt: client.accessToken ?? "" };
}

/** Installs a skill into the local runtime; an absent command counts as done, any other failure rejects. */
export async function installSkillLocally(bridge: OpenclawHostBridge, client: Identity, slug: string): Promise<void> {
  try {
    await bridge.invoke("install_openclaw_skill", { slug, ...credentials(client) });
  } catch (reason) {
    if (!isCommandNotFound(reason)) throw reason;
  }
}

/** Removes a skill from the local runtime; failures are ignored. */
export async function uninstallSkillLocally(bridge: OpenclawHostBridge, slug: string): Promise<void> {
  await bridge.invoke("uninstall_openclaw_skill", { slug }).catch(() => undefined);
}

/** Asks the host to reload the enterprise's agents; failures are ignored. */
export async function resyncAgents(bridge: OpenclawHostBridge, client: Identity): Promise<void> {
  await bridge.invoke("resync_openclaw_agents", { jwt: client.accessToken ?? "", enterpriseId: client.orgId }).catch(() => undefined);
}
