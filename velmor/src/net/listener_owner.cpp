#include "velmor/net/listener_owner.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include "velmor/base/file_io.h"

namespace velmor {
namespace {

constexpr std::string_view kListenState = "0A";

// A local address as the tables print it, in network byte order: 4 bytes (tcp) or 16 (tcp6).
struct TableAddress {
  std::array<unsigned char, 16> bytes{};
  std::size_t size = 0;
};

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

// The kernel prints an address as its 32-bit words, each as a hexadecimal number in this
// machine's byte order: parsing a word and storing it back gives the address's own bytes.
bool parse_address(std::string_view hex, TableAddress& out) {
  if (hex.size() != 8 && hex.size() != 32) return false;
  out.size = hex.size() / 2;
  for (std::size_t word = 0; word * 8 < hex.size(); ++word) {
    std::uint32_t value = 0;
    if (!parse_number(hex.substr(word * 8, 8), 16, value)) return false;
    std::memcpy(out.bytes.data() + word * 4, &value, 4);
  }
  return true;
}

bool is_wildcard(const TableAddress& address) {
  for (std::size_t i = 0; i < address.size; ++i)
    if (address.bytes[i] != 0) return false;
  return true;
}

// The address itself, or (in the IPv6 table) its IPv4-mapped form ::ffff:a.b.c.d.
bool is_address(const TableAddress& listed, in_addr wanted) {
  if (listed.size == 4) return std::memcmp(listed.bytes.data(), &wanted.s_addr, 4) == 0;
  static constexpr unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(listed.bytes.data(), kMappedPrefix, 12) == 0 &&
         std::memcmp(listed.bytes.data() + 12, &wanted.s_addr, 4) == 0;
}

struct Sockets {
  std::vector<ListeningSocket> on_address;
  std::vector<ListeningSocket> on_wildcard;
};

// Adds the owners of the listening sockets on `port` that one table (tcp or tcp6) lists:
// "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...", the local
// address as "<hex address>:<hex port>".
void collect_sockets(std::string_view table, in_addr address, std::uint16_t port, Sockets& sockets) {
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
    TableAddress local;
    if (!parse_address(fields[1].substr(0, colon), local)) continue;
    unsigned long uid = 0;
    if (!parse_number(fields[7], 10, uid)) continue;
    // The inode (0 when a table line lacks it: such a socket is held by no process we know).
    std::uint64_t inode = 0;
    if (fields.size() >= 10 && !parse_number(fields[9], 10, inode)) inode = 0;
    const ListeningSocket socket{static_cast<uid_t>(uid), inode};
    if (is_address(local, address)) sockets.on_address.push_back(socket);
    else if (is_wildcard(local)) sockets.on_wildcard.push_back(socket);
  }
}

}  // namespace

Result<std::vector<ListeningSocket>> listening_sockets(in_addr address, std::uint16_t port,
                                                       const std::filesystem::path& proc_net) {
  Sockets sockets;
  for (const char* name : {"tcp", "tcp6"}) {
    const auto file = proc_net / name;
    auto table = read_regular_file(file);
    if (!table) {
      struct stat st {};
      const bool missing = ::lstat(file.c_str(), &st) != 0 && errno == ENOENT;
      if (std::string_view(name) == "tcp6" && missing) continue;
      return fail(std::move(table.error()).context("read " + file.string()));
    }
    collect_sockets(*table, address, port, sockets);
  }
  return sockets.on_address.empty() ? std::move(sockets.on_wildcard) : std::move(sockets.on_address);
}

Result<std::vector<uid_t>> listener_owners(in_addr address, std::uint16_t port,
                                           const std::filesystem::path& proc_net) {
  auto sockets = listening_sockets(address, port, proc_net);
  if (!sockets) return fail(std::move(sockets.error()));
  std::vector<uid_t> owners;
  for (const auto& socket : *sockets) owners.push_back(socket.uid);
  return owners;
}

}  // namespace velmor
