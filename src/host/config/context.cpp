/*
 * Turns the compiled-in JSON texts into an AppContext, then uses that context to set up the
 * process, the window and the web view. build_context parses the application configuration through
 * small readers, each of which fails with a message naming its key. It then decodes the capability
 * and the asset table and draws the window icon; the other functions only read the finished
 * context. The expected order is build_context, then apply_process_identity before GTK starts,
 * then install_default_icon, create_main_window and create_web_context once GTK runs, with
 * start_url giving the page to load. Web view storage goes to private per-user folders, or to
 * memory when those folders are refused.
 */
#include "host/config/context.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "host/assets/asset_server.h"
#include "host/config/context_data.h"
#include "host/plugins/folders.h"
#include "velmor/base/log.h"
#include "velmor/base/private_files.h"

namespace korvex::host::config {
namespace {

using json = nlohmann::json;

// Prefixes that mark which part of the host a logged line comes from.
constexpr std::string_view kWebProcessTag = "[web-process] ";
constexpr std::string_view kWebViewTag = "[web-view] ";

// An empty string counts as a missing key, so every required text in the context is non-empty; a
// number or null under the key fails with the same message.
velmor::Result<std::string> required_string(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
    return velmor::fail(std::string("missing text ") + key);
  }
  return it->get<std::string>();
}

// Only absence falls back to the default; a present null or a string such as "true" fails, so a
// wrong type is never quietly read as the default.
velmor::Result<bool> flag(const json& obj, const char* key, bool fallback) {
  auto it = obj.find(key);
  if (it == obj.end()) return fallback;
  if (!it->is_boolean()) return velmor::fail(std::string(key) + " must be a boolean");
  return it->get<bool>();
}

// Accepts any JSON number, integer or floating, but refuses zero, negatives and non-finite values,
// so a window size is always positive; absence and a wrong type share one message.
velmor::Result<double> size_value(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return velmor::fail(std::string(key) + " must be a number");
  double v = it->get<double>();
  if (!std::isfinite(v) || v <= 0) return velmor::fail(std::string(key) + " must be positive");
  return v;
}

// Reads the keys in a fixed order and stops at the first bad one; keys it does not name are
// ignored, and absent flags take their defaults, which are all true except center.
velmor::Result<WindowConfig> read_window(const json& w) {
  if (!w.is_object()) return velmor::fail("window entry must be an object");
  WindowConfig c;
  VELMOR_TRY(c.label, required_string(w, "label"));
  VELMOR_TRY(c.url, required_string(w, "url"));
  VELMOR_TRY(c.title, required_string(w, "title"));
  VELMOR_TRY(c.width, size_value(w, "width"));
  VELMOR_TRY(c.height, size_value(w, "height"));
  VELMOR_TRY(c.visible, flag(w, "visible", true));
  VELMOR_TRY(c.center, flag(w, "center", false));
  VELMOR_TRY(c.resizable, flag(w, "resizable", true));
  VELMOR_TRY(c.maximizable, flag(w, "maximizable", true));
  VELMOR_TRY(c.minimizable, flag(w, "minimizable", true));
  VELMOR_TRY(c.closable, flag(w, "closable", true));
  VELMOR_TRY(c.decorations, flag(w, "decorations", true));
  VELMOR_TRY(c.focus, flag(w, "focus", true));
  return c;
}

// The product mark of the front end (web/src/assets/app-icon.svg, drawn on 64 units) at 32 x 32:
// a rounded tile in the product's green, from #68764B at the top left to #55663B at the bottom
// right, with a white house outline. Each pixel averages 4 x 4 samples, so the edges are smooth.
void draw_icon(std::array<std::uint8_t, kIconSize * kIconSize * 4>& px) {
  struct Segment {
    double ax, ay, bx, by;
  };
  // The house (closed) and its door, stroked 4 units wide.
  static constexpr Segment kStrokes[] = {{14, 28, 32, 15}, {32, 15, 50, 28}, {50, 28, 50, 49}, {50, 49, 14, 49},
                                         {14, 49, 14, 28}, {26, 49, 26, 37}, {26, 37, 38, 37}, {38, 37, 38, 49}};
  constexpr double kHalfStroke = 2.0, kRadius = 14.0, kSize = 64.0;
  constexpr int kSamples = 4;
  // Distance from (u, v) to a segment: t projects the point onto the line through a and b, clamped
  // to [0, 1] so points past an end measure to that end. Segment (14,49)-(14,28) and point (10,20)
  // give t = 609/441, clamped to 1, nearest point (14,28), distance hypot(-4, -8) ≈ 8.94.
  auto distance = [](const Segment& s, double u, double v) {
    const double dx = s.bx - s.ax, dy = s.by - s.ay;
    const double t = std::clamp(((u - s.ax) * dx + (v - s.ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(u - (s.ax + t * dx), v - (s.ay + t * dy));
  };
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      double covered = 0, r = 0, g = 0, b = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          // Sample centres sit at quarter-pixel offsets, scaled by 64/32 = 2 units per pixel; for
          // pixel x = 0 the four u values are 0.25, 0.75, 1.25 and 1.75.
          const double u = (x + (sx + 0.5) / kSamples) * kSize / kIconSize;
          const double v = (y + (sy + 0.5) / kSamples) * kSize / kIconSize;
          // cx and cy measure how far the sample lies outside the band [14, 50] on each axis, so
          // only corner samples get a non-zero pair and are tested against the corner circle; at u
          // = v = 0.25 both are 13.75, 13.75² + 13.75² ≈ 378 > 196, and the sample is left out.
          const double cx = std::max({kRadius - u, u - (kSize - kRadius), 0.0});
          const double cy = std::max({kRadius - v, v - (kSize - kRadius), 0.0});
          if (cx * cx + cy * cy > kRadius * kRadius) continue;
          covered += 1;
          bool line = false;
          // A sample is white when it lies within half a stroke of any segment; once one segment
          // matches, || skips the remaining distance checks.
          for (const Segment& s : kStrokes) line = line || distance(s, u, v) <= kHalfStroke;
          if (line) {
            r += 255, g += 255, b += 255;
          } else {
            // t runs from 0 at the top-left corner to 1 at the bottom-right corner along the
            // diagonal, and each channel moves linearly between its two end values.
            const double t = (u + v) / (2 * kSize);
            r += 0x68 + (0x55 - 0x68) * t, g += 0x76 + (0x66 - 0x76) * t, b += 0x4B + (0x3B - 0x4B) * t;
          }
        }
      }
      std::uint8_t* p = &px[(y * kIconSize + x) * 4];
      // Pixels with no sample inside the tile become fully transparent, which also keeps the
      // divisions below away from zero.
      if (covered == 0) {
        p[0] = p[1] = p[2] = p[3] = 0;
        continue;
      }
      // Colour is averaged over covered samples only, so edge pixels keep full colour and coverage
      // goes into alpha instead: 8 of 16 samples give lround(127.5) = 128.
      p[0] = static_cast<std::uint8_t>(std::lround(r / covered));
      p[1] = static_cast<std::uint8_t>(std::lround(g / covered));
      p[2] = static_cast<std::uint8_t>(std::lround(b / covered));
      p[3] = static_cast<std::uint8_t>(std::lround(255 * covered / (kSamples * kSamples)));
    }
  }
}

