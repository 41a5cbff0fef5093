// Copying with feedback: `copied` is true for 1.5 seconds after a successful copy.

import { useCallback, useEffect, useState } from "react";
import { copyText } from "../actions/message-actions";

export const COPIED_FOR_MS = 1_500;

export function useCopyFeedback(): { copied: boolean; copy(text: string): void } {
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_FOR_MS);
    return () => clearTimeout(timer);
  }, [copied]);
  const copy = useCallback((text: string) => void copyText(text).then(() => setCopied(true)), []);
  return { copied, copy };
}
