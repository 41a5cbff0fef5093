// Skill archives: download checks (slug, status, size, digest, credentials), unpacking
// into a staging folder, the skill-root rule, markers and replacement.
#include "velmor/provision/skill_archive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/fake_platform.h"
#include "support/files.h"
#include "support/temp_home.h"
#include "support/zip_builder.h"

namespace fs = std::filesystem;
using velmor_test::FakePlatform;
using velmor_test::TempDir;
using velmor_test::ZipItem;
using velmor_test::build_zip_with_python;
using velmor_test::read_file;
using velmor_test::sha256_hex;
using velmor_test::run_unprivileged;
using velmor_test::write_file;

namespace velmor {
namespace {

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string simple_skill(const std::string& top, const std::string& text = "# skill\n") {
  return build_zip_with_python({{top + "/", ""}, {top + "/SKILL.md", text}});
}

// The archive with the "encrypted" flag set on its first entry (local and central header).
std::string with_encryption_flag(std::string zip) {
  // The archive is assumed to start with the first entry's local header, whose general purpose
  // flag sits at byte 6; bit 0 of that flag is ZIP's encryption bit.
  zip[6] = static_cast<char>(zip[6] | 1);
  // The central directory repeats the flag at byte 8 of the entry's header, so both copies are set
  // and the reader sees the same flags either way.
  const auto central = zip.find("PK\x01\x02");
  zip[central + 8] = static_cast<char>(zip[central + 8] | 1);
  return zip;
}

// A skill folder from an earlier install, to prove that failures keep it.
void plant_old_skill(const fs::path& home, const std::string& slug) {
  fs::create_directories(home / slug);
  // The content "old" is what only_old_skill_left looks for to prove an earlier copy was kept
  // untouched.
  write_file(home / slug / "SKILL.md", "old");
}

// True only if the skills home holds exactly one entry and that entry's SKILL.md still reads
// "old", so a leftover staging folder or a half-written new copy fails the check.
bool only_old_skill_left(const fs::path& home, const std::string& slug) {
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(home)) ++entries;
  return entries == 1 && read_file(home / slug / "SKILL.md") == "old";
}

// Each test gets a fresh scratch folder and fake platform; the skills home below the scratch
// folder is not created by the fixture, so a test can check whether an install made it.
class SkillArchive : public ::testing::Test {
 protected:
  // Serves `body` at /skills/<name> and returns the route's path.
  std::string serve(const std::string& name, const std::string& body, nlohmann::json extra = nlohmann::json::object()) {
    // The body is written to a file and the route serves that file.
    const fs::path file = scratch_.path() / ("body-" + name);
    write_file(file, body);
    nlohmann::json route = {{"path", "/skills/" + name}, {"body_file", file.string()}};
    // update() merges extra into the route and overwrites same-named keys, which is how callers
    // add "headers" or "no_content_length".
    route.update(extra);
    platform_.add_route(route);
    return "/skills/" + name;
  }
  // The product's limits with a download limit that no loaded machine reaches: no test here
  // is about the clock.
  static SkillArchiveLimits test_limits() {
    // Only the timeout is changed; the size, unpacked-size and entry limits keep the product's
    // defaults unless a test sets them.
    SkillArchiveLimits limits;
    limits.timeout = std::chrono::hours(1);
    return limits;
  }
  Status install(const std::string& slug, const std::string& archive_url, std::optional<std::string> digest,
                 std::optional<std::string> enterprise = std::nullopt, const SkillArchiveLimits& limits = test_limits()) {
    // The token is always "tok", so every credential check below expects "Bearer tok".
    return install_skill_archive(platform_.base_url(), "tok", enterprise, home(), slug, archive_url, digest, limits);
  }
  fs::path home() const { return scratch_.path() / "home" / "skills"; }

