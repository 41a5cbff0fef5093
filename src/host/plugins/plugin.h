// What every plug-in shares: the call it receives, its outcome, and argument decoding.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "host/bridge/bridge.h"

namespace korvex::host::plugins {

using json = nlohmann::json;
// A command's outcome: its JSON reply, or the message the page's promise rejects with.
using PluginResult = std::expected<json, std::string>;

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

  [[nodiscard]] std::expected<std::string, std::string> text(std::string_view key) const;
  [[nodiscard]] std::expected<std::optional<std::string>, std::string> optional_text(std::string_view key) const;
  [[nodiscard]] std::expected<std::uint64_t, std::string> index(std::string_view key) const;
  [[nodiscard]] std::expected<bool, std::string> flag(std::string_view key, bool fallback) const;
  [[nodiscard]] std::expected<std::vector<std::string>, std::string> texts(std::string_view key) const;
  // Any JSON value; a missing key fails, null is a value.
  [[nodiscard]] std::expected<json, std::string> value(std::string_view key) const;
  // An optional object (null or absent gives an empty object).
  [[nodiscard]] std::expected<json, std::string> object(std::string_view key) const;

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

// Early return of a failed argument read: PLUGIN_TRY(path, args.text("path"));
#define PLUGIN_TRY(name, expr)                                         \
  auto name##_read = (expr);                                          \
  if (!name##_read) return std::unexpected(std::move(name##_read).error()); \
  auto name = std::move(*name##_read)
