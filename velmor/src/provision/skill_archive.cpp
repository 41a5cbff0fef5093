#include "velmor/provision/skill_archive.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

#include <nlohmann/json.hpp>

#include "velmor/archive/unpack.h"
#include "velmor/archive/zip_reader.h"
#include "velmor/base/file_io.h"
#include "velmor/base/private_files.h"
#include "velmor/base/text.h"
#include "velmor/base/unique_fd.h"
#include "velmor/net/http_client.h"
#include "velmor/net/platform_request.h"
#include "velmor/process/child_process.h"

namespace fs = std::filesystem;

namespace velmor {
namespace {

std::string sha256_hex(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return hex_lower(std::string_view(reinterpret_cast<const char*>(digest.data()), length));
}

// A header value kept only when it is visible ASCII and tabs.
std::optional<std::string> visible_header(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  for (unsigned char c : *value)
    if (c != '\t' && (c < 32 || c > 126)) return std::nullopt;
  return value;
}

// The relative parts of an entry name, or none when the name is unsafe: a NUL, a root
// ("/" or "\"), a drive prefix ("C:"), or ".." climbing above the top. "." parts drop out.
std::optional<std::vector<std::string>> enclosed_parts(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  if (!name.empty() && (name.front() == '/' || name.front() == '\\')) return std::nullopt;
  const char drive = name.empty() ? '\0' : name[0];
  if (name.size() >= 2 && ((drive >= 'a' && drive <= 'z') || (drive >= 'A' && drive <= 'Z')) && name[1] == ':')
    return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    const auto end = name.find_first_of("/\\", start);
    const std::string_view part = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

constexpr std::string_view kStagingPrefix = ".tmp-";
constexpr std::string_view kRetiredPrefix = ".old-";

// "<prefix><slug>-<pid>", the name of an install's staging folder or of the copy it moves aside.
std::string install_folder_name(std::string_view prefix, std::string_view slug) {
  return std::string(prefix) + std::string(slug) + "-" + std::to_string(::getpid());
}

// The slug and pid of such a name, when it is one.
std::optional<std::pair<std::string, pid_t>> parse_install_folder_name(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  const auto dash = name.rfind('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view slug = name.substr(0, dash);
  const std::string_view digits = name.substr(dash + 1);
  if (!is_valid_skill_slug(slug) || digits.empty() || digits.size() > 9) return std::nullopt;
  pid_t pid = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    pid = pid * 10 + (c - '0');
  }
  if (pid <= 0) return std::nullopt;
  return std::make_pair(std::string(slug), pid);
}

// Creates a regular file afresh: whatever file or link held the name before (an earlier
// entry of the same name, which the later one replaces) is removed first, so the new file
// takes its own mode rather than keeping the old one's. Skill files are the user's alone:
// 0600, or 0700 for a file the archive marks executable (a skill's scripts must run).
Result<int> open_for_write(const fs::path& path, bool executable = false) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(os_error(errno));
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, executable ? 0700 : 0600);
  if (fd < 0) return fail(os_error(errno));
  return fd;
}

Status close_checked(UniqueFd& file) {
  if (::close(file.release()) != 0) return fail(os_error(errno));
  return {};
}

Status write_file(const fs::path& path, std::string_view content) {
  VELMOR_TRY(int fd, open_for_write(path));
  UniqueFd file(fd);
  if (const int err = write_all(file.get(), content)) return fail(os_error(err));
  return close_checked(file);
}

// Streams one entry to `target`, counting its bytes against the unpacked total.
Status write_entry(ZipEntryStream& stream, const fs::path& target, std::uint64_t& unpacked,
                   const SkillArchiveLimits& limits) {
  const bool executable = stream.info().unix_mode && (*stream.info().unix_mode & 0111) != 0;
  VELMOR_TRY(int fd, open_for_write(target, executable));
  UniqueFd file(fd);
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    VELMOR_TRY(std::size_t got, stream.read(buffer.data(), buffer.size()));
    if (got == 0) break;
    unpacked += got;
    if (unpacked > limits.max_unpacked_bytes)
      return fail("zip 解压后总大小超过上限: " + std::to_string(limits.max_unpacked_bytes) + " bytes");
    if (const int err = write_all(file.get(), std::string_view(buffer.data(), got))) return fail(os_error(err));
  }
  return close_checked(file);
}

