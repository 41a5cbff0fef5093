// The inbox as the bell and the center show it: one list and one unread count in the request
// cache, read by both. The list's replies, the event stream and the marks (read, all read,
// delete, clear) change that one state, so the badge and the lists never disagree.

import { useQuery, useQueryClient, type UseQueryResult } from "@tanstack/react-query";
import { useCallback, useMemo } from "react";
import { withNewest, type NotificationAdapter, type NotificationRecord } from "./notification-model";
import type { ListLoad } from "./NotificationRowParts";

const LIST = ["notifications", "list"] as const;
const UNREAD = ["notifications", "unread"] as const;

/** The list both show (the center's length; the bell shows its first entries). */
export const LIST_LIMIT = 100;

/** Loads asked for by the views only: no retry, nothing on focus, reconnection or a new observer. */
const ON_REQUEST = {
  retry: false,
  refetchOnWindowFocus: false,
  refetchOnReconnect: false,
  refetchOnMount: false,
  networkMode: "always",
} as const;

/** The unread count: asked for at once and then every `pollMs`; a failed ask keeps the count. */
export function useUnreadCount(adapter: NotificationAdapter, pollMs: number): number {
  const count = useQuery({
    ...ON_REQUEST,
    queryKey: UNREAD,
    queryFn: () => adapter.unreadCount(),
    refetchInterval: pollMs,
    refetchIntervalInBackground: true,
  });
  return count.data ?? 0;
}

export interface NotificationList {
  /** The entries (none before the first answer or pushed record). */
  records: NotificationRecord[];
  /** Whether the last ask runs, failed, or is done. */
  load: ListLoad;
  /**
   * Asks for the list again (every opening does). An ask still on its way is dropped when a list
   * is already there, and joined while the first list is awaited, so no older answer lands last.
   * It starts at once: the view drawn for the same press already says that the list loads.
   */
  ask(): void;
}

function loadOf(query: UseQueryResult<unknown>): ListLoad {
  if (query.isFetching) return "loading";
  return query.isError ? "failed" : "done";
}

/** The list, asked for only when a view opens (or retries); its reply's unread count becomes the count. */
export function useNotificationList(adapter: NotificationAdapter): NotificationList {
  const client = useQueryClient();
  const query = useQuery({
    ...ON_REQUEST,
    queryKey: LIST,
    enabled: false,
    queryFn: async ({ signal }) => {
      const reply = await adapter.list({ limit: LIST_LIMIT });
      // A dropped ask (a newer one started) leaves the count to the newer answer.
      if (!signal.aborted) client.setQueryData(UNREAD, reply.unread);
      return reply.data;
    },
  });
  const { refetch } = query;
  const ask = useCallback(() => void refetch(), [refetch]);
  return { records: query.data ?? [], load: loadOf(query), ask };
}

/** Each change resolves true once the platform took it; a failure keeps everything as it was and resolves false. */
export interface NotificationMarks {
  /** Marks an unread record read: the entry is read and the count one lower. */
  markRead(record: NotificationRecord): Promise<boolean>;
  markAllRead(): Promise<boolean>;
  /** Deletes a record: its entry goes, and the count is one lower when it was unread. */
  remove(record: NotificationRecord): Promise<boolean>;
  /** Deletes them all: the list is empty and the count 0. */
  clear(): Promise<boolean>;
  /** A record of the event stream: at the head of the list, in place of an older copy. */
  receive(record: NotificationRecord): void;
  /** A count of the event stream. */
  setUnread(count: number): void;
}

/** The changes of the inbox, each applied to the one list and count once the platform has taken it. */
export function useNotificationMarks(adapter: NotificationAdapter): NotificationMarks {
  const client = useQueryClient();
  return useMemo(() => {
    const changeList = (change: (list: NotificationRecord[]) => NotificationRecord[]) =>
      client.setQueryData<NotificationRecord[]>(LIST, (list) => (list === undefined ? list : change(list)));
    const changeCount = (change: (count: number) => number) => client.setQueryData<number>(UNREAD, (count) => change(count ?? 0));
    const lowerCount = () => changeCount((count) => Math.max(0, count - 1));
    const quietly = async (send: () => Promise<void>, then: () => void) => {
      try {
        await send();
      } catch {
        return false;
      }
      then();
      return true;
    };
    return {
      markRead: (record) =>
        record.isRead
          ? Promise.resolve(false)
          : quietly(
              () => adapter.markRead(record.id),
              () => {
                changeList((list) => list.map((r) => (r.id === record.id ? { ...r, isRead: true } : r)));
                lowerCount();
              },
            ),
      markAllRead: () =>
        quietly(
          () => adapter.markAllRead(),
          () => {
            changeList((list) => list.map((r) => ({ ...r, isRead: true })));
            changeCount(() => 0);
          },
        ),
      remove: (record) =>
        quietly(
          () => adapter.remove(record.id),
          () => {
            changeList((list) => list.filter((r) => r.id !== record.id));
            if (!record.isRead) lowerCount();
          },
        ),
      clear: () =>
        quietly(
          () => adapter.clear(),
          () => {
            changeList(() => []);
            changeCount(() => 0);
          },
        ),
      receive: (record) => client.setQueryData<NotificationRecord[]>(LIST, (list) => withNewest(list ?? [], record).slice(0, LIST_LIMIT)),
      setUnread: (count) => client.setQueryData(UNREAD, count),
    };
  }, [adapter, client]);
}
