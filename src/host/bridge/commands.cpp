/*
 * Decodes and routes page calls. dispatch first rejects any argument nested too deep, then sends
 * names of the form "plugin:<plugin>|<command>" to the plugin handler and all other names to the
 * command table. A synchronous entry decodes its arguments with decode_args, runs, and settles the
 * reply before dispatch returns. An asynchronous entry is handed to workers_, where decoding and
 * the body run on a thread of their own and the result is posted back to the main thread to settle
 * the reply. CommandArgs keeps the decoded texts by key, with an optional one that is absent
 * stored as nullopt.
 */
#include "host/bridge/commands.h"

#include <utility>
#include <vector>

#include "velmor/base/text.h"

namespace korvex::host::bridge {
namespace {

// Names a value's JSON type for error texts. All three number kinds read "number", and the only
// type left for the default is binary.
std::string_view json_type_name(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "boolean";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return "number";
    case nlohmann::json::value_t::string: return "string";
    case nlohmann::json::value_t::array: return "array";
    case nlohmann::json::value_t::object: return "object";
    default: return "binary";
  }
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

}  // namespace

// An absent key and one set to nullopt both return a static empty string, so the returned
// reference stays valid after the call either way.
const std::string& CommandArgs::text(const std::string& key) const {
  static const std::string empty;
  auto it = values_.find(key);
  return it != values_.end() && it->second ? *it->second : empty;
}

std::optional<std::string> CommandArgs::optional_text(const std::string& key) const {
  auto it = values_.find(key);
  return it != values_.end() ? it->second : std::nullopt;
}

// Stops at the first failing spec. A bytes payload fails on the first spec whatever its kind, but
// with no specs it decodes to empty args. Example: a RequiredText spec "path" with args {"path":
// 3} fails with "invalid type: found number, expected a string".
velmor::Result<CommandArgs> decode_args(std::string_view command,
                                        const std::vector<ArgSpec>& specs,
                                        const PageCall& call) {
  CommandArgs args;
  for (const ArgSpec& spec : specs) {
    if (call.bytes_payload) {
      return velmor::fail(invalid_args(
          spec.key, command,
          "command " + std::string(command) + " expected a value for key " + spec.key +
              " but the IPC call used a bytes payload"));
    }
    const nlohmann::json* value = nullptr;
    if (call.args.is_object()) {
      auto it = call.args.find(spec.key);
      if (it != call.args.end()) value = &*it;
    }
    if (spec.kind == ArgKind::RequiredText) {
      if (value == nullptr) {
        return velmor::fail(invalid_args(
            spec.key, command, "command " + std::string(command) + " missing required key " + spec.key));
      }
      if (!value->is_string()) {
        return velmor::fail(invalid_args(
            spec.key, command,
            "invalid type: found " + std::string(json_type_name(*value)) + ", expected a string"));
      }
      args.set(spec.key, value->get<std::string>());
    } else {
      // For an optional key, absent and an explicit null both end up as nullopt.
      if (value == nullptr || value->is_null()) {
        args.set(spec.key, std::nullopt);
        continue;
      }
      if (!value->is_string()) {
        return velmor::fail(invalid_args(
            spec.key, command,
            "invalid type: found " + std::string(json_type_name(*value)) + ", expected a string or null"));
      }
      args.set(spec.key, value->get<std::string>());
    }
  }
  return args;
}

// Walks the value depth first with an explicit stack, so a deeply nested value cannot overflow the
// call stack. Only arrays and objects add a level. Example with limit 2: [[1]] reaches level 2 and
// passes, while [[[1]]] reaches 3 and returns true.
bool nested_deeper_than(const nlohmann::json& value, std::size_t limit) {
  std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    auto [item, depth] = pending.back();
    pending.pop_back();
    if (!item->is_structured()) continue;
    if (depth + 1 > limit) return true;
    for (const nlohmann::json& child : *item) pending.emplace_back(&child, depth + 1);
  }
  return false;
}

std::string command_not_found_message(std::string_view name) {
  return "Command " + velmor::shortened(name, velmor::kQuotedTextBytes) + " not found";
}

void CommandTable::add_sync(std::string name, std::vector<ArgSpec> args, SyncCommand body) {
  // Adding a name that is already there replaces the earlier entry, whether it was sync or async.
  entries_[std::move(name)] = Entry{std::move(args), std::move(body), nullptr};
}

void CommandTable::add_async(std::string name, std::vector<ArgSpec> args, AsyncCommand body) {
  entries_[std::move(name)] = Entry{std::move(args), nullptr, std::move(body)};
}

void CommandTable::set_plugin_handler(PluginCallHandler handler) { plugins_ = std::move(handler); }

bool CommandTable::has(std::string_view name) const { return entries_.find(name) != entries_.end(); }

void CommandTable::dispatch(PageCall call, CommandReply reply) const {
  std::string_view plugin;
  std::string_view command;
  const bool plugin_call = split_plugin_call(call.name, plugin, command);
  // Depth is measured per top-level argument, so the args object itself is not counted toward
  // kMaxArgumentDepth. For a plugin call, the error names the plugin's command.
  if (call.args.is_object()) {
    for (const auto& [key, value] : call.args.items()) {
      if (nested_deeper_than(value, kMaxArgumentDepth)) {
        reply.reject(invalid_args(key, plugin_call ? command : std::string_view(call.name),
                                  "nested deeper than " + std::to_string(kMaxArgumentDepth) + " levels"));
        return;
      }
    }
  }
  // Plugin calls skip the table's argument specs, and their args reach the plugin undecoded.
  if (plugin_call) {
    if (!plugins_) {
      reply.reject(command_not_found_message(call.name));
      return;
    }
    plugins_(plugin, command, call.args, std::move(reply));
    return;
  }

  auto it = entries_.find(call.name);
  if (it == entries_.end()) {
    reply.reject(command_not_found_message(call.name));
    return;
  }
  const Entry& entry = it->second;

  if (entry.sync) {
    auto args = decode_args(call.name, entry.args, call);
    if (!args) {
      reply.reject(args.error());
      return;
    }
    reply.settle(entry.sync(*args));
    return;
  }

  // Each asynchronous call runs on a thread of its own, owned by the workers. The argument
  // decoding runs there as well, so the dispatcher never waits.
  auto job = [body = entry.async, specs = entry.args, call = std::move(call), reply = std::move(reply)]() mutable {
    CommandResult result;
    if (auto args = decode_args(call.name, specs, call)) result = body(*args);
    else result = velmor::fail(std::move(args.error()));
    // settle must run on the main thread, so the result travels there together with the reply
    // moved out of the job.
    post_to_main([reply = std::move(reply), result = std::move(result)] { reply.settle(result); });
  };
  // Refused (shutting down, or no thread to be had): the dropped reply rejects the call.
  workers_->submit(std::move(job));
}

}  // namespace korvex::host::bridge
