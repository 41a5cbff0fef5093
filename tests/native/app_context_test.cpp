/*
 * Checks that build_context turns the compiled-in app config, the main capability and the fixture
 * asset blob into a context with the expected identity, main window, deep-link scheme, start
 * address, assets and icon pixels. It also checks that build_context fails when any one of the
 * three inputs is malformed. Each malformed input is the real constant with a single text
 * replacement, so the cases follow the real config's wording.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "host/config/context.h"
#include "host/config/context_data.h"
#include "host_test_support.h"

namespace {

namespace config = korvex::host::config;

// Replaces only the first match. If `from` no longer occurs, EXPECT_NE fails the test and the text
// comes back unchanged, so a stale pattern is reported instead of quietly testing a valid config.
std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
  std::string out(text);
  auto pos = out.find(from);
  EXPECT_NE(pos, std::string::npos) << from;
  if (pos != std::string::npos) out.replace(pos, from.size(), to);
  return out;
}

TEST(AppContext, CarriesTheCompiledInIdentityWindowAndScheme) {
  auto ctx = config::build_context(config::kAppConfig, config::kMainCapability, korvex::context::fixture_asset_blob());
  ASSERT_TRUE(ctx) << ctx.error().joined();
  EXPECT_EQ(ctx->product_name, "KorVEX Site");
  EXPECT_EQ(ctx->version, "0.1.1");
  EXPECT_EQ(ctx->identifier, "com.korvex.site");
  EXPECT_EQ(ctx->package_name, "korvex-site-app");
  EXPECT_EQ(ctx->main_window.label, "main");
  EXPECT_EQ(ctx->main_window.title, "KorVEX Site");
  EXPECT_EQ(ctx->main_window.width, 1280.0);
  EXPECT_EQ(ctx->main_window.height, 800.0);
  EXPECT_FALSE(ctx->main_window.visible);
  EXPECT_FALSE(ctx->main_window.center);
  EXPECT_TRUE(ctx->main_window.resizable);
  EXPECT_TRUE(ctx->main_window.decorations);
  EXPECT_EQ(ctx->deep_link_schemes, std::vector<std::string>{"korvex-site"});
  EXPECT_EQ(config::start_url(*ctx), "korvex://localhost/index.html");
  EXPECT_TRUE(ctx->assets.get("/index.html"));
  // The icon is the front end's mark: a green tile with a white house inside transparent corners.
  EXPECT_EQ(ctx->icon_rgba.size(), 4096u);
  // The icon is 32 by 32 RGBA, which is 4096 bytes. Pixel (4, 16), for example, starts at byte (16
  // * 32 + 4) * 4 = 2064.
  auto pixel = [&](int x, int y) {
    const std::uint8_t* p = &ctx->icon_rgba[(y * 32 + x) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(pixel(0, 0)[3], 0);                                          // corner
  EXPECT_EQ(pixel(4, 16), (std::array<int, 4>{98, 113, 70, 255}));      // tile, a third along the gradient
  EXPECT_EQ(pixel(7, 20), (std::array<int, 4>{255, 255, 255, 255}));    // the house's left wall
  EXPECT_EQ(pixel(16, 22), (std::array<int, 4>{92, 108, 65, 255}));     // inside the house: the tile, further along
}

TEST(AppContext, TheMainWindowEntryNamesEverySettingThatIsOn) {
  // Every setting not listed here is off or unset.
  const auto window = nlohmann::json::parse(config::kAppConfig)["app"]["windows"][0];
  // Compares the whole entry, so a setting added to or dropped from the config fails here.
  EXPECT_EQ(window, nlohmann::json::parse(R"({
    "label": "main", "create": true, "url": "index.html", "title": "KorVEX Site",
    "width": 1280.0, "height": 800.0, "visible": false, "center": false,
    "resizable": true, "maximizable": true, "minimizable": true, "closable": true,
    "decorations": true, "focus": true, "focusable": true, "shadow": true,
    "dragDropEnabled": true, "allowLinkPreview": true, "generalAutofillEnabled": true})"));
}

// Every row breaks one of the three inputs and leaves the other two valid, so each failure can
// only come from that one change.
TEST(AppContext, MalformedConstantsFailTheBuild) {
  const std::string blob = std::string(korvex::context::fixture_asset_blob());
  struct Row {
    const char* name;
    std::string app;
    std::string capability;
    std::string blob;
  };
  const std::string app(config::kAppConfig), cap(config::kMainCapability);
  // The "not an object" rows keep the JSON well formed: the old opening brace moves under an
  // "unused" key, so only the section's type is wrong.
  const Row rows[] = {
      {"not JSON", "{", cap, blob},
      {"no version", replaced(app, R"("version": "0.1.1",)", ""), cap, blob},
      {"no window", replaced(app, R"("label": "main")", R"("label": "")"), cap, blob},
      {"zero width", replaced(app, R"("width": 1280.0)", R"("width": 0)"), cap, blob},
      {"flag not boolean", replaced(app, R"("visible": false)", R"("visible": "no")"), cap, blob},
      {"plug-in section not an object", replaced(app, R"("plugins": {)", R"("plugins": 5, "unused": {)"), cap, blob},
      {"app section not an object", replaced(app, R"("app": {)", R"("app": [], "unused": {)"), cap, blob},
      {"schemes not a list", replaced(app, R"("schemes": ["korvex-site"])", R"("schemes": "korvex-site")"), cap, blob},
      {"capability not JSON", app, "[", blob},
      {"capability without context", app, replaced(cap, R"("local": true,)", ""), blob},
      {"broken asset blob", app, cap, "KVXASSET"},
  };
  // The row's name goes into the failure message, so a row that wrongly builds a context is named.
  for (const Row& r : rows) {
    auto ctx = config::build_context(r.app, r.capability, r.blob);
    EXPECT_FALSE(ctx) << r.name;
  }
}

}  // namespace
