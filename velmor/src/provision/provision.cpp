#include "velmor/provision/provision.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include <set>

#include "velmor/archive/unpack.h"
#include "velmor/base/log.h"
#include "velmor/base/private_files.h"
#include "velmor/base/text.h"
#include "velmor/base/unique_fd.h"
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

// The gateway home a skills home lies in (<gateway home>/state/skills), the top of the chain
// of folders the private-folder rule checks; the skills home alone when it lies elsewhere: the
// rule never reaches a folder above the user's own tree (it would make it private).
fs::path gateway_home_of(const fs::path& skills_home) {
  const fs::path state = skills_home.parent_path();
  if (skills_home.filename() == "skills" && state.filename() == "state" && state.parent_path().filename() == ".openclaw")
    return state.parent_path();
  return skills_home;
}

constexpr std::size_t kMaxChannelNameBytes = 64;
constexpr std::size_t kMaxAccountIdBytes = 256;
constexpr std::size_t kMaxSecretBytes = 4096;

bool is_channel_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxChannelNameBytes) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// A secret's shape: printable, no white space, not too long (its value is never quoted).
bool is_secret_shape(std::string_view secret) {
  if (secret.empty() || secret.size() > kMaxSecretBytes || !is_plain_text(secret)) return false;
  for (std::size_t at = 0; at < secret.size();) {
    const std::size_t length = utf8_sequence_length(secret.substr(at));
    if (length == 0) return false;
    if (length == 1 && (secret[at] == ' ' || secret[at] == '\t')) return false;
    if (length > 1 && is_blank(secret.substr(at, length))) return false;
    at += length;
  }
  return true;
}

}  // namespace

std::optional<std::string> channel_refusal(const MeChannel& channel) {
  for (std::string_view reserved : kReservedChannelNames) {
    if (channel.platform == reserved)
      return "\"" + channel.platform + "\" is a setting of openclaw.json's channels, not a channel name";
  }
  if (!is_channel_name(channel.platform))
    return "the platform name is not 1 to 64 ASCII letters, digits, \"-\" or \"_\"";
  if (is_blank(channel.account_id) || channel.account_id.size() > kMaxAccountIdBytes ||
      !is_plain_text(channel.account_id))
    return "accountId is blank, longer than 256 bytes, or holds control characters";
  if (!is_secret_shape(channel.app_secret))
    return "appSecret is empty, longer than 4096 bytes, or holds white space or control characters";
  if (channel.verification_token && !channel.verification_token->empty() && !is_secret_shape(*channel.verification_token))
    return "verificationToken is longer than 4096 bytes, or holds white space or control characters";
  if (channel.encrypt_key && !channel.encrypt_key->empty() && !is_secret_shape(*channel.encrypt_key))
    return "encryptKey is longer than 4096 bytes, or holds white space or control characters";
  return std::nullopt;
}

bool repeats_channel_account(const std::vector<MeChannel>& earlier, const MeChannel& channel) {
  return std::any_of(earlier.begin(), earlier.end(), [&](const MeChannel& taken) {
    return taken.platform == channel.platform && taken.account_id == channel.account_id;
  });
}

