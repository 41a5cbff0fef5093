#include "shell/runtime/openclaw_runtime.h"

#include "velmor/base/log.h"
#include "velmor/base/runtime_error.h"
#include "velmor/gateway/runtime_files.h"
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

}  // namespace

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

OpenclawRuntime::OpenclawRuntime(AttachOrSpawn coordinator, EmitFunction emit)
    : coordinator_(std::move(coordinator)), emit_(std::move(emit)) {}

void OpenclawRuntime::reap_dead_gateway() {
  if (!state_.runtime) return;
  auto* spawned = std::get_if<SpawnedHandle>(&*state_.runtime);
  if (spawned == nullptr || !spawned->child.valid()) return;
  auto polled = spawned->child.try_wait();
  if (!polled || !*polled) return;  // still running (or not knowable): keep it
  const velmor::ExitStatus exit = **polled;
  stop_and_clear_if_ours(*spawned);
  state_.runtime.reset();
  if (state_.status == RuntimeStatus::Running) {
    state_.status = RuntimeStatus::Failed;
    state_.last_error = "openclaw gateway exited (" + exit.display() + ")";
  }
}

nlohmann::ordered_json OpenclawRuntime::status() {
  std::lock_guard lock(mutex_);
  reap_dead_gateway();
  return status_view_json(status_view(state_));
}

nlohmann::ordered_json OpenclawRuntime::endpoint() {
  std::lock_guard lock(mutex_);
  reap_dead_gateway();
  if (!state_.runtime) return nlohmann::ordered_json(nullptr);
  return endpoint_json(runtime_endpoint(*state_.runtime));
}

velmor::Result<std::string> OpenclawRuntime::start(const StartRequest& request) {
  const std::string key =
      request.user_key ? *request.user_key : user_key_from_jwt(request.jwt, request.enterprise_id);
  {
    std::lock_guard lock(mutex_);
    reap_dead_gateway();
    if (is_busy(state_.status)) {
      if (state_.user_key && *state_.user_key == key) return std::string(wire_text(state_.status));
      // Another user's start or gateway: give it up (a spawned one is stopped, an attached one
      // keeps running).
      if (state_.runtime) {
        RuntimeHandle old = std::move(*state_.runtime);
        state_.runtime.reset();
        if (auto* spawned = std::get_if<SpawnedHandle>(&old)) velmor::stop_spawned_runtime(spawned->child);
      }
    }
    state_.status = RuntimeStatus::Downloading;
    state_.last_error.reset();
    state_.user_key = key;
  }

  velmor::RuntimeStartOptions options;
  options.jwt = request.jwt;
  options.core_base_url = request.core_base_url;
  options.user_key = key;
  options.enterprise_id = request.enterprise_id;
  options.on_progress = [emit = emit_](velmor::DownloadProgress progress) {
    if (emit) emit(kProgressEvent, progress_json(progress));
  };
  options.cancel = shutdown_;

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
  state_.runtime = std::move(*handle);  // a handle stored meanwhile is released, not stopped
  // A held gateway that dies is reaped at once (no zombie until the next status check, which
  // then finds its exit kept and reports it gone).
  if (auto* spawned = std::get_if<SpawnedHandle>(&*state_.runtime)) spawned->child.reap_on_exit();
  state_.status = RuntimeStatus::Running;
  state_.user_key = key;
  return std::string(wire_text(RuntimeStatus::Running));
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
