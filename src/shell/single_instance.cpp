#include "shell/single_instance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <thread>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "velmor/base/log.h"
#include "velmor/base/private_files.h"
#include "velmor/base/text.h"
#include "velmor/base/unique_fd.h"

namespace korvex::shell {
namespace {

using velmor::UniqueFd;

constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "instance.sock";
constexpr std::string_view kAck = "ok";

// The instance folder: private, this user's own, and never a link someone else put there.
velmor::Status ensure_private_dir(const std::string& dir) {
  if (auto made = velmor::make_private_dir(dir); !made) return velmor::fail(std::move(made.error()).context("instance folder " + dir));
  return {};
}

velmor::Result<sockaddr_un> socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return velmor::fail("socket path too long: " + path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// Milliseconds left until `deadline` (0 once it has passed).
int left_until(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Sends everything over the non-blocking socket `fd` before `deadline` (a stopped owner reads
// nothing, and its socket's buffer fills).
bool write_all(int fd, std::string_view data, std::chrono::steady_clock::time_point deadline) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int left = left_until(deadline);
      if (left == 0) return false;
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, left) < 0 && errno != EINTR) return false;
      continue;
    }
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Sends the message over a connected socket and waits for the acknowledgement.
velmor::Status hand_over(int fd, const std::string& payload, std::chrono::steady_clock::time_point deadline) {
  if (!write_all(fd, payload, deadline)) {
    return velmor::fail(errno == EAGAIN || errno == EWOULDBLOCK ? std::string("the running instance did not answer")
                                                                : "send to the running instance: " + velmor::os_error_text(errno));
  }
  ::shutdown(fd, SHUT_WR);
  std::string answer;
  char buffer[64];
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return velmor::fail("the running instance did not answer");
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
    if (answer.size() > 16) break;
  }
  if (answer != kAck) return velmor::fail("the running instance refused the hand-over");
  return {};
}

// Replaces what the lock file says. Written over the old text and then cut to length, so a reader
// meets the old text, the new one, or a line without its end (which reads as nothing known).
void write_lock_record(int fd, const std::string& text) {
  if (::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size())) {
    (void)::ftruncate(fd, static_cast<off_t>(text.size()));
  }
}

std::string read_lock_record(int fd) {
  char buffer[128];
  const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// A language tag as the page declares it ("zh-CN", "en"): letters, digits, "-" and "_".
bool is_language_tag(std::string_view text) {
  if (text.empty() || text.size() > 35) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; });
}

}  // namespace

RunningCopy running_copy_from(std::string_view text) {
  RunningCopy copy;
  const auto pid_end = text.find('\n');
  if (pid_end == std::string_view::npos || pid_end == 0 || pid_end > 10) return copy;
  const std::string_view digits = text.substr(0, pid_end);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return copy;
  const long pid = std::stol(std::string(digits));
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return copy;
  copy.pid = static_cast<pid_t>(pid);
  const std::string_view rest = text.substr(pid_end + 1);
  const auto language_end = rest.find('\n');
  if (language_end != std::string_view::npos && is_language_tag(rest.substr(0, language_end))) {
    copy.language = std::string(rest.substr(0, language_end));
  }
  return copy;
}

std::string default_instance_dir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    struct stat st{};
    if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) return std::string(runtime) + "/com.korvex.site";
  }
  return "/tmp/korvex-site-" + std::to_string(::getuid());
}