// The folder that becomes the skill: <staging>/<slug>, else the only top-level entry when
// it is a folder.
Result<fs::path> find_skill_root(const fs::path& staging, std::string_view slug) {
  std::error_code ec;
  const fs::path by_slug = staging / std::string(slug);
  if (fs::is_directory(fs::symlink_status(by_slug, ec))) return by_slug;
  std::vector<fs::directory_entry> top;
  fs::directory_iterator it(staging, ec);
  if (ec) return fail(os_error(ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(os_error(ec));
    top.push_back(*it);
  }
  if (ec) return fail(os_error(ec));
  if (top.size() == 1 && fs::is_directory(fs::symlink_status(top.front().path(), ec))) return top.front().path();
  return fail("zip 结构异常:顶层不是单一目录");
}

// What an archive's entries make of each path, as they are checked in archive order.
class EntryShapes {
 public:
  // Takes the entry at `parts`; fails, in the runtime unpacker's words, when it lies below a
  // file or a link of the archive, or puts a file or a link where a folder is needed. A later
  // file or link of the same name replaces an earlier one.
  Status add(const std::vector<std::string>& parts, bool folder, bool link) {
    std::string path;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i) path += '/';
      path += parts[i];
      const bool last = i + 1 == parts.size();
      const Shape wanted = !last || folder ? Shape::kFolder : link ? Shape::kLink : Shape::kFile;
      auto [at, added] = shapes_.emplace(path, wanted);
      if (added) continue;
      if ((at->second == Shape::kFolder) != (wanted == Shape::kFolder))
        return fail(std::string(kZipEntryCrossesText) + path);
      at->second = wanted;
    }
    return {};
  }

 private:
  enum class Shape { kFolder, kFile, kLink };
  std::map<std::string, Shape> shapes_;
};

constexpr std::uint32_t kUnixTypeMask = 0xF000;
constexpr std::uint32_t kUnixLink = 0xA000;

// Every entry checked before anything is written, in archive order: the reader's own checks
// ("zip entry"), the name, and how the entries fit together.
Status check_entries(const ZipReader& reader) {
  EntryShapes shapes;
  for (std::size_t index = 0; index < reader.size(); ++index) {
    if (auto checked = reader.check_entry(index); !checked) return fail(std::move(checked.error()).context("zip entry"));
    const ZipEntryInfo info = reader.entry(index);
    auto parts = enclosed_parts(info.name);
    if (!parts) return fail("zip 含非法路径条目: " + quoted_name(info.name));
    if (parts->empty()) continue;  // the staging folder itself
    const bool link = info.unix_mode && (*info.unix_mode & kUnixTypeMask) == kUnixLink;
    VELMOR_TRY_STATUS(shapes.add(*parts, info.ends_with_separator, link));
  }
  return {};
}

Status unpack_into(std::string_view archive, const fs::path& staging, const SkillArchiveLimits& limits) {
  auto reader = ZipReader::open_memory(archive);
  if (!reader) return fail(std::move(reader.error()).context("open zip"));
  if (reader->size() > limits.max_entries)
    return fail("zip 条目数超过上限: " + std::to_string(reader->size()) + " > " + std::to_string(limits.max_entries));
  std::uint64_t declared = 0;
  for (const auto& info : reader->entries()) {
    declared += std::min<std::uint64_t>(info.uncompressed_size, limits.max_unpacked_bytes + 1);
    if (declared > limits.max_unpacked_bytes)
      return fail("zip 解压后总大小超过上限: " + std::to_string(limits.max_unpacked_bytes) + " bytes");
  }
  VELMOR_TRY_STATUS(check_entries(*reader));
  std::uint64_t unpacked = 0;
  for (std::size_t index = 0; index < reader->size(); ++index) {
    auto stream = reader->open_entry(index);
    if (!stream) return fail(std::move(stream.error()).context("zip entry"));
    const ZipEntryInfo& info = stream->info();
    auto parts = enclosed_parts(info.name);
    if (!parts) return fail("zip 含非法路径条目: " + quoted_name(info.name));
    fs::path target = staging;
    for (const auto& part : *parts) target /= part;
    if (info.ends_with_separator) {
      VELMOR_TRY_STATUS(create_private_dirs(target));
      continue;
    }
    VELMOR_TRY_STATUS(create_private_dirs(target.parent_path()));
    VELMOR_TRY_STATUS(write_entry(*stream, target, unpacked, limits));
  }
  return {};
}

}  // namespace

fs::path skills_home_dir(const fs::path& user_root) { return user_root / ".openclaw" / "state" / "skills"; }