  TempDir scratch_;
  FakePlatform platform_;
};

// Letters, digits, hyphen and underscore pass; empty, dots, either slash, spaces and non-ASCII
// text are refused.
TEST(SkillSlug, OnlyPlainAsciiNames) {
  EXPECT_TRUE(is_valid_skill_slug("web-search_2"));
  for (const char* bad : {"", "a.b", "a/b", "技能", "a b", "..", "a\\b"}) EXPECT_FALSE(is_valid_skill_slug(bad)) << bad;
}

TEST(SkillArchiveUrl, JoinsRelativeAndKeepsAbsolute) {
  struct Case {
    const char* base;
    const char* archive;
    const char* url;
  } cases[] = {
      {"http://p:1", "https://cdn/x.zip", "https://cdn/x.zip"},
      {"http://p:1", "http://cdn/x.zip", "http://cdn/x.zip"},
      {"http://p:1///", "/a/x.zip", "http://p:1/a/x.zip"},
      {"http://p:1/", "a/x.zip", "http://p:1a/x.zip"},
      {"http://p:1", "HTTP://cdn/x.zip", "http://p:1HTTP://cdn/x.zip"},
  };
  for (const auto& c : cases) EXPECT_EQ(skill_archive_request_url(c.base, c.archive), c.url);
}

TEST_F(SkillArchive, BadSlugFailsBeforeAnyRequest) {
  for (const char* slug : {"", "a.b", "a/b", "技能", "a b"}) {
    auto result = install(slug, "/skills/x", std::nullopt);
    ASSERT_FALSE(result);
    // The error quotes the slug after the fixed prefix; for these short printable slugs the quote
    // is the slug itself.
    EXPECT_EQ(result.error().joined(), std::string("非法 slug: ") + slug);
  }
  // However long or strange, a slug reads on one line: its start, cut and sized, escaped.
  const std::pair<std::string, std::string> shown[] = {
      {std::string(5000, 'a') + ".", std::string(200, 'a') + "... (5001 bytes)"},
      {"a\x1b[2Jb\nc", "a\\x1b[2Jb\\x0ac"},
      {"\xE2\x80\xAE" "fdp", "\\u202efdp"},
  };
  for (const auto& [slug, text] : shown) {
    auto result = install(slug, "/skills/x", std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().joined(), "非法 slug: " + text);
  }
  // No request was sent and the home was never created, so the slug check runs before any network
  // or filesystem work.
  EXPECT_TRUE(platform_.requests().empty());
  EXPECT_FALSE(fs::exists(home()));
}

TEST_F(SkillArchive, InstallsWithMarkerAndCredentials) {
  const std::string zip = simple_skill("web");
  const std::string path = serve("web.zip", zip);
  // The digest is given in uppercase to show that the comparison ignores case. The enterprise id
  // carries spaces to show how each channel treats them.
  ASSERT_TRUE(install("web", path, upper(sha256_hex(zip)), " e1 "));

  EXPECT_EQ(read_file(home() / "web" / "SKILL.md"), "# skill\n");
  // The marker is written as two-space indented JSON with no trailing newline, and it holds the
  // lowercase digest computed from the bytes, not the caller's uppercase text.
  EXPECT_EQ(read_file(home() / "web" / ".korvex-store.json"),
            "{\n  \"slug\": \"web\",\n  \"sha256\": \"" + sha256_hex(zip) + "\",\n  \"origin\": \"store\"\n}");
  auto marker = read_install_marker(home() / "web");
  ASSERT_TRUE(marker);
  EXPECT_EQ(marker->sha256, sha256_hex(zip));

  const auto requests = platform_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["headers"]["authorization"], "Bearer tok");
  // The enterprise id is form-encoded untrimmed, so each space becomes '+'.
  EXPECT_EQ(requests[0]["query"], "enterpriseId=+e1+");
  // HasSubstr accepts the header whether or not the surrounding spaces survive transport.
  EXPECT_THAT(requests[0]["headers"]["x-enterprise-id"].get<std::string>(), ::testing::HasSubstr("e1"));
  // Nothing but the skill itself is left in the destination.
  std::vector<std::string> names;
  // Only "web" may remain, which shows the staging folder was removed after the move.
  for (const auto& e : fs::directory_iterator(home())) names.push_back(e.path().filename().string());
  EXPECT_THAT(names, ::testing::ElementsAre("web"));
}

