import { afterAll, beforeAll, beforeEach, onTestFinished } from "vitest";
import { FakeCore } from "../../fakes/core/server";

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

export interface RawAnswer {
  status: number;
  body?: string;
  /** Left out: no Content-Type header. */
  contentType?: string;
  statusText?: string;
}

/**
 * Answers the requests whose path passes `matches` with a fixed reply, before
 * the built-in routes, until the running test ends or the returned removal is called.
 */
export function answerRaw(core: FakeCore, matches: (path: string) => boolean, answer: RawAnswer): () => void {
  const remove = core.addRoutes(({ url, res }) => {
    if (!matches(url.pathname)) return false;
    if (answer.statusText !== undefined) res.statusMessage = answer.statusText;
    res.writeHead(answer.status, answer.contentType === undefined ? {} : { "Content-Type": answer.contentType });
    res.end(answer.body ?? "");
    return true;
  });
  onTestFinished(remove);
  return remove;
}
