// The runtime install end to end against the fake platform, in a temporary home:
// manifest request, download with resume, digest check, unpack into place, cache,
// fallback to an installed runtime, and the developer runtime.
#include "velmor/provision/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/fake_platform.h"
#include "support/runtime_archive.h"

namespace fs = std::filesystem;
using nlohmann::json;
using velmor_test::FakePlatform;
using velmor_test::read_file;
using velmor_test::write_file;

namespace {

constexpr const char* kManifestPath = "/api/v1/platform/velmor/linux-x64/manifest";
constexpr const char* kJwt = "header.payload.signature";

struct Report {
  std::string phase;
  std::uint64_t downloaded;
  std::uint64_t total;
  std::optional<std::string> message;
  bool operator==(const Report&) const = default;
};

void PrintTo(const Report& r, std::ostream* os) {
  *os << "(" << r.phase << ", " << r.downloaded << ", " << r.total << ", "
      << (r.message ? *r.message : std::string("<none>")) << ")";
}

// A temporary HOME holding the install root, with the developer variable cleared.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "velmor-install-XXXXXX").string();
    home_ = ::mkdtemp(pattern.data());
    if (const char* old = std::getenv("HOME")) old_home_ = old;
    ::setenv("HOME", home_.c_str(), 1);
    ::unsetenv("KORVEX_OPENCLAW_DEV_PATH");
    fs::create_directories(work());
  }
  void TearDown() override {
    if (old_home_) ::setenv("HOME", old_home_->c_str(), 1);
    ::unsetenv("KORVEX_OPENCLAW_DEV_PATH");
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  fs::path root() const { return home_ / ".korvex" / "openclaw"; }
  fs::path work() const { return home_ / "fixtures"; }

  // Builds a runtime archive of `type` and serves it with a manifest naming it.
  // Returns the manifest served.
  json serve_runtime(const std::string& version, const std::string& type, json archive_route = json::object(),
                     std::vector<velmor_test::ArchiveEntry> entries = velmor_test::runtime_entries()) {
    const fs::path archive = work() / ("runtime-" + version + "." + type);
    velmor_test::write_archive(archive, type, entries);
    const std::string bytes = read_file(archive);
    json manifest = {{"platform", "linux-x64"},
                     {"version", version},
                     {"downloadUrl", platform_.base_url() + "/files/runtime-" + version},
                     {"sha256", velmor_test::sha256_hex(bytes)},
                     {"sizeBytes", bytes.size()},
                     {"archiveType", type}};
    json route = {{"path", "/files/runtime-" + version}, {"body_file", archive.string()}};
    route.update(archive_route);
    platform_.set_routes(json::array({{{"path", kManifestPath}, {"body_json", manifest}}, route}));
    return manifest;
  }

  void serve_manifest(const json& manifest) {
    platform_.add_route({{"path", kManifestPath}, {"body_json", manifest}});
  }

  velmor::Result<velmor::InstalledRuntime> install(std::string base = "", std::string jwt = kJwt) {
    reports_.clear();
    if (base.empty()) base = platform_.base_url();
    return velmor::install_runtime(jwt, base, [this](velmor::DownloadProgress p) {
      reports_.push_back({p.phase, p.downloaded, p.total, p.message});
    });
  }

  // A complete installed version folder with a given last-write time.
  void make_installed(const std::string& name, bool with_script, fs::file_time_type::duration age) {
    fs::create_directories(root() / name);
    if (with_script) write_file(root() / name / "openclaw.mjs", "x");
    fs::last_write_time(root() / name, fs::file_time_type::clock::now() - age);
  }

  std::vector<std::string> hidden_entries() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(root(), ec))
      if (e.path().filename().string().starts_with('.')) names.push_back(e.path().filename().string());
    return names;
  }

  std::vector<json> archive_requests() const {
    std::vector<json> out;
    for (const auto& r : platform_.requests())
      if (r["path"] != kManifestPath) out.push_back(r);
    return out;
  }

  FakePlatform platform_;
  fs::path home_;
  std::optional<std::string> old_home_;
  std::vector<Report> reports_;
};

}  // namespace

TEST(RuntimeManifestUrl, JoinsTheBaseWithTheApiPrefixOnce) {
  struct Case {
    const char* base;
    const char* url;
  } cases[] = {
      {"https://p.example", "https://p.example/api/v1/platform/velmor/linux-x64/manifest"},
      {"https://p.example/", "https://p.example/api/v1/platform/velmor/linux-x64/manifest"},
      {"https://p.example///", "https://p.example/api/v1/platform/velmor/linux-x64/manifest"},
      {"https://p.example/api/v1", "https://p.example/api/v1/platform/velmor/linux-x64/manifest"},
      {"https://p.example/api/v1/", "https://p.example/api/v1/platform/velmor/linux-x64/manifest"},
      {"https://p.example/API/V1", "https://p.example/API/V1/api/v1/platform/velmor/linux-x64/manifest"},
      {"https://p.example/core", "https://p.example/core/api/v1/platform/velmor/linux-x64/manifest"},
  };
  for (const auto& c : cases) EXPECT_EQ(velmor::runtime_manifest_url(c.base), c.url) << c.base;
}

class InstallFromPlatform : public InstallTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(InstallFromPlatform, DownloadsVerifiesAndUnpacksTheRuntime) {
  const std::string type = GetParam();
  const json manifest = serve_runtime("2026.10.2", type);

