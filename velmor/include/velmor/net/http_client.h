// HTTP clients on libcurl. Every operation builds its own client: a fresh handle per
// request, no connection pool, no cookie store, no proxy of any kind (neither system
// settings nor the proxy environment variables), TLS through the system's CA store.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmor/base/cancel.h"
#include "velmor/base/result.h"

namespace velmor {

struct HttpResponse {
  long status = 0;
  std::string reason;                                         // reason phrase as the server sent it
  std::vector<std::pair<std::string, std::string>> headers;   // names lower-case, in arrival order
  std::string body;

  // The first header of that (lower-case) name.
  [[nodiscard]] std::optional<std::string> header(std::string_view lower_name) const;
};

struct HttpRequest {
  std::string url;
  // Sent as "Name: value". A value holding a control character other than tab fails the
  // request before anything is sent.
  std::vector<std::pair<std::string, std::string>> headers;
  bool follow_redirects = true;
  const CancelToken* cancel = nullptr;  // a cancelled token aborts the transfer
};

class HttpClient {
 public:
  // The whole body in memory. Any status is a success; transport failures are errors
  // carrying libcurl's text.
  Result<HttpResponse> get(const HttpRequest& request) const;

  // Streamed body: `on_head` sees status, reason and headers (body empty) before the body;
  // returning false stops the transfer without an error. `on_chunk` gets each received
  // piece (with a receive buffer of the client's own, what one read from the connection
  // brought, up to that buffer's size; also when the transfer then fails); returning false
  // aborts the transfer with an error. Returns the head.
  Result<HttpResponse> get_streamed(const HttpRequest& request,
                                    const std::function<bool(const HttpResponse&)>& on_head,
                                    const std::function<bool(std::string_view)>& on_chunk) const;

  // Zero means no total limit.
  [[nodiscard]] std::chrono::nanoseconds total_timeout() const { return total_timeout_; }
  // How much of the body one read from the connection takes at most, and so the largest
  // piece `on_chunk` sees; zero means libcurl's default (16 KiB).
  [[nodiscard]] std::size_t receive_buffer() const { return receive_buffer_; }

 private:
  friend Result<HttpClient> build_http_client(std::chrono::nanoseconds total_timeout);
  friend Result<HttpClient> build_download_client();
  HttpClient(std::chrono::nanoseconds total_timeout, std::size_t receive_buffer)
      : total_timeout_(total_timeout), receive_buffer_(receive_buffer) {}

  std::chrono::nanoseconds total_timeout_{0};
  std::size_t receive_buffer_ = 0;
};

// The download client's receive buffer: large reads and large writes, so a loopback or
// fast link is not held up by one system call pair per 16 KiB.
inline constexpr std::size_t kDownloadReceiveBuffer = 512 * 1024;

// A client whose every request must finish (connect, send, answer, whole body) within
// `total_timeout`.
Result<HttpClient> build_http_client(std::chrono::nanoseconds total_timeout);
// A client without a time limit and with a large receive buffer, for downloads.
Result<HttpClient> build_download_client();

// Initialises libcurl once for the whole program; called by the builders, and safe to
// call early from the program's start-up.
void http_global_init();

// "404 Not Found"; a code without a standard phrase gives "<code> <unknown status code>".
std::string status_display(long code);

}  // namespace velmor