std::string encode_instance_message(const SecondInstanceMessage& message) {
  nlohmann::json j = {{"cwd", message.cwd}, {"args", message.args}, {"startup_id", message.startup_id}};
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<SecondInstanceMessage> decode_instance_message(std::string_view text) {
  if (text.size() > kMaxInstanceMessageBytes) return std::nullopt;
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto cwd = j.find("cwd");
  auto args = j.find("args");
  auto startup = j.find("startup_id");
  if (cwd == j.end() || !cwd->is_string() || args == j.end() || !args->is_array()) return std::nullopt;
  SecondInstanceMessage message;
  message.cwd = cwd->get<std::string>();
  for (const auto& arg : *args) {
    if (!arg.is_string()) return std::nullopt;
    message.args.push_back(arg.get<std::string>());
  }
  if (startup != j.end()) {
    if (!startup->is_string()) return std::nullopt;
    message.startup_id = startup->get<std::string>();
  }
  return message;
}

// ---- warnings ------------------------------------------------------------------------------------

std::optional<std::string> WarningPace::next(const std::string& text, std::chrono::steady_clock::time_point now) {
  if (last_ && now - *last_ < kInterval) {
    ++left_out_;
    return std::nullopt;
  }
  std::string line = text;
  if (left_out_ > 0) line += " (" + std::to_string(left_out_) + " more since the last warning)";
  last_ = now;
  left_out_ = 0;
  return line;
}

// ---- server -------------------------------------------------------------------------------------

namespace {
struct Connection;
}  // namespace

struct InstanceServer::Impl {
  UniqueFd lock;
  std::string record;  // what the lock file says: "<pid>\n", then the page's language
  UniqueFd listener;
  std::string socket_path;
  std::function<bool(uid_t)> peer_allowed;
  std::chrono::milliseconds message_timeout{5000};
  std::size_t max_connections = 4;
  std::function<void(const std::string&)> warn;
  std::function<std::chrono::steady_clock::time_point()> now;
  WarningPace refused_pace;
  WarningPace accept_pace;
  WarningPace gave_up_pace;
  guint accept_source = 0;  // watching the listener; 0 while paused
  guint resume_source = 0;  // a paused listener's restart after a failed accept
  std::unordered_set<Connection*> open;  // connections being read
  std::shared_ptr<std::function<void(SecondInstanceMessage)>> on_message;

  void warn_paced(WarningPace& pace, const std::string& text) {
    if (auto line = pace.next(text, now())) warn(*line);
  }
  void watch_listener();
  void pause_listener();
  void accept_all();
};

namespace {

// One peer's hand-over being read. Ends (and frees its slot) on the message's end, on an error,
// past the size limit or the message timeout.
struct Connection {
  InstanceServer::Impl* server;
  UniqueFd fd;
  std::string received;
  guint read_source = 0;
  guint timeout_source = 0;

  ~Connection() {
    if (read_source) g_source_remove(read_source);
    if (timeout_source) g_source_remove(timeout_source);
  }
};

void end_connection(Connection* c) {
  InstanceServer::Impl* server = c->server;
  server->open.erase(c);
  delete c;
  if (server->accept_source == 0 && server->resume_source == 0) server->watch_listener();
}

gboolean on_connection_timeout(gpointer data) {
  auto* c = static_cast<Connection*>(data);
  c->timeout_source = 0;  // removed by returning G_SOURCE_REMOVE
  end_connection(c);
  return G_SOURCE_REMOVE;
}

gboolean on_connection_readable(gint, GIOCondition, gpointer data) {
  auto* c = static_cast<Connection*>(data);
  char chunk[4096];
  while (true) {
    const ssize_t n = ::recv(c->fd.get(), chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return G_SOURCE_CONTINUE;
    if (n < 0) break;  // a failed connection: dropped
    if (n > 0) {
      c->received.append(chunk, static_cast<std::size_t>(n));
      if (c->received.size() > kMaxInstanceMessageBytes) break;  // over-long: dropped unanswered
      continue;
    }
    // The peer has sent everything.
    std::optional<SecondInstanceMessage> message = decode_instance_message(c->received);
    // Taken only when its sender hears so: one that gave up waiting (its socket is closed) was
    // told nothing happened, and its hand-off must not be acted on now.
    if (message && ::send(c->fd.get(), kAck.data(), kAck.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
                       static_cast<ssize_t>(kAck.size())) {
      auto on_message = c->server->on_message;
      c->read_source = 0;
      end_connection(c);
      if (on_message && *on_message) (*on_message)(std::move(*message));
      return G_SOURCE_REMOVE;
    }
    if (message) {
      c->server->warn_paced(c->server->gave_up_pace,
                            "a later start gave up waiting before its arguments were read; they are dropped");
    }
    break;
  }
  c->read_source = 0;
  end_connection(c);
  return G_SOURCE_REMOVE;
}

gboolean on_listener_readable(gint, GIOCondition, gpointer data) {
  static_cast<InstanceServer::Impl*>(data)->accept_all();
  return G_SOURCE_CONTINUE;
}

}  // namespace

void InstanceServer::Impl::watch_listener() {
  if (accept_source == 0) accept_source = g_unix_fd_add(listener.get(), G_IO_IN, on_listener_readable, this);
}

void InstanceServer::Impl::pause_listener() {
  if (accept_source != 0) g_source_remove(accept_source);
  accept_source = 0;
}

void InstanceServer::Impl::accept_all() {
  while (open.size() < max_connections) {
    UniqueFd fd(::accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      // Out of descriptors (or worse): stop looking for a second, instead of spinning on it.
      warn_paced(accept_pace, "accept " + socket_path + ": " + velmor::os_error_text(errno));
      pause_listener();
      resume_source = g_timeout_add_seconds(1, [](gpointer data) -> gboolean {
        auto* impl = static_cast<Impl*>(data);
        impl->resume_source = 0;
        if (impl->open.size() < impl->max_connections) impl->watch_listener();
        return G_SOURCE_REMOVE;
      }, this);
      return;
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || !peer_allowed(cred.uid)) {
      warn_paced(refused_pace, "refused a connection from uid " + std::to_string(cred.uid));
      continue;  // closed unanswered
    }
    auto* c = new Connection{this, std::move(fd), {}, 0, 0};
    open.insert(c);
    c->read_source = g_unix_fd_add(c->fd.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                                   on_connection_readable, c);
    c->timeout_source = g_timeout_add(static_cast<guint>(message_timeout.count()), on_connection_timeout, c);
  }
  // Every slot is taken: further peers wait in the socket's queue until one is free.
  pause_listener();
}

InstanceServer::~InstanceServer() {
  if (!impl_) return;
  impl_->pause_listener();
  if (impl_->resume_source != 0) g_source_remove(impl_->resume_source);
  for (Connection* c : impl_->open) delete c;
  ::unlink(impl_->socket_path.c_str());
  // The lock goes with the descriptor.
}

void InstanceServer::serve(std::function<void(SecondInstanceMessage)> on_message) {
  impl_->on_message = std::make_shared<std::function<void(SecondInstanceMessage)>>(std::move(on_message));
  impl_->watch_listener();
}

std::size_t InstanceServer::connections() const { return impl_ ? impl_->open.size() : 0; }

void InstanceServer::record_page_language(std::string_view language) {
  if (!impl_ || !is_language_tag(language)) return;
  const std::string pid_line = impl_->record.substr(0, impl_->record.find('\n') + 1);
  impl_->record = pid_line + std::string(language) + "\n";
  write_lock_record(impl_->lock.get(), impl_->record);
}

// ---- claim --------------------------------------------------------------------------------------

velmor::Result<InstanceClaim> InstanceClaim::claim(const SecondInstanceMessage& message, InstanceOptions options) {
  const std::string dir = options.dir.empty() ? default_instance_dir() : options.dir;
  VELMOR_TRY_STATUS(ensure_private_dir(dir));
  const std::string lock_path = dir + "/" + kLockName;
  const std::string socket_path = dir + "/" + kSocketName;
  VELMOR_TRY(sockaddr_un address, socket_address(socket_path));

  UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (lock.get() < 0) return velmor::fail("open " + lock_path + ": " + velmor::os_error_text(errno));

  const std::string payload = encode_instance_message(message);
  const auto deadline = std::chrono::steady_clock::now() + options.wait_for_owner;

  while (true) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      // First instance (or the previous owner died): take over its socket name.
      ::unlink(socket_path.c_str());
      UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (listener.get() < 0) return velmor::fail("socket: " + velmor::os_error_text(errno));
      if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return velmor::fail("bind " + socket_path + ": " + velmor::os_error_text(errno));
      }
      ::chmod(socket_path.c_str(), 0600);
      if (::listen(listener.get(), 16) != 0)
        return velmor::fail("listen " + socket_path + ": " + velmor::os_error_text(errno));
      ::fcntl(listener.get(), F_SETFL, ::fcntl(listener.get(), F_GETFL) | O_NONBLOCK);
      InstanceClaim claim;
      claim.server.reset(new InstanceServer());
      claim.server->impl_ = std::make_unique<InstanceServer::Impl>();
      auto& impl = *claim.server->impl_;
      impl.record = std::to_string(::getpid()) + "\n";
      write_lock_record(lock.get(), impl.record);
      impl.lock = std::move(lock);
      impl.listener = std::move(listener);
      impl.socket_path = socket_path;
      uid_t own = ::geteuid();
      impl.peer_allowed = options.peer_allowed ? std::move(options.peer_allowed)
                                               : std::function<bool(uid_t)>([own](uid_t uid) { return uid == own; });
      impl.message_timeout = options.message_timeout;
      impl.max_connections = std::max<std::size_t>(1, options.max_connections);
      impl.warn = options.warn ? std::move(options.warn)
                               : std::function<void(const std::string&)>(
                                     [](const std::string& line) { velmor::log_line(kSingleInstanceTag, line); });
      impl.now = options.now ? std::move(options.now) : std::function<std::chrono::steady_clock::time_point()>(
                                                            [] { return std::chrono::steady_clock::now(); });
      return claim;
    }
    if (errno != EWOULDBLOCK && errno != EINTR)
      return velmor::fail("lock " + lock_path + ": " + velmor::os_error_text(errno));
    // Only a hand-over is limited in size; the first instance may have any arguments. A start
    // that cannot be handed over must not run beside the first copy either.
    if (payload.size() > kMaxInstanceMessageBytes) {
      InstanceClaim claim;
      claim.refused = "KorVEX Site is already running and this start's arguments are too long to hand over to it (" +
                      std::to_string(payload.size()) + " bytes, at most " + std::to_string(kMaxInstanceMessageBytes) +
                      "); nothing was started";
      return claim;
    }

    // Non-blocking: the queue of a stopped owner's socket fills, and a blocking connect would wait
    // for it for good.
    UniqueFd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (client.get() >= 0 && ::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      if (velmor::Status handed = hand_over(client.get(), payload, deadline)) {
        InstanceClaim claim;
        claim.forwarded = true;
        return claim;
      }
      // Not taken: the owner may be shutting down (its lock is about to be free), stopped or busy.
    }
    // The owner is still starting (no socket yet), shutting down, just died, stopped or hung:
    // look again shortly. At the end, a lock still held means a live copy that did not answer.
    if (std::chrono::steady_clock::now() >= deadline) {
      if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) continue;  // it ended meanwhile: take over
      InstanceClaim claim;
      claim.unanswered = running_copy_from(read_lock_record(lock.get()));
      return claim;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace korvex::shell