// "<base>/<identifier>/webkit", where the web view keeps its data or cache: the app's folder
// and this one private folders of this user (velmor::make_private_dir: a link of this user
// to a folder of this user is followed, anything of another user refused). WebKit makes what
// is missing below it itself.
velmor::Result<std::string> web_view_folder(const std::string& base, const std::string& identifier) {
  // A refusal from make_private_dir returns at once, so a caller never receives a path that failed
  // the check.
  const std::string app = base + "/" + identifier;
  const std::string web = app + "/webkit";
  VELMOR_TRY_STATUS(velmor::make_private_dir(web, app));
  return web;
}

velmor::Result<AppContext> build_context_from(std::string_view app_config, std::string_view capability,
                                              std::string_view asset_blob) {
  // Parsing runs with exceptions off, so malformed text yields a discarded value; that value is
  // not an object and fails here instead of throwing.
  json cfg = json::parse(app_config, nullptr, false);
  if (!cfg.is_object()) return velmor::fail("application configuration is not a JSON object");
  AppContext ctx;
  VELMOR_TRY(ctx.product_name, required_string(cfg, "productName"));
  VELMOR_TRY(ctx.version, required_string(cfg, "version"));
  VELMOR_TRY(ctx.identifier, required_string(cfg, "identifier"));
  VELMOR_TRY(ctx.package_name, required_string(cfg, "packageName"));
  // value() supplies its default only for absent keys; when "app" exists but is not an object, the
  // chained value() throws, and build_context turns that into an error. A missing "windows"
  // becomes null and fails the size check.
  const json windows = cfg.value("app", json::object()).value("windows", json());
  if (!windows.is_array() || windows.size() != 1) return velmor::fail("exactly one window must be configured");
  VELMOR_TRY(ctx.main_window, read_window(windows[0]));
  // A missing deep-link section at any level leaves the scheme list empty; a schemes value that is
  // present but not a list of texts fails.
  const json schemes = cfg.value("plugins", json::object()).value("deep-link", json::object())
                           .value("desktop", json::object()).value("schemes", json::array());
  if (!schemes.is_array()) return velmor::fail("deep-link schemes must be a list");
  for (const json& s : schemes) {
    if (!s.is_string()) return velmor::fail("deep-link schemes must be texts");
    ctx.deep_link_schemes.push_back(s.get<std::string>());
  }
  json cap = json::parse(capability, nullptr, false);
  // Errors from the capability and asset decoders are prefixed with the input that failed; the
  // icon is drawn only after both succeed.
  VELMOR_TRY(ctx.authority, velmor::with_context(permissions::Authority::from_capability(cap), "capability"));
  VELMOR_TRY(ctx.assets, velmor::with_context(context::AssetTable::parse(asset_blob), "assets"));
  draw_icon(ctx.icon_rgba);
  return ctx;
}

}  // namespace