Result<std::optional<MeAgentsResponse>> agent_sync(std::string_view jwt, std::string_view core_base_url,
                                                   const std::optional<std::string>& enterprise_id,
                                                   const fs::path& agents_root, const SyncOptions& options) {
  const Step step(kAgentSyncTag, options);
  VELMOR_TRY(auto reply, step.fetch<MeAgentsResponse>(jwt, core_base_url, enterprise_id, kAgentsPath,
                                                      "decode response failed:", decode_me_agents_response));
  if (!reply) return reply;

  // The agents root: a private folder of this user, never a folder of another user nor a link
  // that leads to one (the user's folder above it is the start's to make private).
  if (auto created = make_private_dir(agents_root); !created)
    return fail(std::move(created.error()).context("mkdir agents_home"));

  const std::size_t listed = reply->agents.size();
  std::vector<MeAgent> configured;  // the agents whose workspace is written: only they are configured
  std::set<std::string> claimed_ids;  // every id an earlier agent of the list holds
  for (MeAgent& agent : reply->agents) {
    // A second agent with an id of an earlier one is refused whole: it would take over the
    // earlier agent's workspace and skills, and the gateway refuses a roster that repeats an id.
    if (!claimed_ids.insert(agent.id).second) {
      step.line("agent " + quoted_name(agent.id) + " refused: its id repeats an earlier agent's; not configured");
      continue;
    }
    const auto written = write_agent_workspace(agents_root, agent);
    if (!written) {
      step.line("write workspace for " + agent.id + " failed: " + written.error().outermost());
      step.line("agent " + quoted_name(agent.id) + " not configured: its workspace was not written");
      continue;  // an agent that is not configured gets nothing: no skills fetched or unpacked
    }
    // An agent folder that is not a real folder (a symlink) has no safe place for the agent's
    // skills either.
    struct stat place {};
    const bool real_folder = ::lstat((agents_root / agent.id).c_str(), &place) == 0 && S_ISDIR(place.st_mode);
    if (is_acceptable_agent_id(agent.id) && real_folder) {
      const fs::path skills_dir = agents_root / agent.id / "skills";
      // The agent's skills folder follows the private-folder rule as its workspace does.
      if (auto made = make_private_dir(skills_dir); !made) {
        step.line("private skills for " + agent.id + " failed: " + made.error().joined());
        agent.private_skills.clear();
      }
      for (const PrivateSkillRef& skill : agent.private_skills) {
        auto installed = install_skill_archive(core_base_url, jwt, enterprise_id, skills_dir, skill.slug,
                                               skill.archive_url, skill.sha256, options.archive_limits);
        if (!installed)
          step.line("private skill " + skill.slug + " for " + agent.id + " failed: " + installed.error().outermost());
      }
    }
    configured.push_back(std::move(agent));
  }
  step.line("synced " + std::to_string(listed) + " agents,default=" +
            (reply->default_id ? "Some(" + debug_quote(*reply->default_id) + ")" : std::string("None")));
  reply->agents = std::move(configured);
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

  // The skills home and the folders above it up to the gateway home: private folders of this
  // user, never a folder of another user nor a link that leads to one. Nothing is installed
  // into, or pruned from, a skills home that this rule refuses.
  const fs::path gateway_home = gateway_home_of(skills_home);
  bool home_checked = false;

  std::size_t installed = 0;
  std::set<std::string> wanted;
  for (const SkillManifestEntry& entry : *manifest) {
    if (entry.origin != kStoreOrigin) continue;
    wanted.insert(entry.slug);
    if (!home_checked) {
      if (auto made = make_private_dir(skills_home, gateway_home); !made)
        return fail(std::move(made.error()).context("mkdir skills_home"));
      home_checked = true;
    }
    // A slug that is not a plain name is refused by the install below; never look it up.
    if (is_valid_skill_slug(entry.slug)) {
      auto marker = read_install_marker(skills_home / entry.slug);
      if (marker && equal_ignoring_ascii_case(marker->sha256, entry.sha256)) continue;
    }
    auto result = install_skill_archive(core_base_url, jwt, enterprise_id, skills_home, entry.slug, entry.archive_url,
                                        entry.sha256, options.archive_limits);
    if (result) ++installed;
    else step.line("install " + quoted_name(entry.slug) + " failed: " + result.error().outermost());
  }

  // The prune works in the skills home as opened by the rule above: each folder is found, read
  // and removed by its name in that folder, never through a link (a link in a skill's place,
  // or inside a pruned skill, is never followed; a pruned skill's link goes, not its target).
  std::size_t pruned = 0;
  std::error_code exists_ec;
  // A skills home that is not there (a dangling link included) has nothing to prune.
  auto opened = fs::exists(skills_home, exists_ec) ? open_private_dir_to_read(skills_home, gateway_home)
                                                   : Result<std::optional<UniqueFd>>(std::optional<UniqueFd>());
  if (!opened) return fail(std::move(opened.error()).context("read skills_home"));
  if (*opened) {
    const int home_fd = (*opened)->get();
    std::vector<std::string> folders;
    {
      UniqueFd listed(::fcntl(home_fd, F_DUPFD_CLOEXEC, 0));
      DIR* listing = listed ? ::fdopendir(listed.get()) : nullptr;
      if (!listing) return fail(os_error(errno).context("read skills_home"));
      (void)listed.release();  // the listing owns it now
      while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        if (::fstatat(home_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode))
          folders.push_back(name);
      }
      ::closedir(listing);
    }
    for (const std::string& name : folders) {
      auto marker = read_install_marker(skills_home / name);
      if (!marker || marker->origin != kStoreOrigin || wanted.contains(marker->slug)) continue;
      remove_tree_at(home_fd, name);
      struct stat info {};
      if (::fstatat(home_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) ++pruned;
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
  std::vector<MeChannel> accepted;
  for (MeChannel& channel : reply->channels) {
    std::optional<std::string> refused = channel_refusal(channel);
    // A second channel of a platform and account already taken would replace the earlier
    // one's account (its secrets) in openclaw.json: the later one is refused whole.
    if (!refused && repeats_channel_account(accepted, channel))
      refused = "its platform and accountId repeat an earlier channel's";
    if (refused) {
      step.line("channel " + quoted_name(channel.id) + " (platform " + quoted_name(channel.platform) +
                ") refused: " + *refused + "; not configured");
      continue;
    }
    accepted.push_back(std::move(channel));
  }
  reply->channels = std::move(accepted);
  std::string platforms;
  for (std::size_t i = 0; i < reply->channels.size(); ++i) {
    if (i) platforms += ",";
    platforms += reply->channels[i].platform;
  }
  step.line("synced " + std::to_string(reply->channels.size()) + " channels (platforms: " + platforms + ")");
  return std::optional<std::vector<MeChannel>>(std::move(reply->channels));
}

}  // namespace velmor