  auto installed = install(platform_.base_url() + "/");
  ASSERT_TRUE(installed) << installed.error().joined();
  EXPECT_EQ(installed->version, "2026.10.2");
  EXPECT_EQ(installed->dir, root() / "2026.10.2");

  // The unpacked runtime: an executable node that runs, the entry script, the digest file.
  const fs::path node = installed->dir / "node";
  ASSERT_EQ(::access(node.c_str(), X_OK), 0);
  FILE* child = ::popen((node.string() + " --version").c_str(), "r");
  ASSERT_NE(child, nullptr);
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof line, child), nullptr);
  EXPECT_EQ(::pclose(child), 0);
  EXPECT_STREQ(line, "fake-node --version\n");
  EXPECT_EQ(read_file(installed->dir / "openclaw.mjs"), "console.log('gateway');\n");
  EXPECT_EQ(read_file(installed->dir / ".sha256"), manifest["sha256"].get<std::string>());
  EXPECT_FALSE(fs::exists(root() / ("openclaw-2026.10.2-tmp." + type)));
  EXPECT_TRUE(hidden_entries().empty());

  // The manifest request carries the token and compat; the archive request no token.
  auto log = platform_.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["path"], kManifestPath);
  EXPECT_EQ(log[0]["query"], "compat=korvex-desktop-2026.10");
  EXPECT_EQ(log[0]["headers"]["authorization"], std::string("Bearer ") + kJwt);
  EXPECT_EQ(log[1]["path"], "/files/runtime-2026.10.2");
  EXPECT_EQ(log[1]["query"], "");
  EXPECT_FALSE(log[1]["headers"].contains("authorization"));
  EXPECT_FALSE(log[1]["headers"].contains("range"));

  const std::uint64_t size = manifest["sizeBytes"];
  const std::vector<Report> expected = {
      {"manifest", 0, 0, "拉取 openclaw runtime manifest"},
      {"downloading", 0, size, "开始下载 openclaw runtime"},
      {"downloading", size, size, "下载完成"},
      {"verifying", 0, 1, "校验 sha256"},
      {"extracting", 0, 1, "解压"},
      {"done", 1, 1, std::nullopt},
  };
  EXPECT_EQ(reports_, expected);
}

// A whole install walked for modes: the version folder and everything the archive brought
// are the user's alone (folders 0700, files 0600, 0700 where executable), whatever modes
// the archive's entries carry, so a runtime copied or moved elsewhere stays private.
TEST_P(InstallFromPlatform, InstalledRuntimeIsPrivateThroughout) {
  const std::string type = GetParam();
  auto entries = velmor_test::runtime_entries();
  entries.push_back({"lib/gateway/index.js", "export {};\n", 0644});
  entries.push_back({"lib/gateway/shared.json", "{}", 0666});
  entries.push_back({"bin/helper", "#!/bin/sh\n", 0755});
  entries.push_back({"bin/group-runs", "#!/bin/sh\n", 0650});
  serve_runtime("2026.10.3", type, json::object(), entries);
  auto installed = install();
  ASSERT_TRUE(installed) << installed.error().joined();
  const std::map<std::string, unsigned> expected = {
      {".", 0700},
      {".sha256", 0600},
      {"node", 0700},
      {"openclaw.mjs", 0600},
      {"lib", 0700},
      {"lib/gateway", 0700},
      {"lib/gateway/index.js", 0600},
      {"lib/gateway/shared.json", 0600},
      {"bin", 0700},
      {"bin/helper", 0700},
      {"bin/group-runs", 0700},
  };
  EXPECT_EQ(velmor_test::permissions_below(installed->dir), expected);
  EXPECT_EQ(velmor_test::permissions_below(root()).at("."), 0700u);
}

INSTANTIATE_TEST_SUITE_P(ArchiveTypes, InstallFromPlatform, ::testing::Values("zip", "tar.gz", "tgz"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::erase(name, '.');
                           return name;
                         });

TEST_F(InstallTest, CachedVersionIsUsedWhenItsDigestMatchesInAnyCase) {
  json manifest = serve_runtime("1.2.3", "zip");
  ASSERT_TRUE(install());
  // A digest file with a line end, and a manifest digest in upper case, still match.
  std::string digest = manifest["sha256"];
  write_file(root() / "1.2.3" / ".sha256", digest + "\n");
  for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  manifest["sha256"] = digest;
  serve_manifest(manifest);
  platform_.clear_requests();

  auto installed = install();
  ASSERT_TRUE(installed) << installed.error().joined();
  EXPECT_EQ(installed->dir, root() / "1.2.3");
  EXPECT_TRUE(archive_requests().empty());
  EXPECT_EQ(reports_, (std::vector<Report>{{"manifest", 0, 0, "拉取 openclaw runtime manifest"},
                                           {"done", 1, 1, "已命中本地缓存"}}));
}

TEST_F(InstallTest, VersionFolderWithoutMatchingDigestIsReinstalled) {
  serve_runtime("1.2.3", "zip");
  for (const char* stale : {"", "0000"}) {
    fs::remove_all(root());
    fs::create_directories(root() / "1.2.3");
    write_file(root() / "1.2.3" / "leftover", "half unpacked");
    if (*stale) write_file(root() / "1.2.3" / ".sha256", stale);
    auto installed = install();
    ASSERT_TRUE(installed) << installed.error().joined();
    EXPECT_FALSE(fs::exists(root() / "1.2.3" / "leftover"));
    EXPECT_TRUE(fs::exists(root() / "1.2.3" / "openclaw.mjs"));
  }
}

