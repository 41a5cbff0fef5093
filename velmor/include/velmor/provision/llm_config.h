// The enterprise's default language model, asked of the platform before each gateway
// start. Strictly best effort: every problem gives one diagnostic line and no model.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace velmor {

struct DefaultLlm {
  std::string provider;  // as the platform sent it, untrimmed
  std::string model;     // as the platform sent it, untrimmed

  bool operator==(const DefaultLlm&) const = default;
};

// Limit for the whole exchange of the default-model request.
inline constexpr std::chrono::seconds kDefaultLlmTimeout{5};

// `{base without trailing "/"}{"" when it ends in "/api/v1", else "/api/v1"}`
// `/platform/openclaw/llm-config/default`.
std::string default_llm_url(std::string_view core_base_url);

// GETs the default model with the bearer token. None on any failure (client, transport,
// time limit, non-2xx status, body that is not JSON, members that are not strings).
std::optional<DefaultLlm> fetch_default_llm(std::string_view core_base_url, std::string_view jwt,
                                            std::chrono::nanoseconds timeout = kDefaultLlmTimeout);

}  // namespace velmor
