// The inbox as the bell and the center show it, in the request cache: the unread count, the
// bell's list and the center's list. The count is the platform's (a count reply, a list reply or
// a count the event stream pushes replaces it), with only the changes the platform has not
// counted yet laid over it (see inbox-ledger). Every mark (read, all read, delete, clear) changes
// both lists, so the badge and the lists never disagree.

import { useQuery, useQueryClient, type QueryClient, type UseQueryResult } from "@tanstack/react-query";
import { useCallback, useMemo } from "react";
import { withNewest, type NotificationAdapter, type NotificationRecord } from "./notification-model";
import type { ListLoad } from "./NotificationRowParts";
import {
  applied,
  counted,
  emptyLedger,
  listAnswered,
  listAsked,
  listSettled,
  made,
  shownCount,
  ticked,
  type InboxChange,
  type InboxLedger,
} from "./inbox-ledger";

const LEDGER = ["notifications", "ledger"] as const;
const UNREAD_POLL = ["notifications", "unread"] as const;
const LISTS = ["notifications", "list"] as const;

/** The bell asks for the 20 newest and keeps up to 50 as events arrive; the center asks for 100. */
export const LIST_SHAPES = {
  bell: { ask: 20, keep: 50 },
  center: { ask: 100, keep: 100 },
} as const;
export type ListView = keyof typeof LIST_SHAPES;

const listKey = (view: ListView) => [...LISTS, view] as const;

/** Loads asked for by the views only: no retry, nothing on focus, reconnection or a new observer. */
const ON_REQUEST = {
  retry: false,
  refetchOnWindowFocus: false,
  refetchOnReconnect: false,
  refetchOnMount: false,
  networkMode: "always",
} as const;

/** The ledger's changes, each applied at once to what is in the cache. */
function ledgerOf(client: QueryClient) {
  const change = (next: (ledger: InboxLedger) => InboxLedger) =>
    client.setQueryData<InboxLedger>(LEDGER, (ledger) => next(ledger ?? emptyLedger()));
  return {
    change,
    /** A new stamp, optionally with a change that takes it. */
    stamp(then: (ledger: InboxLedger, at: number) => InboxLedger = (ledger) => ledger): number {
      let at = 0;
      change((ledger) => {
        const next = ticked(ledger);
        at = next.clock;
        return then(next, at);
      });
      return at;
    },
    read: () => client.getQueryData<InboxLedger>(LEDGER) ?? emptyLedger(),
  };
}

/** The unread count: asked for at once and then every `pollMs`; a failed ask keeps the count. */
export function useUnreadCount(adapter: NotificationAdapter, pollMs: number): number {
  const client = useQueryClient();
  useQuery({
    ...ON_REQUEST,
    queryKey: UNREAD_POLL,
    queryFn: async () => {
      const ledger = ledgerOf(client);
      const askedAt = ledger.stamp();
      const count = await adapter.unreadCount();
      ledger.change((current) => counted(current, count, askedAt));
      return count;
    },
    refetchInterval: pollMs,
    refetchIntervalInBackground: true,
  });
  const shown = useQuery({
    queryKey: LEDGER,
    queryFn: () => emptyLedger(),
    enabled: false,
    initialData: emptyLedger,
    staleTime: Infinity,
    gcTime: Infinity,
    select: shownCount,
  });
  return shown.data;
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

/** A view's list, asked for only when the view opens (or retries); its reply's unread count is a count of the platform. */
export function useNotificationList(adapter: NotificationAdapter, view: ListView): NotificationList {
  const client = useQueryClient();
  const query = useQuery({
    ...ON_REQUEST,
    queryKey: listKey(view),
    enabled: false,
    queryFn: async ({ signal }) => {
      const ledger = ledgerOf(client);
      const askedAt = ledger.stamp((current, at) => listAsked(current, at));
      try {
        const reply = await adapter.list({ limit: LIST_SHAPES[view].ask });
        // A dropped ask (a newer one started) leaves the list and the count to the newer answer.
        if (signal.aborted) return reply.data;
        const records = listAnswered(ledger.read(), reply.data, askedAt);
        ledger.change((current) => counted(current, reply.unread, askedAt));
        return records;
      } finally {
        ledger.change((current) => listSettled(current, askedAt));
      }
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
  /** Deletes them all: the lists are empty and the count 0. */
  clear(): Promise<boolean>;
  /** A record of the event stream: at the head of each list, in place of an older copy. */
  receive(record: NotificationRecord): void;
  /** A count of the event stream. */
  setUnread(count: number): void;
}

/** The changes of the inbox, each applied to the lists and the count once the platform has taken it. */
export function useNotificationMarks(adapter: NotificationAdapter): NotificationMarks {
  const client = useQueryClient();
  return useMemo(() => {
    const ledger = ledgerOf(client);
    const eachList = (next: (list: NotificationRecord[] | undefined, view: ListView) => NotificationRecord[] | undefined) => {
      for (const view of Object.keys(LIST_SHAPES) as ListView[]) client.setQueryData<NotificationRecord[]>(listKey(view), (list) => next(list, view));
    };
    const send = async (change: InboxChange, request: () => Promise<void>) => {
      const sentAt = ledger.stamp();
      try {
        await request();
      } catch {
        return false;
      }
      ledger.change((current) => made(current, change, sentAt));
      eachList((list) => (list === undefined ? list : applied(list, change)));
      return true;
    };
    return {
      markRead: (record) => (record.isRead ? Promise.resolve(false) : send({ kind: "read", id: record.id }, () => adapter.markRead(record.id))),
      markAllRead: () => send({ kind: "read-all" }, () => adapter.markAllRead()),
      remove: (record) => send({ kind: "remove", id: record.id, wasUnread: !record.isRead }, () => adapter.remove(record.id)),
      clear: () => send({ kind: "clear" }, () => adapter.clear()),
      receive: (record) => eachList((list, view) => withNewest(list ?? [], record).slice(0, LIST_SHAPES[view].keep)),
      setUnread: (count) => void ledger.stamp((current, at) => counted(current, count, at)),
    };
  }, [adapter, client]);
}
