// GET requests to the enterprise platform with the user's credentials. The credentials
// (the Bearer token and the enterprise id) go only to the platform's own origin (scheme,
// host, port): a request or a redirect to any other origin is sent without them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmor/base/result.h"
#include "velmor/net/http_client.h"

namespace velmor {

struct PlatformAuth {
  std::string token;                         // sent as "Authorization: Bearer <token>"
  std::optional<std::string> enterprise_id;  // sent untrimmed, only when not blank
  std::string platform_base_url;             // whose origin may receive the credentials
};

struct PlatformReply {
  HttpResponse head;                // status, reason and headers of the final answer
  std::string body;                 // only for a 2xx answer
  bool body_over_limit = false;     // the 2xx body exceeded the limit (the read stopped)
  std::uint64_t body_length = 0;    // bytes of the 2xx body (declared or read when over)
  std::optional<Error> body_error;  // a 2xx answer whose body could not be read whole
};

// True when both URLs name the same scheme, host (compared without case) and port
// (80/443 when absent).
bool same_origin(std::string_view a, std::string_view b);

// The platform's API root for a core base URL: the base without its trailing "/"
// characters, then "/api/v1" unless it already ends with that.
std::string platform_api_root(std::string_view core_base_url);

// `text` form-encoded for a query value (space as "+", other reserved bytes as %XX).
std::string form_urlencode(std::string_view text);

// GETs `url`. On the platform's origin it adds the Bearer header and, for a non-blank
// enterprise id, the query parameter `enterpriseId` and the header `X-Enterprise-Id`.
// Redirects (up to 10) are followed here, with credentials only on the platform's origin.
// A 2xx body is read whole, or up to `body_limit` + 1 bytes when a limit is given. Any
// status is a success; a transport failure before the answer is an error with the client's
// text, one while reading a 2xx body is `body_error`.
Result<PlatformReply> platform_get(const HttpClient& client, const std::string& url, const PlatformAuth& auth,
                                   std::optional<std::uint64_t> body_limit = std::nullopt);

}  // namespace velmor
