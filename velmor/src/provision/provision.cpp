#include "velmor/provision/provision.h"

#include <set>

#include "velmor/base/log.h"
#include "velmor/base/private_files.h"
#include "velmor/base/text.h"
#include "velmor/net/http_client.h"
#include "velmor/net/platform_request.h"
#include "velmor/provision/agent_workspace.h"

namespace fs = std::filesystem;

namespace velmor {
namespace {

class Step {
 public:
  Step(std::string_view tag, const SyncOptions& options) : tag_(tag), options_(options) {}

  void line(const std::string& text) const {
    if (options_.log_line) options_.log_line(tagged_line(tag_, text));
    else log_line(tag_, text);
  }

  // The common request: skip on a blank token, GET <base>/<path>, check the status and
  // decode the body with `decode`. Nothing when a line was written instead.
  template <typename T, typename Decode>
  Result<std::optional<T>> fetch(std::string_view jwt, std::string_view base_url,
                                 const std::optional<std::string>& enterprise_id, std::string_view path,
                                 std::string_view decode_line, Decode&& decode) const {
    if (is_blank(jwt)) {
      if (tag_ == kAgentSyncTag) line("KORVEX_USER_JWT empty,skip sync");
      return std::optional<T>();
    }
    const std::string url = trim_trailing_slashes(base_url) + std::string(path);
    auto client = build_http_client(options_.request_timeout);
    if (!client) return fail(std::move(client.error()).context("build local http client"));
    const PlatformAuth auth{std::string(jwt), enterprise_id, std::string(base_url)};
    auto reply = platform_get(*client, url, auth);
    if (!reply) {
      line("GET " + url + " failed: " + reply.error().joined() + " — skip");
      return std::optional<T>();
    }
    if (reply->head.status < 200 || reply->head.status > 299) {
      line("GET " + url + " status=" + status_display(reply->head.status) + " — skip");
      return std::optional<T>();
    }
    if (reply->body_error) {
      line(std::string(decode_line) + " " + reply->body_error->joined() + " — skip");
      return std::optional<T>();
    }
    auto decoded = decode(reply->body);
    if (!decoded) {
      line(std::string(decode_line) + " " + body_decode_error(decoded.error()).joined() + " — skip");
      return std::optional<T>();
    }
    return std::optional<T>(std::move(*decoded));
  }

 private:
  std::string_view tag_;
  const SyncOptions& options_;
};

}  // namespace

Result<std::optional<MeAgentsResponse>> agent_sync(std::string_view jwt, std::string_view core_base_url,
                                                   const std::optional<std::string>& enterprise_id,
                                                   const fs::path& agents_root, const SyncOptions& options) {
  const Step step(kAgentSyncTag, options);
  VELMOR_TRY(auto reply, step.fetch<MeAgentsResponse>(jwt, core_base_url, enterprise_id, kAgentsPath,
                                                      "decode response failed:", decode_me_agents_response));
  if (!reply) return reply;

  if (auto created = create_private_dirs(agents_root); !created)
    return fail(std::move(created.error()).context("mkdir agents_home"));

  for (const MeAgent& agent : reply->agents) {
    if (auto written = write_agent_workspace(agents_root, agent); !written) {
      step.line("write workspace for " + agent.id + " failed: " + written.error().outermost());
    }
    // An id that is not a plain folder name, or an agent folder that is a symlink, has no
    // safe place for the agent's skills either.
    std::error_code link_ec;
    if (!is_plain_folder_name(agent.id) || fs::is_symlink(fs::symlink_status(agents_root / agent.id, link_ec))) continue;
    const fs::path skills_dir = agents_root / agent.id / "skills";
    for (const PrivateSkillRef& skill : agent.private_skills) {
      auto installed = install_skill_archive(core_base_url, jwt, enterprise_id, skills_dir, skill.slug,
                                             skill.archive_url, skill.sha256, options.archive_limits);
      if (!installed)
        step.line("private skill " + skill.slug + " for " + agent.id + " failed: " + installed.error().outermost());
    }
  }
  step.line("synced " + std::to_string(reply->agents.size()) + " agents,default=" +
            (reply->default_id ? "Some(" + debug_quote(*reply->default_id) + ")" : std::string("None")));
  return reply;
}

Status skill_sync(std::string_view jwt, std::string_view core_base_url,
                  const std::optional<std::string>& enterprise_id, const fs::path& skills_home,
                  const SyncOptions& options) {
  const Step step(kSkillSyncTag, options);
  VELMOR_TRY(auto manifest, step.fetch<std::vector<SkillManifestEntry>>(jwt, core_base_url, enterprise_id,
                                                                        kSkillsManifestPath, "decode manifest failed:",
                                                                        decode_skill_manifest));
  if (!manifest) return {};

  std::size_t installed = 0;
  std::set<std::string> wanted;
  for (const SkillManifestEntry& entry : *manifest) {
    if (entry.origin != kStoreOrigin) continue;
    wanted.insert(entry.slug);
    // A slug that is not a plain name is refused by the install below; never look it up.
    if (is_valid_skill_slug(entry.slug)) {
      auto marker = read_install_marker(skills_home / entry.slug);
      if (marker && equal_ignoring_ascii_case(marker->sha256, entry.sha256)) continue;
    }
    auto result = install_skill_archive(core_base_url, jwt, enterprise_id, skills_home, entry.slug, entry.archive_url,
                                        entry.sha256, options.archive_limits);
    if (result) ++installed;
    else step.line("install " + entry.slug + " failed: " + result.error().outermost());
  }

  std::size_t pruned = 0;
  std::error_code ec;
  // A skills home that is not there (a dangling link included) has nothing to prune.
  if (fs::exists(skills_home, ec)) {
    fs::directory_iterator it(skills_home, ec);
    if (ec) return fail(os_error(ec).context("read skills_home"));
    std::vector<fs::path> folders;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::error_code entry_ec;
      // Only real folders: a symlink is never followed, let alone pruned through.
      if (it->is_directory(entry_ec) && !it->is_symlink(entry_ec)) folders.push_back(it->path());
    }
    for (const fs::path& folder : folders) {
      auto marker = read_install_marker(folder);
      if (!marker || marker->origin != kStoreOrigin || wanted.contains(marker->slug)) continue;
      std::error_code remove_ec;
      fs::remove_all(folder, remove_ec);
      if (!remove_ec) ++pruned;
    }
  }
  step.line("manifest=" + std::to_string(manifest->size()) + " installed=" + std::to_string(installed) +
            " pruned=" + std::to_string(pruned));
  return {};
}

Result<std::optional<std::vector<MeChannel>>> channels_sync(std::string_view jwt, std::string_view core_base_url,
                                                            const std::optional<std::string>& enterprise_id,
                                                            const SyncOptions& options) {
  const Step step(kChannelsSyncTag, options);
  VELMOR_TRY(auto reply, step.fetch<MeChannelsResponse>(jwt, core_base_url, enterprise_id, kChannelsPath,
                                                        "decode response failed:", decode_me_channels_response));
  if (!reply) return std::optional<std::vector<MeChannel>>();
  std::string platforms;
  for (std::size_t i = 0; i < reply->channels.size(); ++i) {
    if (i) platforms += ",";
    platforms += reply->channels[i].platform;
  }
  step.line("synced " + std::to_string(reply->channels.size()) + " channels (platforms: " + platforms + ")");
  return std::optional<std::vector<MeChannel>>(std::move(reply->channels));
}

}  // namespace velmor