TEST_F(InstallTest, InstallsTheSameWithoutAProgressCallbackOrWithOneThatFails) {
  struct Case {
    const char* name;
    velmor::ProgressCallback progress;
  } cases[] = {
      {"none", {}},
      {"throws", [](velmor::DownloadProgress) { throw std::runtime_error("event queue closed"); }},
  };
  // Large enough for reports from inside the transfer (after every 64th chunk).
  std::vector<velmor_test::ArchiveEntry> entries = velmor_test::runtime_entries();
  std::mt19937 random(7);
  std::string payload(2 << 20, '\0');
  for (char& byte : payload) byte = static_cast<char>(random());
  entries.push_back({"payload.bin", payload, 0644});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root());
    const json manifest = serve_runtime("3.0", "tgz", json::object(), entries);
    auto installed = velmor::install_runtime(kJwt, platform_.base_url(), c.progress);
    ASSERT_TRUE(installed) << installed.error().joined();
    EXPECT_EQ(*installed, (velmor::InstalledRuntime{"3.0", root() / "3.0"}));
    EXPECT_EQ(read_file(installed->dir / ".sha256"), manifest["sha256"].get<std::string>());
    EXPECT_EQ(::access((installed->dir / "node").c_str(), X_OK), 0);
  }
}

TEST_F(InstallTest, AlteredArchiveIsRemovedAndNothingInstalled) {
  json manifest = serve_runtime("5.0", "zip");
  const std::string good_digest = manifest["sha256"];
  manifest["sha256"] = velmor_test::sha256_hex("another archive");
  serve_manifest(manifest);
  make_installed("4.0", true, std::chrono::hours(1));

  auto installed = install();
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().joined(),
            "sha mismatch: expected " + manifest["sha256"].get<std::string>() + " got " + good_digest);
  EXPECT_FALSE(fs::exists(root() / "openclaw-5.0-tmp.zip"));
  EXPECT_FALSE(fs::exists(root() / "5.0"));
  EXPECT_TRUE(hidden_entries().empty());
  EXPECT_EQ(reports_.back(), (Report{"verifying", 0, 1, "校验 sha256"}));
}

// What a folder holds: each path below it with its type, mode and (for files) content.
std::map<std::string, std::string> folder_snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat st {};
    EXPECT_EQ(::lstat(entry.path().c_str(), &st), 0);
    std::string text = std::to_string(st.st_mode);
    if (S_ISREG(st.st_mode)) text += " " + read_file(entry.path());
    out[fs::relative(entry.path(), folder).string()] = text;
  }
  return out;
}

// Runs the runtime's `node` and gives its first line of output.
std::string run_node(const fs::path& runtime) {
  FILE* child = ::popen(((runtime / "node").string() + " --version 2>&1").c_str(), "r");
  if (!child) return "<not started>";
  char line[256] = {};
  const bool got = std::fgets(line, sizeof line, child) != nullptr;
  const int status = ::pclose(child);
  return got && status == 0 ? line : "<failed>";
}

