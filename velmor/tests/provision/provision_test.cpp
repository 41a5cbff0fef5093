// The three synchronisation steps against a fake platform: requests, installs, skips,
// pruning and the exact diagnostic lines.
#include "velmor/provision/provision.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fake_platform.h"
#include "support/files.h"
#include "support/temp_home.h"
#include "support/zip_builder.h"
#include "velmor/provision/agent_workspace.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using velmor_test::FakePlatform;
using velmor_test::TempDir;
using velmor_test::build_zip_with_python;
using velmor_test::read_file;
using velmor_test::sha256_hex;
using velmor_test::write_file;

namespace velmor {
namespace {

// Each test gets its own scratch folder, fake platform, options and collected lines. Every log
// line goes through options_.log_line into lines_, so tests compare exact lines instead of
// capturing stderr. Only LinesGoToStandardErrorByDefault calls a step without options_.
class Sync : public ::testing::Test {
 protected:
  void SetUp() override {
    // USER is fixed and TZ cleared so the steps do not see the values of the shell that runs the
    // tests.
    setenv("USER", "ada", 1);
    unsetenv("TZ");
    // The lambda captures this. That works because lines_ and options_ are members of the same
    // fixture and live as long as each other.
    options_.log_line = [this](std::string_view line) { lines_.emplace_back(line); };
  }

  // Serves a one-folder skill ZIP at /files/<slug>-<version>.zip; returns {url path, digest}.
  std::pair<std::string, std::string> serve_skill(const std::string& slug, const std::string& version) {
    // SKILL.md holds "slug version", so a later read can tell which archive was unpacked
    // (RepeatedSlugsAreEachHandledInOrder expects "web 2").
    const std::string zip = build_zip_with_python({{slug + "/SKILL.md", slug + " " + version}});
    const std::string name = slug + "-" + version + ".zip";
    // The archive file lands in the scratch root beside the agents root.
    // OneFailingAgentDoesNotStopTheOthers expects these <slug>-<version>.zip names in its
    // top-level listing.
    write_file(scratch_.path() / name, zip);
    platform_.add_route({{"path", "/files/" + name}, {"body_file", (scratch_.path() / name).string()}});
    // The digest is taken over the ZIP bytes, which is what the manifest's sha256 field is
    // compared against.
    return {"/files/" + name, sha256_hex(zip)};
  }
  void reply(std::string_view path, const nlohmann::json& body) {
    platform_.add_route({{"path", std::string(path)}, {"body_json", body}});
  }
  // Only downloads under /files/ are counted, so the manifest, agent and channel requests do not
  // affect the checks on archive fetches.
  std::vector<std::string> archive_requests() const {
    std::vector<std::string> paths;
    for (const auto& r : platform_.requests())
      if (r["path"].get<std::string>().starts_with("/files/")) paths.push_back(r["path"]);
    return paths;
  }
  fs::path agents_root() const { return scratch_.path() / "openclaw-agents"; }
  // The skills home sits under .openclaw/state, so PruneNeverDeletesThroughALink can swap the
  // state folder for a link.
  fs::path skills_home() const { return scratch_.path() / ".openclaw" / "state" / "skills"; }

