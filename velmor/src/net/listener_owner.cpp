#include "velmor/net/listener_owner.h"

#include <charconv>
#include <string_view>

#include "velmor/base/file_io.h"

namespace velmor {
namespace {

constexpr std::string_view kListenState = "0A";

// The whitespace-separated fields of one table line.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    std::size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    if (end > at) fields.push_back(line.substr(at, end - at));
    at = end;
  }
  return fields;
}

template <typename Number>
bool parse_number(std::string_view text, int base, Number& out) {
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return ec == std::errc() && ptr == text.data() + text.size();
}

// Adds the owners of the listening sockets on `port` that one table (tcp or tcp6) lists:
// "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...", the local
// address as "<hex address>:<hex port>".
void collect_owners(std::string_view table, std::uint16_t port, std::vector<uid_t>& owners) {
  bool header = true;
  while (!table.empty()) {
    auto end = table.find('\n');
    std::string_view line = table.substr(0, end);
    table.remove_prefix(end == std::string_view::npos ? table.size() : end + 1);
    if (header) {
      header = false;
      continue;
    }
    auto fields = fields_of(line);
    if (fields.size() < 8 || fields[3] != kListenState) continue;
    auto colon = fields[1].rfind(':');
    if (colon == std::string_view::npos) continue;
    unsigned local_port = 0;
    if (!parse_number(fields[1].substr(colon + 1), 16, local_port) || local_port != port) continue;
    unsigned long uid = 0;
    if (!parse_number(fields[7], 10, uid)) continue;
    owners.push_back(static_cast<uid_t>(uid));
  }
}

}  // namespace

std::vector<uid_t> listener_owners(std::uint16_t port, const std::filesystem::path& proc_net) {
  std::vector<uid_t> owners;
  for (const char* name : {"tcp", "tcp6"}) {
    if (auto table = read_regular_file(proc_net / name)) collect_owners(*table, port, owners);
  }
  return owners;
}

bool listener_belongs_to(std::uint16_t port, uid_t uid) {
  auto owners = listener_owners(port);
  if (owners.empty()) return false;
  for (uid_t owner : owners) {
    if (owner != uid) return false;
  }
  return true;
}

}  // namespace velmor
