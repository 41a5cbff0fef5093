// Browsing the input history with the arrow keys: Up walks to older entries,
// Down back to newer ones and finally to what was typed before browsing began.

export interface HistoryBrowse {
  /** Index of the entry shown, or -1 while not browsing. */
  index: number;
  /** The input as it was when browsing began. */
  saved: string;
}

export const NOT_BROWSING: HistoryBrowse = { index: -1, saved: "" };

export interface HistoryStep {
  browse: HistoryBrowse;
  /** The new input text, or null when the key is not taken by the history. */
  text: string | null;
}

/** Arrow Up: from an empty input, the newest entry, or the entry reached by browsing. */
export function historyUp(history: readonly string[], input: string, browse: HistoryBrowse): HistoryStep {
  if (history.length === 0) return { browse, text: null };
  const browsing = browse.index >= 0 && history[browse.index] === input;
  if (!browsing && input !== "" && input !== history[0]) return { browse, text: null };
  if (!browsing) return { browse: { index: 0, saved: input }, text: history[0] };
  const index = Math.min(browse.index + 1, history.length - 1);
  return { browse: { ...browse, index }, text: history[index] };
}

/** Arrow Down while browsing: the next newer entry; past the newest, the remembered input. */
export function historyDown(history: readonly string[], input: string, browse: HistoryBrowse): HistoryStep {
  if (browse.index < 0 || history[browse.index] !== input) return { browse, text: null };
  if (browse.index === 0) return { browse: NOT_BROWSING, text: browse.saved };
  const index = browse.index - 1;
  return { browse: { ...browse, index }, text: history[index] };
}
