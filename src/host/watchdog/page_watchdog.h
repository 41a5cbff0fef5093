// The page's watchdog: ends a web process that stops answering, and after any end of the web
// process loads the app page again, or gives up and lets the window say why.
//
// - It asks the web process a question every kAskEvery, one at a time (the web process extension
//   answers, src/web_process/pings.cpp), and measures itself how long the page does not answer
//   (unanswered_time.h): slices of a page's work count as one stretch, and WebKit's own word
//   (which needs the user's input, and starts anew with every brief answer) plays no part.
// - With a site's frame in the page (a preview), a page that does not answer for more than 10 s
//   of the last 30 s is ended; the app page alone only after 45 s without any answer. Which
//   script did not answer cannot be told (the page and its frames share one thread): the end is
//   laid on the sites of the frames in the page, whose previews then wait for the user to ask for
//   them again (the navigation policy's frame guard), and the words say no more than that.
// - After an end the app page is loaded again, where it was. The app page's own ends (no site's
//   frame in the page: a hang or a crash alike) are counted by one rule (page_ends.h): the third
//   within ten minutes gives it up, and the window says why (on_given_up).
// - A dialog of the page (alert(), confirm()) waiting for the user is no hang, and neither is a
//   while in which the view's own main loop did not run.
//
// What the page's frames had to do with an end is the navigation policy's to say (its frame
// guard): the watchdog asks through PageFrames and knows nothing of frames itself.
#pragma once

#include <functional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace korvex::host::watchdog {

// Why the web process ended.
enum class PageEnd {
  kNotAnswering,  // the watchdog ended it: it had stopped answering
  kOther,         // crashed, killed, ran out of memory, ended by anyone but the watchdog
};

// The page's frames, as the navigation policy follows them.
struct PageFrames {
  // Whether a site's frame is in the page now (its document, or its document's load under way).
  std::function<bool()> site_in_page;
  // The web process ended: the frames' part in it is laid on their sites; true when a site's
  // frames were in the page (the end is then none of the app page's own).
  std::function<bool(PageEnd why)> process_ended;
};

// Why the view no longer loads the app page again.
enum class PageGivenUp {
  kEndedRepeatedly,   // its web process ended again and again (the last end a crash)
  kStoppedAnswering,  // it stopped answering again and again (the last end a hang)
};
// Told once, when the view gives up loading the app page (the window then says why).
using PageGivenUpListener = std::function<void(PageGivenUp why)>;

// Watches `view`: `app_page` is the page loaded when the view is on no app address after an end.
void attach_page_watchdog(WebKitWebView* view, std::string app_page, PageFrames frames,
                          PageGivenUpListener on_given_up = {});

// A dialog of the page (alert(), confirm()) waits for the user from now on, and has been answered.
// The web process waits with it and does not answer meanwhile: the time until the answer does not
// count.
void page_dialog_opened(WebKitWebView* view);
void page_dialog_closed(WebKitWebView* view);

}  // namespace korvex::host::watchdog