velmor::Result<AppContext> build_context(std::string_view app_config, std::string_view capability,
                                         std::string_view asset_blob) {
  // A section of the wrong JSON type (or memory running out) throws inside the JSON library.
  try {
    return build_context_from(app_config, capability, asset_blob);
  } catch (const std::exception& e) {
    return velmor::fail(std::string("malformed application context: ") + e.what());
  }
}

// The production entry feeds the two compiled-in texts through the same path as the explicit form.
velmor::Result<AppContext> build_context(std::string_view asset_blob) {
  return build_context(kAppConfig, kMainCapability, asset_blob);
}

void apply_process_identity(const AppContext& context) {
  // These are process-wide GLib settings: the program name comes from the identifier and the
  // displayed name from the product name.
  g_set_prgname(context.identifier.c_str());
  g_set_application_name(context.product_name.c_str());
}

void install_default_icon(const AppContext& context) {
  // The pixbuf wraps the context's array without copying it and gets no destroy function, because
  // the context owns those bytes; each row is 32 × 4 = 128 bytes.
  GdkPixbuf* icon = gdk_pixbuf_new_from_data(context.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, kIconSize,
                                             kIconSize, kIconSize * 4, nullptr, nullptr);
  GdkPixbuf* copy = gdk_pixbuf_copy(icon);  // GTK keeps the default icon beyond the context's life
  gtk_window_set_default_icon(copy);
  // The default icon keeps its own reference to the copy, so both local references can be dropped
  // here.
  g_object_unref(copy);
  g_object_unref(icon);
}

GtkWindow* create_main_window(const AppContext& context) {
  const WindowConfig& w = context.main_window;
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, w.title.c_str());
  // The configured size may carry a fraction; lround maps it to whole pixels, so 1280.0 becomes
  // 1280.
  gtk_window_set_default_size(window, static_cast<int>(std::lround(w.width)), static_cast<int>(std::lround(w.height)));
  gtk_window_set_position(window, w.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  gtk_window_set_resizable(window, w.resizable);
  gtk_window_set_decorated(window, w.decorations);
  gtk_window_set_deletable(window, w.closable);
  gtk_window_set_accept_focus(window, w.focus);
  gtk_window_set_role(window, w.label.c_str());
  return window;
}

