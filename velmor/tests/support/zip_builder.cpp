/*
 * Produces ZIP bytes by handing a JSON listing to an embedded python3 zipfile script, which can
 * then patch declared sizes into lying headers, and runs a callback without root's power to
 * override file permissions. build_zip_with_python writes the listing and script into a TempDir,
 * runs python3 through the shell and reads the archive back before the folder is removed.
 * run_unprivileged forks only when running as root, drops to user and group 65534 in the child and
 * passes the callback's text back through a pipe.
 */
#include "support/zip_builder.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "support/files.h"
#include "support/temp_home.h"

namespace velmor_test {
namespace {

// Each item is written with a fixed timestamp; a mode sets create_system 3 (Unix) and the high 16
// bits of the external attributes. The patch pass walks the central directory from the end
// record's offset, 46 fixed bytes plus name, extra and comment per entry, and assumes entries keep
// listing order.
constexpr const char* kScript = R"PY(
import base64, json, struct, sys, zipfile
listing = json.load(open(sys.argv[1]))
out = sys.argv[2]
with zipfile.ZipFile(out, "w") as z:
    for item in listing:
        info = zipfile.ZipInfo(item["name"], date_time=(2026, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED if item["deflate"] else zipfile.ZIP_STORED
        if item.get("mode") is not None:
            info.create_system = 3
            info.external_attr = item["mode"] << 16
        z.writestr(info, base64.b64decode(item["content"]) + b"x" * item.get("filler", 0))
data = bytearray(open(out, "rb").read())
# Patch declared sizes: local header (+22) and central header (+24) of each marked entry.
with zipfile.ZipFile(out) as z:
    infos = z.infolist()
central = data.rfind(b"PK\x05\x06")
cd_offset = struct.unpack_from("<I", data, central + 16)[0]
pos = cd_offset
for index, item in enumerate(listing):
    name_len, extra_len, comment_len = struct.unpack_from("<HHH", data, pos + 28)
    if item.get("declared") is not None:
        struct.pack_into("<I", data, infos[index].header_offset + 22, item["declared"])
        struct.pack_into("<I", data, pos + 24, item["declared"])
    pos += 46 + name_len + extra_len + comment_len
open(out, "wb").write(bytes(data))
)PY";

// Standard base64 with '=' padding: "M" (77) gives 77 << 16, whose indexes 19 and 16 make "TQ==".
std::string base64(const std::string& bytes) {
  static constexpr char kTable[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kTable[v >> 18];
    out += kTable[(v >> 12) & 63];
    out += kTable[(v >> 6) & 63];
    out += kTable[v & 63];
  }
  // One byte left yields two characters and "=="; two bytes yield three and "=".
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += kTable[v >> 18];
    out += kTable[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += kTable[v >> 18];
    out += kTable[(v >> 12) & 63];
    out += kTable[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

}  // namespace

std::string build_zip_with_python(const std::vector<ZipItem>& items) {
  TempDir folder;
  nlohmann::json listing = nlohmann::json::array();
  for (const auto& item : items) {
    // Contents travel base64-encoded because arbitrary bytes are not valid UTF-8, which
    // nlohmann::json refuses to dump.
    nlohmann::json entry = {{"name", item.name}, {"content", base64(item.content)}, {"deflate", item.deflate}};
    if (item.unix_mode) entry["mode"] = *item.unix_mode;
    if (item.declared_size) entry["declared"] = *item.declared_size;
    if (item.filler) entry["filler"] = item.filler;
    listing.push_back(entry);
  }
  write_file(folder.path() / "items.json", listing.dump());
  write_file(folder.path() / "make.py", kScript);
  const auto out = folder.path() / "out.zip";
  // Each path is single-quoted for the shell.
  const std::string command = "python3 '" + (folder.path() / "make.py").string() + "' '" +
                              (folder.path() / "items.json").string() + "' '" + out.string() + "'";
  const int rc = std::system(command.c_str());
  // Any nonzero status from system(), including a missing python3, throws.
  if (rc != 0) throw std::runtime_error("python3 zipfile failed: " + command);
  return read_file(out);
}

std::string run_unprivileged(const std::function<std::string()>& body) {
  if (::geteuid() != 0) return body();
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child < 0) return "fork failed";
  // The child ends with _exit so it runs no atexit handlers or stdio flushes inherited from the
  // parent.
  if (child == 0) {
    ::close(fds[0]);
    // Groups are dropped before the uid, since after setuid the child could no longer change them;
    // exit code 3 marks a failed drop and 4 a short write.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    const std::string text = body();
    if (::write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::_exit(4);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buffer[512];
  // With the parent's write end closed, read returns 0 once the child exits; reading before
  // waitpid keeps a long text from filling the pipe and stalling the child.
  for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Failures come back as text rather than exceptions; a child killed by a signal also counts as
  // failed.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return text;
}

}  // namespace velmor_test