// A version whose digest changed on the platform: the installed folder stays, complete and
// runnable, through every way its replacement can fail (digest, transfer, unpack), and is
// replaced only by one that was downloaded, verified and unpacked beside it.
TEST_F(InstallTest, InstalledVersionStaysUntilAChangedDigestsReplacementIsReady) {
  const json first = serve_runtime("5.0", "zip");
  auto installed = install();
  ASSERT_TRUE(installed) << installed.error().joined();
  const auto before = folder_snapshot(root() / "5.0");
  ASSERT_EQ(run_node(root() / "5.0"), "fake-node --version\n");

  auto replacement = velmor_test::runtime_entries();
  replacement.push_back({"lib/new.js", "export const rebuilt = true;\n", 0644});
  const fs::path damaged = work() / "damaged.zip";
  // Its first member's data damaged: the digest (taken of these bytes) matches, the member's
  // checksum does not.
  auto damaged_entries = replacement;
  damaged_entries.insert(damaged_entries.begin(), {"payload.bin", std::string(4000, 'm'), 0644});
  velmor_test::write_archive(damaged, "zip", damaged_entries, /*store=*/true);
  std::string damaged_bytes = read_file(damaged);
  damaged_bytes[1000] = static_cast<char>(damaged_bytes[1000] ^ 0x55);
  write_file(damaged, damaged_bytes);

  struct Case {
    const char* what;
    std::function<void()> serve;
    std::string failure;  // a prefix of the install's error
  };
  const Case cases[] = {
      {"new download fails its digest",
       [&] {
         json manifest = serve_runtime("5.0", "zip", json::object(), replacement);
         manifest["sha256"] = velmor_test::sha256_hex("another archive");
         serve_manifest(manifest);
       },
       "sha mismatch: expected "},
      {"new download is cut short", [&] { serve_runtime("5.0", "zip", {{"cut_after", 100}}, replacement); },
       "download chunk: "},
      {"new archive does not unpack",
       [&] {
         json manifest = serve_runtime("5.0", "zip", json::object(), replacement);
         manifest["sha256"] = velmor_test::sha256_hex(damaged_bytes);
         manifest["sizeBytes"] = damaged_bytes.size();
         serve_manifest(manifest);
         platform_.add_route({{"path", "/files/runtime-5.0"}, {"body_file", damaged.string()}});
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(root() / "openclaw-5.0-tmp.zip");
    c.serve();
    auto failed = install();
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().joined().starts_with(c.failure)) << failed.error().joined();
    EXPECT_EQ(folder_snapshot(root() / "5.0"), before);
    EXPECT_EQ(run_node(root() / "5.0"), "fake-node --version\n");
    EXPECT_TRUE(hidden_entries().empty());
  }

  fs::remove(root() / "openclaw-5.0-tmp.zip");
  const json second = serve_runtime("5.0", "zip", json::object(), replacement);
  ASSERT_NE(second["sha256"], first["sha256"]);
  auto replaced = install();
  ASSERT_TRUE(replaced) << replaced.error().joined();
  EXPECT_EQ(replaced->dir, root() / "5.0");
  EXPECT_EQ(read_file(root() / "5.0" / "lib" / "new.js"), "export const rebuilt = true;\n");
  EXPECT_EQ(read_file(root() / "5.0" / ".sha256"), second["sha256"].get<std::string>());
  EXPECT_EQ(run_node(root() / "5.0"), "fake-node --version\n");
  EXPECT_TRUE(hidden_entries().empty());
}

// An archive may bring an entry named like the digest file, even as a link to one of
// its files: the digest file replaces the entry and nothing is written through it.
TEST_F(InstallTest, DigestFileReplacesAnArchiveEntryOfTheSameName) {
  struct Case {
    const char* type;
    velmor_test::ArchiveEntry entry;
  } cases[] = {
      {"zip", {".sha256", "openclaw.mjs", S_IFLNK | 0777}},  // unpacked as a hard link
      {"tar.gz", {".sha256", "openclaw.mjs", S_IFLNK | 0777}},
      {"tgz", {".sha256", "not the digest", 0644}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.entry.content);
    fs::remove_all(root());
    auto entries = velmor_test::runtime_entries();
    entries.push_back(c.entry);
    const json manifest = serve_runtime("6.0", c.type, json::object(), entries);
    auto installed = install();
    ASSERT_TRUE(installed) << installed.error().joined();
    EXPECT_EQ(read_file(installed->dir / "openclaw.mjs"), "console.log('gateway');\n");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(installed->dir / ".sha256")));
    EXPECT_EQ(fs::hard_link_count(installed->dir / ".sha256"), 1u);
    EXPECT_EQ(read_file(installed->dir / ".sha256"), manifest["sha256"].get<std::string>());
  }
}

TEST_F(InstallTest, StagingLeftByAnInterruptedInstallIsRemoved) {
  serve_runtime("6.1", "zip");
  for (const char* stale : {".staging-6.1-999999", ".staging-6.0-123"}) {
    fs::create_directories(root() / stale / "sub");
    write_file(root() / stale / "sub" / "payload", "left over");
  }
  auto installed = install();
  ASSERT_TRUE(installed) << installed.error().joined();
  EXPECT_TRUE(hidden_entries().empty());
}

// A kill (or a power cut) after the new runtime was swapped in but before the old tree and
// the archive were deleted: the old tree waits under the staging name, the archive beside
// the installed version, and partial archives of other versions with it. The next install
// finds the version installed and removes all of that first; other installed versions stay
// for the fallback. Without a manifest only the staging folders can be told stale.
TEST_F(InstallTest, LeftoversOfAKillBetweenSwapAndDeleteGoAtTheNextInstall) {
  const json manifest = serve_runtime("8.0", "zip");
  ASSERT_TRUE(install());
  const auto installed_tree = folder_snapshot(root() / "8.0");
  make_installed("7.9", true, std::chrono::hours(1));
  auto leave_leftovers = [&] {
    fs::copy(root() / "8.0", root() / ".staging-8.0-4242", fs::copy_options::recursive);
    fs::copy(work() / "runtime-8.0.zip", root() / "openclaw-8.0-tmp.zip");
    write_file(root() / "openclaw-8.0-tmp.zip.validator", "\"r8\"");
    write_file(root() / "openclaw-7.9-tmp.tar.gz", "partial of an older version");
    write_file(root() / "openclaw-7.9-tmp.tar.gz.validator", "\"r7\"");
  };
  const std::vector<std::string> archives = {"openclaw-8.0-tmp.zip", "openclaw-8.0-tmp.zip.validator",
                                             "openclaw-7.9-tmp.tar.gz", "openclaw-7.9-tmp.tar.gz.validator"};

  // Platform unreachable: the installed runtime is used, the staging folder goes, archives stay.
  leave_leftovers();
  std::string unreachable;
  {
    FakePlatform gone;
    unreachable = gone.base_url();
  }
  auto fallback = install(unreachable);
  ASSERT_TRUE(fallback) << fallback.error().joined();
  EXPECT_TRUE(hidden_entries().empty());
  for (const auto& name : archives) EXPECT_TRUE(fs::exists(root() / name)) << name;

  // The platform again: a cache hit, and every leftover is gone.
  platform_.clear_requests();
  auto cached = install();
  ASSERT_TRUE(cached) << cached.error().joined();
  EXPECT_EQ(reports_.back(), (Report{"done", 1, 1, "已命中本地缓存"}));
  EXPECT_TRUE(archive_requests().empty());
  EXPECT_TRUE(hidden_entries().empty());
  for (const auto& name : archives) EXPECT_FALSE(fs::exists(root() / name)) << name;
  EXPECT_EQ(folder_snapshot(root() / "8.0"), installed_tree);
  EXPECT_TRUE(fs::exists(root() / "7.9" / "openclaw.mjs"));
}