WebViewFolders make_web_view_folders(const std::string& identifier) {
  const plugins::Folders folders = plugins::Folders::from_environment(identifier);
  WebViewFolders made;
  // Both folders are attempted before either result is checked, so the cache folder may be made
  // even when the data folder is refused. The data folder's reason wins when both fail, and paths
  // are filled in only when both succeed.
  auto data = web_view_folder(folders.data, identifier);
  auto cache = web_view_folder(folders.cache, identifier);
  if (!data) made.refused = data.error().joined();
  else if (!cache) made.refused = cache.error().joined();
  else made.data = std::move(*data), made.cache = std::move(*cache);
  return made;
}

std::string web_process_extension_folder() {
  // The program's own path is read from the /proc link, so the folder is found relative to
  // wherever the binary lives; an unreadable link yields the empty string, which
  // create_web_context treats as no folder.
  gchar* program = g_file_read_link("/proc/self/exe", nullptr);
  if (program == nullptr) return {};
  gchar* folder = g_path_get_dirname(program);
  std::string extensions = std::string(folder) + "/" + KORVEX_WEB_EXTENSION_FROM_PROGRAM;
  g_free(folder);
  g_free(program);
  return extensions;
}

WebKitWebContext* create_web_context(const AppContext& context, std::optional<std::string>* refused) {
  const WebViewFolders folders = make_web_view_folders(context.identifier);
  WebKitWebsiteDataManager* manager = nullptr;
  // When given, the caller's optional is overwritten on every call, with nullopt when both folders
  // were accepted.
  if (refused) *refused = folders.refused;
  if (folders.refused) {
    // WebKit is never handed a folder the rule refused: the page's storage (the kept sign-in
    // among it) lives in memory and ends with the run.
    velmor::log_line(kWebViewTag, "web view folder refused: " + *folders.refused +
                                      "; the web view keeps nothing on disk in this run");
    manager = webkit_website_data_manager_new_ephemeral();
  } else {
    // The two base folders are set when the manager is constructed; WebKit places its own stores
    // below them.
    manager = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                                       folders.data.c_str(), "base-cache-directory",
                                                       folders.cache.c_str(), nullptr));
  }
  WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(manager);
  // The web context holds its own reference to the manager, so this function releases its
  // reference right away.
  g_object_unref(manager);
  // One application page, not a browser: no memory cache of pages and resources the page no
  // longer uses (with the browser model the web process keeps what every visited screen loaded).
  webkit_web_context_set_cache_model(web, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // The app scheme is registered on the context before any view loads from it, so the first page
  // request can already be answered from the asset table.
  assets::register_asset_scheme(web, context.assets);
  // Every web process of the view loads the extension (src/web_process) that reports frames.
  const std::string extensions = web_process_extension_folder();
  // An empty path from an unreadable program link, or a folder that is not there, leaves the web
  // processes without the extension, and only a log line records it.
  if (!extensions.empty() && g_file_test(extensions.c_str(), G_FILE_TEST_IS_DIR)) {
    webkit_web_context_set_web_extensions_directory(web, extensions.c_str());
  } else {
    velmor::log_line(kWebProcessTag,
                     "no extension folder at " + extensions + ": frames that end the web process are not told");
  }
  return web;
}

WebKitSettings* create_web_view_settings() {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, KORVEX_DEBUG_BUILD ? TRUE : FALSE);
  // Scripts cannot open new windows on their own; window.open works only in response to a user
  // action.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  return settings;
}

std::string start_url(const AppContext& context) {
  // The window's url is joined under the asset origin with one slash, so "index.html" becomes
  // <origin>/index.html.
  return std::string(assets::kOrigin) + "/" + context.main_window.url;
}

}  // namespace korvex::host::config
