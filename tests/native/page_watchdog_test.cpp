// The page watchdog's two rules, without a view: when the page has not answered long enough to be
// ended (unanswered_time.h), and when the app page's own ends give it up (page_ends.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "host/watchdog/page_ends.h"
#include "host/watchdog/unanswered_time.h"

namespace {

using korvex::host::watchdog::PageEnds;
using korvex::host::watchdog::UnansweredTime;
using Clock = UnansweredTime::Clock;

Clock::time_point at(double seconds) {
  return Clock::time_point{} + std::chrono::hours(1) +
         std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

struct Step {
  enum { Ask, Answer, Excuse, Look } what;
  double at;
  bool ends = false;  // Look: whether the watchdog ends the web process now
};

struct Row {
  std::string name;
  std::optional<double> frames_since;  // when a site's frame came into the page; none: the app page alone
  std::vector<Step> steps;
};

// A page that blocks for `block` s, answers for `gap` s, and again, for `seconds`, as the watchdog
// asks it: a question every 0.5 s, one at a time. A question asked in a gap is answered at once; one
// asked in a block, when the block ends. Before each answer that comes late, a look at the page,
// expected to end it from `ends_from` s on (never when none).
std::vector<Step> blocks(double block, double gap, double seconds, std::optional<double> ends_from) {
  std::vector<Step> steps;
  double asked = 0;
  while (asked < seconds) {
    const double period = block + gap;
    const double into = asked - static_cast<int>(asked / period) * period;
    steps.push_back({Step::Ask, asked});
    double answered = asked + 0.001;
    if (into < block) {
      answered = asked + (block - into);
      const double look = answered - 0.01;
      steps.push_back({Step::Look, look, ends_from && look >= *ends_from});
      if (ends_from && look >= *ends_from) return steps;
    }
    steps.push_back({Step::Answer, answered});
    asked = std::max(asked + 0.5, answered);
  }
  return steps;
}

// Each row is one web process; times are seconds from its start.
TEST(PageWatchdog, EndsAPageThatDoesNotAnswerOnTheBoundOfWhatIsInIt) {
  std::vector<Row> rows = {
      {"a preview that loops for good is ended after more than 10 s, not before",
       0,
       {{Step::Ask, 0}, {Step::Look, 5}, {Step::Look, 9.9}, {Step::Look, 10.3, true}}},
      {"the app page alone is not ended on the frames' bound, only after 45 s without an answer",
       std::nullopt,
       {{Step::Ask, 0}, {Step::Look, 10.3}, {Step::Look, 30}, {Step::Look, 44.9}, {Step::Look, 45, true}}},
      // 2.5 s blocks every 2.55 s: a question asked in a gap is answered, the next one 0.5 s later
      // waits for the block's end. About 2 s of each 2.55 s are late: the fifth block passes 10 s.
      {"slices of 2.5 s with brief answers between them add up like one stretch", 0, blocks(2.5, 0.05, 30, 12)},
      {"blocks of 5.5 s with a second's answers between them are summed too", 0, blocks(5.5, 1, 40, 11)},
      {"blocks of 8 s, the same", 0, blocks(8, 1, 40, 16)},
      {"the app page alone, busy in slices of 2.5 s, is never ended", std::nullopt, blocks(2.5, 0.05, 120, std::nullopt)},
      {"the app page alone, busy in blocks of 20 s, is never ended", std::nullopt, blocks(20, 0.1, 120, std::nullopt)},
      // The program's own work in short slices: every question is answered within the half second.
      {"prompt answers never count, however many", 0, blocks(0.3, 0.01, 120, std::nullopt)},
      {"a page busy a quarter of the time in 1 s blocks is not ended", 0, blocks(1, 2.5, 120, std::nullopt)},
      {"a frame's time counts from when the frame came into the page",
       5,
       {{Step::Ask, 0}, {Step::Look, 14.9}, {Step::Look, 15.2, true}}},
      {"late answers older than 30 s no longer count",
       0,
       {{Step::Ask, 0}, {Step::Answer, 9}, {Step::Ask, 40}, {Step::Look, 41}, {Step::Look, 49.9}, {Step::Look, 50.1, true}}},
      {"a dialog's wait forgets the time so far",
       0,
       {{Step::Ask, 0}, {Step::Look, 9}, {Step::Excuse, 9}, {Step::Look, 18}, {Step::Look, 19.1, true}}},
      {"the page that answers now is not ended for what came before; once it is late again it is",
       0,
       {{Step::Ask, 0}, {Step::Answer, 11}, {Step::Look, 11}, {Step::Ask, 11.5}, {Step::Look, 11.6}, {Step::Look, 12.2, true}}},
  };
  for (const Row& r : rows) {
    UnansweredTime time;
    const std::optional<Clock::time_point> frames_since =
        r.frames_since ? std::optional(at(*r.frames_since)) : std::nullopt;
    int step = 0;
    bool ended = false;
    for (const Step& s : r.steps) {
      ++step;
      switch (s.what) {
        case Step::Ask: time.asked(at(s.at)); break;
        case Step::Answer: time.answered(at(s.at)); break;
        case Step::Excuse: time.excuse(at(s.at)); break;
        case Step::Look:
          ended = time.verdict(at(s.at), frames_since).has_value();
          EXPECT_EQ(ended, s.ends) << r.name << ", step " << step << " at " << s.at << " s";
          break;
      }
    }
    const bool meant_to_end = !r.steps.empty() && r.steps.back().what == Step::Look && r.steps.back().ends;
    EXPECT_EQ(ended, meant_to_end) << r.name;
  }
}

TEST(PageWatchdog, SaysWhyItEndsThePage) {
  UnansweredTime framed;
  framed.asked(at(0));
  EXPECT_EQ(framed.verdict(at(12), at(0)), "the page has not answered for 12 s of the last 30 s with a site's frame in it");
  UnansweredTime alone;
  alone.asked(at(0));
  EXPECT_EQ(alone.verdict(at(45), std::nullopt), "the page has not answered for 45 s with no site's frame in it");
}

// The app page's own ends, hangs and crashes alike: the third within ten minutes gives it up. Ends
// with a site's frame in the page never count. Times in minutes.
TEST(PageWatchdog, GivesTheAppPageUpOnItsThirdOwnEndWithinTenMinutes) {
  struct End {
    double at;
    bool own;
    PageEnds::Next next;
  };
  constexpr auto kLoad = PageEnds::Next::kLoadAgain;
  constexpr auto kGiveUp = PageEnds::Next::kGiveUp;
  struct Case {
    const char* name;
    std::vector<End> ends;
  };
  const Case cases[] = {
      {"the third own end within ten minutes", {{0, true, kLoad}, {1, true, kLoad}, {2, true, kGiveUp}}},
      {"own ends far apart each get their reload",
       {{0, true, kLoad}, {11, true, kLoad}, {22, true, kLoad}, {33, true, kLoad}, {44, true, kLoad}}},
      {"the first end has left the window when the third comes", {{0, true, kLoad}, {5, true, kLoad}, {10.01, true, kLoad},
                                                                 {12, true, kGiveUp}}},
      {"ends with a site's frame in the page never count",
       {{0, false, kLoad}, {0.5, false, kLoad}, {1, false, kLoad}, {1.5, true, kLoad}, {2, false, kLoad}, {2.5, true, kLoad},
        {3, false, kLoad}, {3.5, true, kGiveUp}}},
  };
  for (const Case& c : cases) {
    PageEnds ends;
    int n = 0;
    for (const End& e : c.ends) {
      ++n;
      const auto when = at(e.at * 60);
      EXPECT_EQ(ends.ended(e.own, when), e.next) << c.name << ", end " << n;
    }
  }
}

}  // namespace
