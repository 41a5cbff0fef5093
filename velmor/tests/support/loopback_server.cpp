/*
 * Runs a one-thread HTTP server on a kernel-chosen loopback port that records each request head
 * and answers through a handler the test picks. The serving thread polls a wake pipe, the
 * listening socket and every open connection. The destructor writes to the wake pipe to end that
 * loop, then joins the thread. Requests are appended under a mutex, so requests() can copy them
 * from the test thread while the server runs.
 */
#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "velmor/net/http_client.h"

namespace velmor_test {
namespace {

// Splits "GET /health HTTP/1.1" into method GET and target /health; header names are lower-cased,
// leading spaces of values are trimmed, lines without a colon are skipped, and a repeated header
// keeps its last value.
SeenRequest parse_head(const std::string& head) {
  SeenRequest request;
  std::size_t line_end = head.find("\r\n");
  std::string first = head.substr(0, line_end);
  auto space1 = first.find(' ');
  auto space2 = first.find(' ', space1 + 1);
  request.method = first.substr(0, space1);
  request.target = first.substr(space1 + 1, space2 - space1 - 1);
  std::size_t pos = line_end + 2;
  while (pos < head.size()) {
    std::size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    pos = end + 2;
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    request.headers[name] = value;
  }
  return request;
}

void write_all(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE; on an error or
    // a zero-byte send the rest is dropped.
    ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 64) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "loopback server could not listen";
    return;
  }
  socklen_t length = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // The thread starts last, after port_ is set; when setup fails none starts and the destructor
  // only closes descriptors.
  thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
  if (thread_.joinable()) {
    // Any byte makes the wake pipe readable, which ends the serve loop before the join.
    char byte = 1;
    (void)!::write(wake_[1], &byte, 1);
    thread_.join();
  }
  for (int fd : {listen_fd_, wake_[0], wake_[1]})
    if (fd >= 0) ::close(fd);
}

std::vector<SeenRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackServer::serve() {
  struct Connection {
    int fd;
    std::string buffer;
    bool held;  // answered never: kept open until the server stops
  };
  std::vector<Connection> connections;
  int number = 0;
  for (;;) {
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    // Held connections ask for no events, so their bytes are never read again; fds[i] matches
    // connections[i - 2], and connections accepted in this pass come after the ones polled.
    for (auto& c : connections) fds.push_back({c.fd, static_cast<short>(c.held ? 0 : POLLIN), 0});
    // A failed poll, such as one interrupted by a signal, just polls again.
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents) break;
    if (fds[1].revents & POLLIN) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        ++connections_;
        connections.push_back({fd, {}, false});
      }
    }
    for (std::size_t i = 2; i < fds.size(); ++i) {
      Connection& c = connections[i - 2];
      if (c.held || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char chunk[4096];
      ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
      if (n <= 0) {
        ::close(c.fd);
        c.fd = -1;
        continue;
      }
      c.buffer.append(chunk, static_cast<std::size_t>(n));
      auto end = c.buffer.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      // Only the head is parsed and any body bytes are ignored; the request is recorded before the
      // handler runs, so even a held request appears in requests().
      SeenRequest request = parse_head(c.buffer.substr(0, end));
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      // number counts complete requests across all connections, starting at 1.
      auto answer = handler_(++number, request);
      if (!answer) {
        c.held = true;
        continue;
      }
      std::string extra;
      for (const auto& [name, value] : answer->headers) extra += name + ": " + value + "\r\n";
      write_all(c.fd, "HTTP/1.1 " + velmor::status_display(answer->status) + "\r\n" + extra + "Content-Length: " +
                          std::to_string(answer->body.size()) + "\r\nConnection: close\r\n\r\n" + answer->body);
      ::close(c.fd);
      c.fd = -1;
    }
    // Closed connections are marked -1 in the loop and erased only here, so removing them never
    // shifts indices against fds.
    std::erase_if(connections, [](const Connection& c) { return c.fd < 0; });
  }
  for (auto& c : connections)
    if (c.fd >= 0) ::close(c.fd);
}

LoopbackServer::Handler LoopbackServer::always(int status) {
  return [status](int, const SeenRequest&) { return std::optional<CannedResponse>(CannedResponse{status, {}, {}}); };
}

LoopbackServer::Handler LoopbackServer::healthy_from(int n, int before) {
  return [n, before](int number, const SeenRequest&) {
    // healthy_from(3, 503) answers 503 to requests 1 and 2, and 200 from request 3 on.
    return std::optional<CannedResponse>(CannedResponse{number >= n ? 200 : before, {}, {}});
  };
}

LoopbackServer::Handler LoopbackServer::never_answer() {
  return [](int, const SeenRequest&) { return std::optional<CannedResponse>(); };
}

}  // namespace velmor_test
