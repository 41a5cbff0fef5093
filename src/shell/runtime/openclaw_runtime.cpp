#include "shell/runtime/openclaw_runtime.h"

#include <cstdlib>

#include "shell/user_jwt.h"
#include "velmor/base/log.h"
#include "velmor/base/paths.h"
#include "velmor/base/runtime_error.h"
#include "velmor/gateway/gateway_listener.h"
#include "velmor/gateway/health.h"
#include "velmor/gateway/runtime_files.h"
#include "velmor/process/process_tree.h"
#include "velmor/session/session.h"

namespace korvex::shell::runtime {
namespace {

constexpr std::string_view kBootTag = "[openclaw boot] ";

int base64url_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

// Strict unpadded base64url: no "=", nothing outside the alphabet, no impossible length, no
// stray bits in the last character.
std::optional<std::string> decode_base64url(std::string_view text) {
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    int v = base64url_value(c);
    if (v < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

// Ends a gateway whose handle is being given up for good (it exited, or its start was
// superseded). Its port and token files go only while they still name this gateway: by now
// another start may have published its own.
void stop_and_clear_if_ours(SpawnedHandle& handle) { velmor::stop_spawned_runtime(handle.child, handle.port); }

// The user of `key` as user-jwt's token names them, with the enterprise id of the request.
bool token_is_of(std::string_view token, const std::string& key, const std::optional<std::string>& enterprise_id) {
  return user_key_from_jwt(token, enterprise_id) == key;
}

// The user the runtime files say their gateway was started for, while they name a gateway
// (its port file is there); none otherwise, or when the key file is missing.
std::optional<std::string> published_gateway_user() {
  auto dir = velmor::openclaw_runtime_dir();
  if (!dir || !std::filesystem::exists(*dir / velmor::kPortFileName)) return std::nullopt;
  return velmor::read_runtime_userkey();
}

// The pid of a held gateway: ours as started; an attached one's from the runtime files' pid file
// (the gateway those files named when it was attached); none when that cannot be read.
std::optional<pid_t> held_gateway_pid(const RuntimeHandle& handle) {
  if (const auto* spawned = std::get_if<SpawnedHandle>(&handle)) return static_cast<pid_t>(spawned->pid);
  auto dir = velmor::readable_runtime_dir();
  if (!dir) return std::nullopt;
  auto text = velmor::read_runtime_text(*dir / velmor::kPidFileName);
  if (!text) return std::nullopt;
  auto pid = velmor::parse_pid_text(*text);
  if (!pid || *pid <= 1) return std::nullopt;
  return static_cast<pid_t>(*pid);
}

nlohmann::ordered_json confirmation_json(velmor::ListenerVerdict verdict, const std::string& reason) {
  nlohmann::ordered_json reply;
  reply["state"] = std::string(velmor::wire_text(verdict));
  reply["reason"] = reason.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(reason);
  return reply;
}

}  // namespace

std::optional<std::string> CallerIdentity::key() const {
  if (user_key) return user_key;
  if (jwt) return user_key_from_jwt(*jwt, enterprise_id);
  return std::nullopt;
}

HealthCheck library_health_check() {
  return [](std::uint16_t port, std::string_view token, std::optional<pid_t> gateway_pid) {
    return velmor::health_request_ok(port, token, velmor::kHealthRequestTimeout, nullptr, std::nullopt, gateway_pid);
  };
}

std::string user_key_from_jwt(std::string_view jwt, const std::optional<std::string>& enterprise_id) {
  std::string subject = "unknown";
  if (auto first = jwt.find('.'); first != std::string_view::npos) {
    std::string_view rest = jwt.substr(first + 1);
    std::string_view payload = rest.substr(0, rest.find('.'));
    if (auto decoded = decode_base64url(payload)) {
      nlohmann::json claims = nlohmann::json::parse(*decoded, nullptr, false);
      if (claims.is_object()) {
        auto sub = claims.find("sub");
        if (sub != claims.end() && sub->is_string()) subject = sub->get<std::string>();
      }
    }
  }
  return subject + ":" + (enterprise_id ? *enterprise_id : std::string("none"));
}

OpenclawRuntime::OpenclawRuntime(AttachOrSpawn coordinator, EmitFunction emit, HealthCheck health, CheckClock clock)
    : coordinator_(std::move(coordinator)), emit_(std::move(emit)), health_(std::move(health)), clock_(std::move(clock)) {}

void OpenclawRuntime::reap_dead_gateway() {
  if (!state_.runtime) return;
  auto* spawned = std::get_if<SpawnedHandle>(&*state_.runtime);
  if (spawned == nullptr || !spawned->child.valid()) return;
  auto polled = spawned->child.try_wait();
  if (!polled || !*polled) return;  // still running (or not knowable): keep it
  give_up_gateway("openclaw gateway exited (" + (**polled).display() + ")");
}

void OpenclawRuntime::give_up_gateway(const std::string& reason) {
  release_gateway();
  if (state_.status == RuntimeStatus::Running) {
    state_.status = RuntimeStatus::Failed;
    state_.last_error = reason;
  }
}

void OpenclawRuntime::release_gateway() {
  if (!state_.runtime) return;
  RuntimeHandle handle = std::move(*state_.runtime);
  state_.runtime.reset();
  if (auto* spawned = std::get_if<SpawnedHandle>(&handle)) stop_and_clear_if_ours(*spawned);
}

nlohmann::ordered_json OpenclawRuntime::status(const std::optional<std::string>& caller_key, const StatusCheck& check) {
  const auto idle = [] { return status_view_json(RuntimeStatusView{}); };
  std::optional<velmor::OpenclawEndpoint> probed;
  std::optional<pid_t> gateway_pid;
  std::uint64_t serial = 0;
  {
    std::lock_guard lock(mutex_);
    if (caller_key && state_.user_key != caller_key) return idle();
    reap_dead_gateway();
    if (state_.status != RuntimeStatus::Running || !state_.runtime) return status_view_json(status_view(state_));
    probed = runtime_endpoint(*state_.runtime);
    gateway_pid = held_gateway_pid(*state_.runtime);
    serial = handle_serial_;
  }
  // A page connection that delivers frames is proof of life: no request. Otherwise the health
  // path is asked without the lock (the request takes up to its 2-second limit), and only at the
  // held gateway's own socket: another program on its port never learns the token.
  bool healthy = true;
  if (check.socket != PageSocket::Working) {
    const auto port =
        velmor::parse_port_text(std::string_view(probed->base_url).substr(probed->base_url.rfind(':') + 1));
    healthy = port && health_(*port, probed->token, gateway_pid);
  }
  const auto at = clock_();

  std::lock_guard lock(mutex_);
  if (caller_key && state_.user_key != caller_key) return idle();
  reap_dead_gateway();
  if (state_.runtime && handle_serial_ == serial) {
    if (auto reason = misses_.take({check.purpose, check.socket, healthy, at})) {
      velmor::log_line(kBootTag, "giving the gateway up: " + *reason);
      give_up_gateway(*reason);
    }
  }
  return status_view_json(status_view(state_));
}

nlohmann::ordered_json OpenclawRuntime::endpoint(const std::optional<std::string>& caller_key) {
  std::lock_guard lock(mutex_);
  if (caller_key && state_.user_key != caller_key) return nlohmann::ordered_json(nullptr);
  reap_dead_gateway();
  if (!state_.runtime) return nlohmann::ordered_json(nullptr);
  return endpoint_json(runtime_endpoint(*state_.runtime));
}

nlohmann::ordered_json OpenclawRuntime::confirm_gateway(const std::optional<std::string>& caller_key,
                                                        std::string_view ws_url) {
  using velmor::ListenerVerdict;
  // Held for its whole length (a few reads of /proc): a start or stop cannot swap the gateway
  // between the check and the answer.
  std::lock_guard lock(mutex_);
  if (caller_key && state_.user_key != caller_key)
    return confirmation_json(ListenerVerdict::Dead, "no openclaw gateway is held for this user");
  reap_dead_gateway();
  if (!state_.runtime || state_.status != RuntimeStatus::Running)
    return confirmation_json(ListenerVerdict::Dead, "no openclaw gateway is running");
  const auto endpoint = runtime_endpoint(*state_.runtime);
  if (endpoint.ws_url != ws_url)
    return confirmation_json(ListenerVerdict::Dead, "the openclaw gateway now listens at " + endpoint.ws_url);
  const auto port = velmor::parse_port_text(std::string_view(endpoint.ws_url).substr(endpoint.ws_url.rfind(':') + 1));
  const auto pid = held_gateway_pid(*state_.runtime);
  if (!port || !pid)
    return confirmation_json(ListenerVerdict::NotOurs, "the openclaw gateway's process is not known");
  auto confirmation = velmor::confirm_gateway_listener(*pid, *port);
  // Only a gateway whose process has ended is given up here: one that lives but does not listen
  // (yet, or any more) is left to the status check's rules.
  if (confirmation.verdict == ListenerVerdict::Dead && velmor::process_gone(*pid))
    give_up_gateway("openclaw gateway gone: " + confirmation.reason);
  if (confirmation.verdict != ListenerVerdict::Ours)
    velmor::log_line(kBootTag, "gateway at " + endpoint.ws_url + " not confirmed: " + confirmation.reason);
  return confirmation_json(confirmation.verdict, confirmation.reason);
}

velmor::Result<std::string> OpenclawRuntime::start(const StartRequest& request) {
  const std::string key =
      request.user_key ? *request.user_key : user_key_from_jwt(request.jwt, request.enterprise_id);
  // This start's own token, cancelled with the program's or on its own (its limit lies far beyond
  // the coordinator's 1800 seconds and the lock waits: it never ends a start).
  velmor::CancelToken cancel = shutdown_.child_with_timeout(std::chrono::hours(24));
  {
    std::lock_guard lock(mutex_);
    reap_dead_gateway();
    const bool same_user = state_.user_key && *state_.user_key == key;
    if (is_busy(state_.status) && same_user) return std::string(wire_text(state_.status));
    if (!same_user) {
      // Another user's start or gateway: give it up (a spawned one is stopped, an attached one
      // keeps running), and a token of another user goes from user-jwt before anything of
      // this user runs beside it.
      if (start_cancel_) start_cancel_->cancel();
      release_gateway();
      if (auto forgotten = UserJwtFile::forget(std::getenv("HOME"), [&](std::string_view token) {
            return !token_is_of(token, key, request.enterprise_id);
          });
          !forgotten) {
        state_.status = RuntimeStatus::Failed;
        state_.last_error = forgotten.error().joined();
        state_.user_key = key;
        return velmor::fail(*state_.last_error);
      }
    }
    state_.status = RuntimeStatus::Downloading;
    state_.last_error.reset();
    state_.user_key = key;
    start_cancel_ = cancel;
  }

  velmor::RuntimeStartOptions options;
  options.jwt = request.jwt;
  options.core_base_url = request.core_base_url;
  options.user_key = key;
  options.enterprise_id = request.enterprise_id;
  options.on_progress = [emit = emit_](velmor::DownloadProgress progress) {
    if (emit) emit(kProgressEvent, progress_json(progress));
  };
  options.cancel = cancel;

  auto outcome = [&] {
    StartInFlight in_flight(*this);  // counted until the coordinator returns, or throws
    return coordinator_(options);
  }();
  std::optional<RuntimeHandle> handle;
  std::string error;
  if (outcome) {
    if (auto* spawned = std::get_if<velmor::SpawnedRuntime>(&*outcome)) {
      velmor::log_line(kBootTag, "本进程 spawn 出 openclaw(pid=" + std::to_string(spawned->pid) + ")");
      handle = into_runtime_handle(std::move(*spawned));
    } else {
      velmor::log_line(kBootTag, "已有活 runtime,attach 复用(不 spawn)");
      handle = AttachedHandle{std::get<velmor::OpenclawEndpoint>(std::move(*outcome))};
    }
  } else {
    error = velmor::runtime_error_display(outcome.error());
  }

  std::lock_guard lock(mutex_);
  if (state_.user_key != key) {
    // A start for another user was accepted meanwhile: this one must not become the runtime
    // that user's page is handed, and the newer start's state stays.
    if (!handle) return velmor::fail(error);
    if (auto* spawned = std::get_if<SpawnedHandle>(&*handle)) stop_and_clear_if_ours(*spawned);
    return velmor::fail(std::string(velmor::kSessionIdentityChanged));
  }
  if (!handle) {
    state_.status = RuntimeStatus::Failed;
    state_.last_error = error;
    return velmor::fail(error);
  }
  // A handle stored meanwhile is released, not stopped; a gateway of ours among it is reaped
  // once it ends.
  if (auto* released = state_.runtime ? std::get_if<SpawnedHandle>(&*state_.runtime) : nullptr)
    released_.adopt(std::move(released->child));
  state_.runtime = std::move(*handle);
  ++handle_serial_;
  misses_.clear();
  // A held gateway that dies is reaped at once (no zombie until the next status check, which
  // then finds its exit kept and reports it gone).
  if (auto* spawned = std::get_if<SpawnedHandle>(&*state_.runtime)) spawned->child.reap_on_exit();
  state_.status = RuntimeStatus::Running;
  state_.user_key = key;
  return std::string(wire_text(RuntimeStatus::Running));
}

velmor::Status OpenclawRuntime::stop(const StartRequest& request) {
  const std::string key =
      request.user_key ? *request.user_key : user_key_from_jwt(request.jwt, request.enterprise_id);
  std::lock_guard lock(mutex_);
  if (state_.user_key == key) {
    if (start_cancel_) start_cancel_->cancel();
    start_cancel_.reset();
    release_gateway();
    state_.status = RuntimeStatus::Idle;
    state_.last_error.reset();
    state_.user_key.reset();
  }
  // Under the lock, so that a token store waiting for it finds the state as it is now.
  return UserJwtFile::forget(std::getenv("HOME"), [&](std::string_view token) {
    return token_is_of(token, key, request.enterprise_id);
  });
}

velmor::Status OpenclawRuntime::store_user_token(const std::string& key, const std::function<velmor::Status()>& write) {
  std::lock_guard lock(mutex_);
  const bool another_users_here =
      state_.user_key && *state_.user_key != key && (is_busy(state_.status) || state_.runtime);
  const auto published = published_gateway_user();
  if (another_users_here || (published && *published != key)) return velmor::fail(std::string(kTokenOfAnotherUser));
  // A gateway a killed copy started and never published runs on for a user nobody can tell: it
  // may be another user's until the next start ends it.
  if (auto dir = velmor::readable_runtime_dir(); dir && velmor::unpublished_gateway_of_another_start(*dir))
    return velmor::fail(std::string(kTokenOfAnotherUser));
  return write();
}

void OpenclawRuntime::on_close() {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return;  // a command is reading or updating the record right now
  if (!state_.runtime) return;
  RuntimeHandle handle = std::move(*state_.runtime);
  state_.runtime.reset();
  if (auto* spawned = std::get_if<SpawnedHandle>(&handle)) velmor::stop_spawned_runtime(spawned->child);
}

OpenclawRuntime::StartInFlight::StartInFlight(OpenclawRuntime& runtime) : runtime_(runtime) {
  std::lock_guard starts(runtime_.starts_mutex_);
  ++runtime_.starts_in_flight_;
}

OpenclawRuntime::StartInFlight::~StartInFlight() {
  {
    std::lock_guard starts(runtime_.starts_mutex_);
    --runtime_.starts_in_flight_;
  }
  runtime_.starts_done_.notify_all();
}

bool OpenclawRuntime::shut_down(std::chrono::milliseconds limit) {
  shutdown_.cancel();
  std::unique_lock starts(starts_mutex_);
  return starts_done_.wait_for(starts, limit, [&] { return starts_in_flight_ == 0; });
}

}  // namespace korvex::shell::runtime
