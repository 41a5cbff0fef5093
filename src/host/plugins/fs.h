// The file-system plug-in, read-only: read_dir, exists, stat, within the file-system scope.
#pragma once

#include "host/permissions/authority.h"
#include "host/plugins/folders.h"
#include "host/plugins/plugin.h"

namespace korvex::host::plugins {

class FsPlugin final : public SyncPlugin {
 public:
  FsPlugin(const permissions::FsScope& scope, Folders folders) : scope_(scope), folders_(std::move(folders)) {}

 protected:
  PluginResult run(const PluginCall& call) override;

 private:
  // The canonical path the command may use, or the refusal.
  velmor::Result<std::string> admitted(const Args& args) const;

  const permissions::FsScope& scope_;
  Folders folders_;
};

}  // namespace korvex::host::plugins
