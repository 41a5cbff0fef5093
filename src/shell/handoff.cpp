#include "shell/handoff.h"

#include <algorithm>
#include <utility>

namespace korvex::shell {
namespace {

constexpr std::size_t kTicketLength = 40;
constexpr std::string_view kHandoffArgument = "--handoff=";

bool is_ticket(std::string_view text) {
  return text.size() == kTicketLength &&
         std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form-urlencoded decoding as browsers do it: '+' is a blank, a '%' not followed by two hex
// digits stays as it is.
std::string form_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

struct ParsedUrl {
  std::string scheme;  // lower case
  std::optional<std::string> host;
  std::string path;
  std::optional<std::string> query;
};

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

  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  if (auto question = rest.find('?'); question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    std::size_t end = rest.find('/');
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    std::string_view host = authority;
    if (!authority.starts_with('[')) {
      if (auto port_colon = authority.rfind(':'); port_colon != std::string_view::npos) {
        std::string_view port = authority.substr(port_colon + 1);
        if (!std::all_of(port.begin(), port.end(), is_digit)) return std::nullopt;
        if (port.size() > 5 || (!port.empty() && std::stoul(std::string(port)) > 65535)) return std::nullopt;
        host = authority.substr(0, port_colon);
      }
    }
    url.host = std::string(host);
  }
  url.path = std::string(rest);
  return url;
}

}  // namespace

std::optional<std::string> extract_handoff_ticket(std::string_view text) {
  std::optional<ParsedUrl> url = parse_url(text);
  if (!url) {
    if (text.size() == kHandoffArgument.size() + kTicketLength && text.starts_with(kHandoffArgument) &&
        is_ticket(text.substr(kHandoffArgument.size()))) {
      return std::string(text.substr(kHandoffArgument.size()));
    }
    return std::nullopt;
  }
  if (url->scheme != kDeepLinkScheme) return std::nullopt;
  if (url->host != "handoff" && !url->path.starts_with("/handoff")) return std::nullopt;
  if (!url->query) return std::nullopt;

  std::string_view query = *url->query;
  while (true) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    if (!pair.empty()) {
      std::size_t eq = pair.find('=');
      std::string name = form_decode(pair.substr(0, eq));
      std::string value = eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
      if (name == "ticket" && is_ticket(value)) return value;
    }
    if (amp == std::string_view::npos) break;
    query = query.substr(amp + 1);
  }
  return std::nullopt;
}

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
  return std::exchange(tickets_, {});
}

void deliver_handoff_ticket(PendingHandoffTickets& pending, const HandoffDelivery& delivery,
                            std::string ticket, bool emit) {
  if (!ticket.empty()) pending.append(ticket);
  if (emit && delivery.emit) delivery.emit(ticket);
  if (delivery.present) delivery.present();
}

std::vector<std::string> tickets_in_arguments(const std::vector<std::string>& args, bool skip_first) {
  std::vector<std::string> tickets;
  for (std::size_t i = skip_first ? 1 : 0; i < args.size(); ++i) {
    if (auto ticket = extract_handoff_ticket(args[i])) tickets.push_back(std::move(*ticket));
  }
  return tickets;
}

bool DeepLinkState::take_from_arguments(const std::vector<std::string>& args) {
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
