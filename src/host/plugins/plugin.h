// What every plug-in shares: the call it receives, its outcome, and argument decoding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/bridge/bridge.h"

namespace korvex::host::plugins {

using json = nlohmann::json;
// A command's outcome: its JSON reply, or the error whose text the page's promise rejects with.
// Argument reads fail early with VELMOR_TRY(auto path, args.text("path"));
using PluginResult = velmor::Result<json>;

struct PluginCall {
  std::string_view plugin;   // "fs"
  std::string_view command;  // "read_dir"
  const json& args;          // always an object
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  // Runs one granted command and answers through `reply` (now, or later on the main thread).
  virtual void call(const PluginCall& call, bridge::CommandReply reply) = 0;
};

// A plug-in whose commands answer at once.
class SyncPlugin : public Plugin {
 public:
  void call(const PluginCall& call, bridge::CommandReply reply) final;

 protected:
  virtual PluginResult run(const PluginCall& call) = 0;
};

// Reads a command's named arguments. Failures are the page's texts:
//   "invalid args `<key>` for command `<command>`: command <command> missing required key <key>"
//   "invalid args `<key>` for command `<command>`: invalid type: <found>, expected <expected>"
class Args {
 public:
  Args(std::string_view command, const json& args) : command_(command), args_(args) {}

  [[nodiscard]] velmor::Result<std::string> text(std::string_view key) const;
  [[nodiscard]] velmor::Result<std::optional<std::string>> optional_text(std::string_view key) const;
  [[nodiscard]] velmor::Result<std::uint64_t> index(std::string_view key) const;
  [[nodiscard]] velmor::Result<bool> flag(std::string_view key, bool fallback) const;
  [[nodiscard]] velmor::Result<std::vector<std::string>> texts(std::string_view key) const;
  // Any JSON value; a missing key fails, null is a value.
  [[nodiscard]] velmor::Result<json> value(std::string_view key) const;
  // An optional object (null or absent gives an empty object).
  [[nodiscard]] velmor::Result<json> object(std::string_view key) const;

  [[nodiscard]] std::string missing(std::string_view key) const;
  [[nodiscard]] std::string wrong_type(std::string_view key, const json& found, std::string_view expected) const;

 private:
  [[nodiscard]] const json* find(std::string_view key) const;
  std::string_view command_;
  const json& args_;
};

// "Command <key> not found": a command the plug-in does not offer.
std::string unknown_command(const PluginCall& call);

}  // namespace korvex::host::plugins
