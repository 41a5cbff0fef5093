// The gateway runtime's error type: eight variants with fixed message texts.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "velmor/base/result.h"

namespace velmor {

enum class RuntimeErrorKind {
  NoRuntimeAvailable,
  HealthProbeFailed,
  Io,
  NoFreePort,
  Http,
  Install,
  Spawn,
  Other,
};

class RuntimeError {
 public:
  static RuntimeError no_runtime_available() { return RuntimeError(RuntimeErrorKind::NoRuntimeAvailable); }
  static RuntimeError health_probe_failed(std::string text) {
    return RuntimeError(RuntimeErrorKind::HealthProbeFailed, std::move(text));
  }
  // An I/O failure; `cause` stays reachable as the error's cause.
  static RuntimeError io(Error cause) { return RuntimeError(RuntimeErrorKind::Io, std::move(cause)); }
  static RuntimeError no_free_port() { return RuntimeError(RuntimeErrorKind::NoFreePort); }
  // An HTTP client failure; `cause` stays reachable as the error's cause.
  static RuntimeError http(Error cause) { return RuntimeError(RuntimeErrorKind::Http, std::move(cause)); }
  static RuntimeError install(std::string text) { return RuntimeError(RuntimeErrorKind::Install, std::move(text)); }
  static RuntimeError spawn(std::string text) { return RuntimeError(RuntimeErrorKind::Spawn, std::move(text)); }
  static RuntimeError other(std::string text) { return RuntimeError(RuntimeErrorKind::Other, std::move(text)); }

  [[nodiscard]] RuntimeErrorKind kind() const { return kind_; }
  // The payload text of HealthProbeFailed, Install, Spawn and Other (empty for the rest).
  [[nodiscard]] const std::string& text() const { return text_; }
  // The wrapped error of Io and Http; none for the other variants.
  [[nodiscard]] const std::optional<Error>& cause() const { return cause_; }

  bool operator==(const RuntimeError& other) const {
    return kind_ == other.kind_ && text_ == other.text_ &&
           cause_.has_value() == other.cause_.has_value() &&
           (!cause_ || cause_->chain() == other.cause_->chain());
  }

 private:
  explicit RuntimeError(RuntimeErrorKind kind) : kind_(kind) {}
  RuntimeError(RuntimeErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  RuntimeError(RuntimeErrorKind kind, Error cause) : kind_(kind), cause_(std::move(cause)) {}

  RuntimeErrorKind kind_;
  std::string text_;
  std::optional<Error> cause_;
};

template <typename T>
using RuntimeResult = std::expected<T, RuntimeError>;
using RuntimeStatus = std::expected<void, RuntimeError>;

// The message text of the variant, e.g. "io error: home dir not found".
std::string runtime_error_display(const RuntimeError& error);
// The variant's name, with the payload's debug form in parentheses when it has one,
// e.g. Install("disk full").
std::string runtime_error_debug(const RuntimeError& error);

}  // namespace velmor
