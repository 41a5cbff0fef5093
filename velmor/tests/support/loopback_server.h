// A tiny HTTP/1.1 server on 127.0.0.1 (ephemeral port) for tests that need exact control:
// the test's handler picks each answer, or none to keep the connection open without
// answering. Every request's head is recorded.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmor_test {

struct SeenRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // lower-case names
};

struct CannedResponse {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // extra headers
};

class LoopbackServer {
 public:
  // `handler` gets the request's number (1-based) and head; nullopt means "never answer".
  using Handler = std::function<std::optional<CannedResponse>(int number, const SeenRequest&)>;

  explicit LoopbackServer(Handler handler);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::vector<SeenRequest> requests() const;
  // Connections accepted so far, whether or not a request arrived on them.
  int connections() const { return connections_.load(); }
  // The listening socket, for a child process that stands for the program holding the port.
  int listening_fd() const { return listen_fd_; }

  // A handler answering every request with `status`.
  static Handler always(int status);
  // A handler answering `before` to the first n-1 requests and 200 from the n-th on.
  static Handler healthy_from(int n, int before = 503);
  // A handler that accepts and never answers.
  static Handler never_answer();

 private:
  void serve();

  Handler handler_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<SeenRequest> requests_;  // guarded by mutex_
};

}  // namespace velmor_test
