/*
 * Rewrites a config's agent roster from an `agents.list` array into an `agents.entries` object
 * keyed by id, and picks one owner. normalize_agent_roster runs the rewrite only when
 * is_runtime_2026_10 agrees and `agents.list` is an array, and it works on a copy so that a
 * refused roster changes nothing. rewrite_roster checks the entries and chooses the owner. It then
 * passes the four default surfaces, `talk` and each channel binding through check_owner_reference.
 * Every channel without a binding gets one to the owner.
 */
#include "velmor/gateway/roster.h"

#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include "velmor/base/text.h"
#include "velmor/gateway/channels.h"
#include "velmor/gateway/version_gate.h"

namespace velmor {

namespace {

using nlohmann::json;

// Each surface is created as an empty object under agents.defaults when absent, so each ends up
// with an agentId.
constexpr const char* kOwnerSurfaces[] = {"systemAgent", "heartbeat", "authInheritance", "sessionStore"};

// Takes `key` out of `object`, giving its value (none when absent).
std::optional<json> take(json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  // The value is moved out before erase, because erase invalidates the iterator.
  json value = std::move(*it);
  object.erase(it);
  return value;
}

// The object under `key`, created empty when absent; nullptr when it is something else.
json* object_member(json& parent, const char* key) {
  auto it = parent.find(key);
  // An absent key gets an empty object the caller can fill; a key holding any other type gives
  // nullptr and the caller fails.
  if (it == parent.end()) it = parent.emplace(key, json::object()).first;
  return it->is_object() ? &*it : nullptr;
}

// The roster rewrite on a document whose `agents.list` is an array.
Status rewrite_roster(json& document) {
  json& list = document["agents"]["list"];
  // The elements lose their id and default on this copy; the original list stays until it is
  // erased below.
  json elements = list;  // the entries are taken from a copy
  if (elements.empty()) return fail("empty authorized roster cannot provide a runtime owner");

  json entries = json::object();
  std::vector<std::string> ids;
  std::optional<std::string> first_id;
  std::optional<std::string> marked_owner;
  for (json& element : elements) {
    if (!element.is_object()) return fail("agent roster entry must be an object");
    const std::optional<json> id_value = take(element, "id");
    if (!id_value || !id_value->is_string() || is_blank(id_value->get_ref<const std::string&>())) {
      return fail("agent roster id is required");
    }
    std::string id = id_value->get<std::string>();
    if (!first_id) first_id = id;
    const std::optional<json> default_value = take(element, "default");
    // Only a boolean true marks the owner; a default of any other value is simply dropped.
    if (default_value && default_value->is_boolean() && default_value->get<bool>()) {
      if (marked_owner) return fail("agent roster has multiple default owners");
      marked_owner = id;
    }
    if (element.contains("systemPromptOverride")) {
      return fail("systemPromptOverride is retired; migrate the authored prompt to Core SOUL.md before upgrading");
    }
    if (entries.contains(id)) return fail("agent roster contains duplicate ids");
    // The stored entry keeps every field but id and default, e.g. {"id":"a","default":true,"x":1}
    // becomes entries["a"] = {"x":1}.
    entries[id] = std::move(element);
    ids.push_back(std::move(id));
  }

  std::string owner;
  // With ids a and b and none marked, the rewrite fails; a lone unmarked a becomes owner; a marked
  // b is owner whatever the roster's size.
  if (marked_owner) {
    owner = *marked_owner;
  } else if (entries.size() == 1) {
    owner = *first_id;
  } else {
    return fail("multi-agent roster requires an explicit default owner from Core");
  }

  json& agents = document["agents"];
  if (!agents.is_object()) return fail("agents config missing");
  agents.erase("list");
  // A single-entry roster gets no ownership field.
  if (entries.size() >= 2) agents["ownership"] = "explicit";
  const std::set<std::string> roster = authorized_roster(ids);
  agents["entries"] = std::move(entries);

  json* defaults = object_member(agents, "defaults");
  if (!defaults) return fail("agents defaults must be an object");
  for (const char* surface : kOwnerSurfaces) {
    json* target = object_member(*defaults, surface);
    if (!target) return fail("agent surface defaults must be an object");
    VELMOR_TRY_STATUS(check_owner_reference(*target, roster, owner));
  }

  if (!document.is_object()) return fail("config must be an object");
  json* talk = object_member(document, "talk");
  if (!talk) return fail("talk config must be an object");
  VELMOR_TRY_STATUS(check_owner_reference(*talk, roster, owner));

  const auto channels_it = document.find("channels");
  const std::vector<std::string> names =
      channels_it != document.end() ? channel_names(*channels_it) : std::vector<std::string>{};

  auto bindings_it = document.find("bindings");
  if (bindings_it == document.end()) bindings_it = document.emplace("bindings", json::array()).first;
  json& bindings = *bindings_it;
  if (!bindings.is_array()) return fail("channel bindings must be an array");
  for (json& binding : bindings) {
    if (!binding.is_object()) return fail("channel binding must be an object");
    VELMOR_TRY_STATUS(check_owner_reference(binding, roster, owner));
  }
  // Only a binding whose match.channel equals the name counts; any other channel gets a binding to
  // the owner for every account.
  for (const std::string& name : names) {
    if (find_channel_binding(bindings, name)) continue;
    bindings.push_back({{"agentId", owner}, {"match", {{"channel", name}, {"accountId", "*"}}}});
  }
  return {};
}

}  // namespace

std::set<std::string> authorized_roster(const std::vector<std::string>& ids) {
  return std::set<std::string>(ids.begin(), ids.end());
}

Status check_owner_reference(nlohmann::json& target, const std::set<std::string>& roster, std::string_view owner) {
  const auto it = target.find("agentId");
  // An absent or null agentId is filled with the owner, so every checked object then names a
  // roster member.
  if (it == target.end() || it->is_null()) {
    target["agentId"] = std::string(owner);
    return {};
  }
  // A non-string agentId, or one outside the roster, is refused and left unchanged.
  if (it->is_string() && roster.contains(it->get_ref<const std::string&>())) return {};
  return fail("agent owner reference is not in the authorized roster");
}

bool find_channel_binding(const nlohmann::json& bindings, std::string_view channel) {
  if (!bindings.is_array()) return false;
  for (const json& binding : bindings) {
    if (!binding.is_object()) continue;
    const auto match = binding.find("match");
    if (match == binding.end() || !match->is_object()) continue;
    const auto name = match->find("channel");
    if (name != match->end() && name->is_string() && name->get_ref<const std::string&>() == channel) return true;
  }
  return false;
}

Status normalize_agent_roster(nlohmann::json& document, std::string_view runtime_version,
                              const std::filesystem::path& entry_script) {
  // A failed version check is returned as the error; other runtimes keep their document as is.
  VELMOR_TRY(const bool new_runtime, is_runtime_2026_10(runtime_version, entry_script));
  if (!new_runtime) return {};
  // A document that is not an object, or has no agents.list array, is left unchanged and counts as
  // success.
  if (!document.is_object()) return {};
  const auto agents = document.find("agents");
  if (agents == document.end() || !agents->is_object()) return {};
  const auto list = agents->find("list");
  if (list == agents->end() || !list->is_array()) return {};

  json rewritten = document;  // a refused roster leaves the caller's document untouched
  VELMOR_TRY_STATUS(rewrite_roster(rewritten));
  document = std::move(rewritten);
  return {};
}

}  // namespace velmor
