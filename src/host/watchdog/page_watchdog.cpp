#include "host/watchdog/page_watchdog.h"

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "host/assets/asset_server.h"
#include "host/watchdog/page_ends.h"
#include "host/watchdog/unanswered_time.h"
#include "velmor/base/log.h"
#include "web_process/view_messages.h"

namespace korvex::host::watchdog {
namespace {

using Clock = UnansweredTime::Clock;

// How often the watchdog looks at the page, and asks it a question when none is out.
constexpr guint kLookEveryMs = 250;
constexpr std::chrono::milliseconds kAskEvery{500};
// A look this late after the one before: the view's own main loop did not run meanwhile, and an
// answer that came may have waited on it. The time so far does not count.
constexpr std::chrono::seconds kMainLoopHeld{2};

constexpr std::string_view kTag = "[watchdog] ";
constexpr char kDataKey[] = "korvex-page-watchdog";

struct Watchdog {
  WebKitWebView* view;
  std::string app_page;
  PageFrames frames;
  PageGivenUpListener on_given_up;
  PageEnds ends{};
  bool given_up = false;
  // Whether a web process has a page to watch: from a load's commit to the process's end.
  bool watching = false;
  guint looks = 0;
  Clock::time_point last_look{};
  // The question out now (cancelled when its process ends), which one it is, and when one went out.
  UnansweredTime unanswered{};
  GCancellable* question = nullptr;
  std::uint64_t questions = 0;
  Clock::time_point last_asked{};
  // Since when a site's frame has been in the page (none now: none).
  std::optional<Clock::time_point> frames_since{};
  bool ending = false;
  bool told_unanswerable = false;
  // The page's dialogs open now, and answered so far: the wait starts again after each answer.
  int dialogs_open = 0;
  unsigned dialogs_answered = 0;
  unsigned dialogs_seen = 0;
  // Callbacks hold this to know the watchdog (and its view) are still there.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  ~Watchdog() {
    if (looks != 0) g_source_remove(looks);
    drop_question();
  }
  void drop_question() {
    if (question == nullptr) return;
    g_cancellable_cancel(question);
    g_clear_object(&question);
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

// A question's answer, or its failure.
struct Question {
  std::weak_ptr<bool> alive;
  Watchdog* watchdog;
  std::uint64_t number;
};

void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Question> question(static_cast<Question*>(data));
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (reply != nullptr) g_object_unref(reply);
  const bool cancelled = error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  const bool unanswerable = error != nullptr && g_error_matches(error, WEBKIT_USER_MESSAGE_ERROR,
                                                                 WEBKIT_USER_MESSAGE_UNHANDLED_MESSAGE);
  g_clear_error(&error);
  if (cancelled || question->alive.expired()) return;
  Watchdog& watchdog = *question->watchdog;
  if (question->number != watchdog.questions) return;  // a question of an ended process
  g_clear_object(&watchdog.question);
  // Any reply is an answer: even a failure came from a main thread that ran.
  watchdog.unanswered.answered(Clock::now());
  if (unanswerable && !std::exchange(watchdog.told_unanswerable, true)) {
    velmor::log_line(kTag, "the web process has no extension to answer the watchdog; a page that stops answering "
                           "is not ended");
  }
}

void ask(Watchdog& watchdog, Clock::time_point now) {
  watchdog.question = g_cancellable_new();
  watchdog.last_asked = now;
  watchdog.unanswered.asked(now);
  webkit_web_view_send_message_to_page(watchdog.view, webkit_user_message_new(web_process::kPingMessage, nullptr),
                                       watchdog.question, on_answer,
                                       new Question{watchdog.alive, &watchdog, ++watchdog.questions});
}

void stop_watching(Watchdog& watchdog) {
  watchdog.watching = false;
  if (watchdog.looks != 0) g_source_remove(std::exchange(watchdog.looks, 0));
  watchdog.drop_question();
  ++watchdog.questions;
  watchdog.unanswered = UnansweredTime{};
  watchdog.frames_since.reset();
}

// One look at the page: asks when no question is out, or ends the web process once it has not
// answered long enough.
gboolean look(gpointer data) {
  auto* watchdog = static_cast<Watchdog*>(data);
  const Clock::time_point now = Clock::now();
  if (now - watchdog->last_look > kMainLoopHeld) watchdog->unanswered.excuse(now);
  watchdog->last_look = now;
  if (watchdog->dialogs_open > 0 || watchdog->dialogs_answered != watchdog->dialogs_seen) {
    // A dialog of the page holds it, or did since the last look: its time so far does not count.
    watchdog->dialogs_seen = watchdog->dialogs_answered;
    watchdog->unanswered.excuse(now);
  }
  const bool frames = watchdog->frames.site_in_page && watchdog->frames.site_in_page();
  if (!frames) {
    watchdog->frames_since.reset();
  } else if (!watchdog->frames_since) {
    watchdog->frames_since = now;
  }
  if (!watchdog->unanswered.waiting()) {
    if (now - watchdog->last_asked >= kAskEvery) ask(*watchdog, now);
    return G_SOURCE_CONTINUE;
  }
  const std::optional<std::string> verdict = watchdog->unanswered.verdict(now, watchdog->frames_since);
  if (!verdict) return G_SOURCE_CONTINUE;
  velmor::log_line(kTag, *verdict + "; ending it");
  watchdog->looks = 0;
  stop_watching(*watchdog);
  watchdog->ending = true;
  webkit_web_view_terminate_web_process(watchdog->view);
  return G_SOURCE_REMOVE;
}

// A document of the page committed: its web process runs a page to watch (its main thread ran to
// commit it, an answer of its own).
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* watchdog = static_cast<Watchdog*>(data);
  if (event != WEBKIT_LOAD_COMMITTED || watchdog->given_up) return;
  const Clock::time_point now = Clock::now();
  watchdog->drop_question();
  ++watchdog->questions;
  watchdog->unanswered.answered(now);
  watchdog->watching = true;
  watchdog->last_look = now;
  if (watchdog->looks == 0) watchdog->looks = g_timeout_add(kLookEveryMs, look, watchdog);
}

// The view stops loading the app page again: logged, and told (the window says why).
void give_up(Watchdog& watchdog, PageGivenUp why, const std::string& log_words) {
  velmor::log_line(kTag, log_words);
  watchdog.given_up = true;
  if (watchdog.on_given_up) watchdog.on_given_up(why);
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* watchdog = static_cast<Watchdog*>(data);
  stop_watching(*watchdog);
  const bool hang = std::exchange(watchdog->ending, false) && reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API;
  const char* why = hang                                                  ? "stopped answering and was ended"
                    : reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                         : "was ended";
  const bool frames_in_page =
      watchdog->frames.process_ended && watchdog->frames.process_ended(hang ? PageEnd::kNotAnswering : PageEnd::kOther);
  if (watchdog->given_up) return;
  if (watchdog->ends.ended(!frames_in_page, Clock::now()) == PageEnds::Next::kGiveUp) {
    give_up(*watchdog, hang ? PageGivenUp::kStoppedAnswering : PageGivenUp::kEndedRepeatedly,
            std::string("the web process ") + why + " with no site's frame in the page, the app page's own end " +
                std::to_string(PageEnds::kReloadsInWindow + 1) + " times within " +
                std::to_string(PageEnds::kWindow.count()) + " minutes; the app page is not loaded again");
    return;
  }
  velmor::log_line(kTag, std::string("the web process ") + why +
                             (frames_in_page ? " with a site's frame in the page" : " with no site's frame in the page") +
                             "; loading the app page again");
  load_app_page_again(*watchdog);
}

}  // namespace

void attach_page_watchdog(WebKitWebView* view, std::string app_page, PageFrames frames,
                          PageGivenUpListener on_given_up) {
  auto* watchdog = new Watchdog{view, std::move(app_page), std::move(frames), std::move(on_given_up)};
  g_object_set_data_full(G_OBJECT(view), kDataKey, watchdog, [](gpointer p) { delete static_cast<Watchdog*>(p); });
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), watchdog);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), watchdog);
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
