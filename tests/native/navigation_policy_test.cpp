/*
 * Table-driven tests of the host's navigation rules and the bookkeeping around them; each TEST
 * builds rows of inputs with expected outcomes and feeds them to a free function, or to an object
 * built fresh for each row. The rows check several things: whether a navigation or a new-window
 * request loads, goes to the desktop or is refused; which frame origins a front-end JSON names;
 * and what the main frame and subframes may hold. They also check how FrameGuard turns frame
 * loads, documents and extension reports into a verdict at each web-process end, how refused
 * addresses are quoted for the log, what open_externally hands to an opener, and when
 * UnansweredTime says a page that stopped answering should end. Nothing carries between rows:
 * FrameGuard, RecordingOpener and UnansweredTime are rebuilt for each.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/navigation/frame_guard.h"
#include "host/navigation/navigation_policy.h"
#include "host/watchdog/unanswered_time.h"
#include "recording_opener.h"

namespace {

using korvex::host::navigation::Decision;
using korvex::host::navigation::decide_main_frame;
using korvex::host::navigation::decide_navigation;
using korvex::host::navigation::decide_new_window;
using korvex::host::navigation::NavigationRequest;
using korvex::host::navigation::open_externally;

// L, O and R stand for the three Decision values so that each table row below fits on one line.
constexpr Decision L = Decision::Load;
constexpr Decision O = Decision::OpenExternally;
constexpr Decision R = Decision::Refuse;

// Each row is checked twice: once as a navigation of some frame, with the preview origin allowed,
// and once as a new-window request, which takes no frame origins. In the rows, new windows go out
// only on Gesture or Link and never load. The preview origin loads on a script move, a gesture or
// a redirect, opens externally on a user's link and is refused for a form.
TEST(NavigationPolicy, DecidesEveryNavigationBeforeItsRequest) {
  // The site service's storefront previews may load in frames.
  const korvex::host::navigation::FrameOrigins frames{"https://site.example.com"};
  // ScriptLink: a link a script clicked (link.click()) with no input from the user.
  enum How { Script, Gesture, Link, ScriptLink, Form, Redirect };
  // One address, how it was reached, and the two decisions it should get.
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
      {"https://example.com/", ScriptLink, R, R},  // a script's click is no user's
      {"HTTP://example.com/", Link, O, O},
      {"https://example.com/post", Form, R, R},  // a form: its body never leaves
      {"https://example.com/next", Redirect, R, R},
      {"https://site.example.com/home?preview=1", Script, L, R},  // the editor's preview frame
      {"https://SITE.example.com:443/home", Gesture, L, O},
      {"https://site.example.com/home", Link, O, O},
      {"https://site.example.com/next", ScriptLink, L, R},  // the preview's own script moves its frame
      {"https://site.example.com/home/", Redirect, L, R},
      {"https://site.example.com/post", Form, R, R},
      {"http://site.example.com/home", Script, R, R},  // another origin: another scheme
      {"https://site.example.com:8443/home", Script, R, R},
      {"https://site.example.com.evil/home", Script, R, R},
      {"mailto:team@example.com", Script, R, R},  // only the user's click reaches the desktop
      {"mailto:team@example.com", ScriptLink, R, R},
      {"mailto:team@example.com", Link, O, O},
      {"mailto:team@example.com", Gesture, O, O},
      {"mailto:team@example.com", Form, R, R},
      {"tel:123", Script, R, R},
      {"tel:123", Link, O, O},
      {"sms:123", Link, R, R},
      {"korvex-launcher://product/site?action=upgrade", Script, R, R},
      {"korvex-launcher://product/site?action=upgrade", Gesture, O, O},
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
    // The flags come from How alone. Link is both a user gesture and a link, and ScriptLink is a
    // link without a gesture, so those two rows differ only in user_gesture, which is what sends
    // the mailto: and web addresses out or not.
    request.user_gesture = r.how == Gesture || r.how == Link;
    request.link = r.how == Link || r.how == ScriptLink;
    request.form = r.how == Form;
    request.redirect = r.how == Redirect;
    // The streamed address and How number name the failing row, since the loop itself gives no row
    // index.
    EXPECT_EQ(decide_navigation(request, frames), r.navigation) << r.uri << " how=" << r.how;
    // decide_new_window gets no frame origins, so the preview origin is judged like any other web
    // address here.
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
  // Empty text, an array, broken JSON, a string in place of the array, and null each yield no
  // origins rather than an error.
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
  // The reverse rule for subframes: a korvex: document is refused whatever its host or letter
  // case.
  for (const char* uri : {"korvex://localhost/index.html", "korvex://localhost", "KORVEX://localhost/x",
                          "korvex://other/index.html"}) {
    EXPECT_EQ(decide_frame_document(uri), R) << uri;
  }
  // Web pages and local documents, including about:srcdoc and a blob: of the app origin, may load
  // in a frame.
  for (const char* uri : {"https://site.example.com/home?preview=1", "about:blank", "about:srcdoc", "data:text/html,x",
                          "blob:korvex://localhost/1b4e28ba"}) {
    EXPECT_EQ(decide_frame_document(uri), L) << uri;
  }
}

// Which ends of the web process are laid at the door of frames and what they refuse, from what the
// view saw: frame loads let go and documents arrived, the app page replaced, the extension's word
// that WebKit refused a page a local file. Each row is one run; "end" rows check the verdict.
TEST(NavigationPolicy, FramesEndTheWebProcessAtMostTwicePerRun) {
  using korvex::host::navigation::FrameGuard;
  using korvex::host::navigation::FrameRefusalReason;
  using korvex::host::navigation::RefusedFrameOrigin;
  using korvex::host::navigation::WebProcessEnd;
  using Origins = std::vector<std::string>;
  // Both origins are handed to every guard below, which is why a kEndedTwice verdict lists b even
  // in rows where only a was under way.
  const std::string a = "http://127.0.0.1:9000", b = "https://b.example.com";
  // Short names for the three refusal reasons: a reported local file, a second frame-caused end,
  // and a page that stopped answering.
  constexpr FrameRefusalReason kFile = FrameRefusalReason::kLocalFile;
  constexpr FrameRefusalReason kTwice = FrameRefusalReason::kEndedTwice;
  constexpr FrameRefusalReason kHung = FrameRefusalReason::kNotAnswering;
  // Load: the policy lets a frame's load go and its request goes out (as load `id`); Admit: only
  // the policy's part (a load that never reached the network). Answer: its document arrives;
  // Fail: it fails or is cancelled (its frame removed, a redirect to a file: address). Doc, Gone:
  // the extension's word that frame `id` has a document of `uri`, and that it is gone.
  struct Step {
    // AppFrames: the extension's word that the app page's frame elements have the address `uri`.
    enum { Load, Admit, Answer, Fail, Doc, Gone, Replace, Report, End, EndUnanswered, Refused, AppFrames } what;
    // Rows fill these fields by position, so a step that needs a later field, such as a Doc with a
    // parent or an EndUnanswered with in_the_page, must spell out every field before it.
    std::string uri = {};                          // Load, Admit, Answer, Doc
    std::uint64_t id = 0;                          // Load, Answer, Fail, Doc, Gone
    Origins under_way = {};                        // End: what it finds under way
    std::vector<RefusedFrameOrigin> refused = {};  // End: what it refuses
    int ends_from_frames = 0;                      // End
    Origins in_the_page = {};                      // EndUnanswered: the frames it blames
    std::string parent = {};                       // Doc: the nearest web origin above the frame
  };
  // One named scenario; its steps run in order against one guard, and its expectations are
  // cumulative over the row.
  struct Row {
    const char* name;
    std::vector<Step> steps;
  };
  // ends_from_frames counts only ends the guard blames on frames. An end with nothing under way
  // and no frame blamed gets 0 and leaves the count unchanged, so "the word lasts one web process"
  // still expects 1 at its second end. A refusal with a third element is held for that site of the
  // origin only.
  const Row rows[] = {
      {"a redirect after the extension's word refuses the origin at once",
       {{Step::Load, a + "/fresh/1", 1}, {Step::Report}, {Step::Fail, {}, 1}, {Step::End, {}, 0, {a}, {{a, kFile}}, 1}}},
      {"the word belongs to the loads under way when it came: it goes once their documents are in",
       {{Step::Load, a + "/held", 1}, {Step::Report}, {Step::Answer, a + "/held", 1}, {Step::Load, a + "/fresh/2", 2},
        {Step::End, {}, 0, {a}, {}, 1}}},
      {"a word for each load: the later load's own word refuses its origin",
       {{Step::Load, a + "/held", 1}, {Step::Report}, {Step::Answer, a + "/held", 1}, {Step::Load, a + "/fresh/2", 2},
        {Step::Report}, {Step::Fail, {}, 2}, {Step::End, {}, 0, {a}, {{a, kFile}}, 1}}},
      {"a load left unfinished (its frame removed) is not under way for a later word",
       {{Step::Load, a + "/preview", 1}, {Step::Fail, {}, 1}, {Step::Report}, {Step::End, {}, 0, {a}, {}, 1}}},
      {"a word that came with no load under way applies to none that come later",
       {{Step::Report}, {Step::Load, b + "/preview", 1}, {Step::End, {}, 0, {b}, {}, 1}}},
      {"a word's load of one origin refuses that origin only",
       {{Step::Load, a + "/fresh", 1}, {Step::Report}, {Step::Load, b + "/later", 2}, {Step::Fail, {}, 1},
        {Step::End, {}, 0, {a, b}, {{a, kFile}}, 1}}},
      {"a new app page takes the word with it",
       {{Step::Load, a + "/held", 1}, {Step::Report}, {Step::Replace}, {Step::Load, a + "/fresh/3", 2},
        {Step::End, {}, 0, {a}, {}, 1}}},
      {"an end with nothing under way refuses nothing, word or not",
       {{Step::Load, a + "/p", 1}, {Step::Answer, a + "/p#x", 1}, {Step::Report}, {Step::End, {}, 0, {}, {}, 0},
        {Step::Load, a + "/q", 2}, {Step::Answer, a + "/q", 2}, {Step::End, {}, 0, {}, {}, 0}}},
      {"the word lasts one web process",
       {{Step::Load, a + "/held", 1}, {Step::Report}, {Step::Answer, a + "/held", 1}, {Step::End, {}, 0, {}, {}, 0},
        {Step::Load, a + "/fresh/3", 2}, {Step::End, {}, 0, {a}, {}, 1}}},
      {"without a word the second end refuses every frame origin",
       {{Step::Load, a + "/fresh/4", 1}, {Step::End, {}, 0, {a}, {}, 1}, {Step::Load, a + "/fresh/5", 2},
        {Step::End, {}, 0, {a}, {{a, kTwice}, {b, kTwice}}, 2}}},
      {"a load the policy let go that never reached the network still counts for the second end",
       {{Step::Admit, a + "/held"}, {Step::End, {}, 0, {a}, {}, 1}, {Step::Admit, a + "/held"},
        {Step::End, {}, 0, {a}, {{a, kTwice}, {b, kTwice}}, 2}}},
      {"after one origin's refusal, a second end refuses the rest",
       {{Step::Load, a + "/fresh/6", 1}, {Step::Report}, {Step::End, {}, 0, {a}, {{a, kFile}}, 1},
        {Step::Load, b + "/x", 2}, {Step::End, {}, 0, {b}, {{b, kTwice}}, 2}}},
      {"a load admitted twice and answered once is still under way",
       {{Step::Load, a + "/x", 1}, {Step::Load, a + "/x", 2}, {Step::Answer, a + "/x", 1}, {Step::End, {}, 0, {a}, {}, 1}}},
      {"documents arriving without their loads cannot hide a load under way",
       {{Step::Load, a + "/x", 1}, {Step::Answer, a + "/x", 1}, {Step::Answer, a + "/y", 7}, {Step::Load, a + "/fresh/7", 2},
        {Step::Report}, {Step::End, {}, 0, {a}, {{a, kFile}}, 1}}},
      {"a redirected load stays counted (only its last address is answered)",
       {{Step::Admit, a + "/from"}, {Step::Load, a + "/to", 1}, {Step::Answer, a + "/to", 1}, {Step::End, {}, 0, {a}, {}, 1}}},
      {"a new app page has no loads under way",
       {{Step::Load, a + "/held", 1}, {Step::Replace}, {Step::Report}, {Step::End, {}, 0, {}, {}, 0}}},
      {"loads under way of two origins, after the word",
       {{Step::Load, a + "/x", 1}, {Step::Load, "HTTPS://B.example.com:443/y", 2}, {Step::Report},
        {Step::End, {}, 0, {a, b}, {{a, kFile}, {b, kFile}}, 1}}},
      {"no web address, no load under way",
       {{Step::Load, "korvex://localhost/index.html", 1}, {Step::Admit, "about:blank"}, {Step::Load, "data:,x", 2},
        {Step::End, {}, 0, {}, {}, 0}}},
      // Ends because the page stopped answering.
      {"not answering with a frame's load under way refuses its origin at once",
       {{Step::Load, a + "/loops-at-once", 1}, {Step::EndUnanswered, {}, 0, {a}, {{a, kHung}}, 1, {a}}}},
      {"not answering with a frame's document in the page and no load under way refuses the frame's origin",
       {{Step::Load, a + "/loops-later", 1}, {Step::Answer, a + "/loops-later", 1}, {Step::Doc, a + "/loops-later", 5},
        {Step::EndUnanswered, {}, 0, {}, {{a, kHung}}, 0, {a}}}},
      {"every frame in the page and every load under way is blamed",
       {{Step::Doc, a + "/p", 5}, {Step::Load, b + "/q", 1}, {Step::EndUnanswered, {}, 0, {b}, {{b, kHung}, {a, kHung}}, 1, {b, a}}}},
      {"a frame that is gone, or whose document is no web page, is not blamed",
       {{Step::Doc, a + "/p", 5}, {Step::Gone, {}, 5}, {Step::Doc, b + "/q", 6}, {Step::Doc, "about:blank", 6},
        {Step::Load, a + "/left", 1}, {Step::Fail, {}, 1}, {Step::EndUnanswered, {}, 0, {a}, {}, 1, {}}}},
      {"the app page itself not answering blames no frame, and a new app page has none",
       {{Step::Doc, a + "/p", 5}, {Step::Replace}, {Step::EndUnanswered, {}, 0, {}, {}, 0, {}}}},
      {"frames of an ended web process are no longer in the page",
       {{Step::Doc, a + "/p", 5}, {Step::End, {}, 0, {}, {}, 0}, {Step::EndUnanswered, {}, 0, {}, {}, 0, {}}}},
      {"other ends never blame the frames in the page",
       {{Step::Doc, a + "/p", 5}, {Step::End, {}, 0, {}, {}, 0}}},
      // Frames whose documents come from no server: their parent site's.
      {"a data: frame below a site's preview that stops answering blames that site, not the app page",
       {{Step::Doc, a + "/home?preview=1&site=shop", 5}, {Step::Doc, "data:text/html,<script>for(;;){}</script>", 6, {}, {}, 0, {}, a},
        {Step::EndUnanswered, {}, 0, {}, {{a, kHung, "shop"}}, 0, {a}},
        {Step::Refused, a + "/home?site=shop", 0, {}, {{a, kHung}}}, {Step::Refused, a + "/home?site=other"}}},
      {"a blob: frame below a preview blames the preview's site",
       {{Step::Doc, a + "/p?site=shop", 5}, {Step::Doc, "blob:" + a + "/0b6c", 6, {}, {}, 0, {}, a},
        {Step::EndUnanswered, {}, 0, {}, {{a, kHung, "shop"}}, 0, {a}}}},
      {"an about:srcdoc frame with no site of its origin in the page blames the whole origin",
       {{Step::Doc, "about:srcdoc", 6, {}, {}, 0, {}, a}, {Step::Doc, b + "/q?site=x", 7},
        {Step::EndUnanswered, {}, 0, {}, {{a, kHung}, {b, kHung, "x"}}, 0, {a, b}},
        {Step::Refused, a + "/any?site=shop", 0, {}, {{a, kHung}}}}},
      {"a frame of no server's with no web origin above it (the app page's own) blames nothing",
       {{Step::Doc, "data:text/html,x", 6, {}, {}, 0, {}, ""}, {Step::Doc, "about:blank", 7, {}, {}, 0, {}, "korvex://localhost"},
        {Step::EndUnanswered, {}, 0, {}, {}, 0, {}}}},
      {"a site's frame that moved itself to a local document stays that site's",
       {{Step::Doc, a + "/home?site=shop", 5}, {Step::Doc, "data:text/html,x", 5, {}, {}, 0, {}, ""},
        {Step::EndUnanswered, {}, 0, {}, {{a, kHung, "shop"}}, 0, {a}}}},
      {"a web document in a frame that held a local one is its own site's",
       {{Step::Doc, "data:,x", 6, {}, {}, 0, {}, a}, {Step::Doc, b + "/q", 6}, {Step::EndUnanswered, {}, 0, {}, {{b, kHung}}, 0, {b}}}},
      // Refusals hold for a site; the site service serves every site's previews from one origin.
      {"one site's local file refuses that site only, and a second end every frame origin whole",
       {{Step::Load, a + "/home?preview=1&v=3&site=shop", 1}, {Step::Report}, {Step::Fail, {}, 1},
        {Step::End, {}, 0, {a}, {{a, kFile, "shop"}}, 1},
        {Step::Refused, a + "/about?preview=1&site=shop", 0, {}, {{a, kFile}}}, {Step::Refused, a + "/home?preview=1&site=cafe"},
        {Step::Refused, a + "/home?preview=1"}, {Step::Load, a + "/home?site=cafe", 2},
        {Step::End, {}, 0, {a}, {{a, kTwice}, {b, kTwice}}, 2},
        // The site's own refusal tells what its pages did; the others', the whole origin's.
        {Step::Refused, a + "/home?site=cafe", 0, {}, {{a, kTwice}}}, {Step::Refused, a + "/home?site=shop", 0, {}, {{a, kFile}}}}},
      {"a site is the address's first site parameter, decoded",
       {{Step::Load, a + "/p?site=%E5%BA%97&site=other", 1}, {Step::Report}, {Step::Fail, {}, 1},
        {Step::End, {}, 0, {a}, {{a, kFile, "店"}}, 1}, {Step::Refused, a + "/q?x=1&site=%e5%ba%97", 0, {}, {{a, kFile}}},
        {Step::Refused, a + "/q?site=other"}}},
      {"a load that names no site, below one site's preview of its origin, is that site's",
       {{Step::Doc, a + "/home?preview=1&site=shop", 5}, {Step::Load, a + "/fresh/1", 1}, {Step::Report}, {Step::Fail, {}, 1},
        {Step::End, {}, 0, {a}, {{a, kFile, "shop"}}, 1}, {Step::Refused, a + "/home?site=cafe"}}},
      {"a load that names no site, with two sites' previews of its origin in the page, blames both",
       {{Step::Doc, a + "/home?site=shop", 5}, {Step::Doc, a + "/home?site=cafe", 6}, {Step::Doc, b + "/x?site=tea", 7},
        {Step::Load, a + "/fresh/1", 1}, {Step::Report}, {Step::Fail, {}, 1},
        {Step::End, {}, 0, {a}, {{a, kFile, "shop"}, {a, kFile, "cafe"}}, 1}, {Step::Refused, a + "/p"},
        {Step::Refused, b + "/x?site=tea"}}},
      // Only the app page names sites: a frame or load naming another is the framed site's doing.
      {"a preview's load naming a site the app page did not frame is the framed site's",
       {{Step::AppFrames, a + "/home?preview=1&site=shop"}, {Step::Doc, a + "/home?preview=1&site=shop", 5},
        {Step::Load, a + "/fresh/1?preview=1&site=cafe", 1}, {Step::Report}, {Step::Fail, {}, 1},
        {Step::End, {}, 0, {a}, {{a, kFile, "shop"}}, 1}, {Step::Refused, a + "/home?site=cafe"}}},
      {"a preview framing another site's page that stops answering blames the framed site alone",
       {{Step::AppFrames, a + "/home?site=shop"}, {Step::Doc, a + "/home?site=shop", 5}, {Step::Doc, a + "/p?site=cafe", 6},
        {Step::EndUnanswered, {}, 0, {}, {{a, kHung, "shop"}}, 0, {a}}, {Step::Refused, a + "/home?site=cafe"}}},
      {"a preview that moves its own frame to another site's address stays the framed site's",
       {{Step::AppFrames, a + "/home?site=shop"}, {Step::Doc, a + "/other?site=cafe", 5},
        {Step::EndUnanswered, {}, 0, {}, {{a, kHung, "shop"}}, 0, {a}}}},
      {"with no site of the origin framed by the app page, another site's name is the whole origin's",
       {{Step::AppFrames, b + "/x?site=tea"}, {Step::Load, a + "/p?site=cafe", 1}, {Step::Report},
        {Step::End, {}, 0, {a}, {{a, kFile}}, 1}}},
      {"a new app page has framed no site yet",
       {{Step::AppFrames, a + "/home?site=cafe"}, {Step::Replace}, {Step::Doc, a + "/home?site=shop", 5},
        {Step::Load, a + "/p?site=cafe", 1}, {Step::Report},
        {Step::End, {}, 0, {a}, {{a, kFile}}, 1}}},
      {"an address that names no site is its whole origin's",
       {{Step::Load, a + "/p", 1}, {Step::Report}, {Step::End, {}, 0, {a}, {{a, kFile}}, 1},
        {Step::Refused, a + "/q?site=shop", 0, {}, {{a, kFile}}}}},
  };
  // A fresh guard per row, so no refusal, report or end count leaks from one row into the next.
  for (const Row& r : rows) {
    FrameGuard guard({a, b});
    // Counted from one so that the failure messages match the step's place in the row as written.
    int step = 0;
    for (const Step& s : r.steps) {
      ++step;
      switch (s.what) {
        case Step::Load:
          // A Load is the policy admitting the address and then frame load id starting; Admit
          // alone is a load the policy let go that never reached the network, which the guard
          // still counts.
          guard.load_admitted(s.uri);
          guard.frame_load_started(s.id, s.uri);
          break;
        case Step::Admit: guard.load_admitted(s.uri); break;
        case Step::Answer:
          // The document's address is reported before load id is marked answered. The rows also
          // pair addresses with ids that never started, such as id 7, and expect the earlier loads
          // to stay counted.
          guard.document_arrived(s.uri);
          guard.frame_load_answered(s.id);
          break;
        case Step::Fail: guard.frame_load_failed(s.id); break;
        case Step::Doc: guard.frame_document(s.id, s.uri, s.parent); break;
        case Step::Refused:
          // An empty refused list expects no refusal for the address. Otherwise only the first
          // listed reason is compared, and refusal_of finds the origin and site from the address
          // itself.
          EXPECT_EQ(guard.refusal_of(s.uri), s.refused.empty() ? std::nullopt : std::optional(s.refused.front().reason))
              << r.name << ", step " << step;
          break;
        case Step::Gone: guard.frame_gone(s.id); break;
        // The app page's frame addresses arrive as a list; each AppFrames step gives a one-address
        // list.
        case Step::AppFrames: guard.app_frames({s.uri}); break;
        // In the rows, a replaced page drops the loads under way, an earlier report, the frames in
        // the page and the sites the old page framed.
        case Step::Replace: guard.page_replaced(); break;
        // The report carries no address; the rows expect the guard to tie it to the loads under
        // way when it is called.
        case Step::Report: guard.local_file_refused(); break;
        case Step::End:
        // Both kinds of end go through web_process_ended, differing only in the WebProcessEnd
        // value passed.
        case Step::EndUnanswered: {
          const auto verdict =
              guard.web_process_ended(s.what == Step::End ? WebProcessEnd::kOther : WebProcessEnd::kNotAnswering);
          EXPECT_EQ(verdict.under_way, s.under_way) << r.name << ", step " << step;
          EXPECT_EQ(verdict.refused, s.refused) << r.name << ", step " << step;
          EXPECT_EQ(verdict.ends_from_frames, s.ends_from_frames) << r.name << ", step " << step;
          EXPECT_EQ(verdict.in_the_page, s.in_the_page) << r.name << ", step " << step;
          // Each listed refusal is looked up again by origin and site, so the guard's stored state
          // must agree with the verdict it just returned.
          for (const RefusedFrameOrigin& refused : s.refused) {
            EXPECT_EQ(guard.refusal(refused.origin, refused.site), refused.reason) << r.name << ", step " << step;
          }
          break;
        }
      }
    }
  }
}

// A refused address quoted in the host's log: shortened, its control characters escaped, so no
// page's address starts a line of its own.
TEST(NavigationPolicy, LogLinesQuoteAddressesOnOneLine) {
  using korvex::host::navigation::logged_address;
  using namespace std::string_literals;
  // An address with no control characters comes back unchanged.
  EXPECT_EQ(logged_address("https://a.example/p?q=1"), "https://a.example/p?q=1");
  // The newline becomes the four characters \x0a, so the text after it stays on the quoted line
  // instead of starting one that looks like a log entry.
  EXPECT_EQ(logged_address("http://x\n[navigation] forged"), R"(http://x\x0a[navigation] forged)");
  // Carriage return, escape, DEL, tab and NUL each become \x and two lowercase hex digits. The s
  // suffix keeps the NUL and the y after it inside the std::string.
  EXPECT_EQ(logged_address("http://x\r\x1b[2K\x7f\t\0y"s), R"(http://x\x0d\x1b[2K\x7f\x09\x00y)");
  // 18 bytes of prefix, 300 letters and a newline make 319 bytes. The quote must be shortened,
  // must name "319 bytes", and must not keep the trailing newline.
  const std::string long_one = "https://a.example/" + std::string(300, 'a') + "\n";
  const std::string quoted = logged_address(long_one);
  EXPECT_EQ(quoted.find('\n'), std::string::npos);
  EXPECT_NE(quoted.find(std::to_string(long_one.size()) + " bytes"), std::string::npos) << quoted;
}

// Only an address with a value in the result reaches the opener, exactly once. A 61440-character
// address of either scheme, one with an embedded newline, or tel:1 is handed to no one, though
// tel: Link rows decide OpenExternally above.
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
    // Rebuilt per row, so opened.size() counts only this row's hand-over.
    korvex::testing::RecordingOpener opener;
    const auto opened = open_externally(opener, r.uri);
    // substr(0, 60) keeps the failure message of a 60 KiB row short.
    EXPECT_EQ(opened.has_value(), r.opens) << r.uri.substr(0, 60);
    EXPECT_EQ(opener.opened.size(), r.opens ? 1u : 0u) << r.uri.substr(0, 60);
  }
}

// When the view ends a web process that does not answer: one stretch of 10 s after WebKit's word,
// or more than 25 s of the last 60 s in slices with brief answers between them; a dialog's wait
// does not count. Each row is one web process; times are seconds from its start.
TEST(NavigationPolicy, EndsAPageThatDoesNotAnswerInOneStretchOrInSlices) {
  using korvex::host::watchdog::UnansweredTime;
  // Stops is WebKit's word that the page is not answering, Answers that it answers again, Excused
  // a dialog's wait, and Looks a request for the verdict at that time.
  struct Step {
    enum { Stops, Answers, Excused, Looks } what;
    double at;
    bool ends = false;  // Looks: whether the view ends it now
  };
  struct Row {
    const char* name;
    std::vector<Step> steps;
  };
  // A page that blocks for 11 s at a time and answers in between: WebKit's word comes 3 s into each block.
  // Three blocks leave 24 s unanswered, each look within them finds less than 25 s; the fourth
  // block's look at its end finds 32 s of the last 60 s.
  std::vector<Step> slices;
  // Each look falls 7.9 s into its stretch, under the 10 s that one stretch needs, so only the sum
  // can end the page: 7.9, 15.9 and 23.9 s at the first three looks. All of it lies within the
  // last 60 s at the fourth look.
  for (int block = 0; block < 3; ++block) {
    const double start = block * 11.2;
    slices.push_back({Step::Stops, start + 3});
    slices.push_back({Step::Looks, start + 10.9, false});
    slices.push_back({Step::Answers, start + 11});
  }
  // The fourth stretch starts at 36.6 s and the look comes at 44.5 s, giving 24 + 7.9 = 31.9 s,
  // over 25 s.
  slices.push_back({Step::Stops, 3 * 11.2 + 3});
  slices.push_back({Step::Looks, 3 * 11.2 + 10.9, true});
  // Worked sums for the other rows: the slow page's looks find 20.3 s and then 23.7 s, both under
  // 25. In the window row, the last look at 98 s counts only 9.5 + 8 = 17.5 s, since the two 9 s
  // stretches end before 38 s. The dialog row ends at 19 s, 10 s after the excuse, not 10 s after
  // the first stop.
  const Row rows[] = {
      {"one stretch ends it after 10 s, not before",
       {{Step::Stops, 0}, {Step::Looks, 9.9, false}, {Step::Looks, 10, true}}},
      {"an answer ends the stretch: nothing to end while it answers",
       {{Step::Stops, 0}, {Step::Answers, 9}, {Step::Looks, 30, false}, {Step::Stops, 31}, {Step::Looks, 40, false}}},
      {"slices of 11 s with brief answers are summed and ended", slices},
      {"a slow page (6.4 s blocks, about 3.4 s unanswered each) is never ended",
       {{Step::Stops, 3}, {Step::Answers, 6.4}, {Step::Stops, 9.4}, {Step::Answers, 12.8}, {Step::Stops, 15.8},
        {Step::Answers, 19.2}, {Step::Stops, 22.2}, {Step::Answers, 25.6}, {Step::Stops, 28.6}, {Step::Answers, 32},
        {Step::Stops, 35}, {Step::Looks, 38.3, false}, {Step::Answers, 38.4}, {Step::Stops, 41.4}, {Step::Looks, 44.7, false}}},
      {"stretches older than the window no longer count",
       {{Step::Stops, 0}, {Step::Answers, 9}, {Step::Stops, 10}, {Step::Answers, 19}, {Step::Stops, 80}, {Step::Looks, 89, false},
        {Step::Answers, 89.5}, {Step::Stops, 90}, {Step::Looks, 98, false}}},
      {"a dialog's wait forgets the time so far, and the stretch starts again",
       {{Step::Stops, 0}, {Step::Looks, 9, false}, {Step::Excused, 9}, {Step::Looks, 18, false}, {Step::Looks, 19, true}}},
  };
  for (const Row& r : rows) {
    UnansweredTime time;
    // Times are placed one hour past the clock's zero, so looking 60 s back from the first steps
    // stays after that zero and no row needs a real clock.
    const auto start = UnansweredTime::Clock::time_point{} + std::chrono::hours(1);
    int step = 0;
    for (const Step& s : r.steps) {
      ++step;
      // duration_cast truncates any part finer than the clock's tick, which keeps fractions such
      // as 10.9 s on a clock finer than seconds.
      const auto at = start + std::chrono::duration_cast<UnansweredTime::Clock::duration>(std::chrono::duration<double>(s.at));
      switch (s.what) {
        case Step::Stops: time.not_answering(at); break;
        case Step::Answers: time.answering(at); break;
        case Step::Excused: time.excuse(at); break;
        // Only whether a verdict exists is compared, not what it contains.
        case Step::Looks: EXPECT_EQ(time.verdict(at).has_value(), s.ends) << r.name << ", step " << step; break;
      }
    }
  }
}

}  // namespace