TEST_F(SkillArchive, ReplacesAnOlderCopyAndClearsAStaleStagingFolder) {
  plant_old_skill(home(), "web");
  write_file(home() / "web" / "stale.txt", "x");
  // The staging name is ".tmp-<slug>-<pid>", and the test uses its own pid, so the install meets a
  // leftover of exactly the name it will use and must clear it first.
  const fs::path staging = home() / (".tmp-web-" + std::to_string(::getpid()));
  fs::create_directories(staging / "junk");
  const std::string zip = simple_skill("web", "new");
  ASSERT_TRUE(install("web", serve("w.zip", zip), std::nullopt));
  EXPECT_EQ(read_file(home() / "web" / "SKILL.md"), "new");
  // The stale file is gone, so the new copy replaces the folder instead of being merged into it.
  EXPECT_FALSE(fs::exists(home() / "web" / "stale.txt"));
  EXPECT_FALSE(fs::exists(staging));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(home())) names.push_back(e.path().filename().string());
  EXPECT_THAT(names, ::testing::ElementsAre("web"));
}

TEST_F(SkillArchive, OldCopyThatCannotBeDeletedWholeNeverLeavesAHalfSkill) {
  // An old copy with a folder whose files may not be deleted: the new copy still takes the
  // slug's place whole, and nothing of the old one is mixed into it.
  plant_old_skill(home(), "web");
  fs::create_directories(home() / "web" / "locked");
  write_file(home() / "web" / "locked" / "keep.txt", "k");
  // Without write permission on "locked", its file cannot be unlinked by a non-root user, so the
  // old tree cannot be removed in full.
  fs::permissions(home() / "web" / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                                 fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  // The outer folders are opened to everyone so the unprivileged closure can reach and change
  // them.
  for (const fs::path& folder : {scratch_.path(), scratch_.path() / "home", home(), home() / "web"})
    fs::permissions(folder, fs::perms::all);
  // The skills home is the installing user's own (one of another user is refused).
  if (::geteuid() == 0) ASSERT_EQ(::chown(home().c_str(), 65534, 65534), 0);
  const std::string zip = simple_skill("web", "new");
  const std::string outcome = run_unprivileged([&] {
    // install_skill_zip takes archive bytes directly, so no download is involved; "store" is the
    // origin written into the marker.
    auto result = install_skill_zip(zip, home(), "web", sha256_hex(zip), "store");
    return result ? std::string("ok") : result.error().joined();
  });
  EXPECT_EQ(outcome, "ok");
  EXPECT_EQ(read_file(home() / "web" / "SKILL.md"), "new");
  // The slug's folder holds only the new tree, even though the old locked folder could not be
  // emptied.
  EXPECT_FALSE(fs::exists(home() / "web" / "locked"));
  ASSERT_TRUE(read_install_marker(home() / "web"));
  EXPECT_EQ(read_install_marker(home() / "web")->sha256, sha256_hex(zip));
}

TEST_F(SkillArchive, DestinationThatCannotBeMadeIsAnError) {
  // A regular file stands where a parent folder is needed, so creating the skills home must fail.
  write_file(scratch_.path() / "file", "");
  auto result = install_skill_zip(simple_skill("s"), scratch_.path() / "file" / "skills", "s", "d", "store");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().outermost(), "mkdir skills_home");
  // The outermost context names the step, with exactly one underlying cause below it.
  EXPECT_EQ(result.error().chain().size(), 2u);
}

