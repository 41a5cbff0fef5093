// The dialog plug-in: open, save and message, answered when the user closes the dialog.
// Picks widen the file-system scope for the rest of the process.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "host/permissions/authority.h"
#include "host/plugins/plugin.h"

typedef struct _GtkWindow GtkWindow;

namespace korvex::host::plugins {

struct FileDialogRequest {
  bool save = false;       // a save dialog; else an open dialog
  bool directory = false;  // pick folders
  bool multiple = false;
  std::string title;
  std::string default_path;
  std::vector<std::pair<std::string, std::vector<std::string>>> filters;  // name, extensions
};

struct MessageRequest {
  std::string title;
  std::string message;
  std::string kind;  // "info", "warning", "error"
  bool ask = false;  // offer a cancel / no button
  std::string ok_label;
  std::string cancel_label;
};

// Shows dialogs without blocking the main loop. An interface, so tests can answer picks.
class DialogPresenter {
 public:
  virtual ~DialogPresenter() = default;
  // `done` receives the chosen paths; empty when the user cancelled.
  virtual void choose(const FileDialogRequest& request, std::function<void(std::vector<std::string>)> done) = 0;
  // `done` receives true for OK / Yes.
  virtual void message(const MessageRequest& request, std::function<void(bool)> done) = 0;
};

// Native GTK dialogs (the portal's where one runs), transient for `parent`. Message buttons
// without labels of the caller's are worded in the page's language.
class GtkDialogPresenter final : public DialogPresenter {
 public:
  explicit GtkDialogPresenter(GtkWindow* parent, std::function<std::string()> page_language = {})
      : parent_(parent), page_language_(std::move(page_language)) {}
  void choose(const FileDialogRequest& request, std::function<void(std::vector<std::string>)> done) override;
  void message(const MessageRequest& request, std::function<void(bool)> done) override;

 private:
  GtkWindow* parent_;
  std::function<std::string()> page_language_;
};

class DialogPlugin final : public Plugin {
 public:
  DialogPlugin(DialogPresenter& presenter, permissions::FsScope& scope) : presenter_(presenter), scope_(scope) {}
  void call(const PluginCall& call, bridge::CommandReply reply) override;

 private:
  DialogPresenter& presenter_;
  permissions::FsScope& scope_;
};

}  // namespace korvex::host::plugins