// The platform republishes the version's file while a download of it is cut short: the
// manifest names the new file's digest, and the partial archive's record names the old one,
// so the next install drops the partial and fetches the new file whole, instead of gluing
// the new file's tail to the old file's head and failing the digest.
TEST_F(InstallTest, AFileChangedUnderAPartialDownloadComesWhole) {
  serve_runtime("8.1", "tar.gz", {{"cut_after", 150}, {"headers", {{"ETag", "\"first\""}}}});
  ASSERT_FALSE(install());
  ASSERT_EQ(fs::file_size(root() / "openclaw-8.1-tmp.tar.gz"), 150u);

  auto entries = velmor_test::runtime_entries();
  entries.push_back({"lib/rebuilt.js", "export const rebuilt = true;\n", 0644});
  const json manifest = serve_runtime("8.1", "tar.gz", {{"headers", {{"ETag", "\"second\""}}}}, entries);
  platform_.clear_requests();
  auto installed = install();
  ASSERT_TRUE(installed) << installed.error().joined();
  EXPECT_EQ(read_file(installed->dir / ".sha256"), manifest["sha256"].get<std::string>());
  EXPECT_EQ(read_file(installed->dir / "lib" / "rebuilt.js"), "export const rebuilt = true;\n");
  auto archive = archive_requests();
  ASSERT_EQ(archive.size(), 1u);
  EXPECT_FALSE(archive[0]["headers"].contains("range"));
  EXPECT_FALSE(archive[0]["headers"].contains("if-range"));
  for (const char* left : {"openclaw-8.1-tmp.tar.gz", "openclaw-8.1-tmp.tar.gz.validator", "openclaw-8.1-tmp.tar.gz.source"})
    EXPECT_FALSE(fs::exists(root() / left)) << left;
}

// However the server answers a resume (no validator at all, the same Last-Modified for the new
// file, or a range of the new file with no validator whatever If-Range said), a partial
// archive of a file since republished under the same name is never continued: its record
// names another digest, and the new file comes from 0 and installs at once.
TEST_F(InstallTest, APartialArchiveIsNeverJoinedToARepublishedFile) {
  const std::string date = "Tue, 01 Dec 2026 10:00:00 GMT";
  struct Case {
    const char* name;
    json first;   // the cut first file's route keys
    json second;  // the republished file's route keys
  };
  const Case cases[] = {
      {"no validator", {{"cut_after", 150}}, json::object()},
      {"unchanged Last-Modified",
       {{"cut_after", 150}, {"headers", {{"Last-Modified", date}}}},
       {{"headers", {{"Last-Modified", date}}}}},
      {"If-Range ignored, a range without validator",
       {{"cut_after", 150}, {"headers", {{"ETag", "\"first\""}}}},
       {{"ignore_if_range", true}}},
  };
  auto entries = velmor_test::runtime_entries();
  entries.push_back({"lib/rebuilt.js", "export const rebuilt = true;\n", 0644});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    fs::remove_all(home_ / ".korvex", ignored);
    serve_runtime("8.2", "tar.gz", c.first);
    ASSERT_FALSE(install());
    ASSERT_EQ(fs::file_size(root() / "openclaw-8.2-tmp.tar.gz"), 150u);

    const json manifest = serve_runtime("8.2", "tar.gz", c.second, entries);
    platform_.clear_requests();
    auto installed = install();
    ASSERT_TRUE(installed) << installed.error().joined();
    EXPECT_EQ(read_file(installed->dir / ".sha256"), manifest["sha256"].get<std::string>());
    EXPECT_EQ(read_file(installed->dir / "lib" / "rebuilt.js"), "export const rebuilt = true;\n");
    auto archive = archive_requests();
    ASSERT_EQ(archive.size(), 1u);
    EXPECT_FALSE(archive[0]["headers"].contains("range"));
    EXPECT_EQ(reports_[1], (Report{"downloading", 0, manifest["sizeBytes"], "开始下载 openclaw runtime"}));
  }
}

