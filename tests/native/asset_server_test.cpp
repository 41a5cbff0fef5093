#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "context/asset_table.h"
#include "host/assets/asset_server.h"
#include "host_test_support.h"

namespace {

using korvex::context::AssetTable;
using korvex::host::assets::serve;
namespace fixture_fs = std::filesystem;

// The fixture sources live in the source tree, while the table is built from
// korvex::context::fixture_asset_blob. The body comparison therefore checks that the packed bytes
// equal the files.
const fixture_fs::path kFixtureDir = fixture_fs::path(KORVEX_SOURCE_DIR) / "tests/fixtures/web";

const AssetTable& fixture_table() {
  // A function-local static, so the blob is parsed on the first call and the same table serves
  // every parameterized case.
  static const AssetTable table = *AssetTable::parse(korvex::context::fixture_asset_blob());
  return table;
}

struct ServeCase {
  const char* name;
  const char* uri;
  const char* served_file;  // file of tests/fixtures/web whose bytes come back
  const char* content_type;
};

class ServeTest : public ::testing::TestWithParam<ServeCase> {};

TEST_P(ServeTest, AnswersFromTheTable) {
  const ServeCase& c = GetParam();
  auto response = serve(fixture_table(), c.uri);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, korvex::testing::read_file(kFixtureDir / c.served_file));
  EXPECT_EQ(response.content_type, c.content_type);
  // Set only when the header is present. The loop also checks every header for a forbidden
  // Content-Security-Policy.
  bool has_allow_origin = false;
  for (const auto& [name, value] : response.headers) {
    EXPECT_NE(name, "Content-Security-Policy");
    if (name == "Access-Control-Allow-Origin") {
      has_allow_origin = true;
      EXPECT_EQ(value, "korvex://localhost");
    }
  }
  EXPECT_TRUE(has_allow_origin);
}

// Several cases fall back to index.html: client routes, missing files, ".." segments (plain or
// percent-encoded), a trailing NUL, bytes that are not UTF-8, and any host other than exactly
// localhost. The content type still follows the requested path, so a missing .js answers
// text/javascript, while the host cases and the NUL case answer text/html. "WebpNamedPng" shows
// that the stored bytes, not the .png extension, decide its type.
INSTANTIATE_TEST_SUITE_P(
    Requests, ServeTest,
    ::testing::Values(
        ServeCase{"Root", "korvex://localhost/", "index.html", "text/html"},
        ServeCase{"BareOrigin", "korvex://localhost", "index.html", "text/html"},
        ServeCase{"ClientRoute", "korvex://localhost/sites", "index.html", "text/html"},
        ServeCase{"ClientRouteTrailingSlash", "korvex://localhost/sites/", "index.html", "text/html"},
        ServeCase{"ClientRouteNested", "korvex://localhost/sites/42", "index.html", "text/html"},
        ServeCase{"ScriptWithQueryAndFragment", "korvex://localhost/assets/index-Fx1.js?v=3#top", "assets/index-Fx1.js",
                  "text/javascript"},
        ServeCase{"Stylesheet", "korvex://localhost/assets/index-Fx1.css", "assets/index-Fx1.css", "text/css"},
        ServeCase{"WebpNamedPng", "korvex://localhost/assets/wecom-Fx1.png", "assets/wecom-Fx1.png", "image/webp"},
        ServeCase{"Png", "korvex://localhost/templates/preview.png", "templates/preview.png", "image/png"},
        ServeCase{"SvgByExtension", "korvex://localhost/assets/logo.svg", "assets/logo.svg", "image/svg+xml"},
        ServeCase{"Locale", "korvex://localhost/locales/en-US/nav.json", "locales/en-US/nav.json", "application/json"},
        ServeCase{"MissingLocaleGivesPageTypedByPath", "korvex://localhost/locales/fr-FR/nav.json", "index.html",
                  "application/json"},
        ServeCase{"MissingScriptGivesPageTypedByPath", "korvex://localhost/assets/gone-123.js", "index.html",
                  "text/javascript"},
        ServeCase{"PercentEncodedDash", "korvex://localhost/assets/index%2DFx1.js", "assets/index-Fx1.js",
                  "text/javascript"},
        ServeCase{"BackslashSeparatesSegments", "korvex://localhost/assets%5Cindex-Fx1.js", "assets/index-Fx1.js",
                  "text/javascript"},
        ServeCase{"EmptySegmentsVanish", "korvex://localhost//locales///en-US/nav.json", "locales/en-US/nav.json",
                  "application/json"},
        ServeCase{"HtmlSuffixCandidate", "korvex://localhost/index", "index.html", "text/html"},
        ServeCase{"DotDotMisses", "korvex://localhost/assets/../locales/en-US/nav.json", "index.html",
                  "application/json"},
        ServeCase{"EncodedDotDotMisses", "korvex://localhost/assets/%2e%2e/locales/en-US/nav.json", "index.html",
                  "application/json"},
        ServeCase{"NulByteMisses", "korvex://localhost/assets/index-Fx1.js%00", "index.html", "text/html"},
        ServeCase{"InvalidUtf8Misses", "korvex://localhost/assets/%ff%fe.js", "index.html", "text/javascript"},
        ServeCase{"ForeignHostGetsThePage", "korvex://evil.example/assets/index-Fx1.js", "index.html", "text/html"},
        ServeCase{"LookalikeHostGetsThePage", "korvex://localhost.evil/assets/index-Fx1.js", "index.html",
                  "text/html"}),
    [](const auto& info) { return std::string(info.param.name); });

