#include "host/watchdog/page_watchdog.h"

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "host/assets/asset_server.h"
#include "host/watchdog/unanswered_time.h"
#include "velmor/base/log.h"

namespace korvex::host::watchdog {
namespace {

// After this many ends of the web process in a row, without the app page finishing a load in
// between, the view stops loading the page again (a page that kills its process at once would
// otherwise keep the machine busy).
constexpr int kMaxReloadsInARow = 3;
// The app page is loaded again after at most this many ends of its own (crashes, not frames', not
// for not answering) within kReloadWindow: a page whose process crashes right after each load
// would otherwise be loaded again for good, the window flickering. After that the window says
// why instead. Crashes far apart (hours of work between them) each get their reload.
constexpr std::size_t kMaxReloadsInWindow = 2;
constexpr std::chrono::minutes kReloadWindow{10};
// After this many ends in a run of a page that stopped answering with no frame in it (the app page
// itself), the view stops loading the page again.
constexpr int kMaxAppPageHangs = 2;
// How often the view looks at a web process that WebKit found unresponsive, to end it once it has
// not answered long enough (unanswered_time.h: a page that is only slow is never ended).
constexpr guint kUnansweredCheckSeconds = 1;

constexpr std::string_view kTag = "[navigation] ";
constexpr char kDataKey[] = "korvex-page-watchdog";

struct Watchdog {
  WebKitWebView* view;
  std::string app_page;
  PageFrames frames;
  PageGivenUpListener on_given_up;
  int reloads_in_a_row = 0;
  // When the app page was loaded again after an end of its own, within the last kReloadWindow.
  std::vector<std::chrono::steady_clock::time_point> own_end_reloads{};
  bool given_up = false;
  // How long the web process has not answered, the check that runs meanwhile, and whether the
  // view is ending it for that.
  UnansweredTime unanswered{};
  guint unanswered_wait = 0;
  bool ending_unanswered = false;
  int app_page_hangs = 0;
  // The page's dialogs open now, and answered so far: the wait starts again after each answer.
  int dialogs_open = 0;
  unsigned dialogs_answered = 0;
  unsigned answered_when_waiting = 0;

  ~Watchdog() {
    if (unanswered_wait != 0) g_source_remove(unanswered_wait);
  }
};

Watchdog* watchdog_of(WebKitWebView* view) {
  return static_cast<Watchdog*>(g_object_get_data(G_OBJECT(view), kDataKey));
}

// Loads the app page again from the main loop, outside the signal that asked for it (a load
// started inside a signal handler of the ended process is lost to what is still being reported).
// With the view on an app address now, its history entry is loaded again: that address, with what
// the page kept in the entry (the screen it showed); otherwise the start page.
void load_app_page_again(Watchdog& watchdog) {
  struct Job {
    GWeakRef view;
    std::string page;
    bool same_entry;
  };
  // Asked now: once the ended web process has been reported, the view no longer says its address.
  const char* current = webkit_web_view_get_uri(watchdog.view);
  const bool same_entry = current != nullptr && assets::is_app_uri(current);
  auto* job = new Job{{}, watchdog.app_page, same_entry};
  g_weak_ref_init(&job->view, watchdog.view);
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* job = static_cast<Job*>(data);
        if (auto* v = static_cast<WebKitWebView*>(g_weak_ref_get(&job->view))) {
          if (job->same_entry) {
            webkit_web_view_reload(v);
          } else {
            webkit_web_view_load_uri(v, job->page.c_str());
          }
          g_object_unref(v);
        }
        return G_SOURCE_REMOVE;
      },
      job,
      [](gpointer data) {
        auto* job = static_cast<Job*>(data);
        g_weak_ref_clear(&job->view);
        delete job;
      });
}

