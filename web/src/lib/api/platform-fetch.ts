// Requests to the platform's services (the core platform, the site service). A request that never
// got an answer (no network, a name that does not resolve, a refused connection, an address that
// does not parse) fails with one Chinese text the user can act on, in place of the web view's own
// English ("Load failed", "Failed to fetch"). Answers with an HTTP status, however bad, are the
// caller's to word.

export const PLATFORM_UNREACHABLE = "无法连接平台，请检查网络后重试";

/** A request that did not reach the service; `cause` is what the web view reported. */
export class PlatformUnreachableError extends Error {
  constructor(
    readonly cause: unknown,
    message = PLATFORM_UNREACHABLE,
  ) {
    super(message);
    this.name = "PlatformUnreachableError";
  }
}

function aborted(error: unknown, signal: AbortSignal | null | undefined): boolean {
  return signal?.aborted === true || (error instanceof DOMException && error.name === "AbortError");
}

/**
 * `fetch`, with transport failures turned into `PlatformUnreachableError` carrying `unreachableText`
 * (the core platform's by default); an abort stays an abort.
 */
export async function platformFetch(url: string, init: RequestInit = {}, unreachableText = PLATFORM_UNREACHABLE): Promise<Response> {
  try {
    return await fetch(url, init);
  } catch (error) {
    if (aborted(error, init.signal)) throw error;
    throw new PlatformUnreachableError(error, unreachableText);
  }
}
