#include "velmor/gateway/health.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "velmor/base/log.h"
#include "velmor/base/paths.h"
#include "velmor/gateway/gateway_listener.h"
#include "velmor/gateway/runtime_files.h"
#include "velmor/process/process_tree.h"
#include "velmor/net/http_client.h"
#include "velmor/net/listener_owner.h"

namespace velmor {

std::string health_url(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/_health"; }

namespace {

// "127.0.0.1:<port>", the address every health request connects to.
std::string health_address(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

// The owners of the listeners a connection to 127.0.0.1:<port> reaches.
Result<std::vector<uid_t>> loopback_listener_owners(std::uint16_t port) {
  in_addr loopback{};
  loopback.s_addr = htonl(INADDR_LOOPBACK);
  auto owners = listener_owners(loopback, port);
  if (!owners) return fail(std::move(owners.error()).context("cannot tell who listens on " + health_address(port)));
  return owners;
}

std::optional<uid_t> other_owner(const std::vector<uid_t>& owners, uid_t owner) {
  for (uid_t uid : owners) {
    if (uid != owner) return uid;
  }
  return std::nullopt;
}

std::string held_by_another_user(std::uint16_t port, uid_t uid) {
  return health_address(port) + " is held by a listener of another user (uid " + std::to_string(uid) +
         "); the gateway token is not sent to it";
}

// Whether the listener that a health request to `port` reaches belongs to `owner`: true;
// false when nothing listens there (no request is worth sending); or why the token must
// not be sent: a listener of another user there, or socket tables that cannot be read.
Result<bool> listener_is_owned_by(std::uint16_t port, uid_t owner) {
  VELMOR_TRY(const auto owners, loopback_listener_owners(port));
  if (auto other = other_owner(owners, owner)) return fail(held_by_another_user(port, *other));
  return !owners.empty();
}

// One health request: true when it answered 2xx, false when it did not, or the reason it
// was not sent. The token goes only to a listener of the expected uid (by default this
// process's own): a process of another user that took the port after a crash must not
// learn it.
Result<bool> healthy_with(const HttpClient& client, std::uint16_t port, std::string_view token,
                          const CancelToken* cancel, std::optional<uid_t> owner, std::optional<pid_t> gateway_pid) {
  VELMOR_TRY(const bool ours, listener_is_owned_by(port, owner.value_or(::geteuid())));
  if (!ours) return false;
  if (gateway_pid) {
    // Of this user is not enough: the listener must be the gateway's own socket.
    const auto confirmation = confirm_gateway_listener(*gateway_pid, port);
    if (confirmation.verdict == ListenerVerdict::NotOurs)
      return fail(health_address(port) + " is not held by the gateway (pid " + std::to_string(*gateway_pid) +
                  "): " + confirmation.reason + "; the gateway token is not sent to it");
    if (confirmation.verdict != ListenerVerdict::Ours) return false;
  }
  HttpRequest request;
  request.url = health_url(port);
  request.headers.emplace_back("Authorization", "Bearer " + std::string(token));
  request.follow_redirects = false;
  request.cancel = cancel;
  // Only the status counts: the head is enough, the body is never read.
  auto response = client.get_streamed(
      request, [](const HttpResponse&) { return false; }, [](std::string_view) { return true; });
  return response && response->status >= 200 && response->status <= 299;
}

}  // namespace

std::optional<std::string> loopback_port_held_by_another_user(std::uint16_t port, std::optional<uid_t> owner) {
  auto owners = loopback_listener_owners(port);
  if (!owners) return std::nullopt;
  auto other = other_owner(*owners, owner.value_or(::geteuid()));
  if (!other) return std::nullopt;
  return held_by_another_user(port, *other);
}

bool health_request_ok(std::uint16_t port, std::string_view token, std::chrono::nanoseconds request_timeout,
                       const CancelToken* cancel, std::optional<uid_t> listener_owner,
                       std::optional<pid_t> gateway_pid) {
  auto client = build_http_client(request_timeout);
  if (!client) return false;
  auto healthy = healthy_with(*client, port, token, cancel, listener_owner, gateway_pid);
  return healthy && *healthy;
}

RuntimeResult<OpenclawEndpoint> probe_live_runtime(const HealthTiming& timing) {
  auto home = openclaw_runtime_dir();
  if (!home) return std::unexpected(RuntimeError::io(std::move(home.error())));
  // A refused runtime folder names no gateway of this user: nothing is taken from it.
  auto dir = readable_runtime_dir();
  if (!dir) {
    log_line(kOpenclawTag, "runtime files not read: " + dir.error().joined());
    return std::unexpected(RuntimeError::no_runtime_available());
  }
  auto port_text = read_runtime_text(*dir / kPortFileName);
  if (!port_text) return std::unexpected(RuntimeError::no_runtime_available());
  auto port = parse_port_text(*port_text);
  if (!port) return std::unexpected(RuntimeError::no_runtime_available());
  auto token_text = read_runtime_text(*dir / kTokenFileName);
  if (!token_text) return std::unexpected(RuntimeError::no_runtime_available());
  std::string token(trim_white(*token_text));
  if (token.empty()) return std::unexpected(RuntimeError::no_runtime_available());
  // Files that name a gateway process that has ended name no gateway: whatever holds the port now
  // (another program that took it after a crash) is not asked and never learns the token.
  // One that lives is asked only at its own socket: another program of this user on the port is not.
  std::optional<pid_t> gateway_pid;
  if (auto pid_text = read_runtime_text(*dir / kPidFileName)) {
    auto pid = parse_pid_text(*pid_text);
    if (!pid || *pid <= 1 || process_gone(static_cast<pid_t>(*pid))) {
      log_line(kOpenclawTag, "runtime files name a gateway that has ended: its port is not asked");
      return std::unexpected(RuntimeError::no_runtime_available());
    }
    gateway_pid = static_cast<pid_t>(*pid);
  }
  if (!health_request_ok(*port, token, timing.request_timeout, nullptr, timing.listener_owner, gateway_pid))
    return std::unexpected(RuntimeError::no_runtime_available());
  return endpoint_for_port(*port, std::move(token), std::string());
}

RuntimeStatus wait_until_healthy(std::uint16_t port, std::string_view token, std::chrono::nanoseconds limit,
                                 const CancelToken* cancel, const HealthTiming& timing) {
  auto client = build_http_client(timing.request_timeout);
  if (!client) return std::unexpected(RuntimeError::http(std::move(client.error())));
  const auto start = std::chrono::steady_clock::now();
  std::optional<Error> not_sent;  // why the last attempt sent no request, when it could not
  while (std::chrono::steady_clock::now() - start < limit) {
    if (cancel && cancel->cancelled()) break;
    auto healthy = healthy_with(*client, port, token, cancel, timing.listener_owner, timing.gateway_pid);
    if (healthy && *healthy) return {};
    not_sent = healthy ? std::nullopt : std::optional<Error>(std::move(healthy.error()));
    if (cancel) {
      if (!cancel->sleep_for(timing.pause)) break;
    } else {
      std::this_thread::sleep_for(timing.pause);
    }
  }
  // A wait that could not ask says why in its own words, not as a wrong token.
  if (not_sent) return std::unexpected(RuntimeError::other(not_sent->joined()));
  return std::unexpected(RuntimeError::health_probe_failed("/_health not 2xx within " + duration_short_form(limit)));
}

std::string duration_short_form(std::chrono::nanoseconds duration) {
  const long long ns = duration.count();
  // Whole units, or a decimal fraction without trailing zeros.
  auto form = [](long long value, long long unit, const char* suffix) {
    std::string out = std::to_string(value / unit);
    long long rest = value % unit;
    if (rest) {
      std::string digits = std::to_string(rest);
      std::string fraction(std::to_string(unit).size() - 1 - digits.size(), '0');
      fraction += digits;
      while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
      out += "." + fraction;
    }
    return out + suffix;
  };
  if (ns >= 1'000'000'000LL) return form(ns, 1'000'000'000LL, "s");
  if (ns >= 1'000'000LL) return form(ns, 1'000'000LL, "ms");
  if (ns >= 1'000LL) return form(ns, 1'000LL, "\u00b5s");
  return std::to_string(ns) + "ns";
}

}  // namespace velmor
