// The record an editor edits and the form built from it. The record loads through the
// request cache; the form is built from the first answer for the record, again after an
// explicit reload, and from a save's reply. A later answer that only a new token asked
// for refreshes what is shown around the form but keeps what the user has typed.

import type { UseQueryResult } from "@tanstack/react-query";
import { useState } from "react";
import { errorText } from "../../../../lib/errors/error-text";
import { LOAD_FAILED } from "../../components/LoadFailure";
import { awaitingFirstAnswer, useSiteCache, useSiteQuery, type SiteQuery } from "../../hooks/use-site-query";
import { SAVE_FAILED } from "../shared/catalogue-texts";

export interface DetailEditorState<R, F> {
  /** The record as last loaded or saved; null while loading, when missing or after a failed load. */
  record: R | null;
  form: F | null;
  loading: boolean;
  /** Why there is no record: the load's failure or the missing text. */
  loadError: string;
  /** The load failed (rather than finding nothing): `retry` asks again. */
  failed: boolean;
  /** The record's load: a later load that failed shows beside the record and the form. */
  recordLoad: UseQueryResult<unknown>;
  retry: () => void;
  /** The editor's message line: save failures and checks. */
  message: string;
  setMessage: (text: string) => void;
  saving: boolean;
  update: (patch: Partial<F>) => void;
  setForm: (change: (form: F | null) => F | null) => void;
  /** Shows a record (as the service saved it) and a form of it. */
  replace: (record: R) => void;
  /** Loads the record again and builds the form anew from it. */
  reload: () => void;
  /** Runs a save: the message line is cleared first and shows the failure. */
  runSave: (step: () => Promise<unknown>) => Promise<void>;
}

/** What the form was built from: the record's key (without the token) and its answer. */
interface Built {
  key: string;
  at: number;
  data: unknown;
}

/**
 * `query` loads the record (null for one the service does not have, shown as `missing`);
 * `formOf` makes the form of a loaded record.
 */
export function useDetailEditor<R, F>(query: SiteQuery<R | null>, missing: string, formOf: (record: R) => F): DetailEditorState<R, F> {
  const load = useSiteQuery(query);
  const cache = useSiteCache();
  const [form, setForm] = useState<F | null>(null);
  const [built, setBuilt] = useState<Built | null>(null);
  const [rebuild, setRebuild] = useState(false);
  const [message, setMessage] = useState("");
  const [saving, setSaving] = useState(false);

  const recordKey = JSON.stringify(query.key);
  const record = load.data ?? null;
  const answered = record !== null && !load.isPlaceholderData;
  if (answered && (built?.key !== recordKey || (rebuild && (built.at !== load.dataUpdatedAt || built.data !== record)))) {
    setForm(formOf(record));
    setBuilt({ key: recordKey, at: load.dataUpdatedAt, data: record });
    setRebuild(false);
  }

  const runSave = async (step: () => Promise<unknown>) => {
    setMessage("");
    setSaving(true);
    try {
      await step();
    } catch (reason) {
      setMessage(errorText(reason, SAVE_FAILED));
    } finally {
      setSaving(false);
    }
  };

  const failed = load.isError && load.data === undefined;
  return {
    record,
    form: built?.key === recordKey ? form : null,
    loading: awaitingFirstAnswer(load) || (load.data === undefined && load.isFetching),
    loadError: failed ? errorText(load.error, LOAD_FAILED) : missing,
    failed,
    recordLoad: load,
    retry: () => void load.refetch(),
    message,
    setMessage,
    saving,
    update: (patch) => setForm((f) => (f ? { ...f, ...patch } : f)),
    setForm,
    replace: (saved) => {
      setRebuild(true);
      cache.update<R | null>(query.key, () => saved);
    },
    reload: () => {
      setRebuild(true);
      void cache.invalidate(query.key, true);
    },
    runSave,
  };
}