// The caller's digest wins over the header, and the header is used only when the caller gives
// none. An empty header value is still compared and fails. Comparison ignores case, and a digest
// one character short is refused instead of being matched as a prefix.
TEST_F(SkillArchive, DigestRules) {
  const std::string zip = simple_skill("s");
  const std::string digest = sha256_hex(zip);
  struct Case {
    const char* name;
    std::optional<std::string> expected;
    nlohmann::json headers;
    std::string error;  // "" = installs
  } cases[] = {
      {"upper", upper(digest), nlohmann::json::object(), ""},
      {"none", std::nullopt, nlohmann::json::object(), ""},
      {"header", std::nullopt, {{"x-archive-sha256", upper(digest)}}, ""},
      {"header-bad", std::nullopt, {{"x-archive-sha256", "abc"}}, "sha256 不匹配: expected=abc actual=" + digest},
      {"header-empty", std::nullopt, {{"x-archive-sha256", ""}}, "sha256 不匹配: expected= actual=" + digest},
      {"caller-wins", digest, {{"x-archive-sha256", "abc"}}, ""},
      {"mismatch", std::string(64, '0'), nlohmann::json::object(), "sha256 不匹配: expected=" + std::string(64, '0') + " actual=" + digest},
      {"short", digest.substr(1), nlohmann::json::object(), "sha256 不匹配: expected=" + digest.substr(1) + " actual=" + digest},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh home holding only the old skill, so a failed install can be
    // shown to leave it intact.
    fs::remove_all(home());
    plant_old_skill(home(), "s");
    // The case's headers become the route's response headers through serve's extra argument.
    auto result = install("s", serve(c.name, zip, {{"headers", c.headers}}), c.expected);
    if (c.error.empty()) {
      EXPECT_TRUE(result) << c.name << ": " << result.error().joined();
      auto marker = read_install_marker(home() / "s");
      ASSERT_TRUE(marker) << c.name;
      EXPECT_EQ(marker->sha256, digest) << c.name;
    } else {
      ASSERT_FALSE(result) << c.name;
      // The error quotes the expected digest as received and the actual one in lowercase.
      EXPECT_EQ(result.error().joined(), c.error) << c.name;
      EXPECT_TRUE(only_old_skill_left(home(), "s")) << c.name;
    }
  }
}

TEST_F(SkillArchive, BadStatusChangesNothing) {
  plant_old_skill(home(), "s");
  platform_.add_route({{"path", "/skills/gone"}, {"status", 404}, {"body", "nope"}});
  auto result = install("s", "/skills/gone", std::nullopt);
  ASSERT_FALSE(result);
  // A non-success status is reported as the method, full URL, code and reason, and the body is
  // never unpacked.
  EXPECT_EQ(result.error().joined(), "GET " + platform_.base_url() + "/skills/gone status=404 Not Found");
  EXPECT_TRUE(only_old_skill_left(home(), "s"));
}

TEST_F(SkillArchive, SizeLimitAcceptsExactly64MiB) {
  constexpr std::size_t kLimit = 67108864;
  // A stored entry padded so that the whole archive is exactly the limit.
  const std::string probe = build_zip_with_python({{"big/", ""}, {"big/pad.bin", std::string(10, 'x'), false}});
  // Overhead is everything but the 10 payload bytes. For example, an overhead of 300 gives a pad
  // of 67108564 bytes and an archive of exactly 67108864.
  const std::size_t overhead = probe.size() - 10;
  const std::string exact =
      build_zip_with_python({{"big/", ""}, {"big/pad.bin", "", false, std::nullopt, std::nullopt, kLimit - overhead}});
  ASSERT_EQ(exact.size(), kLimit);
  auto installed = install("big", serve("exact.zip", exact), std::nullopt);
  ASSERT_TRUE(installed) << installed.error().joined();
  EXPECT_EQ(fs::file_size(home() / "big" / "pad.bin"), kLimit - overhead);

  // The body is not even a zip: the one byte over the limit must be caught before parsing.
  const std::string over(kLimit + 1, 'x');
  for (bool declared : {true, false}) {
    // Served once with a Content-Length and once without one, so both the declared-size check and
    // the counting of streamed bytes are exercised; both report the actual 67108865.
    nlohmann::json extra = declared ? nlohmann::json::object() : nlohmann::json{{"no_content_length", true}};
    auto result = install("big", serve(declared ? "over" : "over-chunked", over, extra), std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().joined(), "archive 超过大小上限: 67108865 bytes");
    // The exact-limit install made earlier is still in place with its own digest.
    EXPECT_EQ(read_install_marker(home() / "big")->sha256, sha256_hex(exact));
  }
}

