import type { UseQueryResult } from "@tanstack/react-query";
import type { ReactNode } from "react";
import { LoadFailure } from "./LoadFailure";
import { LoadingArea } from "./LoadingArea";

export interface LoadedProps<T> {
  query: UseQueryResult<T>;
  /** The failure's words when the error has no message of its own. */
  fallback?: string;
  /** What is loaded, where a page loads several things (see LoadFailure). */
  subject?: string;
  /** The failure's fixed words and its button's label, for a view with copy of its own (see LoadFailure). */
  failureText?: string;
  retryLabel?: string;
  /** Shown while the first reply is awaited; a spinner by default. */
  loading?: ReactNode;
  children: (data: T) => ReactNode;
}

/**
 * The one place a storefront view decides what its load shows: a spinner while the
 * first reply is awaited, the failure with a way to load again when there is nothing
 * to show, else the data (with the failure above it when a later load failed). An
 * empty list is the data's own to show: only a reply can say that nothing is there.
 */
export function Loaded<T>({ query, loading, children, ...words }: LoadedProps<T>) {
  if (query.data === undefined) return <NotLoaded query={query} loading={loading} {...words} />;
  return (
    <>
      <RefreshFailure query={query} {...words} />
      {children(query.data)}
    </>
  );
}

/**
 * A later load that failed while the view still shows an earlier answer (a reload, a new
 * token's load): the failure on a line above what is shown, with a way to load again.
 */
export function RefreshFailure({ query, ...words }: Omit<LoadedProps<unknown>, "children" | "loading">) {
  if (query.data === undefined || !query.isError) return null;
  return <LoadFailure error={query.error} {...words} onRetry={() => void query.refetch()} retrying={query.isFetching} inline />;
}

/** What a view shows while its load has nothing to show: the spinner, or the failure with a way to load again. */
export function NotLoaded({ query, loading, ...words }: Omit<LoadedProps<unknown>, "children">) {
  if (!query.isError) return <>{loading ?? <LoadingArea />}</>;
  return <LoadFailure error={query.error} {...words} onRetry={() => void query.refetch()} retrying={query.isFetching} />;
}
