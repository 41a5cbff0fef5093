/*
 * Asks the platform for the enterprise's default LLM and returns its provider and model, or
 * nothing after a log line when any step fails. default_llm_url builds the endpoint from the
 * platform API root. fetch_default_llm builds a client with the given timeout and sends a GET with
 * a bearer token, streaming the body into a string. It then sorts failures by whether a head
 * arrived and what its status was, and finally decodes the JSON, requiring string "provider" and
 * "model" fields.
 */
#include "velmor/provision/llm_config.h"

#include <string>

#include <nlohmann/json.hpp>

#include "velmor/base/log.h"
#include "velmor/base/runtime_error.h"
#include "velmor/net/http_client.h"
#include "velmor/net/platform_request.h"

namespace velmor {

std::string default_llm_url(std::string_view core_base_url) {
  return platform_api_root(core_base_url) + "/platform/openclaw/llm-config/default";
}

// Every failure returns nullopt, so a caller cannot tell a missing default from a network error;
// only the log line tells them apart.
std::optional<DefaultLlm> fetch_default_llm(std::string_view core_base_url, std::string_view jwt,
                                            std::chrono::nanoseconds timeout) {
  auto client = build_http_client(timeout);
  if (!client) {
    const std::string message = runtime_error_display(RuntimeError::http(std::move(client.error())));
    log_line(kOpenclawTag, "build http client failed: " + message + " (用上游 fallback)");
    return std::nullopt;
  }

  HttpRequest request;
  request.url = default_llm_url(core_base_url);
  request.headers.emplace_back("Authorization", "Bearer " + std::string(jwt));
  // The head decides which line a failure gets: before a 2xx head it is the request's, after
  // it the body's (a body cut off or too slow is a read failure of a 2xx reply).
  std::optional<long> status;
  std::string body_text;
  auto response = client->get_streamed(
      request,
      [&](const HttpResponse& head) {
        status = head.status;
        // A head outside 200–299, such as 404, yields false, but status keeps the code either way,
        // so it is logged with its status rather than as a request failure.
        return head.status >= 200 && head.status <= 299;
      },
      [&](std::string_view chunk) {
        body_text.append(chunk);
        return true;
      });
  if (!status) {
    // When no head was seen and the response still succeeded, the cause is "no reply"; otherwise
    // it is the error's joined text.
    const std::string cause = response ? std::string("no reply") : response.error().joined();
    log_line(kOpenclawTag, "fetch enterprise default LLM failed: " + cause + " (用上游 fallback)");
    return std::nullopt;
  }
  if (*status < 200 || *status > 299) {
    log_line(kOpenclawTag, "enterprise default LLM endpoint " + status_display(*status) + " (用上游 fallback)");
    return std::nullopt;
  }
  // Reached only after a 2xx head, so a failed response here means the body read broke off.
  if (!response) {
    log_line(kOpenclawTag, "parse default LLM response failed: " + response.error().joined());
    return std::nullopt;
  }

  // Parsing without exceptions returns a discarded value on malformed JSON instead of throwing.
  const nlohmann::json body = nlohmann::json::parse(body_text, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded()) {
    log_line(kOpenclawTag, "parse default LLM response failed: error decoding response body");
    return std::nullopt;
  }
  // A value that is not an object, or that lacks string provider and model fields (for example
  // {"provider":"x","model":3}), returns nothing without a log line.
  if (!body.is_object()) return std::nullopt;
  const auto provider = body.find("provider");
  const auto model = body.find("model");
  if (provider == body.end() || model == body.end() || !provider->is_string() || !model->is_string()) {
    return std::nullopt;
  }
  DefaultLlm llm{provider->get<std::string>(), model->get<std::string>()};
  log_line(kOpenclawTag, "enterprise default LLM = " + llm.provider + "/" + llm.model);
  return llm;
}

}  // namespace velmor