// The archive must have one top folder, which becomes the slug's folder whatever its name. If a
// top folder named like the slug exists, other top-level entries are ignored. A folder implied
// only by file paths counts, and "." and ".." inside a path are resolved before the rule applies.
TEST_F(SkillArchive, SkillRootRule) {
  struct Case {
    const char* name;
    std::vector<ZipItem> items;
    std::string error;             // "" = installs
    std::vector<std::string> kept;  // files expected under <home>/s
  } cases[] = {
      {"renamed", {{"other/", ""}, {"other/SKILL.md", "a"}, {"other/sub/x.txt", "b"}}, "", {"SKILL.md", "sub/x.txt"}},
      {"slug-among-files", {{"s/SKILL.md", "a"}, {"README", "r"}, {"t/x", "y"}}, "", {"SKILL.md"}},
      {"implicit-folders", {{"deep/a/b.txt", "b"}}, "", {"a/b.txt"}},
      {"dotdot-inside", {{"s/a/../b.txt", "b"}, {"./s/./c.txt", "c"}}, "", {"b.txt", "c.txt"}},
      {"empty", {}, "zip 结构异常:顶层不是单一目录", {}},
      {"single-file", {{"SKILL.md", "a"}}, "zip 结构异常:顶层不是单一目录", {}},
      {"two-folders", {{"a/x", "1"}, {"b/y", "2"}}, "zip 结构异常:顶层不是单一目录", {}},
  };
  for (const auto& c : cases) {
    fs::remove_all(home());
    plant_old_skill(home(), "s");
    auto result = install("s", serve(c.name, build_zip_with_python(c.items)), std::nullopt);
    if (!c.error.empty()) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error().joined(), c.error) << c.name;
      EXPECT_TRUE(only_old_skill_left(home(), "s")) << c.name;
      continue;
    }
    ASSERT_TRUE(result) << c.name << ": " << result.error().joined();
    std::vector<std::string> files;
    // The marker is left out so that only unpacked files are compared.
    for (const auto& e : fs::recursive_directory_iterator(home() / "s"))
      if (e.is_regular_file() && e.path().filename() != ".korvex-store.json")
        files.push_back(fs::relative(e.path(), home() / "s").string());
    // Directory iteration order is unspecified, so the list is sorted before comparing.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, c.kept) << c.name;
    EXPECT_TRUE(read_install_marker(home() / "s")) << c.name;
  }
}

// Parent climbs, drive letters, absolute paths and backslash climbs are all refused. A long name
// shows its first 200 bytes and total size, control characters are escaped, and a non-zip or
// encrypted body fails at the opening or entry step.
TEST_F(SkillArchive, UnsafeEntriesAndBrokenArchivesKeepTheOldSkill) {
  struct Case {
    const char* name;
    std::string body;
    std::string error;
  } cases[] = {
      {"parent", build_zip_with_python({{"s/ok.txt", "1"}, {"../x.txt", "2"}}), "zip 含非法路径条目: ../x.txt"},
      {"drive", build_zip_with_python({{"C:/x", "2"}}), "zip 含非法路径条目: C:/x"},
      {"root", build_zip_with_python({{"/etc/x", "2"}}), "zip 含非法路径条目: /etc/x"},
      {"backslash-climb", build_zip_with_python({{"s\\..\\..\\x", "2"}}), "zip 含非法路径条目: s\\..\\..\\x"},
      // An over-long entry name is cut in the text (its start kept, its size said); controls in
      // it are escaped.
      {"long", build_zip_with_python({{"../" + std::string(3000, 'x'), "2"}}),
       "zip 含非法路径条目: ../" + std::string(197, 'x') + "... (3003 bytes)"},
      {"controls", build_zip_with_python({{"../\x1b[2J\r", "2"}}), "zip 含非法路径条目: ../\\x1b[2J\\x0d"},
      {"not-zip", "this is not a zip archive", "open zip"},
      {"encrypted", with_encryption_flag(build_zip_with_python({{"s/SKILL.md", "a", false}})), "zip entry"},
  };
  for (const auto& c : cases) {
    fs::remove_all(home());
    plant_old_skill(home(), "s");
    auto result = install("s", serve(c.name, c.body), std::nullopt);
    ASSERT_FALSE(result) << c.name;
    // Only the outermost context is compared, so causes reported by the zip library do not matter
    // here.
    EXPECT_EQ(result.error().outermost(), c.error) << c.name;
    EXPECT_TRUE(only_old_skill_left(home(), "s")) << c.name;
    // No x.txt may appear in the scratch root from any case.
    EXPECT_FALSE(fs::exists(scratch_.path() / "x.txt"));
  }
}

