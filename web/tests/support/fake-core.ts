import { afterAll, beforeAll, beforeEach } from "vitest";
import { FakeCore } from "../../test/fake-core/server";

/** A fake core platform on a free loopback port for the tests of one file. */
export function useFakeCore(): { core: FakeCore; apiBase: () => string } {
  const core = new FakeCore();
  beforeAll(async () => {
    await core.start();
  });
  afterAll(async () => {
    await core.stop();
  });
  beforeEach(() => core.reset());
  return { core, apiBase: () => `${core.url}/api/v1` };
}
