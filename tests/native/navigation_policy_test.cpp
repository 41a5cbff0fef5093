#include <gtest/gtest.h>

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
  struct Row {
    const char* uri;
    bool gesture;
    bool redirect;
    bool form;
    Decision navigation;  // a navigation of some frame
    Decision new_window;  // a request to open a new window
  };
  const Row rows[] = {
      {"korvex://localhost/index.html", false, false, false, L, R},
      {"korvex://localhost", false, false, false, L, R},
      {"korvex://localhost/sites?x=1#y", true, false, false, L, R},
      {"korvex://localhost/index.html", false, true, false, R, R},  // a server sent us here
      {"korvex://localhost.evil/index.html", false, false, false, R, R},
      {"korvex://other/index.html", false, false, false, R, R},
      {"https://example.com/", true, false, false, O, O},
      {"HTTP://example.com/", true, false, false, O, O},
      {"https://example.com/", false, false, false, R, R},  // a script or a frame: no request
      {"https://example.com/post", true, false, true, R, R},  // a form: its body never leaves
      {"https://example.com/next", true, true, false, R, R},
      {"mailto:team@example.com", false, false, false, O, O},
      {"tel:123", false, false, false, O, O},
      {"korvex-launcher://product/site?action=upgrade", false, false, false, O, O},
      {"about:blank", false, false, false, L, R},
      {"data:text/html,x", false, false, false, L, R},
      {"blob:korvex://localhost/1b4e28ba", false, false, false, L, R},
      {"data:text/html,x", false, true, false, R, R},
      {"about:blank", false, true, false, R, R},
      {"file:///etc/passwd", true, false, false, R, R},
      {"file:///etc/passwd", false, true, false, R, R},
      {"javascript:alert(1)", true, false, false, R, R},
      {"korvex-site://handoff?ticket=x", true, false, false, R, R},
      {"", false, false, false, R, R},
  };
  for (const Row& r : rows) {
    const NavigationRequest request{r.uri, r.gesture, r.redirect, r.form};
    EXPECT_EQ(decide_navigation(request), r.navigation) << r.uri << " gesture=" << r.gesture << " redirect=" << r.redirect;
    EXPECT_EQ(decide_new_window(request), r.new_window) << r.uri << " gesture=" << r.gesture << " redirect=" << r.redirect;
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
