// A loopback HTTP/1.1 file server for the download benchmarks: it answers GET and HEAD for
// the files below one folder and sends their bytes with sendfile(2), straight from the page
// cache to the socket, so a benchmark measures the client and not the server.
//
//   bench_file_server <folder>
//
// Listens on 127.0.0.1 on a free port, prints "port <n>" on a line of its own once it
// accepts connections, and serves until its standard input closes (so it ends with the
// program that started it). One thread per connection, keep-alive, `Range: bytes=<n>-`
// answered with 206 (416 past the end); any other range is ignored and the whole file sent.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace {

constexpr std::size_t kMaxHead = 16 * 1024;

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool send_file(int socket, int file, off_t offset, std::uint64_t count) {
  while (count > 0) {
    ssize_t sent = ::sendfile(socket, file, &offset, count > (1u << 30) ? (1u << 30) : count);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    count -= static_cast<std::uint64_t>(sent);
  }
  return true;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The value of a header (name in lower case) in a request head, if present.
std::optional<std::string_view> header(std::string_view head, std::string_view name) {
  std::size_t at = head.find("\r\n");
  while (at != std::string_view::npos && at + 2 < head.size()) {
    const std::size_t start = at + 2;
    const std::size_t end = head.find("\r\n", start);
    std::string_view line = head.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && lower(line.substr(0, colon)) == name) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      return value;
    }
    at = end;
  }
  return std::nullopt;
}

// "bytes=<n>-" gives n; anything else none.
std::optional<std::uint64_t> open_range_start(std::string_view value) {
  constexpr std::string_view unit = "bytes=";
  if (!value.starts_with(unit) || !value.ends_with("-")) return std::nullopt;
  value = value.substr(unit.size(), value.size() - unit.size() - 1);
  std::uint64_t start = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), start);
  if (ec != std::errc() || end != value.data() + value.size() || value.empty()) return std::nullopt;
  return start;
}

// A request path maps to a file below the root when no component is empty, "." or "..".
std::optional<std::string> relative_file(std::string_view target) {
  target = target.substr(0, target.find('?'));
  if (!target.starts_with('/') || target.size() < 2) return std::nullopt;
  target.remove_prefix(1);
  for (std::size_t start = 0; start <= target.size();) {
    std::size_t end = target.find('/', start);
    if (end == std::string_view::npos) end = target.size();
    std::string_view piece = target.substr(start, end - start);
    if (piece.empty() || piece == "." || piece == "..") return std::nullopt;
    start = end + 1;
  }
  return std::string(target);
}

void answer_status(int socket, const char* status) {
  std::string reply = std::string("HTTP/1.1 ") + status + "\r\nContent-Length: 0\r\n\r\n";
  send_all(socket, reply);
}

// Answers one request; false ends the connection.
bool serve_request(int socket, int root, std::string_view head) {
  const std::size_t space = head.find(' ');
  const std::size_t space2 = head.find(' ', space + 1);
  if (space == std::string_view::npos || space2 == std::string_view::npos) return false;
  const std::string_view method = head.substr(0, space);
  const std::string_view target = head.substr(space + 1, space2 - space - 1);
  const bool head_only = method == "HEAD";
  if (method != "GET" && !head_only) {
    answer_status(socket, "405 Method Not Allowed");
    return true;
  }
  auto relative = relative_file(target);
  int file = relative ? ::openat(root, relative->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW) : -1;
  struct stat st {};
  if (file < 0 || ::fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (file >= 0) ::close(file);
    answer_status(socket, "404 Not Found");
    return true;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  std::uint64_t start = 0;
  std::string reply;
  auto range = header(head, "range");
  auto first = range ? open_range_start(*range) : std::nullopt;
  if (first && *first >= size) {
    ::close(file);
    send_all(socket, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(size) +
                         "\r\nContent-Length: 0\r\n\r\n");
    return true;
  }
  if (first) {
    start = *first;
    reply = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(start) + "-" +
            std::to_string(size - 1) + "/" + std::to_string(size) + "\r\n";
  } else {
    reply = "HTTP/1.1 200 OK\r\n";
  }
  reply += "Content-Type: application/octet-stream\r\nContent-Length: " + std::to_string(size - start) + "\r\n\r\n";
  const bool sent = send_all(socket, reply) && (head_only || send_file(socket, file, static_cast<off_t>(start), size - start));
  ::close(file);
  return sent;
}

void serve_connection(int socket, int root) {
  std::string buffer;
  char chunk[4096];
  for (;;) {
    std::size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (buffer.size() > kMaxHead) {
        ::close(socket);
        return;
      }
      ssize_t got = ::recv(socket, chunk, sizeof chunk, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ::close(socket);
        return;
      }
      buffer.append(chunk, static_cast<std::size_t>(got));
    }
    const std::string head = buffer.substr(0, end + 2);
    buffer.erase(0, end + 4);
    auto connection = header(head, "connection");
    if (!serve_request(socket, root, head) || (connection && lower(*connection) == "close")) break;
  }
  ::close(socket);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const int root = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) {
    std::fprintf(stderr, "%s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 64) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("listen");
    return 1;
  }
  std::printf("port %u\n", static_cast<unsigned>(ntohs(address.sin_port)));
  std::fflush(stdout);

  // The server lives as long as whoever holds the other end of its standard input.
  std::thread([] {
    char byte;
    while (::read(0, &byte, 1) > 0) {
    }
    std::_Exit(0);
  }).detach();

  for (;;) {
    const int socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      std::perror("accept");
      return 1;
    }
    std::thread(serve_connection, socket, root).detach();
  }
}
