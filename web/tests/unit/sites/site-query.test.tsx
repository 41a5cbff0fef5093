// What a storefront load shows when asking again fails: the answer the view showed stays,
// beside the failure, for the same load under a new token (and for a `keepPrevious` load
// after another key of the same site), never an answer of another site or another record.

import { act, renderHook, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { useAuthStore } from "../../../src/features/auth/stores/auth-store";
import { useSiteQuery } from "../../../src/features/sites/hooks/use-site-query";
import { useActiveSiteStore } from "../../../src/features/sites/stores/active-site-store";
import { RequestCache } from "../support/request-cache";

/** Answers the test settles by hand, one per request, in the order asked. */
function scriptedLoads() {
  const asked: Array<{ key: string; resolve: (value: string) => void; reject: (reason: Error) => void }> = [];
  return {
    asked,
    load: (key: string) => () => new Promise<string>((resolve, reject) => asked.push({ key, resolve, reject })),
    async answer(outcome: string | Error) {
      await waitFor(() => expect(asked.length).toBeGreaterThan(0));
      const next = asked.shift()!;
      act(() => (outcome instanceof Error ? next.reject(outcome) : next.resolve(outcome)));
    },
  };
}

interface Props {
  record: string;
  keepPrevious: boolean;
}

function renderLoad(loads: ReturnType<typeof scriptedLoads>, initial: Props) {
  return renderHook(({ record, keepPrevious }: Props) => useSiteQuery({ key: ["records", record], load: loads.load(record), keepPrevious }), {
    wrapper: RequestCache,
    initialProps: initial,
  });
}

type Change = { token: string } | { site: string } | { record: string };

function apply(change: Change, rerender: (props: Props) => void, props: Props): Props {
  if ("token" in change) act(() => useAuthStore.setState({ token: change.token }));
  if ("site" in change) act(() => useActiveSiteStore.getState().enterSite(change.site));
  if ("record" in change) {
    const next = { ...props, record: change.record };
    rerender(next);
    return next;
  }
  rerender(props);
  return props;
}

beforeEach(() => {
  useAuthStore.setState({ token: "token-1", enterpriseId: "ent-1" });
  useActiveSiteStore.getState().enterSite("site_1");
});

const failure = new Error("db down");

describe("a load that fails after the view showed an answer", () => {
  it.each([
    { name: "a new token's load of the same record", change: { token: "token-2" }, keepPrevious: false, shows: "A" },
    { name: "a new token's load of a paged list", change: { token: "token-2" }, keepPrevious: true, shows: "A" },
    { name: "another page of a paged list", change: { record: "b" }, keepPrevious: true, shows: "A" },
    { name: "another record", change: { record: "b" }, keepPrevious: false, shows: undefined },
    { name: "another site, same record", change: { site: "site_2" }, keepPrevious: false, shows: undefined },
    { name: "another site, paged list", change: { site: "site_2" }, keepPrevious: true, shows: undefined },
  ] satisfies Array<{ name: string; change: Change; keepPrevious: boolean; shows: string | undefined }>)(
    "$name: shows $shows beside the failure",
    async ({ change, keepPrevious, shows }) => {
      const loads = scriptedLoads();
      const props = { record: "a", keepPrevious };
      const { result, rerender } = renderLoad(loads, props);
      await loads.answer("A");
      await waitFor(() => expect(result.current.data).toBe("A"));
      const answeredAt = result.current.dataUpdatedAt;

      apply(change, rerender, props);
      await loads.answer(failure);
      await waitFor(() => expect(result.current.isError).toBe(true));
      expect(result.current.error).toBe(failure);
      expect(result.current.data).toBe(shows);
      // What is kept is no answer of this load: a view builds nothing new from it.
      if (shows !== undefined) {
        expect(result.current.isPlaceholderData).toBe(true);
        expect(result.current.dataUpdatedAt).toBe(answeredAt);
      }
    },
  );

  it("keeps the answer through failures under two new tokens in a row, until a load answers", async () => {
    const loads = scriptedLoads();
    const { result, rerender } = renderLoad(loads, { record: "a", keepPrevious: false });
    await loads.answer("A");
    await waitFor(() => expect(result.current.data).toBe("A"));
    for (const token of ["token-2", "token-3"]) {
      apply({ token }, rerender, { record: "a", keepPrevious: false });
      await loads.answer(failure);
      await waitFor(() => expect(result.current.isError).toBe(true));
      expect(result.current.data).toBe("A");
    }
    // Loading again keeps the answer shown while it runs, and its answer replaces it.
    act(() => void result.current.refetch());
    await waitFor(() => expect(result.current.isFetching).toBe(true));
    expect(result.current.data).toBe("A");
    await loads.answer("A2");
    await waitFor(() => expect(result.current.data).toBe("A2"));
    expect(result.current.isError).toBe(false);
    expect(result.current.isPlaceholderData).toBe(false);
  });

  it("has nothing to keep when the first load fails", async () => {
    const loads = scriptedLoads();
    const { result } = renderLoad(loads, { record: "a", keepPrevious: true });
    await loads.answer(failure);
    await waitFor(() => expect(result.current.isError).toBe(true));
    expect(result.current.data).toBeUndefined();
  });

  it("shows a new token's answer in place of the old one", async () => {
    const loads = scriptedLoads();
    const { result, rerender } = renderLoad(loads, { record: "a", keepPrevious: false });
    await loads.answer("A");
    await waitFor(() => expect(result.current.data).toBe("A"));
    apply({ token: "token-2" }, rerender, { record: "a", keepPrevious: false });
    await loads.answer("A2");
    await waitFor(() => expect(result.current.data).toBe("A2"));
    expect(result.current.isPlaceholderData).toBe(false);
  });
});
