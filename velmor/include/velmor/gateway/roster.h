// Agent roster normalisation for gateway runtimes of 2026.10 and later.
//
// Those runtimes take no plain `agents.list`: they expect `agents.entries` keyed by id,
// exactly one runtime owner, and every surface that acts for an agent (system agent,
// heartbeat, auth inheritance, session store, talk, channel bindings) naming an agent of
// the roster. `normalize_agent_roster` rewrites an openclaw.json document into that
// form, or refuses a roster that cannot be given an owner.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "velmor/base/result.h"

namespace velmor {

// Rewrites `document` from the `agents.list` form into the roster form when the runtime
// is 2026.10 or later and `agents.list` is an array; leaves it unchanged otherwise.
// On failure the document is left exactly as it was and the error carries one message.
Status normalize_agent_roster(nlohmann::json& document, std::string_view runtime_version,
                              const std::filesystem::path& entry_script);

// The owner reference rule on `target["agentId"]`: absent or null becomes `owner`, a
// string naming a roster id stays, anything else fails.
Status check_owner_reference(nlohmann::json& target, const std::set<std::string>& roster,
                             std::string_view owner);

// The distinct ids, ascending.
std::set<std::string> authorized_roster(const std::vector<std::string>& ids);

// True when some element of `bindings` holds, at "/match/channel", a string equal to
// `channel`. Non-objects, elements without `match` and non-strings never match.
bool find_channel_binding(const nlohmann::json& bindings, std::string_view channel);

}  // namespace velmor