// A complete archive kept after a failed unpack is taken again only for the archive it was:
// republished under the same name and of the very same size, the new archive is fetched, not
// the old one unpacked or failed on its digest.
TEST_F(InstallTest, AKeptArchiveIsNotTakenForARepublishedOneOfTheSameSize) {
  const fs::path good_file = work() / "good.zip";
  velmor_test::write_archive(good_file, "zip",
                             {{"openclaw.mjs", std::string(4000, 'm'), 0644}, {"node", "#!/bin/sh\n", 0755}},
                             /*store=*/true);
  const std::string good = read_file(good_file);
  std::string broken = good;
  broken[100] = static_cast<char>(broken[100] ^ 0x55);  // the member's checksum fails on unpack
  const fs::path broken_file = work() / "broken.zip";
  write_file(broken_file, broken);
  ASSERT_EQ(broken.size(), good.size());
  const auto serve = [&](const std::string& bytes, const fs::path& file) {
    platform_.set_routes(json::array({
        {{"path", kManifestPath},
         {"body_json",
          {{"platform", "linux-x64"}, {"version", "8.3"}, {"downloadUrl", platform_.base_url() + "/b"},
           {"sha256", velmor_test::sha256_hex(bytes)}, {"sizeBytes", bytes.size()}, {"archiveType", "zip"}}}},
        {{"path", "/b"}, {"body_file", file.string()}},
    }));
  };
  serve(broken, broken_file);
  ASSERT_FALSE(install());
  ASSERT_EQ(read_file(root() / "openclaw-8.3-tmp.zip"), broken);  // kept for the next start

  serve(good, good_file);
  platform_.clear_requests();
  auto installed = install();
  ASSERT_TRUE(installed) << installed.error().joined();
  EXPECT_EQ(read_file(installed->dir / "openclaw.mjs"), std::string(4000, 'm'));
  auto archive = archive_requests();
  ASSERT_EQ(archive.size(), 1u);
  EXPECT_FALSE(archive[0]["headers"].contains("range"));
  EXPECT_FALSE(fs::exists(root() / "openclaw-8.3-tmp.zip"));

  // The kept archive of the same digest is still taken without a request.
  std::error_code ignored;
  fs::remove_all(home_ / ".korvex", ignored);
  serve(broken, broken_file);
  ASSERT_FALSE(install());
  platform_.clear_requests();
  ASSERT_FALSE(install());
  EXPECT_TRUE(archive_requests().empty());
  EXPECT_EQ(reports_[1], (Report{"downloading", broken.size(), broken.size(), "命中本地缓存，跳过下载"}));
}

TEST_F(InstallTest, StatedSizeLargerThanTheWholeArchiveStillInstalls) {
  json manifest = serve_runtime("7.2", "zip");
  const std::uint64_t real = manifest["sizeBytes"];
  manifest["sizeBytes"] = real + 4096;
  serve_manifest(manifest);
  auto installed = install();
  ASSERT_TRUE(installed) << installed.error().joined();
  EXPECT_EQ(reports_[2], (Report{"downloading", real, real + 4096, "下载完成"}));
  EXPECT_EQ(read_file(installed->dir / ".sha256"), manifest["sha256"].get<std::string>());
}

