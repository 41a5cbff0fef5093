#include <gtest/gtest.h>

#include "host/navigation/navigation_policy.h"

namespace {

using korvex::host::navigation::Decision;
using korvex::host::navigation::decide_main_frame;
using korvex::host::navigation::decide_navigation;
using korvex::host::navigation::decide_new_window;

TEST(NavigationPolicy, KeepsTheMainFrameOnTheAppOrigin) {
  struct Row {
    const char* uri;
    Decision any_frame;   // decide-policy for a navigation of some frame
    Decision main_frame;  // the main frame's own document
    Decision new_window;
  };
  const Row rows[] = {
      {"korvex://localhost/index.html", Decision::Load, Decision::Load, Decision::Refuse},
      {"korvex://localhost", Decision::Load, Decision::Load, Decision::Refuse},
      {"korvex://localhost/sites?x=1#y", Decision::Load, Decision::Load, Decision::Refuse},
      {"korvex://localhost.evil/index.html", Decision::Refuse, Decision::Refuse, Decision::Refuse},
      {"korvex://other/index.html", Decision::Refuse, Decision::Refuse, Decision::Refuse},
      {"https://example.com/", Decision::Load, Decision::OpenExternally, Decision::OpenExternally},
      {"HTTP://example.com/", Decision::Load, Decision::OpenExternally, Decision::OpenExternally},
      {"mailto:team@example.com", Decision::Load, Decision::OpenExternally, Decision::OpenExternally},
      {"tel:123", Decision::Load, Decision::OpenExternally, Decision::OpenExternally},
      {"korvex-launcher://product/site?action=upgrade", Decision::Load, Decision::OpenExternally,
       Decision::OpenExternally},
      {"about:blank", Decision::Load, Decision::Refuse, Decision::Refuse},
      {"data:text/html,x", Decision::Load, Decision::Refuse, Decision::Refuse},
      {"file:///etc/passwd", Decision::Refuse, Decision::Refuse, Decision::Refuse},
      {"javascript:alert(1)", Decision::Refuse, Decision::Refuse, Decision::Refuse},
      {"korvex-site://handoff?ticket=x", Decision::Refuse, Decision::Refuse, Decision::Refuse},
      {"", Decision::Refuse, Decision::Refuse, Decision::Refuse},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(decide_navigation(r.uri), r.any_frame) << r.uri;
    EXPECT_EQ(decide_main_frame(r.uri), r.main_frame) << r.uri;
    EXPECT_EQ(decide_new_window(r.uri), r.new_window) << r.uri;
  }
}

}  // namespace
