// The page's watchdog: ends a web process that stops answering, and after any end of the web
// process loads the app page again, or gives up and lets the window say why.
//
// - A web process that stops answering (WebKit's word, then 10 s more, or more than 25 s of the
//   last 60 s in slices, unanswered_time.h) is ended and the page loaded again; a page with no
//   site's frame in it that keeps stopping is not loaded again after its second such end.
// - A web process that ends of itself again and again (more than twice within ten minutes) has
//   the app page loaded again twice, not more; then the window says why (on_given_up).
// - A dialog of the page (alert(), confirm()) waiting for the user is no hang.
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

// What the frames in the page had to do with an end of the web process.
struct FramesAtEnd {
  bool loads_under_way = false;  // a frame's document load was under way
  bool in_the_page = false;      // a site's frames were in the page (told for an end for not answering)
};

// The page's frames, as the navigation policy follows them.
struct PageFrames {
  // The web process ended: the frames' part in it (the navigation policy lays it on their sites).
  std::function<FramesAtEnd(PageEnd why)> process_ended;
};

// Why the view no longer loads the app page again.
enum class PageGivenUp {
  kEndedRepeatedly,   // its web process ended again and again right after loads
  kStoppedAnswering,  // it stopped answering again and again with no frame in it
};
// Told once, when the view gives up loading the app page (the window then says why).
using PageGivenUpListener = std::function<void(PageGivenUp why)>;

// Watches `view`: `app_page` is the page loaded when the view is on no app address after an end.
void attach_page_watchdog(WebKitWebView* view, std::string app_page, PageFrames frames,
                          PageGivenUpListener on_given_up = {});

// A dialog of the page (alert(), confirm()) waits for the user from now on, and has been answered.
// The web process waits with it and does not answer meanwhile: it is not ended for that while the
// dialog is open, nor before the whole wait has passed again after its answer.
void page_dialog_opened(WebKitWebView* view);
void page_dialog_closed(WebKitWebView* view);

}  // namespace korvex::host::watchdog
