/*
 * Turns the shell's gateway record into what the page reads: status names, a busy test, the two
 * handle kinds and the JSON objects sent over the wire. A spawned gateway becomes a SpawnedHandle
 * through into_runtime_handle. runtime_endpoint and status_view then read either kind of handle.
 * The *_json functions write the views with their keys in a fixed order.
 */
#include "shell/runtime/runtime_state.h"

namespace korvex::shell::runtime {

std::string_view wire_text(RuntimeStatus status) {
  switch (status) {
    case RuntimeStatus::Idle: return "idle";
    case RuntimeStatus::Downloading: return "downloading";
    case RuntimeStatus::Installing: return "installing";
    case RuntimeStatus::Spawning: return "spawning";
    case RuntimeStatus::Running: return "running";
    case RuntimeStatus::Failed: return "failed";
  }
  // Reached only for a value outside the enumerators, such as a byte cast to RuntimeStatus; it is
  // reported as idle.
  return "idle";
}

bool is_busy(RuntimeStatus status) {
  return status == RuntimeStatus::Downloading || status == RuntimeStatus::Installing ||
         status == RuntimeStatus::Spawning || status == RuntimeStatus::Running;
}

// Only the version is kept from the spawned endpoint, and the child process moves into the handle.
// format_endpoint later rebuilds the URLs from port and token.
RuntimeHandle into_runtime_handle(velmor::SpawnedRuntime spawned) {
  SpawnedHandle handle;
  handle.child = std::move(spawned.child);
  handle.token = std::move(spawned.token);
  handle.version = std::move(spawned.endpoint.version);
  handle.pid = spawned.pid;
  handle.port = spawned.port;
  return handle;
}

velmor::OpenclawEndpoint format_endpoint(const SpawnedHandle& handle) {
  return velmor::endpoint_for_port(handle.port, handle.token, handle.version);
}

// An attached handle returns the endpoint it was found with; a spawned one is rebuilt on each
// call.
velmor::OpenclawEndpoint runtime_endpoint(const RuntimeHandle& handle) {
  if (const auto* attached = std::get_if<AttachedHandle>(&handle)) return attached->endpoint;
  return format_endpoint(std::get<SpawnedHandle>(handle));
}

RuntimeStatusView status_view(const OpenclawState& state) {
  RuntimeStatusView view;
  view.status = state.status;
  // With no handle held, version stays empty and is sent as null.
  if (state.runtime) {
    if (const auto* spawned = std::get_if<SpawnedHandle>(&*state.runtime)) view.version = spawned->version;
    else view.version = std::get<AttachedHandle>(*state.runtime).endpoint.version;
  }
  view.last_error = state.last_error;
  return view;
}

namespace {
// Absent text becomes JSON null rather than an empty string.
nlohmann::ordered_json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}
}  // namespace

// For example, Running with version "1.2" and no error gives
// {"status":"running","version":"1.2","last_error":null}.
nlohmann::ordered_json status_view_json(const RuntimeStatusView& view) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["status"] = std::string(wire_text(view.status));
  out["version"] = text_or_null(view.version);
  out["last_error"] = text_or_null(view.last_error);
  return out;
}

nlohmann::ordered_json endpoint_json(const velmor::OpenclawEndpoint& endpoint) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["base_url"] = endpoint.base_url;
  out["ws_url"] = endpoint.ws_url;
  out["token"] = endpoint.token;
  out["version"] = endpoint.version;
  return out;
}

nlohmann::ordered_json progress_json(const velmor::DownloadProgress& progress) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["phase"] = progress.phase;
  out["downloaded"] = progress.downloaded;
  out["total"] = progress.total;
  out["message"] = text_or_null(progress.message);
  return out;
}

}  // namespace korvex::shell::runtime
