// The key-value store plug-in: JSON files in the app's data folder, held as resources by id.
// Commands: load, get_store, set, get, has, delete, clear, reset, keys, values, entries, length,
// reload, save; "resources|close" drops a store's id.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "host/plugins/plugin.h"

namespace korvex::host::plugins {

// A store file name: one plain name in the data folder ("auth.json"); nothing with "/" or "..".
bool valid_store_name(std::string_view name);

class StorePlugin final : public SyncPlugin {
 public:
  // `folder`: where the files live (created 0700 on the first save).
  explicit StorePlugin(std::string folder) : folder_(std::move(folder)) {}

  // Drops a resource id (the resources plug-in's "close"); false when unknown.
  bool close(std::uint64_t rid);

 protected:
  PluginResult run(const PluginCall& call) override;

 private:
  struct Store {
    std::string name;
    nlohmann::ordered_json data = nlohmann::ordered_json::object();
    nlohmann::ordered_json defaults = nlohmann::ordered_json::object();
  };
  PluginResult load(const Args& args);
  velmor::Result<nlohmann::ordered_json> read_file(const std::string& name) const;
  velmor::Status write_file(const Store& store);

  std::string folder_;
  std::uint64_t temp_number_ = 0;  // of the next save's temporary file
  std::map<std::uint64_t, std::shared_ptr<Store>> stores_;  // by resource id
  std::uint64_t next_rid_ = 1;
};

class ResourcesPlugin final : public SyncPlugin {
 public:
  explicit ResourcesPlugin(StorePlugin& store) : store_(store) {}

 protected:
  PluginResult run(const PluginCall& call) override;

 private:
  StorePlugin& store_;
};

}  // namespace korvex::host::plugins
