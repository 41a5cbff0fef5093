#include <gtest/gtest.h>

#include <glib.h>

#include <string>
#include <vector>

#include "host/navigation/frame_reports.h"
#include "host/navigation/navigation_policy.h"
#include "recording_opener.h"

namespace {

using korvex::host::navigation::Decision;
using korvex::host::navigation::decide_main_frame;
using korvex::host::navigation::decide_navigation;
using korvex::host::navigation::decide_new_window;
using korvex::host::navigation::NavigationRequest;
using korvex::host::navigation::open_externally;

constexpr Decision L = Decision::Load;
constexpr Decision O = Decision::OpenExternally;
constexpr Decision R = Decision::Refuse;

TEST(NavigationPolicy, DecidesEveryNavigationBeforeItsRequest) {
  // The site service's storefront previews may load in frames.
  const korvex::host::navigation::FrameOrigins frames{"https://site.example.com"};
  enum How { Script, Gesture, Link, Form, Redirect };
  struct Row {
    const char* uri;
    How how;
    Decision navigation;  // a navigation of some frame
    Decision new_window;  // a request to open a new window
  };
  const Row rows[] = {
      {"korvex://localhost/index.html", Script, L, R},
      {"korvex://localhost", Script, L, R},
      {"korvex://localhost/sites?x=1#y", Link, L, R},
      {"korvex://localhost/index.html", Redirect, R, R},  // a server sent us here
      {"korvex://localhost.evil/index.html", Script, R, R},
      {"korvex://other/index.html", Gesture, R, R},
      {"https://example.com/", Script, R, R},  // a script or a frame: no request
      {"https://example.com/", Gesture, O, O},
      {"https://example.com/", Link, O, O},
      {"HTTP://example.com/", Link, O, O},
      {"https://example.com/post", Form, R, R},  // a form: its body never leaves
      {"https://example.com/next", Redirect, R, R},
      {"https://site.example.com/home?preview=1", Script, L, R},  // the editor's preview frame
      {"https://SITE.example.com:443/home", Gesture, L, O},
      {"https://site.example.com/home", Link, O, O},
      {"https://site.example.com/home/", Redirect, L, R},
      {"https://site.example.com/post", Form, R, R},
      {"http://site.example.com/home", Script, R, R},  // another origin: another scheme
      {"https://site.example.com:8443/home", Script, R, R},
      {"https://site.example.com.evil/home", Script, R, R},
      {"mailto:team@example.com", Script, O, O},
      {"tel:123", Script, O, O},
      {"korvex-launcher://product/site?action=upgrade", Script, O, O},
      {"about:blank", Script, L, R},
      {"data:text/html,x", Script, L, R},
      {"blob:korvex://localhost/1b4e28ba", Script, L, R},
      {"data:text/html,x", Redirect, R, R},
      {"about:blank", Redirect, R, R},
      {"file:///etc/passwd", Gesture, R, R},
      {"file:///etc/passwd", Redirect, R, R},
      {"javascript:alert(1)", Link, R, R},
      {"korvex-site://handoff?ticket=x", Link, R, R},
      {"", Script, R, R},
  };
  for (const Row& r : rows) {
    NavigationRequest request{r.uri};
    request.user_gesture = r.how == Gesture || r.how == Link;
    request.link = r.how == Link;
    request.form = r.how == Form;
    request.redirect = r.how == Redirect;
    EXPECT_EQ(decide_navigation(request, frames), r.navigation) << r.uri << " how=" << r.how;
    EXPECT_EQ(decide_new_window(request), r.new_window) << r.uri << " how=" << r.how;
  }
}

TEST(NavigationPolicy, ReadsTheFrameOriginsTheFrontEndNames) {
  using korvex::host::navigation::frame_origins_from;
  using Origins = korvex::host::navigation::FrameOrigins;
  EXPECT_EQ(frame_origins_from(R"({"frameOrigins":["https://site.example.com"]})"),
            (Origins{"https://site.example.com"}));
  EXPECT_EQ(frame_origins_from(R"({"frameOrigins":["http://127.0.0.1:9000/x","HTTPS://A.example:443","https://a.example",
                                   "korvex://localhost","file:///etc","not a url",5,null]})"),
            (Origins{"http://127.0.0.1:9000", "https://a.example"}));
  for (const char* broken : {"", "[]", "{", R"({"frameOrigins":"https://a.example"})", "null"}) {
    EXPECT_TRUE(frame_origins_from(broken).empty()) << broken;
  }
}

TEST(NavigationPolicy, OnlyTheAppOriginIsTheMainFramesDocument) {
  for (const char* uri : {"korvex://localhost/index.html", "korvex://localhost", "korvex://localhost/a?b#c"}) {
    EXPECT_EQ(decide_main_frame(uri), L) << uri;
  }
  for (const char* uri : {"about:blank", "data:text/html,x", "blob:korvex://localhost/1", "https://example.com/",
                          "korvex://localhost:80/", "korvex://localhostx/", "file:///", ""}) {
    EXPECT_EQ(decide_main_frame(uri), R) << uri;
  }
}

TEST(NavigationPolicy, NoAppDocumentInAFrame) {
  using korvex::host::navigation::decide_frame_document;
  for (const char* uri : {"korvex://localhost/index.html", "korvex://localhost", "KORVEX://localhost/x",
                          "korvex://other/index.html"}) {
    EXPECT_EQ(decide_frame_document(uri), R) << uri;
  }
  for (const char* uri : {"https://site.example.com/home?preview=1", "about:blank", "about:srcdoc", "data:text/html,x",
                          "blob:korvex://localhost/1b4e28ba"}) {
    EXPECT_EQ(decide_frame_document(uri), L) << uri;
  }
}

// The web process extension's report of the frame documents in flight: what is refused is their
// origins, each once; a report with more entries or longer addresses than the extension sends is
// read no further than that.
TEST(NavigationPolicy, ReportedFramesAreRefusedByTheirOrigins) {
  using korvex::host::navigation::kMaxReportedAddressBytes;
  using korvex::host::navigation::kMaxReportedFrames;
  using korvex::host::navigation::suspect_origins;
  using Origins = std::vector<std::string>;
  auto report = [](const std::vector<std::string>& addresses) {
    std::vector<const char*> list;
    for (const std::string& a : addresses) list.push_back(a.c_str());
    return g_variant_ref_sink(g_variant_new_strv(list.data(), static_cast<gssize>(list.size())));
  };
  struct Row {
    const char* name;
    std::vector<std::string> addresses;
    Origins origins;
  };
  const std::string site = "http://127.0.0.1:9000";
  std::vector<std::string> many;
  for (std::size_t i = 0; i < kMaxReportedFrames; ++i) many.push_back(site + "/fresh-" + std::to_string(i));
  many.push_back("https://late.example.com/");
  const Row rows[] = {
      {"FreshAddressesOfOneOrigin", {site + "/fresh-1?x", site + "/fresh-2#y", "HTTP://127.0.0.1:9000/fresh-3"}, {site}},
      {"TwoOrigins", {"https://a.example.com/p", site + "/q"}, {"https://a.example.com", site}},
      {"NoWebAddresses", {"file:///etc/hostname", "korvex://localhost/index.html", "about:blank", "not an address"}, {}},
      {"TooLong", {site + "/" + std::string(kMaxReportedAddressBytes, 'a'), "https://b.example.com/"}, {"https://b.example.com"}},
      {"TooMany", many, {site}},
  };
  for (const Row& r : rows) {
    GVariant* v = report(r.addresses);
    EXPECT_EQ(suspect_origins(v), r.origins) << r.name;
    g_variant_unref(v);
  }
  EXPECT_EQ(suspect_origins(nullptr), Origins{});
  GVariant* wrong = g_variant_ref_sink(g_variant_new_string("http://127.0.0.1:9000/"));
  EXPECT_EQ(suspect_origins(wrong), Origins{});
  g_variant_unref(wrong);
}

TEST(NavigationPolicy, HandsOverOnlyWhatTheOpenerMayOpen) {
  struct Row {
    std::string uri;
    bool opens;
  };
  const Row rows[] = {
      {"https://example.com/docs", true},
      {"korvex-launcher://product/site?action=upgrade", true},
      {"https://example.com/" + std::string(60 * 1024, 'a'), false},
      {"korvex-launcher://product/" + std::string(60 * 1024, 'a'), false},
      {"korvex-launcher://product/\nfile:///etc", false},
      {"https://example.com/\nfile:///etc", false},
      {"tel:1", false},
  };
  for (const Row& r : rows) {
    korvex::testing::RecordingOpener opener;
    const auto opened = open_externally(opener, r.uri);
    EXPECT_EQ(opened.has_value(), r.opens) << r.uri.substr(0, 60);
    EXPECT_EQ(opener.opened.size(), r.opens ? 1u : 0u) << r.uri.substr(0, 60);
  }
}

}  // namespace
