/*
 * Runs HTTP GETs through libcurl and either keeps the whole body in a string or streams it: the
 * head goes to `on_head` and the body to `on_chunk`. One `Transfer` record is shared by the three
 * libcurl callbacks. The header callback collects the final reply's head and delivers it at its
 * blank line. The write callback appends the body or gathers it up to the receive buffer's size.
 * The progress callback flushes what was gathered and checks for cancellation. `perform` then
 * turns libcurl's result into a `Result`, and a head the caller refused counts as a success.
 */
#include "velmor/net/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "velmor/base/text.h"

namespace velmor {
namespace {

// Owning wrappers, so the handle and the header list are freed on every early return of `perform`.
struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Everything one transfer's callbacks share.
struct Transfer {
  HttpResponse head;
  // These point at the caller's functions, which must outlive `perform`; both stay null in
  // whole-body mode.
  const std::function<bool(const HttpResponse&)>* on_head = nullptr;
  const std::function<bool(std::string_view)>* on_chunk = nullptr;
  // When set, every body byte is appended here and `on_chunk` is never consulted.
  std::string* body = nullptr;  // whole-body mode
  const CancelToken* cancel = nullptr;
  CURL* handle = nullptr;
  bool follow_redirects = true;
  // Keeps `on_head` to one call, whether the head ends, the first body byte arrives, or `perform`
  // finishes first.
  bool head_delivered = false;
  // Lets `perform` tell a refusal by `on_head` apart from a failed write: the head is then
  // returned as a success.
  bool stopped_by_head = false;
  bool aborted_by_chunk = false;
  // With a receive buffer of its own, the body pieces of one read (which libcurl hands over
  // in slices of at most 16 KiB) are gathered and go to on_chunk as one piece.
  std::size_t gather = 0;
  std::string pending;
};

// Hands the gathered body bytes to on_chunk; false when it refused them.
bool hand_on(Transfer& transfer) {
  // Once `on_chunk` has refused, this keeps answering false without calling it again, so no later
  // bytes reach it.
  if (transfer.pending.empty() || transfer.aborted_by_chunk) return !transfer.aborted_by_chunk;
  const bool taken = (*transfer.on_chunk)(transfer.pending);
  transfer.pending.clear();
  if (!taken) transfer.aborted_by_chunk = true;
  return taken;
}

bool deliver_head(Transfer& transfer, CURL* handle);

// Returning any count other than `length` (here 0) makes libcurl abort the transfer with a write
// error.
size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  std::string_view line(data, length);
  if (line == "\r\n" || line == "\n") {
    // The end of a head. The final reply's head reaches the caller now, before any body byte,
    // so that a body that fails later is known to follow a head; an interim 1xx answer or a
    // redirect that is being followed is not the final reply.
    long code = 0;
    curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &code);
    const bool interim = code / 100 == 1;
    // With redirects followed, a 302 carrying Location is skipped here, and the next status line
    // clears its headers. A 3xx without Location, or any 3xx with following off, is delivered as
    // final.
    const bool followed = transfer->follow_redirects && code / 100 == 3 && transfer->head.header("location");
    if (!interim && !followed && !deliver_head(*transfer, transfer->handle)) return 0;
    return length;
  }
  if (line.starts_with("HTTP/")) {
    // A new response (after a redirect or an interim 1xx answer) starts over.
    transfer->head.headers.clear();
    transfer->head.reason.clear();
    // For "HTTP/1.1 404 Not Found\r\n": `rest` is "404 Not Found\r\n", the space after 404 is
    // found, and the trimmed reason is "Not Found".
    std::string_view rest = line.substr(line.find(' ') == std::string_view::npos ? line.size() : line.find(' ') + 1);
    auto space = rest.find(' ');
    transfer->head.reason =
        space == std::string_view::npos ? std::string() : std::string(trim_white(rest.substr(space + 1)));
    return length;
  }
  // Names are lowercased so that `header()` can be asked by lowercase name. Repeated names are all
  // kept in order, and a line without a colon is dropped.
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    transfer->head.headers.emplace_back(ascii_lower(trim_white(line.substr(0, colon))),
                                        std::string(trim_white(line.substr(colon + 1))));
  }
  return length;
}

bool deliver_head(Transfer& transfer, CURL* handle) {
  if (transfer.head_delivered) return true;
  transfer.head_delivered = true;
  // The status comes from libcurl, not from the parsed status line.
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &transfer.head.status);
  if (transfer.on_head && !(*transfer.on_head)(transfer.head)) {
    transfer.stopped_by_head = true;
    return false;
  }
  return true;
}

