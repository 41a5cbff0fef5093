#include "velmor/provision/install.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unicode/ucnv.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "velmor/archive/unpack.h"
#include "velmor/base/file_io.h"
#include "velmor/base/paths.h"
#include "velmor/base/private_files.h"
#include "velmor/base/text.h"
#include "velmor/net/download.h"
#include "velmor/net/http_client.h"
#include "velmor/net/platform_request.h"
#include "velmor/provision/records.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPhaseManifest = "manifest";
constexpr std::string_view kPhaseVerifying = "verifying";
constexpr std::string_view kPhaseExtracting = "extracting";
constexpr std::string_view kPhaseDone = "done";
constexpr std::string_view kEntryScript = "openclaw.mjs";
constexpr std::string_view kDigestFile = ".sha256";
constexpr std::string_view kStagingPrefix = ".staging-";
constexpr std::string_view kArchivePrefix = "openclaw-";
constexpr std::string_view kArchiveInfix = "-tmp.";

// The charset parameter of a Content-Type value, lower-cased; empty when absent.
std::string charset_of(std::string_view content_type) {
  std::string lower = ascii_lower(content_type);
  auto at = lower.find("charset=");
  if (at == std::string::npos) return {};
  std::string_view value = std::string_view(lower).substr(at + 8);
  value = value.substr(0, value.find(';'));
  value = trim_white(value);
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return std::string(value);
}

