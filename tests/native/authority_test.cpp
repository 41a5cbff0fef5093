/*
 * Loads the main window's capability from kMainCapability through Authority::from_capability and
 * checks the ACL it resolves to. Spot checks run as parameterized cases, and a full table lists
 * every granted and every refused plug-in command, with counts. The resolved grants must match
 * that table exactly, and every grant must be bound to window "main", no web view pattern and the
 * Local context. Further tests cover window and context matching, deny entries overriding allow
 * entries, rejection of malformed capability JSON, and the glob rules used for window names and
 * file scopes. main_authority parses the capability once and shares the result across the tests
 * that use it.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/config/context_data.h"
#include "host/permissions/authority.h"
#include "host/permissions/glob.h"

namespace {

using korvex::host::permissions::Authority;
using korvex::host::permissions::Context;

const Authority& main_authority() {
  // A function-local static: parsed on first use and shared. The optional-like result is
  // dereferenced directly.
  static const Authority authority =
      *Authority::from_capability(nlohmann::json::parse(korvex::host::config::kMainCapability));
  return authority;
}

struct AclCase {
  const char* key;
  bool allowed;
};

class MainWindowAcl : public ::testing::TestWithParam<AclCase> {};

TEST_P(MainWindowAcl, AnswersByTheGrantTable) {
  const AclCase& c = GetParam();
  // The arguments are the command key, the window label, the web view label and the context the
  // request comes from.
  auto result = main_authority().check(c.key, "main", "main", Context::Local);
  if (c.allowed) {
    EXPECT_TRUE(result) << c.key;
  } else {
    ASSERT_FALSE(result) << c.key;
    // Refusals must carry this exact text, naming the full key.
    EXPECT_EQ(result.error().joined(), std::string("Command ") + c.key + " not allowed by ACL");
  }
}

// Besides the grant table, the keys probe exact matching: a capitalised plugin name, a trailing
// space, an empty command and an empty plugin are all refused. read_text_file is refused even
// though the fs scope would admit the path.
INSTANTIATE_TEST_SUITE_P(
    Keys, MainWindowAcl,
    ::testing::Values(AclCase{"plugin:window|set_title", false}, AclCase{"plugin:window|title", true},
                      AclCase{"plugin:window|internal_toggle_maximize", true},
                      AclCase{"plugin:window|toggle_maximize", false}, AclCase{"plugin:window|close", false},
                      AclCase{"plugin:fs|read_dir", true}, AclCase{"plugin:fs|exists", true},
                      AclCase{"plugin:fs|stat", true},
                      // Reading file contents is refused although the scope would admit the path.
                      AclCase{"plugin:fs|read_text_file", false}, AclCase{"plugin:fs|write_text_file", false},
                      AclCase{"plugin:fs|remove", false}, AclCase{"plugin:deep-link|register", false},
                      AclCase{"plugin:deep-link|get_current", true}, AclCase{"plugin:shell|open", true},
                      AclCase{"plugin:shell|execute", false}, AclCase{"plugin:shell|spawn", false},
                      AclCase{"plugin:store|load", true}, AclCase{"plugin:store|get_store", true},
                      AclCase{"plugin:app|version", true}, AclCase{"plugin:app|app_hide", false},
                      AclCase{"plugin:webview|print", false}, AclCase{"plugin:webview|webview_size", true},
                      AclCase{"plugin:event|listen", true}, AclCase{"plugin:menu|new", true},
                      AclCase{"plugin:tray|set_title", true}, AclCase{"plugin:dialog|ask", false},
                      AclCase{"plugin:Window|title", false}, AclCase{"plugin:window|title ", false},
                      AclCase{"plugin:window|", false}, AclCase{"plugin:|title", false}),
    [](const auto& info) {
      std::string name;
      // Test names may only hold letters, digits and underscores, so every other character becomes
      // '_'. For example, "plugin:window|title " becomes "plugin_window_title__refused", which
      // stays distinct from "plugin_window_title_allowed".
      for (char c : std::string(info.param.key)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name + (info.param.allowed ? "_allowed" : "_refused");
    });

// The whole resolved table for window "main": every granted key, and every plug-in command that
// exists but is not granted. Reading file contents is left out of the grants on purpose.
struct PluginCommands {
  const char* plugin;
  std::vector<const char*> commands;
};

// Keys are built as "plugin:" + plugin + "|" + command.
const std::vector<PluginCommands> kGranted = {
    {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version", "host_version", "web_data_in_memory"}},
    {"deep-link", {"get_current"}},
    {"dialog", {"message", "open", "save"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"fs", {"exists", "read_dir", "stat"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
              "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
              "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
              "set_text", "text"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"resources", {"close"}},
    {"shell", {"open"}},
    {"store", {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload", "reset",
               "save", "set", "values"}},
    {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
              "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "load_frame_site_again", "webview_position",
                 "webview_size"}},
    {"window", {"available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position",
                "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
                "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
                "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
                "primary_monitor", "scale_factor", "theme", "title"}},
};

// Each command here must be refused with the ACL message, although the plug-in itself has granted
// commands.
const std::vector<PluginCommands> kNotGranted = {
    {"window", {"center", "close", "create", "destroy", "hide", "maximize", "minimize", "request_user_attention",
                "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count",
                "set_badge_label", "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon",
                "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects", "set_enabled",
                "set_focus", "set_focusable", "set_fullscreen", "set_icon", "set_ignore_cursor_events",
                "set_max_size", "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon",
                "set_position", "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen",
                "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
                "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging",
                "start_resize_dragging", "toggle_maximize", "unmaximize", "unminimize"}},
    {"webview", {"clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
                 "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus",
                 "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide",
                 "webview_show"}},
    {"app", {"app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers", "remove_data_store",
             "set_app_theme", "set_dock_visibility"}},
    {"fs", {"read_text_file", "copy_file", "create", "fstat", "ftruncate", "lstat", "mkdir", "open", "read",
            "read_file", "read_text_file_lines", "read_text_file_lines_next", "remove", "rename", "seek", "size",
            "start_accessing_security_scoped_resource", "stop_accessing_security_scoped_resource", "truncate",
            "unwatch", "watch", "write", "write_file", "write_text_file"}},
    {"shell", {"execute", "kill", "spawn", "stdin_write"}},
    {"deep-link", {"is_registered", "register", "unregister"}},
};

TEST(Authority, ResolvesTheMainWindowsTableEntryByEntry) {
  const Authority& a = main_authority();
  // A set, so a key listed twice in kGranted counts once toward 112.
  std::set<std::string> granted;
  for (const auto& [plugin, commands] : kGranted) {
    for (const char* command : commands) {
      const std::string key = std::string("plugin:") + plugin + "|" + command;
      granted.insert(key);
      EXPECT_TRUE(a.check(key, "main", "main", Context::Local)) << key;
    }
  }
  // A plain counter, so a duplicate in kNotGranted would count twice toward 102.
  std::size_t refused = 0;
  for (const auto& [plugin, commands] : kNotGranted) {
    for (const char* command : commands) {
      const std::string key = std::string("plugin:") + plugin + "|" + command;
      auto result = a.check(key, "main", "main", Context::Local);
      ASSERT_FALSE(result) << key;
      EXPECT_EQ(result.error().joined(), "Command " + key + " not allowed by ACL");
      ++refused;
    }
  }
  EXPECT_EQ(granted.size(), 112u);
  EXPECT_EQ(refused, 102u);
  // Nothing is granted beyond the table, and each key has exactly one grant: window "main",
  // no web view pattern, the app's own pages.
  std::set<std::string> table;
  // allowed() maps each key to its list of grants. Collecting its keys and comparing the set with
  // granted proves no key is granted beyond kGranted.
  for (const auto& [key, grants] : a.allowed()) {
    table.insert(key);
    ASSERT_EQ(grants.size(), 1u) << key;
    EXPECT_EQ(grants[0].windows, std::vector<std::string>{"main"}) << key;
    EXPECT_TRUE(grants[0].webviews.empty()) << key;
    EXPECT_EQ(grants[0].context, Context::Local) << key;
  }
  EXPECT_EQ(table, granted);
  // The scope pattern is kept in its unexpanded "$HOME" form.
  EXPECT_EQ(a.fs_allow(), std::vector<std::string>{"$HOME/.korvex/**"});
  EXPECT_TRUE(a.fs_deny().empty());
}

TEST(Authority, GrantsOnlyTheMainWindowsOwnPages) {
  const Authority& a = main_authority();
  // An empty web view label is still accepted when the window is "main" and the context is Local.
  EXPECT_TRUE(a.check("plugin:app|version", "main", "", Context::Local));
  // The right window from a Remote context is refused.
  EXPECT_FALSE(a.check("plugin:app|version", "main", "main", Context::Remote));
  EXPECT_FALSE(a.check("plugin:app|version", "other", "other", Context::Local));
  // Window names match whole, so "main2" does not match "main".
  EXPECT_FALSE(a.check("plugin:app|version", "main2", "", Context::Local));
}

TEST(Authority, DeniedEntriesWinOverGrants) {
  auto a = Authority::from_capability(nlohmann::json::parse(R"({
    "windows": ["ma*"], "local": true,
    "allow": {"fs": ["read_dir", "stat"]}, "deny": {"fs": ["stat"]}})"));
  ASSERT_TRUE(a);
  EXPECT_TRUE(a->check("plugin:fs|read_dir", "main", "", Context::Local));
  EXPECT_TRUE(a->check("plugin:fs|read_dir", "mail", "", Context::Local));
  EXPECT_FALSE(a->check("plugin:fs|stat", "main", "", Context::Local));
}

TEST(Authority, RejectsMalformedCapabilities) {
  // Each row breaks a different rule: the top level is not an object, "local" is missing,
  // "windows" is empty or a string, an allow value is a string or holds a number, and an fs_scope
  // allow is a string instead of a list.
  const char* rows[] = {
      R"([])",
      R"({"windows": ["main"]})",
      R"({"windows": [], "local": true})",
      R"({"windows": "main", "local": true})",
      R"({"windows": ["main"], "local": true, "allow": {"fs": "read_dir"}})",
      R"({"windows": ["main"], "local": true, "allow": {"fs": [1]}})",
      R"({"windows": ["main"], "local": true, "fs_scope": {"allow": "$HOME"}})",
  };
  for (const char* row : rows) {
    EXPECT_FALSE(Authority::from_capability(nlohmann::json::parse(row))) << row;
  }
}

TEST(Glob, MatchesSegmentsAndTrees) {
  using korvex::host::permissions::glob_match;
  struct Row {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Row rows[] = {
      {"main", "main", true},
      {"main", "main2", false},
      {"main", "Main", false},
      {"/h/.korvex/**", "/h/.korvex/runtime", true},
      {"/h/.korvex/**", "/h/.korvex/a/b/c.txt", true},
      {"/h/.korvex/**", "/h/.korvex", false},
      {"/h/.korvex/**", "/h/.korvexx/a", false},
      {"/h/.korvex/**", "/h/.KORVEX/a", false},
      {"/p/*", "/p/sub", true},
      {"/p/*", "/p/.hidden", true},
      {"/p/*", "/p/sub/deeper", false},
      {"/p/*", "/p", false},
      {"/a/**/b", "/a/b", true},
      {"/a/**/b", "/a/x/y/b", true},
      {"/a/**/b", "/a/xb", false},
      {"/a/?", "/a/x", true},
      {"/a/?", "/a/xy", false},
      {"/a\\*b/*", "/a*b/x", true},
      {"/a\\*b/*", "/aXb/x", false},
  };
  for (const Row& r : rows) EXPECT_EQ(glob_match(r.pattern, r.text), r.match) << r.pattern << " ~ " << r.text;
}

}  // namespace