  TempDir scratch_;
  FakePlatform platform_;
  SyncOptions options_;
  std::vector<std::string> lines_;
};

// One run of all three steps. a1's private skill has no sha256 and is still installed. pdf's
// archive URL is absolute and web's is a path on the base; both are fetched. The "custom" manifest
// entry is neither fetched nor unpacked.
TEST_F(Sync, FreshRunInstallsAgentsSkillsAndChannels) {
  const auto [private_path, private_digest] = serve_skill("helper", "1");
  const auto [web_path, web_digest] = serve_skill("web", "1");
  const auto [pdf_path, pdf_digest] = serve_skill("pdf", "1");
  reply(kAgentsPath, {{"default", "a1"},
                      {"agents",
                       {{{"id", "a1"},
                         {"name", "Ada"},
                         {"workspace", {{"soulMd", "soul"}}},
                         {"privateSkills", {{{"slug", "helper"}, {"archiveUrl", private_path}}}}},
                        {{"id", "b2"}, {"name", "Bob"}, {"emoji", "🤖"}, {"workspace", nlohmann::json::object()}}}}});
  reply(kSkillsManifestPath,
        {{{"slug", "web"}, {"sha256", web_digest}, {"archiveUrl", web_path}, {"origin", "store"}},
         {{"slug", "pdf"}, {"sha256", pdf_digest}, {"archiveUrl", platform_.base_url() + pdf_path}, {"origin", "store"}},
         {{"slug", "mine"}, {"sha256", "x"}, {"archiveUrl", "/files/none.zip"}, {"origin", "custom"}}});
  reply(kChannelsPath, {{"channels",
                         {{{"id", "1"}, {"platform", "wecom"}, {"accountId", "c1"}, {"appSecret", "s"}},
                          {{"id", "2"}, {"platform", "feishu"}, {"accountId", "c2"}, {"appSecret", "s"}},
                          {{"id", "3"}, {"platform", "wecom"}, {"accountId", "c3"}, {"appSecret", "s"}}}}});

  // The outer check means the step did not fail, and the inner one means it produced a result. A
  // skipped step succeeds with no result.
  auto agents = agent_sync("jwt", platform_.base_url(), "e1", agents_root(), options_);
  ASSERT_TRUE(agents);
  ASSERT_TRUE(*agents);
  EXPECT_EQ((*agents)->agents.size(), 2u);
  ASSERT_TRUE(skill_sync("jwt", platform_.base_url(), "e1", skills_home(), options_));
  auto channels = channels_sync("jwt", platform_.base_url(), "e1", options_);
  ASSERT_TRUE(channels);
  ASSERT_TRUE(*channels);
  EXPECT_EQ((*channels)->size(), 3u);

  EXPECT_EQ(read_file(agents_root() / "a1" / "SOUL.md"), "soul");
  // IDENTITY.md is built from name and emoji, so b2 gets one even though its workspace object is
  // empty.
  EXPECT_EQ(read_file(agents_root() / "b2" / "IDENTITY.md"), "# IDENTITY\nName: Bob\nEmoji: 🤖\n");
  EXPECT_EQ(read_file(agents_root() / "a1" / "skills" / "helper" / "SKILL.md"), "helper 1");
  EXPECT_EQ(read_file(skills_home() / "web" / "SKILL.md"), "web 1");
  EXPECT_EQ(read_file(skills_home() / "pdf" / "SKILL.md"), "pdf 1");
  EXPECT_FALSE(fs::exists(skills_home() / "mine"));
  // manifest=3 counts the custom entry, but installed=2 counts only the store skills. The channel
  // line lists platforms in the order sent, repeats included.
  EXPECT_THAT(lines_, ElementsAre("[agent_sync] synced 2 agents,default=Some(\"a1\")",
                                  "[skill_sync] manifest=3 installed=2 pruned=0",
                                  "[channels_sync] synced 3 channels (platforms: wecom,feishu,wecom)"));
  // The enterprise id "e1" goes out both as a header and as a query parameter on every request,
  // archive downloads included.
  for (const auto& request : platform_.requests()) {
    EXPECT_EQ(request["headers"]["authorization"], "Bearer jwt") << request["path"];
    EXPECT_EQ(request["headers"]["x-enterprise-id"], "e1") << request["path"];
    EXPECT_EQ(request["query"], "enterpriseId=e1") << request["path"];
  }
}

TEST_F(Sync, SecondRunSkipsCurrentSkillsAndPrunesWithdrawnOnes) {
  const auto [web_path, web_digest] = serve_skill("web", "1");
  const auto [pdf_path, pdf_digest] = serve_skill("pdf", "1");
  reply(kSkillsManifestPath, {{{"slug", "web"}, {"sha256", web_digest}, {"archiveUrl", web_path}, {"origin", "store"}},
                              {{"slug", "pdf"}, {"sha256", pdf_digest}, {"archiveUrl", pdf_path}, {"origin", "store"}}});
  // Without an enterprise id the first run still installs both store skills, with one download
  // each.
  ASSERT_TRUE(skill_sync("jwt", platform_.base_url(), std::nullopt, skills_home(), options_));
  ASSERT_EQ(archive_requests().size(), 2u);

  // A marker written in capitals is still current; folders of other origins, without a
  // marker, or under another name with a wanted slug are left alone; a symlink to a store
  // skill elsewhere is never followed.
  const std::string web_marker = read_file(skills_home() / "web" / ".korvex-store.json");
  std::string upper_marker = web_marker;
  // The immediately invoked lambda upper-cases the digest, and find locates its text inside the
  // marker. A match that ignores case keeps web current, so it is not fetched again.
  upper_marker.replace(upper_marker.find(web_digest), web_digest.size(),
                       [&] { std::string u = web_digest; for (char& c : u) c = static_cast<char>(std::toupper(c)); return u; }());
  write_file(skills_home() / "web" / ".korvex-store.json", upper_marker);
  fs::create_directories(skills_home() / "custom");
  // This marker's origin is custom, so the prune leaves the folder alone even though its slug is
  // not in the manifest.
  write_file(skills_home() / "custom" / ".korvex-store.json", R"({"slug":"old","sha256":"x","origin":"custom"})");
  fs::create_directories(skills_home() / "plain");
  fs::create_directories(skills_home() / "web-copy");
  write_file(skills_home() / "web-copy" / ".korvex-store.json", R"({"slug":"web","sha256":"x","origin":"store"})");
  fs::create_directories(scratch_.path() / "elsewhere");
  write_file(scratch_.path() / "elsewhere" / ".korvex-store.json", R"({"slug":"gone","sha256":"x","origin":"store"})");
  // The symlinked folder holds a store marker for a slug that is not wanted. Only the link is
  // visible in the skills home, and its target must survive.
  fs::create_directory_symlink(scratch_.path() / "elsewhere", skills_home() / "linked");

  // Clearing both makes the next checks see only the second run's downloads and lines.
  platform_.clear_requests();
  lines_.clear();
  // pdf is now sent with origin custom, so its installed store folder is no longer wanted and is
  // the one folder pruned.
  reply(kSkillsManifestPath, {{{"slug", "web"}, {"sha256", web_digest}, {"archiveUrl", web_path}, {"origin", "store"}},
                              {{"slug", "pdf"}, {"sha256", "x"}, {"archiveUrl", pdf_path}, {"origin", "custom"}}});
  ASSERT_TRUE(skill_sync("jwt", platform_.base_url(), std::nullopt, skills_home(), options_));
  EXPECT_TRUE(archive_requests().empty());
  EXPECT_THAT(lines_, ElementsAre("[skill_sync] manifest=2 installed=0 pruned=1"));
  EXPECT_FALSE(fs::exists(skills_home() / "pdf"));
  for (const char* kept : {"web", "custom", "plain", "web-copy", "linked"})
    EXPECT_TRUE(fs::exists(fs::symlink_status(skills_home() / kept))) << kept;
  EXPECT_TRUE(fs::exists(scratch_.path() / "elsewhere" / ".korvex-store.json"));
}

// A refused archive reads in the sync's line as the unpacker refused it: the path and why.
TEST_F(Sync, ASkillRefusedForALinkEntryIsNamedWithItsReason) {
  // The entries are a directory, then a symlink "link-skill/data" to "/etc" (0120777 is the
  // symlink file type with full permissions), then a file under that link. The unpacker refuses
  // the whole archive.
  const std::string zip = build_zip_with_python(
      {{"link-skill/", ""}, {"link-skill/data", "/etc", true, 0120777}, {"link-skill/data/SKILL.md", "x"}});
  write_file(scratch_.path() / "link.zip", zip);
  platform_.add_route({{"path", "/files/link.zip"}, {"body_file", (scratch_.path() / "link.zip").string()}});
  reply(kSkillsManifestPath,
        {{{"slug", "link-skill"}, {"sha256", sha256_hex(zip)}, {"archiveUrl", "/files/link.zip"}, {"origin", "store"}}});
  ASSERT_TRUE(skill_sync("jwt", platform_.base_url(), std::nullopt, skills_home(), options_));
  EXPECT_THAT(lines_, ElementsAre("[skill_sync] install link-skill failed: ZIP entry traverses a link or file: "
                                  "link-skill/data",
                                  "[skill_sync] manifest=1 installed=0 pruned=0"));
  // An empty skills home shows the refused archive left nothing behind, not even its slug folder.
  EXPECT_TRUE(fs::is_empty(skills_home()));
}

// Both entries for one slug are installed in list order, each counted, so the later archive is the
// one left on disk.
TEST_F(Sync, RepeatedSlugsAreEachHandledInOrder) {
  const auto [v1_path, v1_digest] = serve_skill("web", "1");
  const auto [v2_path, v2_digest] = serve_skill("web", "2");
  reply(kSkillsManifestPath, {{{"slug", "web"}, {"sha256", v1_digest}, {"archiveUrl", v1_path}, {"origin", "store"}},
                              {{"slug", "web"}, {"sha256", v2_digest}, {"archiveUrl", v2_path}, {"origin", "store"}}});
  ASSERT_TRUE(skill_sync("jwt", platform_.base_url(), std::nullopt, skills_home(), options_));
  EXPECT_THAT(lines_, ElementsAre("[skill_sync] manifest=2 installed=2 pruned=0"));
  EXPECT_EQ(read_file(skills_home() / "web" / "SKILL.md"), "web 2");
}

// Tokens of only white space (tab, newline, ideographic space) count as blank. Only agent_sync
// writes a line; skill_sync and channels_sync stay silent. No request is sent, nothing is pruned,
// and the agents root is never created.
TEST_F(Sync, BlankTokenSkipsEveryStepWithoutARequest) {
  fs::create_directories(skills_home() / "old");
  write_file(skills_home() / "old" / ".korvex-store.json", R"({"slug":"old","sha256":"x","origin":"store"})");
  auto agents = agent_sync(" \t ", platform_.base_url(), "e1", agents_root(), options_);
  auto skills = skill_sync("  ", platform_.base_url(), "e1", skills_home(), options_);
  auto channels = channels_sync("\xE3\x80\x80\n", platform_.base_url(), "e1", options_);  // U+3000 is white space
  ASSERT_TRUE(agents);
  EXPECT_FALSE(*agents);
  EXPECT_TRUE(skills);
  ASSERT_TRUE(channels);
  EXPECT_FALSE(*channels);
  EXPECT_THAT(lines_, ElementsAre("[agent_sync] KORVEX_USER_JWT empty,skip sync"));
  EXPECT_TRUE(platform_.requests().empty());
  EXPECT_TRUE(fs::exists(skills_home() / "old"));
  EXPECT_FALSE(fs::exists(agents_root()));
}

// With no options argument, the line goes to stderr with a trailing newline.
TEST_F(Sync, LinesGoToStandardErrorByDefault) {
  ::testing::internal::CaptureStderr();
  // Passing std::nullopt for the enterprise id here shows the blank-token skip does not depend on
  // it.
  auto agents = agent_sync(" ", platform_.base_url(), std::nullopt, agents_root());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[agent_sync] KORVEX_USER_JWT empty,skip sync\n");
  ASSERT_TRUE(agents);
  EXPECT_FALSE(*agents);
}

// An absent, empty or blank id adds neither query nor header. A non-blank id is sent as given, so
// its spaces show up form-encoded as "+" in the query. The base's "///" is dropped before the
// channels path is joined on.
TEST_F(Sync, EnterpriseIdOnlyWhenNotBlankAndSentUntrimmed) {
  reply(kChannelsPath, {{"channels", nlohmann::json::array()}});
  struct Case {
    std::optional<std::string> id;
    std::string query;
    bool header;
  } cases[] = {{std::nullopt, "", false}, {"", "", false}, {"  ", "", false}, {" e1 ", "enterpriseId=+e1+", true}};
  for (const auto& c : cases) {
    platform_.clear_requests();
    ASSERT_TRUE(channels_sync("jwt", platform_.base_url() + "///", c.id, options_));
    const auto requests = platform_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["path"], std::string(kChannelsPath));
    EXPECT_EQ(requests[0]["query"], c.query);
    EXPECT_EQ(requests[0]["headers"].contains("x-enterprise-id"), c.header);
    // The server drops the white space before a header value, as HTTP lets it; the space
    // after it shows the id went out untrimmed.
    if (c.header) {
      EXPECT_EQ(requests[0]["headers"]["x-enterprise-id"], "e1 ");
    }
  }
  // Each round logs one summary line; the last one reflects the empty channel list.
  EXPECT_EQ(lines_.back(), "[channels_sync] synced 0 channels (platforms: )");
}

// Each step turns a platform problem into one line and no result. A known status prints its reason
// phrase, and 599 prints "<unknown status code>". A body that fails to decode names the missing
// field and its position. skill_sync still succeeds, but prunes nothing and creates no agents
// root.
TEST_F(Sync, ProblemsOfThePlatformAreOneLineAndNothing) {
  const std::string base = platform_.base_url();
  platform_.add_route({{"path", std::string(kAgentsPath)}, {"status", 401}, {"body", "no"}});
  platform_.add_route({{"path", std::string(kSkillsManifestPath)}, {"status", 599}, {"body", "?"}});
  // This channel lacks its platform field, so decoding fails on it, as the third expected line
  // shows.
  platform_.add_route({{"path", std::string(kChannelsPath)}, {"body", R"({"channels":[{"id":"1"}]})"}});
  fs::create_directories(skills_home() / "old");
  write_file(skills_home() / "old" / ".korvex-store.json", R"({"slug":"old","sha256":"x","origin":"store"})");

  auto agents = agent_sync("jwt", base, std::nullopt, agents_root(), options_);
  auto skills = skill_sync("jwt", base, std::nullopt, skills_home(), options_);
  auto channels = channels_sync("jwt", base, std::nullopt, options_);
  ASSERT_TRUE(agents);
  EXPECT_FALSE(*agents);
  EXPECT_TRUE(skills);
  ASSERT_TRUE(channels);
  EXPECT_FALSE(*channels);
  EXPECT_THAT(lines_, ElementsAre("[agent_sync] GET " + base + std::string(kAgentsPath) + " status=401 Unauthorized — skip",
                                  "[skill_sync] GET " + base + std::string(kSkillsManifestPath) +
                                      " status=599 <unknown status code> — skip",
                                  "[channels_sync] decode response failed: error decoding response body: "
                                  "missing field `platform` at line 1 column 23 — skip"));
  EXPECT_TRUE(fs::exists(skills_home() / "old"));
  EXPECT_FALSE(fs::exists(agents_root()));

  // No answer in time, and nothing listening at all.
  lines_.clear();
  platform_.add_route({{"path", std::string(kAgentsPath)}, {"hang", true}});
  // A short timeout makes the hanging agents route fail within 300 ms.
  options_.request_timeout = std::chrono::milliseconds(300);
  auto hung = agent_sync("jwt", base, std::nullopt, agents_root(), options_);
  ASSERT_TRUE(hung);
  EXPECT_FALSE(*hung);
  // Port 1 is used as an address with nothing listening. The expected line shows the channels path
  // joined directly onto the base.
  auto refused = channels_sync("jwt", "http://127.0.0.1:1", std::nullopt, options_);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(*refused);
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_THAT(lines_[0], ::testing::StartsWith("[agent_sync] GET " + base + std::string(kAgentsPath) + " failed: "));
  EXPECT_THAT(lines_[1], ::testing::StartsWith("[channels_sync] GET http://127.0.0.1:1/api/v1/openclaw/me/channels failed: "));
  // Every failure line, whatever its cause, ends with " — skip".
  for (const auto& line : lines_) EXPECT_THAT(line, ::testing::EndsWith(" — skip"));
}

// An agent with no name and a manifest that is an object both fail to decode. They give lines and
// no result, and the "old" folder survives. Then a digest mismatch on one store skill gives a line
// and is left uncounted, while the next skill installs and the prune runs.
TEST_F(Sync, UndecodableRepliesAndAFailingStoreSkillAreLines) {
  const std::string base = platform_.base_url();
  platform_.add_route({{"path", std::string(kAgentsPath)}, {"body", R"({"agents":[{"id":"a"}]})"}});
  platform_.add_route({{"path", std::string(kSkillsManifestPath)}, {"body", "{}"}});
  fs::create_directories(skills_home() / "old");
  write_file(skills_home() / "old" / ".korvex-store.json", R"({"slug":"old","sha256":"x","origin":"store"})");

  auto agents = agent_sync("jwt", base, std::nullopt, agents_root(), options_);
  auto skills = skill_sync("jwt", base, std::nullopt, skills_home(), options_);
  ASSERT_TRUE(agents);
  EXPECT_FALSE(*agents);
  EXPECT_TRUE(skills);
  EXPECT_TRUE(fs::exists(skills_home() / "old")) << "an undecodable manifest prunes nothing";

  // A store skill whose archive does not match its digest: a line, not counted, the step goes on.
  const auto [web_path, web_digest] = serve_skill("web", "1");
  const auto [pdf_path, pdf_digest] = serve_skill("pdf", "1");
  // "00" cannot match the web archive's digest, so only web fails.
  reply(kSkillsManifestPath, {{{"slug", "web"}, {"sha256", "00"}, {"archiveUrl", web_path}, {"origin", "store"}},
                              {{"slug", "pdf"}, {"sha256", pdf_digest}, {"archiveUrl", pdf_path}, {"origin", "store"}}});
  ASSERT_TRUE(skill_sync("jwt", base, std::nullopt, skills_home(), options_));
  EXPECT_THAT(lines_, ElementsAre("[agent_sync] decode response failed: error decoding response body: "
                                  "missing field `name` at line 1 column 21 — skip",
                                  "[skill_sync] decode manifest failed: error decoding response body: "
                                  "invalid type: map, expected a sequence at line 1 column 0 — skip",
                                  "[skill_sync] install web failed: sha256 不匹配: expected=00 actual=" + web_digest,
                                  "[skill_sync] manifest=2 installed=1 pruned=1"));
  // A skill that fails its digest check leaves no folder behind.
  EXPECT_FALSE(fs::exists(skills_home() / "web"));
  EXPECT_EQ(read_file(skills_home() / "pdf" / "SKILL.md"), "pdf 1");
}

// a1's SOUL.md is pre-made as a directory, so its workspace write fails and its private skills are
// skipped. "../evil" is refused as an id. a3's two skill failures are lines, but a3 is still
// configured. a4's folder is a link, so mkdir fails and nothing is written through it. The summary
// counts all four agents sent.
TEST_F(Sync, OneFailingAgentDoesNotStopTheOthers) {
  const auto [p1_path, p1_digest] = serve_skill("p1", "1");
  const auto [p2_path, p2_digest] = serve_skill("p2", "1");
  const auto [p3_path, p3_digest] = serve_skill("p3", "1");
  reply(kAgentsPath,
        {{"agents",
          {{{"id", "a1"}, {"name", "A"}, {"workspace", {{"soulMd", "s"}}},
            {"privateSkills", {{{"slug", "p1"}, {"archiveUrl", p1_path}, {"sha256", p1_digest}},
                               {{"slug", "bad.slug"}, {"archiveUrl", p1_path}}}}},
           {{"id", "../evil"}, {"name", "E"}, {"workspace", nlohmann::json::object()},
            {"privateSkills", {{{"slug", "p2"}, {"archiveUrl", p2_path}}}}},
           {{"id", "a3"}, {"name", "C"}, {"workspace", nlohmann::json::object()},
            {"privateSkills", {{{"slug", "p3"}, {"archiveUrl", p3_path}, {"sha256", "00"}},
                               {{"slug", "bad.slug"}, {"archiveUrl", p3_path}}}}},
           {{"id", "a4"}, {"name", "D"}, {"workspace", nlohmann::json::object()},
            {"privateSkills", {{{"slug", "p2"}, {"archiveUrl", p2_path}}}}}}}});
  fs::create_directories(agents_root() / "a1" / "SOUL.md");  // the workspace write of a1 fails
  fs::create_directories(scratch_.path() / "p1-1.zip.d");
  fs::create_directory_symlink(scratch_.path() / "p1-1.zip.d", agents_root() / "a4");  // leads elsewhere

  auto agents = agent_sync("jwt", platform_.base_url(), std::nullopt, agents_root(), options_);
  ASSERT_TRUE(agents);
  ASSERT_TRUE(*agents);
  EXPECT_THAT(lines_,
              ElementsAre("[agent_sync] write workspace for a1 failed: write " + (agents_root() / "a1" / "SOUL.md").string(),
                          "[agent_sync] agent a1 not configured: its workspace was not written",
                          "[agent_sync] write workspace for ../evil failed: 非法 agent id: ../evil",
                          "[agent_sync] agent ../evil not configured: its workspace was not written",
                          "[agent_sync] private skill p3 for a3 failed: sha256 不匹配: expected=00 actual=" + p3_digest,
                          "[agent_sync] private skill bad.slug for a3 failed: 非法 slug: bad.slug",
                          "[agent_sync] write workspace for a4 failed: mkdir " + (agents_root() / "a4").string(),
                          "[agent_sync] agent a4 not configured: its workspace was not written",
                          "[agent_sync] synced 4 agents,default=None"));
  // Only the agent whose workspace was written is handed on to be configured.
  ASSERT_EQ((*agents)->agents.size(), 1u);
  EXPECT_EQ((*agents)->agents[0].id, "a3");
  // An agent that is not configured gets nothing: its private skills are neither fetched
  // nor unpacked.
  EXPECT_FALSE(fs::exists(agents_root() / "a1" / "skills"));
  EXPECT_TRUE(fs::exists(agents_root() / "a3" / "IDENTITY.md"));
  // Only p3 is downloaded. "bad.slug" is refused before any fetch, and a1 and a4 never reach their
  // skills.
  EXPECT_THAT(archive_requests(), ElementsAre(p3_path));
  // Nothing landed beside the agents root.
  std::vector<std::string> top;
  for (const auto& e : fs::directory_iterator(scratch_.path())) top.push_back(e.path().filename().string());
  std::sort(top.begin(), top.end());
  // Besides the agents root, only the archive files served by serve_skill and the link's target
  // folder are in the scratch root. No unpacked or escaped content is there.
  EXPECT_THAT(top, ElementsAre("openclaw-agents", "p1-1.zip", "p1-1.zip.d", "p2-1.zip", "p3-1.zip"));
  EXPECT_TRUE(fs::is_empty(scratch_.path() / "p1-1.zip.d"));
  EXPECT_FALSE(fs::exists(scratch_.path() / "evil"));
}

// A later agent with an earlier agent's id is refused whole and said once: it writes no
// workspace over the earlier one's, gets none of its private skills, and the others are
// configured. An id that repeats one whose workspace failed is refused just the same.
TEST_F(Sync, AnAgentRepeatingAnEarlierIdIsRefusedAlone) {
  const auto [p1_path, p1_digest] = serve_skill("p1", "1");
  const auto [p2_path, p2_digest] = serve_skill("p2", "1");
  reply(kAgentsPath,
        {{"default", "a1"},
         {"agents",
          {{{"id", "a1"}, {"name", "Ada"}, {"workspace", {{"soulMd", "ada"}}}},
           {{"id", "b2"}, {"name", "Bob"}, {"workspace", nlohmann::json::object()}},
           {{"id", "c3"}, {"name", "Cy"}, {"workspace", {{"soulMd", "c3"}}}},
           {{"id", "a1"}, {"name", "Imposter"}, {"workspace", {{"soulMd", "imposter"}}},
            {"privateSkills", {{{"slug", "p1"}, {"archiveUrl", p1_path}}}}},
           {{"id", "c3"}, {"name", "Cy again"}, {"workspace", nlohmann::json::object()},
            {"privateSkills", {{{"slug", "p2"}, {"archiveUrl", p2_path}}}}}}}});
  fs::create_directories(agents_root() / "c3" / "SOUL.md");  // the workspace write of c3 fails

  auto agents = agent_sync("jwt", platform_.base_url(), std::nullopt, agents_root(), options_);
  ASSERT_TRUE(agents && *agents);
  EXPECT_THAT(lines_,
              ElementsAre("[agent_sync] write workspace for c3 failed: write " + (agents_root() / "c3" / "SOUL.md").string(),
                          "[agent_sync] agent c3 not configured: its workspace was not written",
                          "[agent_sync] agent a1 refused: its id repeats an earlier agent's; not configured",
                          "[agent_sync] agent c3 refused: its id repeats an earlier agent's; not configured",
                          "[agent_sync] synced 5 agents,default=Some(\"a1\")"));
  std::vector<std::string> names;
  for (const MeAgent& kept : (*agents)->agents) names.push_back(kept.id + " " + kept.name);
  EXPECT_THAT(names, ElementsAre("a1 Ada", "b2 Bob"));
  EXPECT_EQ(read_file(agents_root() / "a1" / "SOUL.md"), "ada");
  EXPECT_EQ(read_file(agents_root() / "a1" / "IDENTITY.md"), "# IDENTITY\nName: Ada\n");
  // c3's blocking directory is untouched, which shows the repeated c3 wrote nothing.
  EXPECT_TRUE(fs::is_directory(agents_root() / "c3" / "SOUL.md"));
  EXPECT_FALSE(fs::exists(agents_root() / "a1" / "skills" / "p1"));
  EXPECT_FALSE(fs::exists(agents_root() / "c3" / "skills"));
  // Neither refused repeat's private skill archive is requested.
  EXPECT_THAT(archive_requests(), ElementsAre());
}

// A later channel of a platform and accountId already taken would replace the earlier one's
// account in openclaw.json: it is refused whole in one line that quotes no secret, and the
// earlier one is kept as sent. Only an accepted channel takes its account: a refused one
// leaves it to the next.
TEST_F(Sync, AChannelRepeatingAnEarlierAccountIsRefusedAlone) {
  // Builds one channel object with the four fields the sync reads.
  const auto channel = [](std::string id, std::string platform, std::string account, std::string secret) {
    return nlohmann::json{{"id", id}, {"platform", platform}, {"accountId", account}, {"appSecret", secret}};
  };
  nlohmann::json first = channel("1", "wecom", "corp1", "secret-A");
  // isDefault on the first channel checks that the accepted earlier channel is kept exactly as
  // sent.
  first["isDefault"] = true;
  // Channel 4 is refused for its secret, so corp2 stays free: 5 takes the account and 6 becomes
  // the repeat. Channel 3 shares corp1 but on another platform, so it is accepted.
  reply(kChannelsPath, {{"channels",
                         {first, channel("2", "wecom", "corp1", "secret-B"),
                          channel("3", "feishu", "corp1", "secret-C"),   // another platform: its own account
                          channel("4", "wecom", "corp2", "two words"),   // refused for its secret
                          channel("5", "wecom", "corp2", "secret-E"),
                          channel("6", "wecom", "corp2", "secret-F")}}});
  auto channels = channels_sync("jwt", platform_.base_url(), std::nullopt, options_);
  ASSERT_TRUE(channels && *channels);
  const std::string kRepeat = "its platform and accountId repeat an earlier channel's; not configured";
  EXPECT_THAT(lines_,
              ElementsAre("[channels_sync] channel 2 (platform wecom) refused: " + kRepeat,
                          "[channels_sync] channel 4 (platform wecom) refused: appSecret is empty, longer than 4096 "
                          "bytes, or holds white space or control characters; not configured",
                          "[channels_sync] channel 6 (platform wecom) refused: " + kRepeat,
                          "[channels_sync] synced 3 channels (platforms: wecom,feishu,wecom)"));
  std::vector<std::string> kept;
  for (const MeChannel& c : **channels) kept.push_back(c.id + " " + c.app_secret);
  EXPECT_THAT(kept, ElementsAre("1 secret-A", "3 secret-C", "5 secret-E"));
  // Refusal lines must not quote any secret, so the "secret-" text never appears in them.
  for (const std::string& line : lines_) EXPECT_EQ(line.find("secret-"), std::string::npos) << line;
}

// An agents reply with no agents key, and a bare array for skills and channels, each give an empty
// result rather than none. The agents root is still created.
TEST_F(Sync, EmptyRepliesAreEmptyNotNothing) {
  reply(kAgentsPath, nlohmann::json::object());
  reply(kSkillsManifestPath, nlohmann::json::array());
  reply(kChannelsPath, nlohmann::json::array());
  auto agents = agent_sync("jwt", platform_.base_url(), std::nullopt, agents_root(), options_);
  ASSERT_TRUE(agents && *agents);
  EXPECT_TRUE((*agents)->agents.empty());
  EXPECT_TRUE(fs::is_directory(agents_root()));
  ASSERT_TRUE(skill_sync("jwt", platform_.base_url(), std::nullopt, skills_home(), options_));
  auto channels = channels_sync("jwt", platform_.base_url(), std::nullopt, options_);
  ASSERT_TRUE(channels && *channels);
  EXPECT_TRUE((*channels)->empty());
  EXPECT_THAT(lines_, ElementsAre("[agent_sync] synced 0 agents,default=None",
                                  "[skill_sync] manifest=0 installed=0 pruned=0",
                                  "[channels_sync] synced 0 channels (platforms: )"));
}

// A channel the platform sends with a name that is no channel name (a setting of the channels
// section among them) or a secret of a bad shape is left out: one line names it and says why
// (never quoting a secret), and the channels after it are kept.
TEST_F(Sync, RefusedChannelsAreLeftOutWithOneLineEach) {
  // Each channel gets "acc-" plus its id as accountId, so only the platform and secret differ
  // between cases.
  const auto channel = [](std::string id, std::string platform, std::string secret) {
    return nlohmann::json{{"id", id}, {"platform", platform}, {"accountId", "acc-" + id}, {"appSecret", secret}};
  };
  const std::string kName = "the platform name is not 1 to 64 ASCII letters, digits, \"-\" or \"_\"";
  const std::string kSecret = "appSecret is empty, longer than 4096 bytes, or holds white space or control characters";
  struct Case {
    nlohmann::json channel;
    std::string line;  // "" when accepted
  };
  // Special setting names get their own message. The name must be 1 to 64 ASCII letters, digits,
  // "-" or "_", so c8's 65 characters fail. c7's hidden character is printed escaped. Secrets of
  // 4097 bytes or with any white space fail, while c16's mixed-case name and exactly 4096-byte
  // secret pass. A blank accountId and an encryptKey with a tab fail too.
  const Case cases[] = {
      {channel("c1", "wecom", "s3cr3t"), ""},
      {channel("c2", "defaults", "s3cr3t"),
       "[channels_sync] channel c2 (platform defaults) refused: \"defaults\" is a setting of openclaw.json's channels, "
       "not a channel name; not configured"},
      {channel("c3", "modelByChannel", "s3cr3t"),
       "[channels_sync] channel c3 (platform modelByChannel) refused: \"modelByChannel\" is a setting of openclaw.json's "
       "channels, not a channel name; not configured"},
      {channel("c4", "", "s3cr3t"), "[channels_sync] channel c4 (platform ) refused: " + kName + "; not configured"},
      {channel("c5", "we com", "s3cr3t"), "[channels_sync] channel c5 (platform we com) refused: " + kName + "; not configured"},
      {channel("c6", "../feishu", "s3cr3t"),
       "[channels_sync] channel c6 (platform ../feishu) refused: " + kName + "; not configured"},
      {channel("c7", "wecom\u202e", "s3cr3t"),
       "[channels_sync] channel c7 (platform wecom\\u202e) refused: " + kName + "; not configured"},
      {channel("c8", std::string(65, 'p'), "s3cr3t"),
       "[channels_sync] channel c8 (platform " + std::string(65, 'p') + ") refused: " + kName + "; not configured"},
      {channel("c9", "feishu", ""), "[channels_sync] channel c9 (platform feishu) refused: " + kSecret + "; not configured"},
      {channel("c10", "feishu", "two words"),
       "[channels_sync] channel c10 (platform feishu) refused: " + kSecret + "; not configured"},
      {channel("c11", "feishu", "line\nbreak"),
       "[channels_sync] channel c11 (platform feishu) refused: " + kSecret + "; not configured"},
      {channel("c12", "feishu", std::string(4097, 's')),
       "[channels_sync] channel c12 (platform feishu) refused: " + kSecret + "; not configured"},
      {channel("c13", "feishu", "ideographic\u3000space"),
       "[channels_sync] channel c13 (platform feishu) refused: " + kSecret + "; not configured"},
      {nlohmann::json{{"id", "c14"}, {"platform", "dingtalk"}, {"accountId", " "}, {"appSecret", "s"}},
       "[channels_sync] channel c14 (platform dingtalk) refused: accountId is blank, longer than 256 bytes, or holds "
       "control characters; not configured"},
      {nlohmann::json{{"id", "c15"}, {"platform", "feishu"}, {"accountId", "a"}, {"appSecret", "s"},
                      {"encryptKey", "k\tk"}},
       "[channels_sync] channel c15 (platform feishu) refused: encryptKey is longer than 4096 bytes, or holds white "
       "space or control characters; not configured"},
      {channel("c16", "Slack_2-x", std::string(4096, 's')), ""},
  };
  // Building the list and both expectations from one table in order makes the refusal lines follow
  // the channel order.
  nlohmann::json list = nlohmann::json::array();
  std::vector<std::string> expected_lines, expected_ids;
  for (const Case& c : cases) {
    list.push_back(c.channel);
    if (c.line.empty()) expected_ids.push_back(c.channel["id"]);
    else expected_lines.push_back(c.line);
  }
  // The summary counts only the two accepted channels and lists their platforms as sent.
  expected_lines.push_back("[channels_sync] synced 2 channels (platforms: wecom,Slack_2-x)");
  reply(kChannelsPath, {{"channels", list}});
  auto channels = channels_sync("jwt", platform_.base_url(), std::nullopt, options_);
  ASSERT_TRUE(channels && *channels);
  std::vector<std::string> ids;
  for (const MeChannel& kept : **channels) ids.push_back(kept.id);
  EXPECT_EQ(ids, expected_ids);
  EXPECT_EQ(lines_, expected_lines);
  // Even the rejected "two words" secret is never quoted.
  for (const std::string& line : lines_) EXPECT_EQ(line.find("two words"), std::string::npos) << "no secret in a line";
}

// The prune never deletes through a link: a store skill folder in the skills home that is a
// link stays with what it leads to, and a pruned skill's own link goes without its target.
// A skills home reached through a link to a folder of another user is refused whole.
TEST_F(Sync, PruneNeverDeletesThroughALink) {
  reply(kSkillsManifestPath, nlohmann::json::array());
  const fs::path outside = scratch_.path() / "outside";
  fs::create_directories(outside / "kept");
  write_file(outside / "kept" / ".korvex-store.json", R"({"slug":"kept","sha256":"00","origin":"store"})");
  write_file(outside / "precious.txt", "p");
  fs::create_directories(skills_home() / "old");
  write_file(skills_home() / "old" / ".korvex-store.json", R"({"slug":"old","sha256":"00","origin":"store"})");
  fs::create_directory_symlink(outside, skills_home() / "old" / "link");
  fs::create_directory_symlink(outside / "kept", skills_home() / "kept-link");

  ASSERT_TRUE(skill_sync("jwt", platform_.base_url(), std::nullopt, skills_home(), options_));
  EXPECT_THAT(lines_, ElementsAre("[skill_sync] manifest=0 installed=0 pruned=1"));
  // "old" is gone, its inner link included, while the files it led to remain.
  EXPECT_FALSE(fs::exists(fs::symlink_status(skills_home() / "old")));
  // The link is skipped by the prune even though its target carries a store marker for a slug not
  // in the manifest.
  EXPECT_TRUE(fs::is_symlink(skills_home() / "kept-link"));
  EXPECT_EQ(read_file(outside / "precious.txt"), "p");
  EXPECT_TRUE(fs::exists(outside / "kept" / ".korvex-store.json"));

  // The rest needs root to hand folders to uid 65534.
  if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user needs chown";
  // The gateway's state folder is a link to a folder of another user holding a store skill.
  lines_.clear();
  fs::remove_all(scratch_.path() / ".openclaw" / "state");
  // outside and outside/skills are given to uid 65534, and state is replaced by a link to outside.
  // The skills home then resolves to the other user's folder, so skill_sync returns an error
  // before logging anything and deletes nothing.
  ASSERT_EQ(::chown(outside.c_str(), 65534, 65534), 0);
  fs::create_directories(outside / "skills" / "theirs");
  write_file(outside / "skills" / "theirs" / ".korvex-store.json", R"({"slug":"theirs","sha256":"00","origin":"store"})");
  ASSERT_EQ(::chown((outside / "skills").c_str(), 65534, 65534), 0);
  fs::create_directory_symlink(outside, scratch_.path() / ".openclaw" / "state");
  auto refused = skill_sync("jwt", platform_.base_url(), std::nullopt, skills_home(), options_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().outermost(), "read skills_home");
  EXPECT_TRUE(fs::exists(outside / "skills" / "theirs" / ".korvex-store.json"));
  EXPECT_TRUE(lines_.empty());
}

// Folder problems on this machine are errors, not lines. An agents root under a regular file fails
// as "mkdir agents_home". A regular file used as the skills home fails as "read skills_home".
// Neither writes a line.
TEST_F(Sync, LocalFolderProblemsAreErrors) {
  reply(kAgentsPath, nlohmann::json::object());
  reply(kSkillsManifestPath, nlohmann::json::array());
  write_file(scratch_.path() / "file", "");
  auto agents = agent_sync("jwt", platform_.base_url(), std::nullopt, scratch_.path() / "file" / "agents", options_);
  ASSERT_FALSE(agents);
  EXPECT_EQ(agents.error().outermost(), "mkdir agents_home");
  auto skills = skill_sync("jwt", platform_.base_url(), std::nullopt, scratch_.path() / "file", options_);
  ASSERT_FALSE(skills);
  EXPECT_EQ(skills.error().outermost(), "read skills_home");
  EXPECT_TRUE(lines_.empty());

  // A skills home that is a link to nowhere does not exist: nothing to prune, no error.
  fs::create_directory_symlink(scratch_.path() / "nowhere", scratch_.path() / "dangling");
  // A dangling link is treated as a missing skills home, so the run succeeds with nothing pruned.
  EXPECT_TRUE(skill_sync("jwt", platform_.base_url(), std::nullopt, scratch_.path() / "dangling", options_));
  EXPECT_THAT(lines_, ElementsAre("[skill_sync] manifest=0 installed=0 pruned=0"));
}

}  // namespace
}  // namespace velmor
