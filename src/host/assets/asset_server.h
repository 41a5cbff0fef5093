// Answers the web view's requests for the app origin from the embedded asset table.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "context/asset_table.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace korvex::host::assets {

inline constexpr std::string_view kScheme = "korvex";
inline constexpr std::string_view kOrigin = "korvex://localhost";

// True when `uri` is an address of the app origin: the origin alone, or followed by "/", "?" or "#".
bool is_app_uri(std::string_view uri);

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Type
  std::string body;
};

// The request path of a URI: cut at "?" or "#", what follows the origin, one trailing "/" dropped,
// percent-decoded as UTF-8 (invalid sequences become U+FFFD), "index.html" when empty, else
// without its leading "/". A URI outside the origin gives "index.html".
std::string request_path(std::string_view uri, std::string_view origin = kOrigin);

// The table key of a candidate: "/" + its non-empty segments (split at "/" or "\") joined by "/".
std::string asset_key(std::string_view candidate);

// The content type for `bytes` requested as `path` (the request path, not the served key).
std::string content_type_for(std::string_view path, std::string_view bytes);

// The whole answer to one request: the path itself, path + ".html", path + "/index.html" and
// "index.html" are tried in turn; 500 "asset not found: <path>" when all miss.
AssetResponse serve(const context::AssetTable& table, std::string_view uri, std::string_view origin = kOrigin);

// Registers the "korvex" scheme on `context` (secure, CORS-enabled) answering from `table`, which
// must outlive the context.
void register_asset_scheme(WebKitWebContext* context, const context::AssetTable& table);

}  // namespace korvex::host::assets