// Without /index.html there is nothing to fall back to, so the answer is 500.
TEST(Serve, AnswersServerErrorWhenTheStartPageIsMissing) {
  auto blob = korvex::testing::make_blob_of_files({{"/app.js", "x"}});
  auto table = AssetTable::parse(blob);
  ASSERT_TRUE(table);
  auto response = serve(*table, "korvex://localhost/sites");
  EXPECT_EQ(response.status, 500);
  // The message quotes the decoded request path, which has no leading slash: "sites", not
  // "/sites".
  EXPECT_EQ(response.body, "asset not found: sites");
  ASSERT_FALSE(response.headers.empty());
  // Even the error answer must carry the origin header, and it comes first.
  EXPECT_EQ(response.headers[0].first, "Access-Control-Allow-Origin");
}

TEST(Serve, TreatsAnUndecodableEntryAsAbsent) {
  // "/sites" is stored with a broken stream, so the request falls through to the start page.
  std::map<std::string, korvex::testing::BlobEntry> entries;
  entries["/index.html"] = {korvex::testing::brotli("<p>page</p>"), 11};
  entries["/sites"] = {"not brotli at all", 5};
  auto blob = korvex::testing::make_blob(entries);
  auto table = AssetTable::parse(blob);
  ASSERT_TRUE(table);
  // The entry exists in the index, but get reports it absent because its stream does not decode.
  EXPECT_FALSE(table->get("/sites"));
  auto response = serve(*table, "korvex://localhost/sites");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "<p>page</p>");
}

TEST(RequestPath, DecodesAndReplacesInvalidUtf8) {
  using korvex::host::assets::request_path;
  // The UTF-8 encoding of U+FFFD, the replacement character.
  const std::string R = "\xef\xbf\xbd";
  // Valid escapes decode to raw bytes. "%zz" and a lone "%" are not escapes, so they stay literal.
  const std::pair<std::string, std::string> cases[] = {
      {"korvex://localhost/a%20b/%E4%BD%A0", "a b/\xe4\xbd\xa0"},
      {"korvex://localhost/x%ffy", "x" + R + "y"},
      {"korvex://localhost/bad%zz", "bad%zz"},
      {"korvex://localhost/%", "%"},
      // A cut sequence is one replacement (the longest start of a sequence is one piece), as
      // everywhere else in the program; byte by byte it would be two.
      {"korvex://localhost/x%E2%82y", "x" + R + "y"},
      {"korvex://localhost/%F0%9F%98/%E2%82%AC", R + "/\xe2\x82\xac"},
      // An overlong form is no sequence at all: one replacement per byte.
      {"korvex://localhost/%C0%AF", R + R},
  };
  for (const auto& [uri, path] : cases) EXPECT_EQ(request_path(uri), path) << uri;
}

TEST(ContentType, RecognisesSignaturesBeforeExtensions) {
  using korvex::host::assets::content_type_for;
  struct Row {
    std::string path, bytes, type;
  };
  // Most rows are decided by the leading bytes: wasm bytes under a .js name give application/wasm.
  // logo.svg with PNG bytes still answers image/svg+xml, so the svg extension wins over the
  // signature. Unknown or missing extensions default to text/html.
  const Row rows[] = {
      {"a.png", std::string("\x89PNG\r\n\x1a\n....", 12), "image/png"},
      {"a.js", std::string("\0asm\x01\0\0\0", 8), "application/wasm"},
      {"font.woff2", "wOF2....", "font/woff2"},
      {"a.jpg", "\xff\xd8\xff\xe0", "image/jpeg"},
      {"logo.svg", std::string("\x89PNG\r\n\x1a\n", 8), "image/svg+xml"},
      {"data.jsonld", "{}", "application/ld+json"},
      {"notes.txt", "hello", "text/plain"},
      {"x.unknown", "hello", "text/html"},
      {"noextension", "hello", "text/html"},
      {"style.less", "a{}", "text/css"},
      {"favicon.ico", "xx", "image/vnd.microsoft.icon"},
  };
  for (const Row& r : rows) EXPECT_EQ(content_type_for(r.path, r.bytes), r.type) << r.path;
}

}  // namespace
