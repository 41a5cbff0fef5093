// A listening socket of another local user, for tests of who may receive a gateway's token:
// a real process of user 65534 ("nobody"), which only a test running as root can start.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace velmor_test {

class ForeignListener {
 public:
  static constexpr uid_t kUid = 65534;

  // Whether this process may start one (it runs as root).
  static bool can_start();

  // Listens on `address`:`port` (IPv6-only with `v6only`); without an address, on 127.0.0.1
  // and a free port. Its log (the file `log`) reads "port <n>" once it listens, then
  // "request <first line>[ with-authorization]" for each request, written before it answers
  // 200, so once an answer has come the log shows every request it ever got.
  explicit ForeignListener(const std::filesystem::path& log, const std::string& address = "", std::uint16_t port = 0,
                           bool v6only = false);
  ~ForeignListener();
  ForeignListener(const ForeignListener&) = delete;
  ForeignListener& operator=(const ForeignListener&) = delete;

  // The port it listens on; 0 when it could not listen.
  [[nodiscard]] std::uint16_t port() const { return port_; }
  // Its process id; -1 when it could not listen.
  [[nodiscard]] pid_t pid() const { return pid_; }
  [[nodiscard]] std::string log_text() const;

 private:
  std::filesystem::path log_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

// Whether this machine can listen on the IPv6 loopback address.
bool ipv6_loopback_available();

}  // namespace velmor_test