// The view stops loading the app page again: logged, and told (the window says why).
void give_up(Watchdog& watchdog, PageGivenUp why, const std::string& log_words) {
  velmor::log_line(kTag, log_words);
  watchdog.given_up = true;
  if (watchdog.on_given_up) watchdog.on_given_up(why);
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* watchdog = static_cast<Watchdog*>(data);
  if (watchdog->unanswered_wait != 0) g_source_remove(std::exchange(watchdog->unanswered_wait, 0));
  watchdog->unanswered = UnansweredTime{};  // the next web process starts answering
  const bool unanswered =
      std::exchange(watchdog->ending_unanswered, false) && reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API;
  const char* why = unanswered                                             ? "stopped answering and was ended"
                    : reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                         : "was ended";
  const FramesAtEnd frames = watchdog->frames.process_ended ? watchdog->frames.process_ended(
                                                                  unanswered ? PageEnd::kNotAnswering : PageEnd::kOther)
                                                            : FramesAtEnd{};
  if (watchdog->given_up) return;
  if (unanswered && !frames.in_the_page && ++watchdog->app_page_hangs > kMaxAppPageHangs) {
    give_up(*watchdog, PageGivenUp::kStoppedAnswering,
            std::string("the web process ") + why + " " + std::to_string(watchdog->app_page_hangs) +
                " times with no frame in the page; the app page is not loaded again");
    return;
  }
  // An end of the app page's own: not for not answering, not while a frame's load was under way,
  // and not the view's own doing (only the view ends its web process through WebKit, for not answering).
  const bool own_end = !unanswered && !frames.loads_under_way && reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API;
  if (own_end) {
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(watchdog->own_end_reloads, [&](auto at) { return now - at >= kReloadWindow; });
    if (watchdog->own_end_reloads.size() >= kMaxReloadsInWindow) {
      give_up(*watchdog, PageGivenUp::kEndedRepeatedly,
              std::string("the web process ") + why + " " + std::to_string(watchdog->own_end_reloads.size() + 1) +
                  " times within " + std::to_string(kReloadWindow.count()) +
                  " minutes; the app page is not loaded again");
      return;
    }
    watchdog->own_end_reloads.push_back(now);
  }
  if (watchdog->reloads_in_a_row >= kMaxReloadsInARow) {
    give_up(*watchdog, PageGivenUp::kEndedRepeatedly,
            std::string("the web process ") + why + " again; the app page is not loaded again");
    return;
  }
  ++watchdog->reloads_in_a_row;
  velmor::log_line(kTag, std::string("the web process ") + why + "; loading the app page again");
  load_app_page_again(*watchdog);
}

// The app page finished a load: the ends in a row start again.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  const char* uri = webkit_web_view_get_uri(view);
  if (event == WEBKIT_LOAD_FINISHED && uri != nullptr && assets::is_app_uri(uri)) {
    static_cast<Watchdog*>(data)->reloads_in_a_row = 0;
  }
}

void check_unanswered(Watchdog& watchdog);

// WebKit says whether the web process answers (it asks when the view sends it input, and marks
// it unresponsive after a few seconds without a reply). While it does not, the view looks once a
// second whether it has not answered long enough (unanswered_time.h), and then ends it: the page
// is loaded again as after a crash.
void on_responsiveness_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* watchdog = static_cast<Watchdog*>(data);
  const auto now = std::chrono::steady_clock::now();
  if (webkit_web_view_get_is_web_process_responsive(view)) {
    watchdog->unanswered.answering(now);
    if (watchdog->unanswered_wait != 0) g_source_remove(std::exchange(watchdog->unanswered_wait, 0));
    return;
  }
  watchdog->unanswered.not_answering(now);
  if (watchdog->unanswered_wait == 0) check_unanswered(*watchdog);
}

void check_unanswered(Watchdog& watchdog) {
  watchdog.answered_when_waiting = watchdog.dialogs_answered;
  watchdog.unanswered_wait = g_timeout_add_seconds(
      kUnansweredCheckSeconds,
      [](gpointer data) -> gboolean {
        auto* watchdog = static_cast<Watchdog*>(data);
        const auto now = std::chrono::steady_clock::now();
        if (webkit_web_view_get_is_web_process_responsive(watchdog->view)) {
          watchdog->unanswered_wait = 0;
          watchdog->unanswered.answering(now);
          return G_SOURCE_REMOVE;
        }
        if (watchdog->dialogs_open > 0 || watchdog->dialogs_answered != watchdog->answered_when_waiting) {
          // A dialog of the page holds it, or did since the last look: its time so far does not count.
          watchdog->answered_when_waiting = watchdog->dialogs_answered;
          watchdog->unanswered.excuse(now);
          return G_SOURCE_CONTINUE;
        }
        const std::optional<std::string> verdict = watchdog->unanswered.verdict(now);
        if (!verdict) return G_SOURCE_CONTINUE;
        watchdog->unanswered_wait = 0;
        velmor::log_line(kTag, *verdict + "; ending it");
        watchdog->ending_unanswered = true;
        webkit_web_view_terminate_web_process(watchdog->view);
        return G_SOURCE_REMOVE;
      },
      &watchdog);
}

}  // namespace

void attach_page_watchdog(WebKitWebView* view, std::string app_page, PageFrames frames,
                          PageGivenUpListener on_given_up) {
  auto* watchdog = new Watchdog{view, std::move(app_page), std::move(frames), std::move(on_given_up)};
  g_object_set_data_full(G_OBJECT(view), kDataKey, watchdog, [](gpointer p) { delete static_cast<Watchdog*>(p); });
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), watchdog);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), watchdog);
  g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(on_responsiveness_changed), watchdog);
}

void page_dialog_opened(WebKitWebView* view) {
  if (Watchdog* watchdog = watchdog_of(view)) ++watchdog->dialogs_open;
}

void page_dialog_closed(WebKitWebView* view) {
  Watchdog* watchdog = watchdog_of(view);
  if (watchdog == nullptr) return;
  if (watchdog->dialogs_open > 0) --watchdog->dialogs_open;
  ++watchdog->dialogs_answered;
}

}  // namespace korvex::host::watchdog
