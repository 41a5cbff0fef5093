import { useEffect, useRef, useState } from "react";
import { useAccessToken } from "../../../../lib/access/access-state";
import { failureText } from "../../utils/failure-text";
import { LOAD_FAILED, SAVE_FAILED } from "../shared/catalogue-texts";

export interface DetailEditorState<R, F> {
  /** The record as last loaded or saved; null while loading, when missing or after a failed load. */
  record: R | null;
  form: F | null;
  loading: boolean;
  /** Why there is no record: the load's failure or the missing text. */
  loadError: string;
  /** The editor's message line: save failures and checks. */
  message: string;
  setMessage: (text: string) => void;
  saving: boolean;
  update: (patch: Partial<F>) => void;
  setForm: (change: (form: F | null) => F | null) => void;
  /** Shows a record (as the service saved it) and a form of it. */
  replace: (record: R) => void;
  reload: () => void;
  /** Runs a save: the message line is cleared first and shows the failure. */
  runSave: (step: () => Promise<unknown>) => Promise<void>;
}

/**
 * The record an editor edits: loaded with a token, when `inputs` change and on
 * `reload()`; `load` answers null for a record the service does not have, shown
 * as `missing`. `formOf` makes the form of a loaded record.
 */
export function useDetailEditor<R, F>(load: () => Promise<R | null>, inputs: readonly unknown[], missing: string, formOf: (record: R) => F): DetailEditorState<R, F> {
  const token = useAccessToken();
  const [record, setRecord] = useState<R | null>(null);
  const [form, setForm] = useState<F | null>(null);
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState("");
  const [message, setMessage] = useState("");
  const [saving, setSaving] = useState(false);
  const [reloads, setReloads] = useState(0);
  const latest = useRef({ load, formOf });
  latest.current = { load, formOf };

  useEffect(() => {
    if (!token) return;
    let current = true;
    setLoading(true);
    setLoadError("");
    latest.current
      .load()
      .then((loaded) => {
        if (!current) return;
        setRecord(loaded);
        if (!loaded) {
          setLoadError(missing);
          return;
        }
        setForm(latest.current.formOf(loaded));
      })
      .catch((reason) => current && (setRecord(null), setLoadError(failureText(reason, LOAD_FAILED))))
      .finally(() => current && setLoading(false));
    return () => {
      current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [token, reloads, missing, ...inputs]);

  const runSave = async (step: () => Promise<unknown>) => {
    setMessage("");
    setSaving(true);
    try {
      await step();
    } catch (reason) {
      setMessage(failureText(reason, SAVE_FAILED));
    } finally {
      setSaving(false);
    }
  };

  return {
    record,
    form,
    loading,
    loadError: loadError || missing,
    message,
    setMessage,
    saving,
    update: (patch) => setForm((f) => (f ? { ...f, ...patch } : f)),
    setForm,
    replace: (saved) => {
      setRecord(saved);
      setForm(formOf(saved));
    },
    reload: () => setReloads((n) => n + 1),
    runSave,
  };
}