// Converts `bytes` from `charset` to UTF-8, replacing what cannot be converted.
std::optional<std::string> convert_to_utf8(std::string_view bytes, const std::string& charset) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = ucnv_convert("UTF-8", charset.c_str(), nullptr, 0, bytes.data(),
                                static_cast<int32_t>(bytes.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  std::string out(static_cast<std::size_t>(needed), '\0');
  status = U_ZERO_ERROR;
  ucnv_convert("UTF-8", charset.c_str(), out.data(), needed, bytes.data(),
               static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
  return out;
}

// A reply body as text: a byte-order mark wins, then the Content-Type charset, else UTF-8.
std::string body_text(const HttpResponse& reply) {
  std::string_view bytes = reply.body;
  std::string charset = charset_of(reply.header("content-type").value_or(""));
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    bytes.remove_prefix(3);
    charset = "utf-8";
  } else if (bytes.starts_with("\xFF\xFE")) {
    bytes.remove_prefix(2);
    charset = "utf-16le";
  } else if (bytes.starts_with("\xFE\xFF")) {
    bytes.remove_prefix(2);
    charset = "utf-16be";
  }
  if (charset.empty() || charset == "utf-8" || charset == "utf8") charset = "utf-8";
  auto text = convert_to_utf8(bytes, charset);
  if (!text && charset != "utf-8") text = convert_to_utf8(bytes, "utf-8");
  return text.value_or(std::string());
}

// A version is used as a folder name: one plain, visible path component.
bool is_plain_version(std::string_view version) {
  if (version.empty() || version.front() == '.') return false;
  return version.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool is_known_archive_type(std::string_view type) {
  return type == "zip" || type == "tar.gz" || type == "tgz";
}

// Refuses a manifest this install cannot use safely.
Status check_manifest(const RemoteManifest& manifest) {
  if (!is_plain_version(manifest.version))
    return fail("invalid runtime manifest: version \"" + manifest.version + "\" is not a plain folder name");
  if (!is_known_archive_type(manifest.archive_type))
    return fail("invalid runtime manifest: archiveType \"" + manifest.archive_type +
                "\" is not zip, tar.gz or tgz");
  if (!manifest.sha256) return fail("manifest has no sha256: refusing unverified runtime");
  return {};
}

Result<RemoteManifest> fetch_manifest(std::string_view jwt, std::string_view core_base_url,
                                      const CancelToken& cancel) {
  auto client = build_download_client();
  if (!client) return fail(std::move(client.error()).context("build local http client"));
  // A line break or NUL in the token would let it add request headers of its own.
  if (jwt.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    return fail(Error("builder error: invalid header value").context("manifest GET failed"));
  HttpRequest request;
  request.url = runtime_manifest_url(core_base_url) + "?compat=" + std::string(kRuntimeCompat);
  request.headers.emplace_back("Authorization", "Bearer " + std::string(jwt));
  request.cancel = &cancel;
  // The status counts once the reply's head has arrived; a body that then fails to
  // arrive is an unreadable body, not a failed request.
  std::optional<HttpResponse> head;
  std::string body;
  auto reply = client->get_streamed(
      request,
      [&](const HttpResponse& h) {
        head = h;
        return true;
      },
      [&](std::string_view chunk) {
        body.append(chunk);
        return true;
      });
  std::optional<Error> body_failure;
  if (reply) {
    head = std::move(*reply);
  } else if (head) {
    body_failure = std::move(reply.error());
  } else {
    return fail(std::move(reply.error()).context("manifest GET failed"));
  }
  head->body = body_failure ? std::string() : std::move(body);
  if (head->status < 200 || head->status > 299)
    return fail("manifest GET → " + status_display(head->status) + ": " + body_text(*head));
  if (body_failure) return fail(std::move(*body_failure).context("parse manifest"));
  auto manifest = decode_remote_manifest(head->body);
  if (!manifest) return fail(body_decode_error(manifest.error()).context("parse manifest"));
  VELMOR_TRY_STATUS(check_manifest(*manifest));
  return std::move(*manifest);
}


std::optional<std::string> read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(text).str();
}

// Writes the manifest's digest, exactly, without a line end. It replaces whatever entry
// of that name the archive brought (a link is replaced, never written through). Errors
// are ignored: a folder without it is installed again next time.
void write_digest_file(const fs::path& folder, std::string_view digest) {
  (void)write_private_file(folder / kDigestFile, digest);
}

// "openclaw-<version>-tmp.<archive type>": the archive a download fills, in the install root.
std::string archive_file_name(const RemoteManifest& manifest) {
  return std::string(kArchivePrefix) + manifest.version + std::string(kArchiveInfix) + manifest.archive_type;
}

// A partial or complete archive of some version, or one of its records.
bool is_archive_file_name(std::string_view name) {
  return name.starts_with(kArchivePrefix) && name.find(kArchiveInfix) != std::string_view::npos;
}

// Removes what interrupted installs left in the install root: every staging folder (an
// unpack cut short, or the old tree a swap put there and a kill kept from being deleted)
// and, when `kept_archive` names this install's archive, the archives of every other version
// with their records. Installs of one profile never overlap (the caller holds the runtime
// lock), so nothing of this kind belongs to a running install.
void sweep_install_leftovers(const fs::path& root, const std::optional<std::string>& kept_archive) {
  std::error_code ec;
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(root, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(kStagingPrefix)) {
      stale.push_back(it->path());
    } else if (kept_archive && is_archive_file_name(name) && name != *kept_archive &&
               name != *kept_archive + std::string(kValidatorSuffix) &&
               name != *kept_archive + std::string(kSourceSuffix)) {
      std::error_code type_ec;
      if (!fs::is_directory(fs::symlink_status(it->path(), type_ec))) stale.push_back(it->path());
    }
  }
  for (const fs::path& path : stale) remove_tree_quietly(path);
}

// Puts the unpacked `staging` folder in the place of `version_dir`. An installed folder
// there is exchanged with it in one step (renameat2 RENAME_EXCHANGE), so at no moment is
// there no runtime under the version's name; the old one, now under the staging name, is
// removed after. Where the file system cannot exchange, the old folder moves aside first
// and comes back when the new one cannot take its place.
Status swap_into_place(const fs::path& staging, const fs::path& version_dir) {
  auto failed = [&](int error) {
    return fail(os_error(error).context(version_dir.string()).context("move unpacked runtime into place"));
  };
  struct stat installed {};
  if (::lstat(version_dir.c_str(), &installed) != 0) {
    if (::rename(staging.c_str(), version_dir.c_str()) != 0) return failed(errno);
    return {};
  }
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, version_dir.c_str(), RENAME_EXCHANGE) == 0) {
    remove_tree_quietly(staging);
    return {};
  }
  if (errno != EINVAL && errno != ENOSYS) return failed(errno);
  const fs::path retired = staging.string() + "-replaced";
  if (::rename(version_dir.c_str(), retired.c_str()) != 0) return failed(errno);
  if (::rename(staging.c_str(), version_dir.c_str()) != 0) {
    const int error = errno;
    (void)::rename(retired.c_str(), version_dir.c_str());
    return failed(error);
  }
  remove_tree_quietly(retired);
  return {};
}

// Unpacks into a hidden staging folder beside the version folder and swaps it into place
// once complete and marked with its digest, so no reader ever sees a half-unpacked version
// folder, and an installed folder of the same version stays until its replacement is ready.
Status unpack_into_place(const fs::path& archive, const fs::path& root, const RemoteManifest& manifest,
                         const fs::path& version_dir) {
  const fs::path staging =
      root / (std::string(kStagingPrefix) + manifest.version + "-" + std::to_string(::getpid()));
  if (auto created = create_private_dirs(staging); !created)
    return fail(std::move(created.error()).context("create install dir"));
  if (auto unpacked = unpack_archive(archive, staging, manifest.archive_type); !unpacked) {
    remove_tree_quietly(staging);
    return unpacked;
  }
  write_digest_file(staging, *manifest.sha256);
  if (auto placed = swap_into_place(staging, version_dir); !placed) {
    remove_tree_quietly(staging);
    return placed;
  }
  return {};
}

}  // namespace

std::string runtime_manifest_url(std::string_view core_base_url) {
  std::string url = platform_api_root(core_base_url);
  url += "/platform/velmor/";
  url += kRuntimePlatformSegment;
  url += "/manifest";
  return url;
}

std::vector<std::string> dev_runtime_override() {
  auto value = unicode_env(std::string(kDevRuntimeVariable).c_str());
  if (!value) return {};
  return {std::move(*value)};
}