TEST_F(SkillArchive, LinkEntriesBecomePlainFiles) {
  const std::string zip = build_zip_with_python(
      {{"s/", ""}, {"s/escape", "/etc/passwd", true, 0120777}, {"s/run.sh", "echo", true, 0100755}});
  ASSERT_TRUE(install("s", serve("links.zip", zip), std::nullopt));
  // symlink_status inspects the entry itself, so a link would be seen even if its target exists.
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(home() / "s" / "escape")));
  // The link's target text becomes the plain file's content.
  EXPECT_EQ(read_file(home() / "s" / "escape"), "/etc/passwd");
}

// Entries that do not fit together (one below a file or a link of the archive, or a file or a
// link where a folder is needed) are refused before anything is written, in the runtime
// unpacker's words, naming the path where they meet; the old skill stays.
TEST_F(SkillArchive, EntriesBelowAFileOrALinkAreRefusedByName) {
  // The Unix mode of a symlink entry, as in LinkEntriesBecomePlainFiles.
  constexpr std::uint32_t kLink = 0120777;
  struct Case {
    const char* name;
    std::vector<ZipItem> items;
    const char* refusal;
  } cases[] = {
      {"file below a link", {{"s/", ""}, {"s/lnk", "elsewhere", true, kLink}, {"s/lnk/x.txt", "1"}}, "s/lnk"},
      {"folder below a link", {{"s/lnk", "elsewhere", true, kLink}, {"s/lnk/", ""}}, "s/lnk"},
      {"the skill's top a link", {{"s", "real", true, kLink}, {"s/SKILL.md", "1"}}, "s"},
      {"file below a file", {{"s/f", "1"}, {"s/f/x.txt", "2"}}, "s/f"},
      {"file where a folder was", {{"s/d/x.txt", "1"}, {"s/d", "2"}}, "s/d"},
      {"link where a folder was", {{"s/d/", ""}, {"s/d", "elsewhere", true, kLink}}, "s/d"},
      {"folder entry where a file was", {{"s/f", "1"}, {"s/f/", ""}}, "s/f"},
      {"after dot parts", {{"s/./lnk", "elsewhere", true, kLink}, {"s/x/../lnk/y", "1"}}, "s/lnk"},
  };
  // Gives every case its own route path, so a route added for an earlier case never answers a
  // later one.
  int served = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home());
    plant_old_skill(home(), "s");
    auto result = install("s", serve("crossing-" + std::to_string(++served), build_zip_with_python(c.items)), std::nullopt);
    ASSERT_FALSE(result);
    // The refusal names the normalised path where the entries meet, for example "s/./lnk" and
    // "s/x/../lnk/y" meet at "s/lnk".
    EXPECT_EQ(result.error().joined(), std::string("ZIP entry traverses a link or file: ") + c.refusal);
    EXPECT_TRUE(only_old_skill_left(home(), "s"));
  }
}

// An entry that comes again later in the archive replaces the earlier one whole: its content
// and its own mode (the file is made anew, not truncated). The marker replaces an entry of
// its name the same way. Every skill folder and file is the user's alone.
TEST_F(SkillArchive, LaterEntryOfTheSameNameWinsWithItsOwnMode) {
  struct Case {
    const char* name;
    std::uint32_t first;
    std::uint32_t later;
    unsigned mode;
  };
  // Only the later entry's owner execute bit decides the mode, and group and other bits are always
  // dropped: 0100644 gives 0600, while 0100755 and 0100700 give 0700.
  const Case cases[] = {
      {"executable, then plain", 0100755, 0100644, 0600},
      {"plain, then executable", 0100644, 0100755, 0700},
      {"executable, then executable", 0100700, 0100755, 0700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home());
    // The archive's own marker entry, even with an executable mode, is replaced by the installer's
    // marker at 0600.
    const std::string zip = build_zip_with_python({{"s/", ""},
                                                   {"s/run.sh", "first", true, c.first},
                                                   {"s/.korvex-store.json", "{}", true, 0100755},
                                                   {"s/run.sh", "later", true, c.later}});
    auto installed = install("s", serve("dup.zip", zip), std::nullopt);
    ASSERT_TRUE(installed) << installed.error().joined();
    EXPECT_EQ(read_file(home() / "s" / "run.sh"), "later");
    ASSERT_TRUE(read_install_marker(home() / "s"));
    // "." is the skill folder itself, kept at 0700.
    const std::map<std::string, unsigned> modes = {{".", 0700}, {"run.sh", c.mode}, {".korvex-store.json", 0600}};
    EXPECT_EQ(velmor_test::permissions_below(home() / "s"), modes);
  }
}