struct WriteContext {
  Transfer* transfer;
  CURL* handle;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* context = static_cast<WriteContext*>(user);
  Transfer& transfer = *context->transfer;
  const size_t length = size * count;
  // This does nothing once the head is delivered. A refusal returns 0, which ends the transfer as
  // a write error.
  if (!deliver_head(transfer, context->handle)) return 0;
  if (transfer.body) {
    transfer.body->append(data, length);
    return length;
  }
  if (transfer.on_chunk && transfer.gather > 0) {
    // No piece is larger than the receive buffer: what is gathered goes on before a slice would
    // take it past the buffer's size.
    if (transfer.pending.size() + length > transfer.gather && !hand_on(transfer)) return 0;
    transfer.pending.append(data, length);
    if (transfer.pending.size() >= transfer.gather && !hand_on(transfer)) return 0;
    return length;
  }
  // Streaming without a buffer of its own: each libcurl slice goes on as it comes.
  if (transfer.on_chunk && !(*transfer.on_chunk)(std::string_view(data, length))) {
    transfer.aborted_by_chunk = true;
    return 0;
  }
  return length;
}

// Called after every read from the connection (and about once a second while none comes):
// hands on what the read brought and checks for cancellation.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  // A nonzero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK.
  if (transfer->gather > 0 && !hand_on(*transfer)) return 1;
  return transfer->cancel && transfer->cancel->cancelled() ? 1 : 0;
}

Result<HttpResponse> perform(const HttpRequest& request, std::chrono::nanoseconds total_timeout,
                             std::size_t receive_buffer, Transfer& transfer) {
  http_global_init();
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  if (!handle) return fail("failed to create an HTTP handle");
  CURL* h = handle.get();
  char error_buffer[CURL_ERROR_SIZE] = {};

  std::unique_ptr<curl_slist, SlistDeleter> headers;
  // Every request header is validated and added to one list before any option is set.
  for (const auto& [name, value] : request.headers) {
    // A control character (a line break above all) would end the header line early and let
    // the value add request lines of its own: such a request is never sent.
    if (std::any_of(value.begin(), value.end(),
                    [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; }))
      return fail("builder error: invalid header value");
    std::string line = name + ": " + value;
    // On success the append returns the list head to keep. On failure it returns null and the old
    // list stays owned by `headers`.
    curl_slist* appended = curl_slist_append(headers.get(), line.c_str());
    if (!appended) return fail("failed to build request headers");
    (void)headers.release();
    headers.reset(appended);
  }

  // Lives on this stack frame, which outlasts `curl_easy_perform`, the only time libcurl uses it.
  WriteContext write_context{&transfer, h};
  transfer.handle = h;
  transfer.follow_redirects = request.follow_redirects;
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  // Keeps libcurl from using signals, for example for name-lookup timeouts.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // No proxy of any kind: an empty proxy disables the environment variables too.
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  // Only http and https are allowed, both for the first URL and for every redirect target.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  if (total_timeout.count() > 0) {
    // Rounded up and at least 1 ms, so a tiny positive timeout never becomes 0, which libcurl
    // reads as no limit. Example: 1500 µs becomes 2 ms.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(total_timeout).count();
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(ms, 1)));
  }
  if (receive_buffer > 0) curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(receive_buffer));
  if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &write_context);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  // Without this, libcurl never calls `on_progress`, so neither gathered bytes nor cancellation
  // would be handled between reads.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

  if (receive_buffer > 0 && transfer.on_chunk) {
    // Gathering happens only in streaming mode and only with an explicit receive buffer.
    transfer.gather = receive_buffer;
    transfer.pending.reserve(receive_buffer);
  }

  CURLcode code = curl_easy_perform(h);
  // Whatever ended the transfer, the bytes it received go to on_chunk.
  if (transfer.gather > 0) hand_on(transfer);
  // A refused head is not an error: the caller gets the head and judges its status itself.
  if (code == CURLE_WRITE_ERROR && transfer.stopped_by_head) return transfer.head;
  // A refusal by `on_chunk` can surface as either code: a write error from `on_body` or an abort
  // from `on_progress`.
  if ((code == CURLE_WRITE_ERROR || code == CURLE_ABORTED_BY_CALLBACK) && transfer.aborted_by_chunk)
    return fail("body transfer aborted");
  // Any other callback abort comes from the cancel token.
  if (code == CURLE_ABORTED_BY_CALLBACK) return fail("request cancelled");
  // libcurl's own detailed message is preferred over the generic text for the code.
  if (code != CURLE_OK) return fail(error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(code)));
  // Covers a transfer whose head has not been delivered by now. If `on_head` refuses here, the
  // head is still returned.
  if (!deliver_head(transfer, h)) return transfer.head;
  return transfer.head;
}

}  // namespace

// A linear scan that returns the first exact match, so the name must already be lowercase.
std::optional<std::string> HttpResponse::header(std::string_view lower_name) const {
  for (const auto& [name, value] : headers)
    if (name == lower_name) return value;
  return std::nullopt;
}

