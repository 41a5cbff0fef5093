#include "host/plugins/store.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>

#include "velmor/base/file_io.h"
#include "velmor/base/log.h"
#include "velmor/base/private_files.h"
#include "velmor/base/text.h"

namespace korvex::host::plugins {
namespace {

using ojson = nlohmann::ordered_json;

constexpr std::string_view kStoreTag = "[store] ";

}  // namespace

bool valid_store_name(std::string_view name) {
  return !name.empty() && name.size() <= NAME_MAX && name != "." && name.find('/') == std::string_view::npos &&
         name.find("..") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

velmor::Result<ojson> StorePlugin::read_file(const std::string& name) const {
  const auto failed = [&](const std::string& why) { return velmor::fail("failed to read store " + name + ": " + why); };
  // Nothing is read from a folder the rule for private folders refuses (another user's, or one
  // reached through a link of another user): such a file could carry anybody's settings or
  // sign-in. The store then starts empty, as on a first start, and the log says why.
  auto folder = velmor::open_private_dir_to_read(folder_);
  if (!folder) {
    // The store's name is the page's: on one line in the log.
    velmor::log_line(kStoreTag,
                     velmor::one_line("store " + name + " not read: " + folder.error().joined() + "; the store starts empty"));
    return ojson::object();
  }
  if (!*folder) return ojson::object();
  auto text = velmor::read_regular_file_in((*folder)->get(), name);
  if (!text) return failed(text.error().joined());
  if (!*text) return ojson::object();
  ojson data = ojson::parse(**text, nullptr, false);
  if (!data.is_object()) return failed("the file is not a JSON object");
  return data;
}

velmor::Status StorePlugin::write_file(const Store& store) {
  // The page hears of a failed save in its reply; the log keeps it too, since what the page
  // does with it is the page's. The store's name is the page's: on one line in the log.
  const auto failed = [&](const velmor::Error& error) {
    std::string message = "failed to save store " + store.name + ": " + error.joined();
    velmor::log_line(kStoreTag, velmor::one_line(message));
    return velmor::fail(std::move(message));
  };
  if (auto made = velmor::make_private_dir(folder_); !made) return failed(made.error());
  // The file is replaced whole through a temporary copy named after this program
  // (velmor::writer_temp_name); the copies of it that a program killed between its write and
  // its rename left go first. The saves of this program run one at a time, on the main thread.
  if (auto folder = velmor::open_private_dir_to_read(folder_); folder && *folder)
    velmor::remove_dead_writers_temps((*folder)->get(), store.name, [](std::uint64_t) { return false; });
  const std::string temp = folder_ + "/" + velmor::writer_temp_name(store.name, ::getpid(), temp_number_++);
  auto replaced = velmor::replace_file_whole(folder_ + "/" + store.name, store.data.dump(2), {.temp = temp});
  if (!replaced) return failed(velmor::os_error(replaced.error().code));
  return {};
}

PluginResult StorePlugin::load(const Args& args) {
  VELMOR_TRY(auto name, args.text("path"));
  VELMOR_TRY(auto options, args.object("options"));
  if (!valid_store_name(name)) {
    return velmor::fail("store name not allowed: " + velmor::shortened(name, velmor::kQuotedTextBytes));
  }
  for (const auto& [rid, store] : stores_) {
    if (store->name == name) return rid;
  }
  auto store = std::make_shared<Store>();
  store->name = name;
  if (auto d = options.find("defaults"); d != options.end() && !d->is_null()) {
    if (!d->is_object()) return velmor::fail(args.wrong_type("options", *d, "a map of defaults"));
    store->defaults = ojson::parse(d->dump());
  }
  auto data = read_file(name);
  if (!data) return velmor::fail(std::move(data.error()));
  store->data = store->defaults;
  for (auto& [key, value] : data->items()) store->data[key] = value;
  const std::uint64_t rid = next_rid_++;
  stores_[rid] = std::move(store);
  return rid;
}

bool StorePlugin::close(std::uint64_t rid) { return stores_.erase(rid) > 0; }

PluginResult StorePlugin::run(const PluginCall& call) {
  const std::string_view c = call.command;
  Args args(c, call.args);
  if (c == "load") return load(args);
  if (c == "get_store") {
    VELMOR_TRY(auto name, args.text("path"));
    for (const auto& [rid, store] : stores_) {
      if (store->name == name) return rid;
    }
    return nullptr;
  }
  VELMOR_TRY(auto rid, args.index("rid"));
  auto it = stores_.find(rid);
  if (it == stores_.end()) return velmor::fail("resource id " + std::to_string(rid) + " is invalid");
  Store& store = *it->second;
  auto as_json = [](const ojson& v) { return json::parse(v.dump()); };

  if (c == "set") {
    VELMOR_TRY(auto key, args.text("key"));
    VELMOR_TRY(auto value, args.value("value"));
    store.data[key] = ojson::parse(value.dump());
    return nullptr;
  }
  if (c == "get") {
    VELMOR_TRY(auto key, args.text("key"));
    auto found = store.data.find(key);
    if (found == store.data.end()) return json::array({nullptr, false});
    return json::array({as_json(*found), true});
  }
  if (c == "has" || c == "delete") {
    VELMOR_TRY(auto key, args.text("key"));
    const bool present = store.data.contains(key);
    if (c == "delete" && present) store.data.erase(key);
    return present;
  }
  if (c == "clear") {
    store.data = ojson::object();
    return nullptr;
  }
  if (c == "reset") {
    store.data = store.defaults;
    return nullptr;
  }
  if (c == "keys" || c == "values" || c == "entries") {
    json out = json::array();
    for (const auto& [key, value] : store.data.items()) {
      if (c == "keys") out.push_back(key);
      else if (c == "values") out.push_back(as_json(value));
      else out.push_back(json::array({key, as_json(value)}));
    }
    return out;
  }
  if (c == "length") return store.data.size();
  if (c == "reload") {
    auto data = read_file(store.name);
    if (!data) return velmor::fail(std::move(data.error()));
    store.data = std::move(*data);
    return nullptr;
  }
  if (c == "save") {
    VELMOR_TRY_STATUS(write_file(store));
    return nullptr;
  }
  return velmor::fail(unknown_command(call));
}

PluginResult ResourcesPlugin::run(const PluginCall& call) {
  if (call.command != "close") return velmor::fail(unknown_command(call));
  Args args(call.command, call.args);
  VELMOR_TRY(auto rid, args.index("rid"));
  if (!store_.close(rid)) return velmor::fail("resource id " + std::to_string(rid) + " is invalid");
  return nullptr;
}

}  // namespace korvex::host::plugins