TEST_F(SkillArchive, ZipBombsAreRefusedWithoutUnpacking) {
  // A header that declares 3 GiB is refused before any byte is inflated.
  const std::string liar = build_zip_with_python({{"s/", ""}, {"s/big", std::string(1000, '\0'), true, {}, 0xC0000000u}});
  plant_old_skill(home(), "s");
  auto declared = install("s", serve("liar.zip", liar), std::nullopt);
  ASSERT_FALSE(declared);
  // The message names the cap, 1073741824 with the default limits, not the declared size.
  EXPECT_EQ(declared.error().joined(), "zip 解压后总大小超过上限: 1073741824 bytes");
  EXPECT_TRUE(only_old_skill_left(home(), "s"));

  // Honest sizes beyond a (small, for the test) cap stop while streaming to disk.
  SkillArchiveLimits limits = test_limits();
  limits.max_unpacked_bytes = 1 << 20;
  // Each 600000-byte entry fits under the 1048576-byte cap, but together they make 1200000, so the
  // limit applies to the running total across entries.
  const std::string zeros = build_zip_with_python({{"s/a", std::string(600000, '\0')}, {"s/b", std::string(600000, '\0')}});
  auto streamed = install("s", serve("zeros.zip", zeros), std::nullopt, std::nullopt, limits);
  ASSERT_FALSE(streamed);
  EXPECT_EQ(streamed.error().joined(), "zip 解压后总大小超过上限: 1048576 bytes");
  EXPECT_TRUE(only_old_skill_left(home(), "s"));

  limits = test_limits();
  limits.max_entries = 3;
  // There are no folder entries, so the archive has exactly four entries against a cap of three.
  const std::string many = build_zip_with_python({{"s/1", "1"}, {"s/2", "2"}, {"s/3", "3"}, {"s/4", "4"}});
  auto crowded = install("s", serve("many.zip", many), std::nullopt, std::nullopt, limits);
  ASSERT_FALSE(crowded);
  EXPECT_EQ(crowded.error().joined(), "zip 条目数超过上限: 4 > 3");
}

