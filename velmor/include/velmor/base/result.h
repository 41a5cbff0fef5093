// Errors as values: an Error is a chain of short contexts over a root cause.
// Each layer adds one context in front; the user-facing text joins them with ": ".
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmor {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) { chain_.push_back(std::move(message)); }

  // Puts `context` in front of the existing chain (outermost first).
  Error&& context(std::string context) && {
    chain_.insert(chain_.begin(), std::move(context));
    return std::move(*this);
  }
  Error& context(std::string context) & {
    chain_.insert(chain_.begin(), std::move(context));
    return *this;
  }

  // The whole chain joined with ": ", outermost context first.
  [[nodiscard]] std::string joined() const {
    std::string out;
    for (std::size_t i = 0; i < chain_.size(); ++i) {
      if (i) out += ": ";
      out += chain_[i];
    }
    return out;
  }
  // Only the outermost message, as diagnostic lines show it.
  [[nodiscard]] const std::string& outermost() const {
    static const std::string empty;
    return chain_.empty() ? empty : chain_.front();
  }
  // The innermost (root) cause.
  [[nodiscard]] const std::string& root() const {
    static const std::string empty;
    return chain_.empty() ? empty : chain_.back();
  }
  [[nodiscard]] const std::vector<std::string>& chain() const { return chain_; }

 private:
  std::vector<std::string> chain_;  // outermost first
};

template <typename T>
using Result = std::expected<T, Error>;

using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error(std::move(message))); }
inline std::unexpected<Error> fail(Error error) { return std::unexpected(std::move(error)); }

// Adds a context to the error of a failed result and passes a success through.
template <typename T>
Result<T> with_context(Result<T> result, std::string context) {
  if (!result) return std::unexpected(std::move(result.error()).context(std::move(context)));
  return result;
}

}  // namespace velmor

// Early return on failure: VELMOR_TRY(auto x, expr); or VELMOR_TRY_STATUS(expr);
#define VELMOR_CONCAT_INNER(a, b) a##b
#define VELMOR_CONCAT(a, b) VELMOR_CONCAT_INNER(a, b)
#define VELMOR_TRY(decl, expr)                                       \
  auto VELMOR_CONCAT(velmor_try_, __LINE__) = (expr);                \
  if (!VELMOR_CONCAT(velmor_try_, __LINE__))                         \
    return std::unexpected(std::move(VELMOR_CONCAT(velmor_try_, __LINE__)).error()); \
  decl = std::move(*VELMOR_CONCAT(velmor_try_, __LINE__))
#define VELMOR_TRY_STATUS(expr)                                      \
  do {                                                               \
    auto velmor_try_status_ = (expr);                                \
    if (!velmor_try_status_) return std::unexpected(std::move(velmor_try_status_).error()); \
  } while (0)
