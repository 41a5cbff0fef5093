// Whether a text a service put in its error body is a message for the user. Frameworks and proxies
// fill that field with their own words when the service said nothing: the status phrase
// ("Internal Server Error", "Bad Gateway", Nest's "Internal server error"), Spring's "No message
// available", a proxy's HTML page, a stack trace. None of those is the service speaking to the
// user; a view shows its own failure text in their place.

/** The longest text taken as a message; anything longer is a dump, not a sentence for the user. */
export const SERVICE_MESSAGE_CHARS = 300;

/** Status phrases and frameworks' stand-in texts, lower case, without status codes around them. */
const TRANSPORT_PHRASES = new Set([
  "bad request",
  "unauthorized",
  "payment required",
  "forbidden",
  "not found",
  "method not allowed",
  "not acceptable",
  "proxy authentication required",
  "request timeout",
  "request time-out",
  "conflict",
  "gone",
  "length required",
  "precondition failed",
  "payload too large",
  "request entity too large",
  "uri too long",
  "unsupported media type",
  "range not satisfiable",
  "expectation failed",
  "i'm a teapot",
  "misdirected request",
  "unprocessable entity",
  "unprocessable content",
  "locked",
  "failed dependency",
  "too early",
  "upgrade required",
  "precondition required",
  "too many requests",
  "request header fields too large",
  "unavailable for legal reasons",
  "internal server error",
  "not implemented",
  "bad gateway",
  "service unavailable",
  "service temporarily unavailable",
  "gateway timeout",
  "gateway time-out",
  "http version not supported",
  "variant also negotiates",
  "insufficient storage",
  "loop detected",
  "not extended",
  "network authentication required",
  // Frameworks' texts for "no message": Spring Boot, Nest, Express, axios-style clients.
  "no message available",
  "http exception",
  "error",
  "unknown error",
  "internal error",
  "server error",
  "ok",
  "an unknown error occurred",
  "an unexpected error occurred",
  "something went wrong",
  // Node's transport texts and a value printed where a text was meant.
  "socket hang up",
  "fetch failed",
  "network error",
  "failed to fetch",
  "object object",
  "undefined",
  "null",
]);

/**
 * Framework, transport and parser texts that carry a variable tail or prefix: a status phrase
 * followed by the path ("Not Found: /api/…"), Express's "Cannot GET /api/…", Node's errno texts
 * ("connect ECONNREFUSED 127.0.0.1:5432", "ECONNRESET"), a JavaScript error's class before its
 * text ("TypeError: fetch failed"), and the JSON parsers' words ("Unexpected end of input",
 * "Unexpected token < in JSON at position 0").
 */
const TRANSPORT_PATTERNS: readonly RegExp[] = [
  /^cannot (?:get|post|put|patch|delete|head|options) \/\S*$/i,
  /^(?:(?:connect|read|write|getaddrinfo|request to \S+ failed, reason:|[a-z]+) )?E(?:CONN(?:REFUSED|RESET|ABORTED)|NOTFOUND|TIMEDOUT|PIPE|HOSTUNREACH|NETUNREACH|AI_AGAIN|ADDRINUSE|ADDRNOTAVAIL|PROTO|CANCELED)\b/,
  /^(?:Type|Range|Reference|Syntax|Fetch|Abort|Network)Error\b/,
  /^unexpected (?:end of (?:json )?input|token\b)/i,
  /\bin JSON at position \d+/,
  /^(?:JSON\.parse: |JSON Parse error: )/,
];

/** Whether the text is a status phrase followed by a path (the path's words are no message). */
const phraseWithPath = (text: string): boolean => {
  const match = /^(.+?)\s*:\s*\/\S*$/.exec(text);
  return match !== null && TRANSPORT_PHRASES.has(bare(match[1]));
};

/** The text without a status code, "HTTP"/"status code" and punctuation around it, lower case. */
function bare(text: string): string {
  return text
    .toLowerCase()
    .replace(/\b(?:http\/?\d?(?:\.\d)?|status(?: code)?|request failed with status code|error code)\b/g, " ")
    .replace(/\b\d{3}\b/g, " ")
    .replace(/[\s:.\-–—!()[\]"']+/g, " ")
    .trim();
}

/** Whether the text is markup: an HTML or XML page or fragment. */
const MARKUP = /<\s*(?:!doctype|html|head|body|title|h\d|p|div|pre|center|hr|br|\?xml|[a-z]+[^>]*>)/i;

/**
 * The text as the service's message, or "" when it is none: not a text, empty, a status phrase
 * or a framework's stand-in (with or without its code), markup, a stack trace, or longer than
 * SERVICE_MESSAGE_CHARS.
 */
export function serviceMessage(value: unknown): string {
  if (typeof value !== "string") return "";
  const text = value.trim();
  if (text === "" || text.length > SERVICE_MESSAGE_CHARS) return "";
  if (MARKUP.test(text)) return "";
  if (/\n\s+at\s/.test(text)) return "";
  const phrase = bare(text);
  if (phrase === "" || TRANSPORT_PHRASES.has(phrase)) return "";
  if (phraseWithPath(text) || TRANSPORT_PATTERNS.some((pattern) => pattern.test(text))) return "";
  return text;
}