// Whole-body GET: no head or chunk callbacks, and the body is moved into the response only when
// the request succeeded.
Result<HttpResponse> HttpClient::get(const HttpRequest& request) const {
  std::string body;
  Transfer transfer;
  transfer.body = &body;
  transfer.cancel = request.cancel;
  auto response = perform(request, total_timeout_, receive_buffer_, transfer);
  if (!response) return response;
  response->body = std::move(body);
  return response;
}

Result<HttpResponse> HttpClient::get_streamed(const HttpRequest& request,
                                              const std::function<bool(const HttpResponse&)>& on_head,
                                              const std::function<bool(std::string_view)>& on_chunk) const {
  Transfer transfer;
  transfer.on_head = &on_head;
  transfer.on_chunk = &on_chunk;
  transfer.cancel = request.cancel;
  return perform(request, total_timeout_, receive_buffer_, transfer);
}

void http_global_init() {
  static std::once_flag once;
  // `call_once` runs the process-wide libcurl setup once, even when several threads build clients
  // at the same time.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<HttpClient> build_http_client(std::chrono::nanoseconds total_timeout) {
  http_global_init();
  // A receive buffer of 0 means libcurl's default buffer and no gathering.
  return HttpClient(total_timeout, 0);
}

Result<HttpClient> build_download_client() {
  http_global_init();
  // No overall timeout, so a long download is bounded only by cancellation; the larger receive
  // buffer turns on gathering.
  return HttpClient(std::chrono::nanoseconds{0}, kDownloadReceiveBuffer);
}

// Builds a display string such as "416 Range Not Satisfiable"; an unlisted code such as 299 gives
// "299 <unknown status code>".
std::string status_display(long code) {
  const char* reason = nullptr;
  switch (code) {
    case 100: reason = "Continue"; break;
    case 101: reason = "Switching Protocols"; break;
    case 102: reason = "Processing"; break;
    case 200: reason = "OK"; break;
    case 201: reason = "Created"; break;
    case 202: reason = "Accepted"; break;
    case 203: reason = "Non Authoritative Information"; break;
    case 204: reason = "No Content"; break;
    case 205: reason = "Reset Content"; break;
    case 206: reason = "Partial Content"; break;
    case 207: reason = "Multi-Status"; break;
    case 208: reason = "Already Reported"; break;
    case 226: reason = "IM Used"; break;
    case 300: reason = "Multiple Choices"; break;
    case 301: reason = "Moved Permanently"; break;
    case 302: reason = "Found"; break;
    case 303: reason = "See Other"; break;
    case 304: reason = "Not Modified"; break;
    case 305: reason = "Use Proxy"; break;
    case 307: reason = "Temporary Redirect"; break;
    case 308: reason = "Permanent Redirect"; break;
    case 400: reason = "Bad Request"; break;
    case 401: reason = "Unauthorized"; break;
    case 402: reason = "Payment Required"; break;
    case 403: reason = "Forbidden"; break;
    case 404: reason = "Not Found"; break;
    case 405: reason = "Method Not Allowed"; break;
    case 406: reason = "Not Acceptable"; break;
    case 407: reason = "Proxy Authentication Required"; break;
    case 408: reason = "Request Timeout"; break;
    case 409: reason = "Conflict"; break;
    case 410: reason = "Gone"; break;
    case 411: reason = "Length Required"; break;
    case 412: reason = "Precondition Failed"; break;
    case 413: reason = "Payload Too Large"; break;
    case 414: reason = "URI Too Long"; break;
    case 415: reason = "Unsupported Media Type"; break;
    case 416: reason = "Range Not Satisfiable"; break;
    case 417: reason = "Expectation Failed"; break;
    case 418: reason = "I'm a teapot"; break;
    case 421: reason = "Misdirected Request"; break;
    case 422: reason = "Unprocessable Entity"; break;
    case 423: reason = "Locked"; break;
    case 424: reason = "Failed Dependency"; break;
    case 426: reason = "Upgrade Required"; break;
    case 428: reason = "Precondition Required"; break;
    case 429: reason = "Too Many Requests"; break;
    case 431: reason = "Request Header Fields Too Large"; break;
    case 451: reason = "Unavailable For Legal Reasons"; break;
    case 500: reason = "Internal Server Error"; break;
    case 501: reason = "Not Implemented"; break;
    case 502: reason = "Bad Gateway"; break;
    case 503: reason = "Service Unavailable"; break;
    case 504: reason = "Gateway Timeout"; break;
    case 505: reason = "HTTP Version Not Supported"; break;
    case 506: reason = "Variant Also Negotiates"; break;
    case 507: reason = "Insufficient Storage"; break;
    case 508: reason = "Loop Detected"; break;
    case 510: reason = "Not Extended"; break;
    case 511: reason = "Network Authentication Required"; break;
    default: break;
  }
  return std::to_string(code) + " " + (reason ? reason : "<unknown status code>");
}

}  // namespace velmor
