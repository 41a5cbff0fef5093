// The assistant as a host embeds it: runtime bootstrap first, then the panel.

import { RuntimeBootstrap } from "./runtime/RuntimeBootstrap";
import type { ExtraTab } from "./panel/tabs";

export function OpenclawSpace({ extraTabs }: { extraTabs?: ExtraTab[] }) {
  return <RuntimeBootstrap extraTabs={extraTabs} />;
}
