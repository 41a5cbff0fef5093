/*
 * Carries the dialog plug-in's open, save and message commands from the page to GTK, answering
 * later through a CommandReply. call parses the options and hands a request to the presenter. Its
 * completion adds each picked file or folder to the file-system scope before resolving, so the
 * picked path then passes FsScope::check. GtkDialogPresenter shows a native file chooser or a
 * message dialog. It keeps the callback in a heap job that the response handler frees before
 * calling it.
 */
#include "host/plugins/dialog.h"

#include <gtk/gtk.h>

#include "host/window/page_texts.h"

namespace korvex::host::plugins {
namespace {

// Reads the `options` object of open and save. A member of the wrong type is refused with the
// text of a wrong `options` argument.
velmor::Result<FileDialogRequest> read_file_request(const Args& args, bool save, bool& recursive) {
  VELMOR_TRY(auto options, args.object("options"));
  // member gives null for an absent or null key, and the member when its type test passes.
  // Otherwise it fails as a wrong "options" argument, e.g. "multiple": "yes" is not "a boolean".
  auto member = [&](const char* key, bool (json::*is)() const noexcept, std::string_view expected)
      -> velmor::Result<const json*> {
    auto it = options.find(key);
    if (it == options.end() || it->is_null()) return nullptr;
    if (!((*it).*is)()) return velmor::fail(args.wrong_type("options", *it, expected));
    return &*it;
  };
  FileDialogRequest r;
  r.save = save;
  VELMOR_TRY(auto directory, member("directory", &json::is_boolean, "a boolean"));
  VELMOR_TRY(auto multiple, member("multiple", &json::is_boolean, "a boolean"));
  VELMOR_TRY(auto recurse, member("recursive", &json::is_boolean, "a boolean"));
  VELMOR_TRY(auto title, member("title", &json::is_string, "a string"));
  VELMOR_TRY(auto default_path, member("defaultPath", &json::is_string, "a string"));
  VELMOR_TRY(auto filters, member("filters", &json::is_array, "a sequence of filters"));
  // Save ignores directory and multiple, so a save resolves to one path or null.
  r.directory = !save && directory && directory->get<bool>();
  r.multiple = !save && multiple && multiple->get<bool>();
  // recursive goes back through the out-parameter, not the request. It matters only when a picked
  // folder is allowed.
  recursive = recurse && recurse->get<bool>();
  if (title) r.title = title->get<std::string>();
  if (default_path) r.default_path = default_path->get<std::string>();
  // Absent filters give an empty loop and add no filter.
  for (const json& filter : filters ? *filters : json::array()) {
    auto field = [&](const char* key) -> const json* {
      if (!filter.is_object()) return nullptr;
      auto it = filter.find(key);
      return it == filter.end() ? nullptr : &*it;
    };
    const json* name = field("name");
    const json* extensions = field("extensions");
    // Each filter must be an object with a string name and a list of extensions. One bad filter
    // fails the whole request.
    if (!name || !name->is_string() || !extensions || !extensions->is_array()) {
      return velmor::fail(args.wrong_type("options", filter, "a filter {name, extensions}"));
    }
    std::vector<std::string> exts;
    for (const json& e : *extensions) {
      if (!e.is_string()) return velmor::fail(args.wrong_type("options", e, "an extension string"));
      exts.push_back(e.get<std::string>());
    }
    r.filters.emplace_back(name->get<std::string>(), std::move(exts));
  }
  return r;
}

}  // namespace

void DialogPlugin::call(const PluginCall& call, bridge::CommandReply reply) {
  const std::string_view c = call.command;
  Args args(c, call.args);
  if (c == "open" || c == "save") {
    bool recursive = false;
    auto request = read_file_request(args, c == "save", recursive);
    if (!request) return reply.reject(request.error());
    const FileDialogRequest req = *request;
    // req and reply are copied into the completion so they outlive this call. The completion also
    // uses this plug-in's scope_.
    presenter_.choose(req, [this, req, recursive, reply](std::vector<std::string> paths) {
      // Cancel, or nothing picked, resolves null and leaves the scope unchanged.
      if (paths.empty()) return reply.resolve(json(nullptr));
      for (const std::string& p : paths) {
        // The scope is widened before the page hears of the path. Folders follow the recursive
        // option, while files and save targets allow exactly that path.
        if (req.directory) scope_.allow_folder(p, recursive);
        else scope_.allow_file(p);
      }
      // A multiple pick resolves to a list, anything else to its first path.
      if (req.multiple) return reply.resolve(json(paths));
      reply.resolve(json(paths.front()));
    });
    return;
  }
  if (c == "message") {
    auto message = args.text("message");
    if (!message) return reply.reject(message.error());
    MessageRequest r;
    r.message = *message;
    // A missing or non-string title gives "", and kind defaults to "info".
    r.title = call.args.value("title", json()).is_string() ? call.args["title"].get<std::string>() : "";
    r.kind = call.args.value("kind", json()).is_string() ? call.args["kind"].get<std::string>() : "info";
    // Both spellings are read. When both are strings, the later key wins, e.g. "okLabel" over
    // "okButtonLabel".
    for (const char* key : {"okButtonLabel", "okLabel"}) {
      if (call.args.value(key, json()).is_string()) r.ok_label = call.args[key].get<std::string>();
    }
    for (const char* key : {"cancelButtonLabel", "cancelLabel"}) {
      if (call.args.value(key, json()).is_string()) r.cancel_label = call.args[key].get<std::string>();
    }
    const json buttons = call.args.value("buttons", json());
    // Two buttons are shown when a cancel label is given or buttons is a string other than "Ok".
    // So "OkCancel" asks, while an object value does not.
    r.ask = !r.cancel_label.empty() || (buttons.is_string() && buttons.get<std::string>() != "Ok");
    // The page gets true only when OK was pressed.
    presenter_.message(r, [reply](bool ok) { reply.resolve(json(ok)); });
    return;
  }
  reply.reject(unknown_command(call));
}

namespace {

struct ChooseJob {
  GtkFileChooserNative* dialog;
  std::function<void(std::vector<std::string>)> done;
};

void on_choose_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* job = static_cast<ChooseJob*>(data);
  std::vector<std::string> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    // The list and its strings belong to the caller. Each string is freed after it is copied, then
    // the list is freed.
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* it = files; it; it = it->next) {
      paths.emplace_back(static_cast<char*>(it->data));
      g_free(it->data);
    }
    g_slist_free(files);
  }
  // done is moved out before the job is deleted, so it stays callable. The unref drops the
  // reference taken by gtk_file_chooser_native_new.
  auto done = std::move(job->done);
  g_object_unref(job->dialog);
  delete job;
  done(std::move(paths));
}