TEST_F(SkillArchive, CredentialsStayOnThePlatformsOrigin) {
  FakePlatform foreign;
  const std::string zip = simple_skill("s");
  const fs::path file = scratch_.path() / "foreign.zip";
  write_file(file, zip);
  foreign.add_route({{"path", "/cdn/s.zip"}, {"body_file", file.string()}});
  // Absolute URL on another origin, and a redirect from the platform to it.
  platform_.add_route({{"path", "/skills/moved"}, {"status", 302}, {"headers", {{"Location", foreign.base_url() + "/cdn/s.zip"}}}});
  // An absolute URL on another origin is fetched without the token, the enterprise header or the
  // enterprise query.
  ASSERT_TRUE(install("s", foreign.base_url() + "/cdn/s.zip", std::nullopt, "e1"));
  // The platform's redirect to the other origin drops the credentials on that hop.
  ASSERT_TRUE(install("s", "/skills/moved", std::nullopt, "e1"));
  // Absolute URL on the platform's own origin carries them.
  ASSERT_TRUE(install("s", platform_.base_url() + "/skills/moved", std::nullopt, "e1"));

  // There is one foreign request per install, three in all, and none carries credentials.
  const auto seen_abroad = foreign.requests();
  ASSERT_EQ(seen_abroad.size(), 3u);
  for (const auto& request : seen_abroad) {
    EXPECT_FALSE(request["headers"].contains("authorization")) << request.dump();
    EXPECT_FALSE(request["headers"].contains("x-enterprise-id")) << request.dump();
    EXPECT_EQ(request["query"], "") << request.dump();
  }
  // Only the second and third installs reach the platform; each carries the token, the header and
  // the query.
  const auto seen_home = platform_.requests();
  ASSERT_EQ(seen_home.size(), 2u);
  for (const auto& request : seen_home) {
    EXPECT_EQ(request["headers"]["authorization"], "Bearer tok");
    EXPECT_EQ(request["headers"]["x-enterprise-id"], "e1");
    EXPECT_EQ(request["query"], "enterpriseId=e1");
  }

  // A relative redirect stays on the platform and keeps the credentials (headers only:
  // the query of the new location is the platform's own).
  platform_.clear_requests();
  const std::string path = serve("real.zip", zip);
  // The relative Location is resolved against "/skills/relative", giving "/skills/real.zip", the
  // route served above.
  platform_.add_route({{"path", "/skills/relative"}, {"status", 307}, {"headers", {{"Location", "real.zip"}}}});
  // Passing the digest proves the bytes came from the redirect's target.
  ASSERT_TRUE(install("s", "/skills/relative", sha256_hex(zip), "e1"));
  const auto hops = platform_.requests();
  ASSERT_EQ(hops.size(), 2u);
  EXPECT_EQ(hops[1]["path"], path);
  EXPECT_EQ(hops[1]["headers"]["authorization"], "Bearer tok");
  EXPECT_EQ(hops[1]["headers"]["x-enterprise-id"], "e1");
}

TEST_F(SkillArchive, HeaderValuesCannotCarryLineBreaks) {
  const std::string path = serve("s.zip", simple_skill("s"));
  // A CR LF pair and a lone trailing LF are both refused when the request is built.
  for (const char* enterprise : {"e1\r\nX-Evil: 1", "e1\n"}) {
    auto result = install("s", path, std::nullopt, enterprise);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().joined(), "GET " + platform_.base_url() + path + ": builder error: invalid header value");
  }
  // The refusal happens before anything is sent, so the platform records no request.
  EXPECT_TRUE(platform_.requests().empty());
}

// Extra fields are ignored, and an array giving slug, sha256 and origin in that order is accepted.
// A missing origin, trailing text, invalid UTF-8 anywhere, and an empty file are all unreadable.
TEST(InstallMarker, ReadIsTolerant) {
  TempDir dir;
  const fs::path marker = dir.path() / ".korvex-store.json";
  struct Case {
    std::string text;
    bool readable;
  } cases[] = {
      {R"({"slug":"a","sha256":"D","origin":"store","extra":{"x":[1]}})", true},
      {R"(["a","D","store"])", true},
      {R"({"slug":"a","sha256":"D"})", false},
      {R"({"slug":"a","sha256":"D","origin":"store"} x)", false},
      {"\xFF", false},
      {"{\"slug\":\"a\",\"sha256\":\"D\",\"origin\":\"store\",\"x\":\"\xFF\"}", false},
      {"", false},
  };
  for (const auto& c : cases) {
    write_file(marker, c.text);
    EXPECT_EQ(read_install_marker(dir.path()).has_value(), c.readable) << c.text;
  }
  fs::remove(marker);
  // With no marker file the result is empty, not an error.
  EXPECT_FALSE(read_install_marker(dir.path()));
  // A marker that is a symlink is not followed.
  write_file(dir.path() / "elsewhere.json", R"({"slug":"a","sha256":"D","origin":"store"})");
  fs::create_symlink(dir.path() / "elsewhere.json", marker);
  // The symlinked file holds a valid marker, so only the refusal to follow the link can explain
  // the empty result.
  EXPECT_FALSE(read_install_marker(dir.path()));
  // Nor is a FIFO waited on.
  fs::remove(marker);
  // Opening a FIFO for reading blocks until a writer appears, so the marker must be rejected by
  // its file type without opening it.
  ASSERT_EQ(::mkfifo(marker.c_str(), 0644), 0);
  EXPECT_FALSE(read_install_marker(dir.path()));
}

}  // namespace
}  // namespace velmor
