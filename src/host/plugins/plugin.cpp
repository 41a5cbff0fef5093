/*
 * Shared plumbing for plug-ins. SyncPlugin turns run's immediate result into a reply. Args reads
 * named arguments from the call's JSON, producing the page-facing error texts through missing and
 * wrong_type, with describe naming the offending value. unknown_command gives the refusal for
 * commands a plug-in does not offer.
 */
#include "host/plugins/plugin.h"

#include "velmor/base/text.h"

namespace korvex::host::plugins {
namespace {

// The wrong-typed value as a refusal names it; a string is quoted only so far as every refusal
// quotes outside text.
std::string describe(const json& v) {
  // A value of 5 given for a string key yields "integer `5`", so the full text reads "invalid
  // type: integer `5`, expected a string".
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean `" + v.dump() + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    // The shortened string goes through a JSON dump, so it arrives in double quotes with its
    // special characters escaped.
    case json::value_t::string:
      return "string " + json(velmor::shortened(v.get_ref<const std::string&>(), velmor::kQuotedTextBytes)).dump();
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    // The remaining JSON kinds, such as binary or discarded values, fall through to here.
    default: return "value";
  }
}

}  // namespace

void SyncPlugin::call(const PluginCall& call, bridge::CommandReply reply) {
  // The reply is settled before call returns, so a synchronous plug-in never keeps a reply for
  // later.
  reply.settle(run(call));
}

const json* Args::find(std::string_view key) const {
  // When args is not an object, every key reads as absent, so required reads fail as missing.
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

std::string Args::missing(std::string_view key) const {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: command " +
         std::string(command_) + " missing required key " + std::string(key);
}

std::string Args::wrong_type(std::string_view key, const json& found, std::string_view expected) const {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
         "`: invalid type: " + describe(found) + ", expected " + std::string(expected);
}

velmor::Result<std::string> Args::text(std::string_view key) const {
  const json* v = find(key);
  // Null counts as present but wrong-typed here. optional_text, flag and object instead treat null
  // as absent.
  if (!v) return velmor::fail(missing(key));
  if (!v->is_string()) return velmor::fail(wrong_type(key, *v, "a string"));
  return v->get<std::string>();
}

velmor::Result<std::optional<std::string>> Args::optional_text(std::string_view key) const {
  const json* v = find(key);
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return velmor::fail(wrong_type(key, *v, "a string"));
  return std::optional<std::string>(v->get<std::string>());
}

velmor::Result<std::uint64_t> Args::index(std::string_view key) const {
  const json* v = find(key);
  if (!v) return velmor::fail(missing(key));
  // Accepts unsigned values, or signed integers from zero up. Both -1 and 2.0 are refused, since a
  // float is neither.
  if (!v->is_number_unsigned() && !(v->is_number_integer() && v->get<std::int64_t>() >= 0)) {
    return velmor::fail(wrong_type(key, *v, "a non-negative integer"));
  }
  return v->get<std::uint64_t>();
}

velmor::Result<bool> Args::flag(std::string_view key, bool fallback) const {
  const json* v = find(key);
  // Absent or null gives fallback. Only a real JSON boolean overrides it, so the string "true" is
  // refused.
  if (!v || v->is_null()) return fallback;
  if (!v->is_boolean()) return velmor::fail(wrong_type(key, *v, "a boolean"));
  return v->get<bool>();
}

velmor::Result<std::vector<std::string>> Args::texts(std::string_view key) const {
  const json* v = find(key);
  if (!v) return velmor::fail(missing(key));
  if (!v->is_array()) return velmor::fail(wrong_type(key, *v, "a sequence of strings"));
  std::vector<std::string> out;
  // The first non-string element fails the whole read, reported under the array's key: ["a", 1]
  // gives "invalid type: integer `1`, expected a string".
  for (const json& item : *v) {
    if (!item.is_string()) return velmor::fail(wrong_type(key, item, "a string"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

velmor::Result<json> Args::value(std::string_view key) const {
  const json* v = find(key);
  if (!v) return velmor::fail(missing(key));
  return *v;
}

velmor::Result<json> Args::object(std::string_view key) const {
  const json* v = find(key);
  if (!v || v->is_null()) return json::object();
  if (!v->is_object()) return velmor::fail(wrong_type(key, *v, "a map"));
  return *v;
}

std::string unknown_command(const PluginCall& call) {
  // Plug-in fs with command write gives "Command plugin:fs|write not found".
  return "Command plugin:" + std::string(call.plugin) + "|" + std::string(call.command) + " not found";
}

}  // namespace korvex::host::plugins
