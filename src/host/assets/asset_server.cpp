/*
 * Maps app-origin URIs to files in the embedded asset table and hands the result to WebKit as a
 * custom scheme response. A request goes from on_scheme_request to serve, which turns the URI into
 * a request path, tries several candidate names through asset_key and the table, and picks a
 * content type from the file's leading bytes or the path's extension. The table given to
 * register_asset_scheme is read on every request and is not copied.
 */
#include "host/assets/asset_server.h"

#include <webkit2/webkit2.h>

#include <array>

#include "velmor/base/text.h"

namespace korvex::host::assets {
namespace {

// False, rather than a read out of range, when bytes is too short for the signature at that
// offset.
bool starts_with_bytes(std::string_view bytes, std::size_t offset, std::string_view sig) {
  return bytes.size() >= offset + sig.size() && bytes.substr(offset, sig.size()) == sig;
}

// Content types recognised from leading bytes.
struct Signature {
  std::size_t offset;
  std::string_view bytes;
  std::size_t offset2;  // a second signature part (RIFF containers), empty when unused
  std::string_view bytes2;
  const char* type;
};

using namespace std::string_view_literals;
// Checked in order and the first match wins; a RIFF entry matches only when its second part at
// offset 8 also matches, which tells the WEBP, WAVE and AVI containers apart.
constexpr std::array kSignatures{
    Signature{0, "\x89PNG\r\n\x1a\n"sv, 0, ""sv, "image/png"},
    Signature{0, "\xff\xd8\xff"sv, 0, ""sv, "image/jpeg"},
    Signature{0, "GIF87a"sv, 0, ""sv, "image/gif"},
    Signature{0, "GIF89a"sv, 0, ""sv, "image/gif"},
    Signature{0, "RIFF"sv, 8, "WEBP"sv, "image/webp"},
    Signature{0, "RIFF"sv, 8, "WAVE"sv, "audio/x-wav"},
    Signature{0, "RIFF"sv, 8, "AVI "sv, "video/x-msvideo"},
    Signature{0, "BM"sv, 0, ""sv, "image/bmp"},
    Signature{0, "\x00\x00\x01\x00"sv, 0, ""sv, "image/vnd.microsoft.icon"},
    Signature{4, "ftypavif"sv, 0, ""sv, "image/avif"},
    Signature{4, "ftypheic"sv, 0, ""sv, "image/heic"},
    Signature{4, "ftypisom"sv, 0, ""sv, "video/mp4"},
    Signature{4, "ftypmp42"sv, 0, ""sv, "video/mp4"},
    Signature{0, "\x1a\x45\xdf\xa3"sv, 0, ""sv, "video/webm"},
    Signature{0, "OggS"sv, 0, ""sv, "audio/ogg"},
    Signature{0, "ID3"sv, 0, ""sv, "audio/mpeg"},
    Signature{0, "fLaC"sv, 0, ""sv, "audio/x-flac"},
    Signature{0, "\x00" "asm"sv, 0, ""sv, "application/wasm"},
    Signature{0, "%PDF-"sv, 0, ""sv, "application/pdf"},
    Signature{0, "PK\x03\x04"sv, 0, ""sv, "application/zip"},
    Signature{0, "\x1f\x8b"sv, 0, ""sv, "application/gzip"},
    Signature{0, "wOFF"sv, 0, ""sv, "font/woff"},
    Signature{0, "wOF2"sv, 0, ""sv, "font/woff2"},
    Signature{0, "\x00\x01\x00\x00\x00"sv, 0, ""sv, "font/ttf"},
    Signature{0, "OTTO"sv, 0, ""sv, "font/otf"},
};

const char* sniff(std::string_view bytes) {
  for (const Signature& s : kSignatures) {
    if (starts_with_bytes(bytes, s.offset, s.bytes) && (s.bytes2.empty() || starts_with_bytes(bytes, s.offset2, s.bytes2))) {
      return s.type;
    }
  }
  return nullptr;
}

// Everything after the last dot, empty when there is none: "a.min.js" gives "js".
std::string_view extension_of(std::string_view path) {
  auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  return path.substr(dot + 1);
}

std::string by_extension(std::string_view ext) {
  struct Row {
    std::string_view ext;
    const char* type;
  };
  static constexpr Row kRows[] = {
      {"js", "text/javascript"},    {"mjs", "text/javascript"},         {"css", "text/css"},
      {"less", "text/css"},         {"sass", "text/css"},               {"styl", "text/css"},
      {"html", "text/html"},        {"json", "application/json"},       {"jsonld", "application/ld+json"},
      {"csv", "text/csv"},          {"ico", "image/vnd.microsoft.icon"}, {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},   {"svg", "image/svg+xml"},           {"txt", "text/plain"},
      {"bin", "application/octet-stream"},
  };
  for (const Row& row : kRows) {
    if (row.ext == ext) return row.type;
  }
  // Unknown and empty extensions count as HTML, so "docs" served from "docs.html" still gets
  // text/html.
  return "text/html";
}

}  // namespace

bool is_app_uri(std::string_view uri) {
  if (!uri.starts_with(kOrigin)) return false;
  const std::string_view rest = uri.substr(kOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string request_path(std::string_view uri, std::string_view origin) {
  if (auto cut = uri.find_first_of("?#"); cut != std::string_view::npos) uri = uri.substr(0, cut);
  std::string_view path;
  // Only a URI that starts with the origin and then ends or continues with "/" contributes a path;
  // any other leaves it empty, which becomes "index.html" below.
  if (uri.substr(0, origin.size()) == origin && (uri.size() == origin.size() || uri[origin.size()] == '/')) {
    path = uri.substr(origin.size());
  }
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = velmor::lossy_utf8(velmor::percent_decode(path));
  if (decoded.empty()) return "index.html";
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

std::string asset_key(std::string_view candidate) {
  std::string key;
  std::size_t start = 0;
  // The bound includes the size so that the segment after the last separator is still read; empty
  // segments add nothing, so "a//b\c" gives "/a/b/c" and an empty candidate gives "/".
  while (start <= candidate.size()) {
    std::size_t end = candidate.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = candidate.size();
    if (end > start) {
      key += '/';
      key += candidate.substr(start, end - start);
    }
    start = end + 1;
  }
  return key.empty() ? "/" : key;
}

std::string content_type_for(std::string_view path, std::string_view bytes) {
  const std::string_view ext = extension_of(path);
  // SVG is text with no leading signature, so its extension decides before any sniffing.
  if (ext == "svg") return "image/svg+xml";
  // Leading bytes win over the extension: a PNG requested as "x.bin" is still image/png.
  if (const char* sniffed = sniff(bytes); sniffed && std::string_view(sniffed) != "text/plain") return sniffed;
  return by_extension(ext);
}

AssetResponse serve(const context::AssetTable& table, std::string_view uri, std::string_view origin) {
  const std::string path = request_path(uri, origin);
  AssetResponse response;
  // Set before the lookup, so the failure answer carries it too.
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
  // "index.html" comes last, so an unknown path gets the index page whenever the table has one,
  // and 500 is reached only when the index itself is missing. For "docs" the keys tried are
  // "/docs", "/docs.html", "/docs/index.html" and "/index.html".
  const std::string candidates[] = {path, path + ".html", path + "/index.html", "index.html"};
  for (const std::string& candidate : candidates) {
    if (auto bytes = table.get(asset_key(candidate))) {
      response.status = 200;
      // Typed by the request path, not by the candidate that matched.
      response.content_type = content_type_for(path, *bytes);
      response.body = std::move(*bytes);
      return response;
    }
  }
  response.status = 500;
  response.content_type = "text/plain";
  response.body = "asset not found: " + path;
  return response;
}

namespace {

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* table = static_cast<const context::AssetTable*>(data);
  // Uses the default origin; the table pointer is the user data given at registration.
  AssetResponse answer = serve(*table, webkit_uri_scheme_request_get_uri(request));
  // The body moves to the heap, and the GBytes frees it through its free function once the last
  // reference is dropped, so the bytes reach WebKit without another copy.
  auto* body = new std::string(std::move(answer.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  // The length is read while this reference is still held; the memory stream keeps its own
  // reference after the unref below.
  const gsize length = g_bytes_get_size(bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(length));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, answer.status, answer.status == 200 ? "OK" : "Internal Server Error");
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", answer.content_type.c_str());
  for (const auto& [name, value] : answer.headers) soup_message_headers_replace(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const context::AssetTable& table) {
  const std::string scheme(kScheme);
  // GLib user data is non-const, while the callback only reads the table through a const pointer;
  // no destroy function is given, so the table is never freed here.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_scheme_request,
                                         const_cast<context::AssetTable*>(&table), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace korvex::host::assets