std::optional<InstalledRuntime> find_installed_runtime() {
  auto home = korvex_home();
  if (!home) return std::nullopt;
  const fs::path root = *home / "openclaw";
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return std::nullopt;
  std::optional<InstalledRuntime> best;
  fs::file_time_type best_time{};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *it;
    const std::string name = entry.path().filename().string();
    if (name.starts_with('.')) continue;  // staging folders and other hidden entries
    std::error_code entry_ec;
    if (!fs::is_directory(entry.path(), entry_ec)) continue;
    if (!fs::exists(fs::symlink_status(entry.path() / kEntryScript, entry_ec))) continue;
    auto time = fs::last_write_time(entry.path(), entry_ec);
    if (entry_ec) continue;
    if (!best || time > best_time) {
      best = InstalledRuntime{lossy_utf8(name), entry.path()};
      best_time = time;
    }
  }
  return best;
}

Result<InstalledRuntime> install_runtime(std::string_view jwt, std::string_view core_base_url,
                                         const ProgressCallback& progress, const CancelToken& cancel) {
  // 1. Developer runtime.
  auto candidates = dev_runtime_override();
  for (const std::string& candidate : candidates) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(fs::path(candidate) / "upstream/openclaw/openclaw.mjs", ec))) {
      invoke_progress_callback(progress, kPhaseDone, 1, 1, "dev 模式:使用 " + candidate + "(跳过下载)");
      return InstalledRuntime{std::string(kDevRuntimeVersion), fs::path(candidate)};
    }
  }
  if (!candidates.empty()) {
    return fail(std::string(kDevRuntimeVariable) + "=" + candidates.front() +
                " 但找不到 upstream/openclaw/openclaw.mjs。\n请先在 korvex-openclaw 仓库跑:\n"
                "  git submodule update --init --recursive\n  bash scripts/apply-patches.sh\n"
                "  pnpm install && pnpm build:skills\n  cd upstream/openclaw && pnpm install");
  }

  // 2-5. Manifest, else the newest installed runtime.
  invoke_progress_callback(progress, kPhaseManifest, 0, 0, "拉取 openclaw runtime manifest");
  auto manifest = fetch_manifest(jwt, core_base_url, cancel);
  if (!manifest) {
    // Without a manifest no archive can be told stale; the staging folders always are.
    if (auto root = install_root_dir()) sweep_install_leftovers(*root, std::nullopt);
    if (auto installed = find_installed_runtime()) {
      invoke_progress_callback(progress, kPhaseDone, 1, 1,
                               "manifest 不可达,回退已安装版本 " + installed->version + "(自愈)");
      return std::move(*installed);
    }
    return fail(std::move(manifest.error()));
  }

  // 6. Install root.
  VELMOR_TRY(const fs::path root, install_root_dir());
  if (auto made = make_private_dir(root, root.parent_path()); !made)
    return fail(std::move(made.error()).context("create install root"));
  std::error_code ec;
  const fs::path archive = root / archive_file_name(*manifest);
  sweep_install_leftovers(root, archive.filename().string());

  // 7. Cache check: a version folder is complete once its digest file matches. One that
  // does not match stays where it is until its replacement is downloaded, verified and
  // unpacked beside it (a failed download never costs the installed runtime).
  const fs::path version_dir = root / manifest->version;
  const std::string& expected_digest = *manifest->sha256;
  if (fs::exists(fs::symlink_status(version_dir, ec))) {
    auto cached = read_text(version_dir / kDigestFile);
    if (cached && equal_ignoring_ascii_case(trim_white(*cached), expected_digest)) {
      // An archive of the installed version is a leftover too (a kill after its unpack).
      remove_partial_archive(archive);
      invoke_progress_callback(progress, kPhaseDone, 1, 1, "已命中本地缓存");
      return InstalledRuntime{manifest->version, version_dir};
    }
  }

  // 8-11. Download with resume.
  ArchiveDownload job{manifest->download_url, archive, manifest->size_bytes.value_or(0), expected_digest};
  VELMOR_TRY_STATUS(download_archive(job, progress, cancel));

  // 12. Digest check.
  invoke_progress_callback(progress, kPhaseVerifying, 0, 1, "校验 sha256");
  VELMOR_TRY(const std::string actual, sha256_file_hex(archive));
  if (!equal_ignoring_ascii_case(actual, expected_digest)) {
    remove_partial_archive(archive);
    return fail("sha mismatch: expected " + expected_digest + " got " + actual);
  }

  // 13-14. Unpack, then finish.
  invoke_progress_callback(progress, kPhaseExtracting, 0, 1, "解压");
  VELMOR_TRY_STATUS(unpack_into_place(archive, root, *manifest, version_dir));
  remove_partial_archive(archive);
  invoke_progress_callback(progress, kPhaseDone, 1, 1);
  return InstalledRuntime{manifest->version, version_dir};
}

}  // namespace velmor