// Local and transport failures after a good manifest carry the context of the step that
// failed over the cause, and leave what was there as it was.
TEST_F(InstallTest, FailuresAfterTheManifestNameTheirStep) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string context;
    std::function<void()> check_left;
  };
  int closed_port = 0;
  {
    FakePlatform gone;
    closed_port = gone.port();
  }
  const Case cases[] = {
      {"install root is a file",
       [&] {
         serve_runtime("1.0", "zip");
         velmor_test::place_file(root(), "not a folder");
       },
       "create install root", [&] { EXPECT_EQ(read_file(root()), "not a folder"); }},
      {"archive server unreachable",
       [&] {
         json manifest = serve_runtime("1.0", "zip");
         manifest["downloadUrl"] = "http://127.0.0.1:" + std::to_string(closed_port) + "/files/runtime-1.0";
         serve_manifest(manifest);
       },
       "download GET", [&] { EXPECT_FALSE(fs::exists(root() / "openclaw-1.0-tmp.zip")); }},
      {"archive path is a folder",
       [&] {
         serve_runtime("1.0", "zip");
         fs::create_directories(root() / "openclaw-1.0-tmp.zip" / "inner");
       },
       "create archive file", [&] { EXPECT_TRUE(fs::is_directory(root() / "openclaw-1.0-tmp.zip" / "inner")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    fs::remove_all(home_ / ".korvex", ignored);
    c.prepare();
    auto installed = install();
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().outermost(), c.context) << installed.error().joined();
    EXPECT_GE(installed.error().chain().size(), 2u) << "the cause follows the context";
    EXPECT_FALSE(fs::exists(root() / "1.0"));
    c.check_left();
  }
}

TEST_F(InstallTest, InterruptedDownloadResumesOnTheNextInstall) {
  serve_runtime("7.1", "tar.gz", {{"cut_after", 150}});
  auto first = install();
  ASSERT_FALSE(first);
  EXPECT_TRUE(first.error().joined().starts_with("download chunk: ")) << first.error().joined();
  EXPECT_EQ(fs::file_size(root() / "openclaw-7.1-tmp.tar.gz"), 150u);
  EXPECT_EQ(velmor_test::permissions_below(root()).at("openclaw-7.1-tmp.tar.gz"), 0600u);
  EXPECT_FALSE(fs::exists(root() / "7.1"));

  const json manifest = serve_runtime("7.1", "tar.gz");
  platform_.clear_requests();
  auto second = install();
  ASSERT_TRUE(second) << second.error().joined();
  auto archive = archive_requests();
  ASSERT_EQ(archive.size(), 1u);
  EXPECT_EQ(archive[0]["headers"]["range"], "bytes=150-");
  EXPECT_EQ(reports_[1], (Report{"downloading", 150, manifest["sizeBytes"], "续传 openclaw runtime"}));
  EXPECT_EQ(read_file(second->dir / ".sha256"), manifest["sha256"].get<std::string>());
}

TEST_F(InstallTest, ArchiveThatFailsToUnpackLeavesNoVersionFolder) {
  // A ZIP whose member data is damaged: the digest matches (it is taken of these bytes),
  // the unpack fails on the member's checksum.
  const fs::path archive = work() / "broken.zip";
  velmor_test::write_archive(archive, "zip",
                             {{"openclaw.mjs", std::string(4000, 'm'), 0644}, {"node", "#!/bin/sh\n", 0755}},
                             /*store=*/true);
  std::string bytes = read_file(archive);
  bytes[100] = static_cast<char>(bytes[100] ^ 0x55);
  write_file(archive, bytes);
  platform_.set_routes(json::array({
      {{"path", kManifestPath},
       {"body_json",
        {{"platform", "linux-x64"}, {"version", "8.0"}, {"downloadUrl", platform_.base_url() + "/b"},
         {"sha256", velmor_test::sha256_hex(bytes)}, {"sizeBytes", bytes.size()}, {"archiveType", "zip"}}}},
      {{"path", "/b"}, {"body_file", archive.string()}},
  }));
  auto installed = install();
  ASSERT_FALSE(installed);
  EXPECT_EQ(reports_.back(), (Report{"extracting", 0, 1, "解压"})) << installed.error().joined();
  EXPECT_FALSE(fs::exists(root() / "8.0"));
  EXPECT_TRUE(hidden_entries().empty());
  EXPECT_EQ(read_file(root() / "openclaw-8.0-tmp.zip"), bytes);  // kept: no new download needed
  EXPECT_EQ(velmor::find_installed_runtime(), std::nullopt);
}

// Every way the manifest can fail: the install fails with this text when nothing is
// installed, and falls back to the installed runtime when one is.
struct ManifestFailure {
  const char* name;
  json route;            // the manifest route's keys besides the path; null: platform unreachable
  std::string error;     // exact text, or a prefix when it ends with "…"
  std::string jwt = kJwt;
};

void PrintTo(const ManifestFailure& c, std::ostream* os) { *os << c.name; }

class ManifestFailures : public InstallTest, public ::testing::WithParamInterface<ManifestFailure> {};

TEST_P(ManifestFailures, FailClearlyOrFallBack) {
  const ManifestFailure& c = GetParam();
  std::string base = platform_.base_url();
  if (c.route.is_null()) {
    FakePlatform gone;
    base = gone.base_url();
  } else {
    json route = c.route;
    route["path"] = kManifestPath;
    if (route.contains("body_bytes")) {
      write_file(work() / "body", route["body_bytes"].get<std::string>());
      route.erase("body_bytes");
      route["body_file"] = (work() / "body").string();
      route["range"] = false;
    }
    platform_.set_routes(json::array({route}));
  }

  auto failed = install(base, c.jwt);
  ASSERT_FALSE(failed);
  const std::string text = failed.error().joined();
  if (c.error.ends_with("…")) {
    const std::string prefix = c.error.substr(0, c.error.size() - std::string("…").size());
    EXPECT_TRUE(text.starts_with(prefix)) << text;
  } else {
    EXPECT_EQ(text, c.error);
  }
  EXPECT_FALSE(fs::exists(root()));  // nothing written anywhere
  EXPECT_EQ(reports_, (std::vector<Report>{{"manifest", 0, 0, "拉取 openclaw runtime manifest"}}));

  make_installed("2026.9.1", true, std::chrono::hours(2));
  auto fallback = install(base, c.jwt);
  ASSERT_TRUE(fallback) << fallback.error().joined();
  EXPECT_EQ(*fallback, (velmor::InstalledRuntime{"2026.9.1", root() / "2026.9.1"}));
  EXPECT_EQ(reports_.back(), (Report{"done", 1, 1, "manifest 不可达,回退已安装版本 2026.9.1(自愈)"}));
  EXPECT_EQ(archive_requests().size(), 0u);
  for (const auto& r : platform_.requests()) EXPECT_FALSE(r["headers"].contains("x-injected")) << r.dump();
}

json manifest_with(json changes) {
  json m = {{"platform", "linux-x64"}, {"version", "9.9"},      {"downloadUrl", "http://127.0.0.1:9/x"},
            {"sha256", std::string(64, 'a')}, {"sizeBytes", 10}, {"archiveType", "zip"}};
  for (auto& [key, value] : changes.items()) {
    if (value.is_null()) m.erase(key);
    else m[key] = value;
  }
  return m;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ManifestFailures,
    ::testing::Values(
        ManifestFailure{"NotFound", {{"status", 404}, {"body", "no runtime for this platform"}},
                        "manifest GET → 404 Not Found: no runtime for this platform"},
        ManifestFailure{"UnknownStatus", {{"status", 599}, {"body", "odd"}}, "manifest GET → 599 <unknown status code>: odd"},
        ManifestFailure{"Latin1ErrorBody",
                        {{"status", 503}, {"headers", {{"Content-Type", "text/plain; charset=ISO-8859-1"}}},
                         {"body_bytes", "caf\xe9 ferm\xe9"}},
                        "manifest GET → 503 Service Unavailable: café fermé"},
        ManifestFailure{"ByteOrderMarkErrorBody", {{"status", 500}, {"body_bytes", "\xEF\xBB\xBFoops"}},
                        "manifest GET → 500 Internal Server Error: oops"},
        ManifestFailure{"ErrorBodyCutShortCountsAsEmpty",
                        {{"status", 503}, {"body", "platform under maintenance"}, {"cut_after", 8}},
                        "manifest GET → 503 Service Unavailable: "},
        ManifestFailure{"ManifestBodyCutShort", {{"body_json", manifest_with({})}, {"cut_after", 20}},
                        "parse manifest: transfer closed with …"},
        ManifestFailure{"NotJson", {{"body", "<html>"}}, "parse manifest: error decoding response body: …"},
        ManifestFailure{"MissingField", {{"body_json", manifest_with({{"downloadUrl", nullptr}})}},
                        "parse manifest: error decoding response body: missing field `downloadUrl`…"},
        ManifestFailure{"NoDigest", {{"body_json", manifest_with({{"sha256", nullptr}})}},
                        "manifest has no sha256: refusing unverified runtime"},
        ManifestFailure{"VersionWithParent", {{"body_json", manifest_with({{"version", "../../evil"}})}},
                        "invalid runtime manifest: version \"../../evil\" is not a plain folder name"},
        ManifestFailure{"HiddenVersion", {{"body_json", manifest_with({{"version", ".staging-1"}})}},
                        "invalid runtime manifest: version \".staging-1\" is not a plain folder name"},
        ManifestFailure{"UnknownArchiveType", {{"body_json", manifest_with({{"archiveType", "zip/../../x"}})}},
                        "invalid runtime manifest: archiveType \"zip/../../x\" is not zip, tar.gz or tgz"},
        ManifestFailure{"Unreachable", nullptr, "manifest GET failed: …"},
        ManifestFailure{"TokenWithLineBreak", {{"body_json", manifest_with({})}},
                        "manifest GET failed: builder error: invalid header value", "a.b.c\r\nX-Injected: 1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstallTest, FallbackPicksTheLatestCompleteFolder) {
  platform_.set_routes(json::array({{{"path", kManifestPath}, {"status", 502}}}));
  make_installed("2026.1.0", true, std::chrono::hours(30));
  make_installed("2026.2.0", true, std::chrono::hours(20));     // latest complete one
  make_installed("2026.3.0", false, std::chrono::hours(10));    // no entry script
  make_installed(".staging-2026.4.0-77", true, std::chrono::hours(1));  // half unpacked
  write_file(root() / "openclaw-2026.5.0-tmp.zip", "partial");

  auto installed = install();
  ASSERT_TRUE(installed) << installed.error().joined();
  EXPECT_EQ(*installed, (velmor::InstalledRuntime{"2026.2.0", root() / "2026.2.0"}));
  EXPECT_EQ(reports_, (std::vector<Report>{{"manifest", 0, 0, "拉取 openclaw runtime manifest"},
                                           {"done", 1, 1, "manifest 不可达,回退已安装版本 2026.2.0(自愈)"}}));
  EXPECT_EQ(velmor::find_installed_runtime(), installed.value());

  // A folder name that is not UTF-8 is reported with replacement characters.
  make_installed("2026.6.\xff", true, std::chrono::minutes(1));
  auto odd = install();
  ASSERT_TRUE(odd) << odd.error().joined();
  EXPECT_EQ(odd->version, "2026.6.\uFFFD");
  EXPECT_EQ(odd->dir, root() / "2026.6.\xff");
}

TEST_F(InstallTest, DeveloperRuntimeSkipsThePlatform) {
  serve_runtime("1.0", "zip");
  const fs::path dev = work() / "korvex-openclaw";
  fs::create_directories(dev / "upstream" / "openclaw");

  // Without the entry script: the developer message, even though the platform answers.
  ::setenv("KORVEX_OPENCLAW_DEV_PATH", dev.c_str(), 1);
  auto missing = install();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().joined(),
            "KORVEX_OPENCLAW_DEV_PATH=" + dev.string() +
                " 但找不到 upstream/openclaw/openclaw.mjs。\n请先在 korvex-openclaw 仓库跑:\n"
                "  git submodule update --init --recursive\n  bash scripts/apply-patches.sh\n"
                "  pnpm install && pnpm build:skills\n  cd upstream/openclaw && pnpm install");
  EXPECT_TRUE(reports_.empty());

  // An empty value is a set variable too.
  ::setenv("KORVEX_OPENCLAW_DEV_PATH", "", 1);
  auto empty = install();
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().joined().starts_with("KORVEX_OPENCLAW_DEV_PATH= 但找不到")) << empty.error().joined();

  // With the entry script: no request at all.
  ::setenv("KORVEX_OPENCLAW_DEV_PATH", dev.c_str(), 1);
  write_file(dev / "upstream" / "openclaw" / "openclaw.mjs", "");
  auto found = install();
  ASSERT_TRUE(found) << found.error().joined();
  EXPECT_EQ(*found, (velmor::InstalledRuntime{"dev", dev}));
  EXPECT_EQ(reports_, (std::vector<Report>{{"done", 1, 1, "dev 模式:使用 " + dev.string() + "(跳过下载)"}}));
  EXPECT_TRUE(platform_.requests().empty());

  // A value that is not valid UTF-8 is ignored: the platform's runtime is installed.
  ::setenv("KORVEX_OPENCLAW_DEV_PATH", "/tmp/\xff\xfe", 1);
  EXPECT_TRUE(velmor::dev_runtime_override().empty());
  auto platform = install();
  ASSERT_TRUE(platform) << platform.error().joined();
  EXPECT_EQ(platform->version, "1.0");
}
