// The platform's live notification stream (server-sent events), always on the session's current
// token.
//
// The platform ends a stream now and then, and the page's event source then reconnects to the same
// address, so with the token it was opened with. Once that token has expired, that reconnection
// is refused, and a refused event source stays closed. So: when a stream ends and the session's
// token is another one by then, the stream is opened anew with it; when the session has no token
// (expired and not renewed yet, or signed out), or the platform refuses the stream, it is opened
// again only once the session has a token it has not tried.

export interface StreamHandlers {
  /** Each message's data, parsed as JSON. */
  onMessage(message: unknown): void;
}

export interface NotificationStreamConfig {
  /** The core platform's base (without "/api/v1"). */
  base: string;
  tokenProvider: () => Promise<string | null> | string | null;
  /** Tells of each change of the session's tokens (a renewal, a sign-in, a sign-out); returns its removal. */
  tokenChanges?: (listener: () => void) => () => void;
}

async function currentToken(provider: NotificationStreamConfig["tokenProvider"]): Promise<string | null> {
  try {
    const token = await provider();
    return typeof token === "string" && token !== "" ? token : null;
  } catch {
    return null;
  }
}

export function streamAddress(base: string, token: string | null): string {
  return `${base.replace(/\/$/, "")}/api/v1/notifications/stream${token ? `?access_token=${encodeURIComponent(token)}` : ""}`;
}

/** Opens the stream; the returned function closes it for good. */
export function openNotificationStream(config: NotificationStreamConfig, { onMessage }: StreamHandlers): () => void {
  let closed = false;
  let source: EventSource | null = null;
  /** The token the open stream's address carries. */
  let openedWith: string | null = null;
  /** Set while no stream is open: it opens again only with a token other than this one. */
  let waiting: { tried: string | null } | null = null;

  const open = (token: string | null) => {
    source?.close();
    waiting = null;
    openedWith = token;
    let opened: EventSource;
    try {
      opened = new EventSource(streamAddress(config.base, token), { withCredentials: true });
    } catch {
      source = null;
      return; // an address the page cannot open leaves the poll as the only source
    }
    source = opened;
    opened.onmessage = (event: MessageEvent) => {
      let message: unknown;
      try {
        message = JSON.parse(String(event.data));
      } catch {
        return;
      }
      onMessage(message);
    };
    opened.onerror = () => void ended(opened);
  };

  /** Opens the stream again when the session has a token it has not tried; else it waits for the next one. */
  const reopen = async () => {
    const token = await currentToken(config.tokenProvider);
    if (closed || waiting === null || token === null || token === waiting.tried) return;
    open(token);
  };

  // The stream failed: refused (the source stays closed), or dropped (the source is about to
  // connect again to the same address, which is right only while the token is the same).
  const ended = async (failed: EventSource) => {
    if (failed !== source) return;
    if (failed.readyState !== EventSource.CLOSED) {
      const token = await currentToken(config.tokenProvider);
      if (closed || failed !== source || token === openedWith) return;
    }
    failed.close();
    source = null;
    waiting = { tried: openedWith };
    await reopen();
  };

  const removeListener = config.tokenChanges?.(() => void reopen());

  void (async () => {
    const token = await currentToken(config.tokenProvider);
    if (closed || typeof EventSource === "undefined") return;
    open(token);
  })();

  return () => {
    closed = true;
    removeListener?.();
    source?.close();
    source = null;
  };
}