bool is_valid_skill_slug(std::string_view slug) {
  if (slug.empty()) return false;
  for (unsigned char c : slug) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string skill_archive_request_url(std::string_view base_url, std::string_view archive_url) {
  if (archive_url.starts_with("http")) return std::string(archive_url);
  return trim_trailing_slashes(base_url) + std::string(archive_url);
}

std::optional<InstallMarker> read_install_marker(const fs::path& skill_dir) {
  const fs::path file = skill_dir / std::string(kInstallMarkerFileName);
  // Never waits on a FIFO in the marker's place: only a regular file is read.
  auto text = read_regular_file(file, /*follow_links=*/false);
  if (!text) return std::nullopt;
  if (!text_is_utf8(*text)) return std::nullopt;  // the marker is read as UTF-8 text
  auto marker = decode_install_marker(*text);
  if (!marker) return std::nullopt;
  return std::move(*marker);
}

std::string install_marker_json(const InstallMarker& marker) {
  nlohmann::ordered_json json;
  json["slug"] = marker.slug;
  json["sha256"] = marker.sha256;
  json["origin"] = marker.origin;
  return json.dump(2);
}

Status install_skill_zip(std::string_view archive, const fs::path& destination, std::string_view slug,
                         std::string_view digest, std::string_view origin, const SkillArchiveLimits& limits) {
  // The slug names folders below; one that is not a plain name never reaches the disk.
  if (!is_valid_skill_slug(slug)) return fail("非法 slug: " + quoted_name(slug));
  // Never a folder of another user, nor one reached through a link of one.
  if (auto created = make_private_dir(destination); !created)
    return fail(std::move(created.error()).context("mkdir skills_home"));
  const fs::path staging = destination / install_folder_name(kStagingPrefix, slug);
  std::error_code ec;
  fs::remove_all(staging, ec);
  if (::mkdir(staging.c_str(), 0700) != 0)
    return fail(os_error(errno).context("mkdir tmp_root"));
  struct StagingCleanup {
    const fs::path& path;
    ~StagingCleanup() { remove_tree_quietly(path); }
  } cleanup{staging};

  VELMOR_TRY_STATUS(unpack_into(archive, staging, limits));
  VELMOR_TRY(fs::path root, find_skill_root(staging, slug));
  const InstallMarker marker{std::string(slug), std::string(digest), std::string(origin)};
  VELMOR_TRY_STATUS(write_file(root / std::string(kInstallMarkerFileName), install_marker_json(marker)));

  // The old copy moves aside whole (one rename) and is deleted only once the new one is in
  // place: a failed move brings it back, and a deletion that fails half-way never leaves a
  // half-deleted skill under the slug.
  const fs::path final_dir = destination / std::string(slug);
  const fs::path retired = destination / install_folder_name(kRetiredPrefix, slug);
  const bool had_old = fs::exists(fs::symlink_status(final_dir, ec));
  if (had_old) {
    fs::remove_all(retired, ec);
    fs::rename(final_dir, retired, ec);
    if (ec) return fail(os_error(ec).context("remove old skill dir"));
  }
  fs::rename(root, final_dir, ec);
  if (ec) {
    Error cause = os_error(ec);
    if (had_old) fs::rename(retired, final_dir, ec);
    return fail(std::move(cause).context("rename into skills_home"));
  }
  if (had_old) fs::remove_all(retired, ec);
  return {};
}

void clear_interrupted_skill_installs(const fs::path& destination) {
  std::vector<std::string> names;
  if (DIR* listing = ::opendir(destination.c_str())) {
    while (const dirent* entry = ::readdir(listing)) names.emplace_back(entry->d_name);
    ::closedir(listing);
  }
  const pid_t self = ::getpid();
  for (const auto& name : names) {
    const auto staging = parse_install_folder_name(name, kStagingPrefix);
    const auto retired = parse_install_folder_name(name, kRetiredPrefix);
    if (!staging && !retired) continue;
    const pid_t writer = staging ? staging->second : retired->second;
    if (writer != self && process_exists(writer)) continue;  // an install of another program may be at work
    const fs::path leftover = destination / name;
    struct stat info {};
    if (::lstat(leftover.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    if (retired) {
      const fs::path place = destination / retired->first;
      if (::lstat(place.c_str(), &info) != 0 && errno == ENOENT && rename_no_replace(leftover, place)) continue;
    }
    remove_tree_quietly(leftover);
  }
}

Status install_skill_archive(std::string_view base_url, std::string_view token,
                             const std::optional<std::string>& enterprise_id, const fs::path& destination,
                             std::string_view slug, std::string_view archive_url,
                             const std::optional<std::string>& expected_digest, const SkillArchiveLimits& limits) {
  if (!is_valid_skill_slug(slug)) return fail("非法 slug: " + quoted_name(slug));
  const std::string url = skill_archive_request_url(base_url, archive_url);
  auto client = build_http_client(limits.timeout);
  if (!client) return fail(std::move(client.error()).context("build local http client"));
  const PlatformAuth auth{std::string(token), enterprise_id, std::string(base_url)};
  auto reply = platform_get(*client, url, auth, limits.max_archive_bytes);
  if (!reply) return fail(std::move(reply.error()).context("GET " + url));
  if (reply->head.status < 200 || reply->head.status > 299)
    return fail("GET " + url + " status=" + status_display(reply->head.status));
  const auto header_digest = visible_header(reply->head.header("x-archive-sha256"));
  if (reply->body_error) return fail(std::move(*reply->body_error).context("read archive body"));
  if (reply->body_over_limit) return fail("archive 超过大小上限: " + std::to_string(reply->body_length) + " bytes");

  const std::string actual = sha256_hex(reply->body);
  const std::optional<std::string> expected = expected_digest ? expected_digest : header_digest;
  if (expected && !equal_ignoring_ascii_case(*expected, actual))
    return fail("sha256 不匹配: expected=" + *expected + " actual=" + actual);
  return install_skill_zip(reply->body, destination, slug, actual, kStoreOrigin, limits);
}

}  // namespace velmor
