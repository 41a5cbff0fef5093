#include "host/plugins/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "velmor/base/text.h"

namespace korvex::host::plugins {
namespace {

// Milliseconds since the epoch, with the sub-millisecond part dropped: 1700000000 s and 999999999
// ns give 1700000000999.
json millis(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace

velmor::Result<std::string> FsPlugin::admitted(const Args& args) const {
  VELMOR_TRY(auto path, args.text("path"));
  VELMOR_TRY(auto options, args.object("options"));
  std::string full = path;
  if (full.rfind("file://", 0) == 0) {
    gchar* local = g_filename_from_uri(full.c_str(), nullptr, nullptr);
    if (!local) return velmor::fail("forbidden path: " + velmor::shortened(path, velmor::kQuotedTextBytes));
    full = local;
    g_free(local);
  }
  // baseDir applies only to relative paths; an absolute path ignores it, yet an unknown baseDir
  // still fails. For example, baseDir 14 with "a.json" gives "<data>/<identifier>/a.json".
  if (auto base = options.find("baseDir"); base != options.end() && !base->is_null()) {
    auto folder = folders_.resolve(*base);
    if (!folder) return velmor::fail("unknown path");
    if (full.empty() || full.front() != '/') full = *folder + "/" + full;
  }
  // The scope decides last, on the fully built path. Its refusal still quotes the page's original
  // argument, not the built path.
  auto checked = scope_.check(full);
  if (!checked) return velmor::fail("forbidden path: " + velmor::shortened(path, velmor::kQuotedTextBytes));
  return *checked;
}

PluginResult FsPlugin::run(const PluginCall& call) {
  const std::string_view c = call.command;
  Args args(c, call.args);
  // Unknown commands are refused before any argument is read, so their error never becomes an
  // argument error.
  if (c != "read_dir" && c != "exists" && c != "stat") return velmor::fail(unknown_command(call));
  VELMOR_TRY(auto path, admitted(args));

  if (c == "exists") {
    struct stat st{};
    // lstat is used, so a dangling symlink still counts as existing. Any failure, permission
    // denied included, gives false.
    return ::lstat(path.c_str(), &st) == 0;
  }
  if (c == "stat") {
    struct stat st{};
    // stat follows links for type, size and times. The second lstat adds only whether the path
    // itself is a link.
    if (::stat(path.c_str(), &st) != 0)
      return velmor::fail("failed to get metadata of " + path + ": " + velmor::os_error_text(errno));
    struct stat lst{};
    const bool link = ::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
    // readonly means no write bit for anyone: mode 0444 gives true, 0644 gives false.
    return json{
        {"isFile", S_ISREG(st.st_mode)}, {"isDirectory", S_ISDIR(st.st_mode)}, {"isSymlink", link},
        {"size", static_cast<std::uint64_t>(st.st_size)}, {"mtime", millis(st.st_mtim)},
        {"atime", millis(st.st_atim)}, {"birthtime", nullptr}, {"readonly", (st.st_mode & 0222) == 0},
        {"fileAttributes", nullptr}, {"dev", static_cast<std::uint64_t>(st.st_dev)},
        {"ino", static_cast<std::uint64_t>(st.st_ino)}, {"mode", static_cast<std::uint32_t>(st.st_mode)},
        {"nlink", static_cast<std::uint64_t>(st.st_nlink)}, {"uid", st.st_uid}, {"gid", st.st_gid},
        {"rdev", static_cast<std::uint64_t>(st.st_rdev)}, {"blksize", static_cast<std::uint64_t>(st.st_blksize)},
        {"blocks", static_cast<std::uint64_t>(st.st_blocks)}};
  }
  // read_dir: entries as they are, symlinks not followed.
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return velmor::fail("failed to read directory " + path + ": " + velmor::os_error_text(errno));
  const int dfd = ::dirfd(dir);
  json entries = json::array();
  std::vector<std::pair<std::string, json>> rows;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat st{};
    // Entries that fstatat cannot stat, for example ones removed after readdir, are skipped
    // silently.
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    rows.emplace_back(name, json{{"name", name},
                                 {"isDirectory", S_ISDIR(st.st_mode)},
                                 {"isFile", S_ISREG(st.st_mode)},
                                 {"isSymlink", S_ISLNK(st.st_mode)}});
  }
  ::closedir(dir);
  // Entries are sorted by byte-wise name, so the order does not depend on the file system's own
  // order.
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [name, row] : rows) entries.push_back(std::move(row));
  return entries;
}

}  // namespace korvex::host::plugins
