/*
 * Fetches a URL for the platform API, following redirects itself rather than letting the client do
 * it. Each hop attaches the bearer token and the enterprise header only when that hop's URL has
 * the same scheme, host and port as the platform base URL, and only the first hop gets the
 * enterpriseId query parameter. Streaming callbacks stop early on a redirect, a non-2xx head or a
 * body beyond body_limit. The returned reply then holds the head, an emptied body and the length
 * that was seen or declared.
 */
#include "velmor/net/platform_request.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "velmor/base/text.h"

namespace velmor {
namespace {

struct Origin {
  std::string scheme;
  std::string host;
  int port = 0;
};

std::optional<Origin> parse_origin(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
  Origin origin;
  origin.scheme = ascii_lower(url.substr(0, scheme_end));
  std::string_view rest = url.substr(scheme_end + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // rfind means everything up to the last '@' is treated as userinfo and dropped.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::string_view port;
  // Inside brackets a colon belongs to the address, so only a colon right after ']' starts the
  // port.
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':') port = authority.substr(close + 2);
  } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  origin.host = ascii_lower(host);
  if (port.empty()) {
    if (origin.scheme == "http") origin.port = 80;
    else if (origin.scheme == "https") origin.port = 443;
    else return std::nullopt;
  } else {
    // The whole port text must parse, so "80x" or a value too big for int makes the URL
    // unparseable and never same-origin.
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), origin.port);
    if (ec != std::errc() || end != port.data() + port.size()) return std::nullopt;
  }
  return origin;
}

// The parameter goes before any fragment: "p#f" becomes "p?enterpriseId=x#f", and an existing
// query gets '&'. Only the value is encoded.
std::string with_query(const std::string& url, std::string_view name, std::string_view value) {
  const auto fragment = url.find('#');
  std::string head = url.substr(0, fragment);
  const std::string tail = fragment == std::string::npos ? std::string() : url.substr(fragment);
  head += head.find('?') == std::string::npos ? '?' : '&';
  head += std::string(name) + "=" + form_urlencode(value);
  return head + tail;
}

// The target of a Location header, resolved against the URL that was answered.
std::string resolve_location(const std::string& base, const std::string& location) {
  // "//host/p" takes the base's "scheme:" prefix. A path-absolute location keeps the base origin.
  if (location.find("://") != std::string::npos) return location;
  const auto scheme_end = base.find("://");
  if (location.starts_with("//")) return base.substr(0, scheme_end + 1) + location;
  const auto path_start = base.find_first_of("/?#", scheme_end + 3);
  const std::string origin = base.substr(0, path_start);
  if (location.starts_with("/")) return origin + location;
  std::string path = path_start == std::string::npos ? "/" : base.substr(path_start);
  path = path.substr(0, path.find_first_of("?#"));
  return origin + path.substr(0, path.rfind('/') + 1) + location;
}

bool is_redirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

}  // namespace

bool same_origin(std::string_view a, std::string_view b) {
  auto left = parse_origin(a);
  auto right = parse_origin(b);
  return left && right && left->scheme == right->scheme && left->host == right->host && left->port == right->port;
}

std::string form_urlencode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum || c == '*' || c == '-' || c == '.' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string platform_api_root(std::string_view core_base_url) {
  std::string root = trim_trailing_slashes(core_base_url);
  if (!root.ends_with("/api/v1")) root += "/api/v1";
  return root;
}

Result<PlatformReply> platform_get(const HttpClient& client, const std::string& url, const PlatformAuth& auth,
                                   std::optional<std::uint64_t> body_limit) {
  const bool with_enterprise = auth.enterprise_id && !is_blank(*auth.enterprise_id);
  // A line break or NUL in a header value would let it add headers of its own.
  auto header_safe = [](std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
  };
  if (!header_safe(auth.token) || (with_enterprise && !header_safe(*auth.enterprise_id)))
    return fail("builder error: invalid header value");
  std::string current = url;
  bool first = true;
  // A redirect on hop 10 fails, so at most ten redirects are followed.
  for (int hop = 0;; ++hop) {
    HttpRequest request;
    request.follow_redirects = false;
    request.url = current;
    // A redirect to another origin is requested without the token or enterprise header.
    if (same_origin(current, auth.platform_base_url)) {
      request.headers.emplace_back("Authorization", "Bearer " + auth.token);
      if (with_enterprise) {
        request.headers.emplace_back("X-Enterprise-Id", *auth.enterprise_id);
        if (first) request.url = with_query(current, "enterpriseId", *auth.enterprise_id);
      }
    }
    first = false;

    PlatformReply reply;
    bool redirect = false;
    // Returning false stops the transfer before any body is read.
    auto on_head = [&](const HttpResponse& head) {
      reply.head = head;
      if (is_redirect(head.status) && head.header("location")) {
        redirect = true;
        return false;
      }
      if (head.status < 200 || head.status > 299) return false;
      if (body_limit) {
        if (auto length = head.header("content-length")) {
          std::uint64_t declared = 0;
          auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), declared);
          if (ec == std::errc() && end == length->data() + length->size() && declared > *body_limit) {
            reply.body_over_limit = true;
            reply.body_length = declared;
            return false;
          }
        }
      }
      return true;
    };
    auto on_chunk = [&](std::string_view chunk) {
      if (body_limit && reply.body.size() + chunk.size() > *body_limit) {
        // One byte past the limit is kept, so body_length later exceeds the limit. With limit 10,
        // 8 bytes held and a 5-byte chunk, 3 are appended, giving 11.
        const auto room = *body_limit + 1 - reply.body.size();
        reply.body.append(chunk.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(room, chunk.size()))));
        reply.body_over_limit = true;
        return false;
      }
      reply.body.append(chunk);
      return true;
    };
    auto head = client.get_streamed(request, on_head, on_chunk);
    const bool answered_2xx = reply.head.status >= 200 && reply.head.status <= 299;
    // A failure before any 2xx head is returned as an error. After a 2xx head, the reply carries
    // the error in body_error and an empty body.
    if (!head && !reply.body_over_limit) {
      if (!answered_2xx) return std::unexpected(std::move(head).error());
      reply.body_error = std::move(head).error();
      reply.body.clear();
      return reply;
    }
    if (head) reply.head = std::move(*head);
    if (reply.body_over_limit) {
      // A length declared by Content-Length takes precedence over the bytes actually received.
      if (reply.body_length == 0) reply.body_length = reply.body.size();
      reply.body.clear();
      return reply;
    }
    if (redirect) {
      if (hop >= 10) return fail("too many redirects");
      // Location is resolved against this hop's URL, not the original one.
      current = resolve_location(current, *reply.head.header("location"));
      continue;
    }
    // Bodies of non-2xx answers are discarded, so body_length is 0 for them.
    if (reply.head.status < 200 || reply.head.status > 299) reply.body.clear();
    reply.body_length = reply.body.size();
    return reply;
  }
}

}  // namespace velmor
