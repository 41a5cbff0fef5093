/*
 * Finds hand-off tickets and the program's own deep links in command-line arguments. A ticket is
 * 40 hex digits, taken either from a bare "--handoff=" argument or from the "ticket" query field
 * of a deep-link URL whose host is "handoff" or whose path starts with "/handoff". A small parser
 * for non-special schemes trims the text, lowers the scheme, drops the fragment, splits off the
 * query, checks the authority and resolves dot segments. Found tickets go to a mutex-guarded list
 * that the page drains, and DeepLinkState keeps the latest own-scheme link.
 */
#include "shell/handoff.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "velmor/base/text.h"

namespace korvex::shell {
namespace {

constexpr std::size_t kTicketLength = 40;
// "--handoff=" is 10 characters long, so the bare form must be exactly 50 characters.
constexpr std::string_view kHandoffArgument = "--handoff=";

// Exactly 40 characters, each one given a digit value by hex_digit_value; a 39- or 41-character
// run fails.
bool is_ticket(std::string_view text) {
  return text.size() == kTicketLength &&
         std::all_of(text.begin(), text.end(), [](char c) { return velmor::hex_digit_value(c) >= 0; });
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Only ASCII letters are lowered, and every other byte, UTF-8 included, passes through unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Form-urlencoded decoding as browsers do it: '+' is a blank (an encoded "%2B" stays a '+'), a
// '%' not followed by two hex digits stays as it is.
std::string form_decode(std::string_view text) {
  // Blanks are put in before percent-decoding, so "a+b%2Bc" becomes "a b+c".
  std::string blanks(text);
  std::replace(blanks.begin(), blanks.end(), '+', ' ');
  return velmor::percent_decode(blanks);
}

// `host` is nullopt when no "//" authority is present; `query` is nullopt without a '?' and empty
// after a trailing '?'.
struct ParsedUrl {
  std::string scheme;  // lower case
  std::optional<std::string> host;
  std::string path;
  std::optional<std::string> query;
};

// Characters an opaque host may not hold (the separators have been split off already).
bool is_forbidden_host_char(char c) {
  switch (c) {
    case '\0': case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool is_dot_segment(std::string_view segment) {
  return segment == "." || segment == "%2e" || segment == "%2E";
}

// Only lengths 2, 4 and 6 can spell a double dot, so other lengths are rejected before lowering;
// ".%2E" lowers to ".%2e" and matches.
bool is_double_dot_segment(std::string_view segment) {
  if (segment.size() != 2 && segment.size() != 4 && segment.size() != 6) return false;
  std::string lowered;
  for (char c : segment) lowered += lower(c);
  return lowered == ".." || lowered == ".%2e" || lowered == "%2e." || lowered == "%2e%2e";
}

// Resolves "." and ".." segments of a path that begins with "/", as the URL parser does.
std::string normalise_path(std::string_view path) {
  // A path without a leading slash, such as the "x" of "s:x", is returned untouched.
  if (!path.starts_with('/')) return std::string(path);
  std::vector<std::string_view> segments;
  std::string_view rest = path.substr(1);
  while (true) {
    std::size_t slash = rest.find('/');
    const bool last = slash == std::string_view::npos;
    std::string_view segment = rest.substr(0, slash);
    // A ".." drops the previous segment, or nothing at the root. When it is the last segment, an
    // empty one is kept so the result ends in '/': "/a/b/.." gives "/a/", and "/.." gives "/".
    if (is_double_dot_segment(segment)) {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_dot_segment(segment)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(segment);
    }
    if (last) break;
    rest = rest.substr(slash + 1);
  }
  // Each kept segment gets a leading '/', so "/a/./b" gives "/a/b" and "/" alone gives "/".
  std::string out;
  for (std::string_view segment : segments) {
    out += '/';
    out += segment;
  }
  return out;
}

// The host of an authority ("user:pass@host:port"); nullopt when the URL parser would fail.
std::optional<std::string> parse_authority(std::string_view authority) {
  // The last '@' ends the credentials, so in "a@b@h" the host is "h".
  const bool has_credentials = authority.rfind('@') != std::string_view::npos;
  if (has_credentials) authority = authority.substr(authority.rfind('@') + 1);
  std::string_view host = authority;
  std::optional<std::string_view> port;
  // A bracketed host keeps its brackets: "[::1]:80" gives "[::1]". The text inside must pass
  // inet_pton as IPv6, and only ":port" may follow ']'.
  if (authority.starts_with('[')) {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
    std::string address(host.substr(1, host.size() - 2));
    in6_addr parsed{};
    if (::inet_pton(AF_INET6, address.c_str(), &parsed) != 1) return std::nullopt;
  } else {
    // The first colon starts the port, so "h:1:2" yields the port "1:2", which then fails the
    // digit check.
    if (auto colon = authority.find(':'); colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
    if (std::any_of(host.begin(), host.end(), is_forbidden_host_char)) return std::nullopt;
  }
  if (port) {
    // Digits only, leading zeros allowed, at most 65535.
    if (!std::all_of(port->begin(), port->end(), is_digit)) return std::nullopt;
    // The bound is tested after each digit, so a long run stops before it can overflow: "065535"
    // passes, "65536" fails. An empty port, as in "h:", passes.
    std::uint32_t value = 0;
    for (char c : *port) {
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      if (value > 65535) return std::nullopt;
    }
  }
  // A host may be empty only when nothing else is given.
  if (host.empty() && (has_credentials || port)) return std::nullopt;
  return std::string(host);
}

// The parts of an absolute URL that the ticket rules look at, parsed the way the WHATWG URL
// standard treats a URL of a non-special scheme. nullopt when the text is not an absolute URL.
std::optional<ParsedUrl> parse_url(std::string_view input) {
  // Leading and trailing C0 controls and blanks are ignored; tabs and line breaks are removed.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string text;
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') text += c;
  }

  // The scheme is a letter followed by letters, digits, '+', '-' or '.', then ':'. "--handoff=…"
  // fails here and falls to the bare-argument form.
  if (text.empty() || !is_alpha(text[0])) return std::nullopt;
  std::size_t colon = 1;
  while (colon < text.size() && (is_alpha(text[colon]) || is_digit(text[colon]) || text[colon] == '+' ||
                                 text[colon] == '-' || text[colon] == '.')) {
    ++colon;
  }
  if (colon >= text.size() || text[colon] != ':') return std::nullopt;

  ParsedUrl url;
  for (std::size_t i = 0; i < colon; ++i) url.scheme += lower(text[i]);
  std::string_view rest = std::string_view(text).substr(colon + 1);

  // The fragment is cut off first, so a '?' after a '#' never starts a query: "s:/a#b?c" has no
  // query.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  if (auto question = rest.find('?'); question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    std::size_t end = rest.find('/');
    std::optional<std::string> host = parse_authority(rest.substr(0, end));
    if (!host) return std::nullopt;
    url.host = std::move(*host);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  url.path = normalise_path(rest);
  return url;
}

}  // namespace

std::optional<std::string> extract_handoff_ticket(std::string_view text) {
  std::optional<ParsedUrl> url = parse_url(text);
  if (!url) {
    // The bare form counts only when the text does not parse as a URL at all.
    if (text.size() == kHandoffArgument.size() + kTicketLength && text.starts_with(kHandoffArgument) &&
        is_ticket(text.substr(kHandoffArgument.size()))) {
      return std::string(text.substr(kHandoffArgument.size()));
    }
    return std::nullopt;
  }
  if (url->scheme != kDeepLinkScheme) return std::nullopt;
  // A missing host is unequal to "handoff", and the host is compared case-sensitively. The path
  // test is a prefix match, so both "/handoff/x" and "/handoffs" pass.
  if (url->host != "handoff" && !url->path.starts_with("/handoff")) return std::nullopt;
  if (!url->query) return std::nullopt;

  std::string_view query = *url->query;
  // Pairs are split at '&' and empty pairs are skipped. The first "ticket" pair with a valid value
  // wins, so "ticket=zz&ticket=<40 hex>" returns the second value.
  while (true) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    if (!pair.empty()) {
      std::size_t eq = pair.find('=');
      std::string name = form_decode(pair.substr(0, eq));
      // A pair without '=' gets an empty value, which can never be a ticket.
      std::string value = eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
      if (name == "ticket" && is_ticket(value)) return value;
    }
    if (amp == std::string_view::npos) break;
    query = query.substr(amp + 1);
  }
  return std::nullopt;
}

// Any parseable URL of the scheme counts, whatever its host or path, so hand-off links are deep
// links too.
bool is_own_scheme_link(std::string_view text) {
  std::optional<ParsedUrl> url = parse_url(text);
  return url && url->scheme == kDeepLinkScheme;
}

void PendingHandoffTickets::append(std::string ticket) {
  std::lock_guard lock(mutex_);
  tickets_.push_back(std::move(ticket));
}

std::vector<std::string> PendingHandoffTickets::take() {
  std::lock_guard lock(mutex_);
  // Taking the tickets and leaving an empty list happen under one lock, so each queued ticket is
  // handed out once.
  return std::exchange(tickets_, {});
}

void deliver_handoff_ticket(PendingHandoffTickets& pending, const HandoffDelivery& delivery,
                            std::string ticket, bool emit) {
  // An empty ticket is not queued, but it is still emitted when `emit` asks for it.
  if (!ticket.empty()) pending.append(ticket);
  if (emit && delivery.emit) delivery.emit(ticket);
  // The window is presented for every delivery, whether or not anything was emitted.
  if (delivery.present) delivery.present();
}

std::vector<std::string> tickets_in_arguments(const std::vector<std::string>& args, bool skip_first) {
  std::vector<std::string> tickets;
  // `skip_first` passes over this process's own program name; arguments forwarded from a later
  // start are scanned from the first.
  for (std::size_t i = skip_first ? 1 : 0; i < args.size(); ++i) {
    if (auto ticket = extract_handoff_ticket(args[i])) tickets.push_back(std::move(*ticket));
  }
  return tickets;
}

bool DeepLinkState::take_from_arguments(const std::vector<std::string>& args) {
  // Scanning from the end makes the last own-scheme link win. When there is none, the earlier link
  // stays and false is returned.
  for (auto it = args.rbegin(); it != args.rend(); ++it) {
    if (is_own_scheme_link(*it)) {
      std::lock_guard lock(mutex_);
      current_ = *it;
      return true;
    }
  }
  return false;
}

std::optional<std::string> DeepLinkState::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

}  // namespace korvex::shell
