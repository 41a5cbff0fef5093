// The application context: built once at start-up from the compiled-in data, immutable after.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/asset_table.h"
#include "host/permissions/authority.h"
#include "velmor/base/result.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitSettings WebKitSettings;

namespace korvex::host::config {

struct WindowConfig {
  std::string label;   // "main"
  std::string url;     // "index.html", relative to the app origin
  std::string title;
  double width = 0;    // logical pixels of the inner size
  double height = 0;
  bool visible = false;
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool focus = true;
};

inline constexpr int kIconSize = 32;

struct AppContext {
  std::string product_name;  // "KorVEX Site"
  std::string version;       // "0.1.1"
  std::string identifier;    // "com.korvex.site"
  std::string package_name;  // "korvex-site-app"
  WindowConfig main_window;
  std::vector<std::string> deep_link_schemes;  // "korvex-site"
  permissions::Authority authority;
  context::AssetTable assets;
  std::array<std::uint8_t, kIconSize * kIconSize * 4> icon_rgba{};  // the default window icon, RGBA
};

// Builds the context from the compiled-in data and the packed front end. Fails only on malformed
// constants; the caller reports that as the generated context panicking during creation (exit 101).
velmor::Result<AppContext> build_context(std::string_view asset_blob);
// The same from explicit data (for tests of malformed data).
velmor::Result<AppContext> build_context(std::string_view app_config, std::string_view capability,
                                         std::string_view asset_blob);

// Sets the program name to the identifier (matching the .desktop id) and the application name
// to the product name. Call before GTK is initialised.
void apply_process_identity(const AppContext& context);

// Makes the context's icon GTK's default window icon. Needs GTK initialised.
void install_default_icon(const AppContext& context);

// Creates the main window as configured: hidden, not centred, sized, titled. The caller shows it.
GtkWindow* create_main_window(const AppContext& context);

// Where the web view keeps its data and cache: "<data>/<identifier>/webkit" and
// "<cache>/<identifier>/webkit" of the user's folders (plugins::Folders), each with the app's
// folder above it a private folder of this user (velmor::make_private_dir). When the rule
// refuses one of them, neither is named and `refused` says why.
struct WebViewFolders {
  std::string data;
  std::string cache;
  std::optional<std::string> refused;
};
WebViewFolders make_web_view_folders(const std::string& identifier);

// The folder of the web process extension: beside the program's folder as built and installed
// ("<program folder>/../<library folder>/korvex-site/web-process"); empty when unknown.
std::string web_process_extension_folder();

// A web context whose persistent data lives in private (0700) folders under the user's XDG data
// and cache folders ("<identifier>/webkit"), or, when those folders are refused, in memory only
// (logged on standard error), with the "korvex" scheme answering from the
// context's asset table, the web process extension loaded into its web processes, and the document
// viewer's cache model (no memory cache of resources the page no longer uses). The context must
// outlive the returned object. `refused`, when given, receives why the data is kept in memory only.
WebKitWebContext* create_web_context(const AppContext& context, std::optional<std::string>* refused = nullptr);

// Web view settings: developer tools only in Debug builds.
WebKitSettings* create_web_view_settings();

// The page the main window loads: "korvex://localhost/" + the window's url.
std::string start_url(const AppContext& context);

}  // namespace korvex::host::config