struct MessageJob {
  std::function<void(bool)> done;
};

}  // namespace

void GtkDialogPresenter::choose(const FileDialogRequest& r, std::function<void(std::vector<std::string>)> done) {
  // Save takes precedence over directory in choosing the chooser mode.
  const GtkFileChooserAction action = r.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : r.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(r.title.empty() ? nullptr : r.title.c_str(), parent_, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, r.multiple);
  if (r.save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!r.default_path.empty()) {
    // A defaultPath naming an existing folder opens there. Otherwise save opens its folder if that
    // exists and prefills the name, while open preselects the file.
    if (g_file_test(r.default_path.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, r.default_path.c_str());
    } else if (r.save) {
      gchar* base = g_path_get_basename(r.default_path.c_str());
      gchar* folder = g_path_get_dirname(r.default_path.c_str());
      if (g_file_test(folder, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, folder);
      gtk_file_chooser_set_current_name(chooser, base);
      g_free(base);
      g_free(folder);
    } else {
      gtk_file_chooser_set_filename(chooser, r.default_path.c_str());
    }
  }
  for (const auto& [name, exts] : r.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name.c_str());
    // Extension "png" becomes the pattern "*.png".
    for (const std::string& ext : exts) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  // The job is freed by on_choose_response, which also releases the dialog.
  auto* job = new ChooseJob{dialog, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_choose_response), job);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkDialogPresenter::message(const MessageRequest& r, std::function<void(bool)> done) {
  // An error or warning kind wins over ask; an ask of any other kind is shown as a question.
  const GtkMessageType type = r.kind == "error"     ? GTK_MESSAGE_ERROR
                              : r.kind == "warning" ? GTK_MESSAGE_WARNING
                              : r.ask               ? GTK_MESSAGE_QUESTION
                                                    : GTK_MESSAGE_INFO;
  GtkWidget* dialog = gtk_message_dialog_new(parent_, GTK_DIALOG_DESTROY_WITH_PARENT, type, GTK_BUTTONS_NONE, "%s",
                                             r.message.c_str());
  if (!r.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), r.title.c_str());
  // Default button labels come from the page texts for the page's language. Without a language
  // callback, "" is passed.
  const window::PageTexts& texts = window::page_texts(page_language_ ? page_language_() : std::string());
  if (r.ask) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), r.cancel_label.empty() ? texts.cancel.c_str() : r.cancel_label.c_str(),
                          GTK_RESPONSE_CANCEL);
  }
  gtk_dialog_add_button(GTK_DIALOG(dialog), r.ok_label.empty() ? texts.ok.c_str() : r.ok_label.c_str(), GTK_RESPONSE_OK);
  // OK is the default response, so activating the default confirms rather than cancels.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  auto* job = new MessageJob{std::move(done)};
  // The unary plus turns the captureless lambda into a plain function pointer for G_CALLBACK.
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                     auto* job = static_cast<MessageJob*>(data);
                     auto done = std::move(job->done);
                     delete job;
                     gtk_widget_destroy(GTK_WIDGET(d));
                     // Any response other than OK, closing the window included, gives false.
                     done(response == GTK_RESPONSE_OK);
                   }),
                   job);
  gtk_widget_show(dialog);
}

}  // namespace korvex::host::plugins
