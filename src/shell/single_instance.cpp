#include "shell/single_instance.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <nlohmann/json.hpp>

#include "velmor/unique_fd.h"

namespace korvex::shell {
namespace {

using velmor::UniqueFd;

constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "instance.sock";
constexpr std::string_view kAck = "ok";

std::string errno_text(int err) { return std::strerror(err); }

velmor::Status ensure_private_dir(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return velmor::fail("create " + dir + ": " + errno_text(errno));
  }
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) return velmor::fail("stat " + dir + ": " + errno_text(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return velmor::fail("instance folder " + dir + " is not a folder of this user");
  }
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
    return velmor::fail("chmod " + dir + ": " + errno_text(errno));
  }
  return {};
}

velmor::Result<sockaddr_un> socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return velmor::fail("socket path too long: " + path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Sends the message over a connected socket and waits for the acknowledgement.
velmor::Status hand_over(int fd, const std::string& payload, std::chrono::steady_clock::time_point deadline) {
  if (!write_all(fd, payload)) return velmor::fail("send to the running instance: " + errno_text(errno));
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
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
    if (answer.size() > 16) break;
  }
  if (answer != kAck) return velmor::fail("the running instance refused the hand-over");
  return {};
}

}  // namespace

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

// ---- server -------------------------------------------------------------------------------------

struct InstanceServer::Impl {
  UniqueFd lock;
  UniqueFd listener;  // until serve() hands it to GIO
  std::string socket_path;
  std::function<bool(uid_t)> peer_allowed;
  GSocketService* service = nullptr;
  std::shared_ptr<std::function<void(SecondInstanceMessage)>> on_message;
};

namespace {

struct Connection {
  GSocketConnection* connection;
  std::shared_ptr<std::function<void(SecondInstanceMessage)>> on_message;
  std::string received;
  char chunk[4096];

  ~Connection() {
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    g_object_unref(connection);
  }
};

void read_more(Connection* c);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* c = static_cast<Connection*>(data);
  gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
  if (n < 0) {
    delete c;
    return;
  }
  if (n > 0) {
    c->received.append(c->chunk, static_cast<std::size_t>(n));
    if (c->received.size() > kMaxInstanceMessageBytes) {
      delete c;  // over-long: dropped unanswered
      return;
    }
    read_more(c);
    return;
  }
  std::optional<SecondInstanceMessage> message = decode_instance_message(c->received);
  if (message) {
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(c->connection));
    g_output_stream_write_all(out, kAck.data(), kAck.size(), nullptr, nullptr, nullptr);
    if (*c->on_message) (*c->on_message)(std::move(*message));
  }
  delete c;
}

void read_more(Connection* c) {
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(c->connection));
  g_input_stream_read_async(in, c->chunk, sizeof c->chunk, G_PRIORITY_DEFAULT, nullptr, on_read, c);
}

gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
  auto* impl = static_cast<InstanceServer::Impl*>(data);
  int fd = g_socket_get_fd(g_socket_connection_get_socket(connection));
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || !impl->peer_allowed(cred.uid)) {
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    return TRUE;
  }
  auto* c = new Connection{G_SOCKET_CONNECTION(g_object_ref(connection)), impl->on_message, {}, {}};
  read_more(c);
  return TRUE;
}

}  // namespace

InstanceServer::~InstanceServer() {
  if (!impl_) return;
  if (impl_->service != nullptr) {
    g_socket_service_stop(impl_->service);
    g_socket_listener_close(G_SOCKET_LISTENER(impl_->service));
    g_object_unref(impl_->service);
  }
  ::unlink(impl_->socket_path.c_str());
  // The lock goes with the descriptor.
}

void InstanceServer::serve(std::function<void(SecondInstanceMessage)> on_message) {
  impl_->on_message = std::make_shared<std::function<void(SecondInstanceMessage)>>(std::move(on_message));
  GSocket* socket = g_socket_new_from_fd(impl_->listener.get(), nullptr);
  if (socket == nullptr) return;
  impl_->listener.release();  // owned by the GSocket now
  impl_->service = g_socket_service_new();
  g_socket_listener_add_socket(G_SOCKET_LISTENER(impl_->service), socket, nullptr, nullptr);
  g_object_unref(socket);
  g_signal_connect(impl_->service, "incoming", G_CALLBACK(on_incoming), impl_.get());
  g_socket_service_start(impl_->service);
}

// ---- claim --------------------------------------------------------------------------------------

velmor::Result<InstanceClaim> InstanceClaim::claim(const SecondInstanceMessage& message, InstanceOptions options) {
  const std::string dir = options.dir.empty() ? default_instance_dir() : options.dir;
  VELMOR_TRY_STATUS(ensure_private_dir(dir));
  const std::string lock_path = dir + "/" + kLockName;
  const std::string socket_path = dir + "/" + kSocketName;
  VELMOR_TRY(sockaddr_un address, socket_address(socket_path));

  UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (lock.get() < 0) return velmor::fail("open " + lock_path + ": " + errno_text(errno));

  const std::string payload = encode_instance_message(message);
  const auto deadline = std::chrono::steady_clock::now() + options.wait_for_owner;

  while (true) {
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
      // First instance (or the previous owner died): take over its socket name.
      ::unlink(socket_path.c_str());
      UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (listener.get() < 0) return velmor::fail("socket: " + errno_text(errno));
      if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return velmor::fail("bind " + socket_path + ": " + errno_text(errno));
      }
      ::chmod(socket_path.c_str(), 0600);
      if (::listen(listener.get(), 16) != 0) return velmor::fail("listen " + socket_path + ": " + errno_text(errno));
      InstanceClaim claim;
      claim.server.reset(new InstanceServer());
      claim.server->impl_ = std::make_unique<InstanceServer::Impl>();
      auto& impl = *claim.server->impl_;
      impl.lock = std::move(lock);
      impl.listener = std::move(listener);
      impl.socket_path = socket_path;
      uid_t own = ::geteuid();
      impl.peer_allowed = options.peer_allowed ? std::move(options.peer_allowed)
                                               : std::function<bool(uid_t)>([own](uid_t uid) { return uid == own; });
      return claim;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return velmor::fail("lock " + lock_path + ": " + errno_text(errno));
    // Only a hand-over is limited in size; the first instance may have any arguments.
    if (payload.size() > kMaxInstanceMessageBytes) return velmor::fail("arguments too long to hand over");

    UniqueFd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (client.get() < 0) return velmor::fail("socket: " + errno_text(errno));
    std::optional<velmor::Error> failure;
    if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      velmor::Status handed = hand_over(client.get(), payload, deadline);
      if (handed) {
        InstanceClaim claim;
        claim.forwarded = true;
        return claim;
      }
      // The owner may be shutting down: its lock is about to be free.
      failure = std::move(handed.error());
    }
    // The owner is still starting (no socket yet), shutting down or just died: look again shortly.
    if (std::chrono::steady_clock::now() >= deadline) {
      if (failure) return velmor::fail(std::move(*failure));
      return velmor::fail("another instance holds " + lock_path + " but does not answer");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace korvex::shell
