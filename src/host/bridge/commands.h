// The command table: application commands with their argument rules, and the dispatch of page
// calls to them or to the plug-in router.
//
//   table.add_sync("take_pending_launcher_handoffs", {}, body);        // runs inside dispatch()
//   table.add_async("start_openclaw_runtime", {{"jwt", ArgKind::RequiredText}, ...}, body);
//                                                                      // runs on its own thread
//   table.shut_down(limit);                                            // when the program quits
// Arguments are decoded in the order given, the first failure answers the call with
// "invalid args `<key>` for command `<name>`: <reason>" and the body does not run.
// Unknown names are answered with "Command <name> not found" (a long name quoted by its start
// and its size, velmor::shortened); "plugin:" names go to the plug-in router.
#pragma once

#include <chrono>
#include <memory>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/bridge/bridge.h"
#include "host/bridge/command_workers.h"

namespace korvex::host::bridge {

enum class ArgKind {
  RequiredText,  // a JSON string; absent fails
  OptionalText,  // a JSON string; absent or null means none
};

struct ArgSpec {
  std::string key;
  ArgKind kind;
};

// The decoded arguments of one call.
class CommandArgs {
 public:
  // A required text argument (present after a successful decode).
  [[nodiscard]] const std::string& text(const std::string& key) const;
  // An optional text argument; nullopt when absent or null.
  [[nodiscard]] std::optional<std::string> optional_text(const std::string& key) const;

  void set(std::string key, std::optional<std::string> value) { values_[std::move(key)] = std::move(value); }

 private:
  std::map<std::string, std::optional<std::string>> values_;
};

// A command's outcome: the JSON reply, or the error message sent to the page.
using CommandResult = velmor::Result<nlohmann::ordered_json>;
// Runs on the main thread inside dispatch().
using SyncCommand = std::function<CommandResult(const CommandArgs& args)>;
// Runs on a worker thread of its own (it may block for a long time; see CommandWorkers); its
// outcome is answered on the main thread.
using AsyncCommand = std::function<CommandResult(const CommandArgs& args)>;

// Decodes `call.args` by `specs` (in order; first failure wins). Error: the whole
// "invalid args ..." text.
velmor::Result<CommandArgs> decode_args(std::string_view command,
                                        const std::vector<ArgSpec>& specs,
                                        const PageCall& call);

std::string command_not_found_message(std::string_view name);

// The deepest nesting of arrays and objects an argument may have ([] is 1, [[]] is 2). Deeper
// values are refused before any command sees them: the JSON writer recurses once per level.
inline constexpr std::size_t kMaxArgumentDepth = 128;

// True when `value` nests arrays and objects deeper than `limit` (checked without recursion).
bool nested_deeper_than(const nlohmann::json& value, std::size_t limit);

class CommandTable {
 public:
  void add_sync(std::string name, std::vector<ArgSpec> args, SyncCommand body);
  void add_async(std::string name, std::vector<ArgSpec> args, AsyncCommand body);
  void set_plugin_handler(PluginCallHandler handler);

  // Main thread. Answers through `reply`, now (sync commands, errors) or later (async commands).
  void dispatch(PageCall call, CommandReply reply) const;

  [[nodiscard]] bool has(std::string_view name) const;

  // Asynchronous calls whose bodies have not finished yet (any thread).
  [[nodiscard]] int calls_in_flight() const { return workers_->running(); }

  // Main thread, once the page can send no more calls: later asynchronous calls are refused and
  // the running ones are waited for, at most `limit`. True when none is left running.
  bool shut_down(std::chrono::milliseconds limit) { return workers_->shut_down(limit); }

 private:
  struct Entry {
    std::vector<ArgSpec> args;
    SyncCommand sync;
    AsyncCommand async;
  };
  std::map<std::string, Entry, std::less<>> entries_;
  PluginCallHandler plugins_;
  // Last, so the threads are joined before anything else of the table goes.
  std::unique_ptr<CommandWorkers> workers_ = std::make_unique<CommandWorkers>();
};

}  // namespace korvex::host::bridge
