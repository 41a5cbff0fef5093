// When the status check gives a held gateway up: the record of its health misses.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "shell/runtime/gateway_liveness.h"

namespace korvex::shell::runtime {
namespace {

using Clock = HealthMisses::Clock;
using std::chrono::seconds;

// One check of a row: seconds after the first, why it is made, the page's socket, the health answer.
struct Step {
  int at_seconds;
  CheckPurpose purpose;
  PageSocket socket;
  bool healthy;
};

struct PolicyCase {
  const char* name;
  std::vector<Step> steps;
  // The step (index) whose check gives the gateway up, or none.
  std::optional<std::size_t> gives_up_at;
  std::string reason;
};

constexpr auto Look = CheckPurpose::Look;
constexpr auto Reconnect = CheckPurpose::Reconnect;
constexpr auto None = PageSocket::None;
constexpr auto Working = PageSocket::Working;

class HealthMissPolicy : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(HealthMissPolicy, GivesUpOnlyWhenTheRuleSaysSo) {
  const auto& row = GetParam();
  HealthMisses misses;
  const Clock::time_point start{seconds(1000)};
  for (std::size_t i = 0; i < row.steps.size(); ++i) {
    const Step& step = row.steps[i];
    const auto verdict = misses.take({step.purpose, step.socket, step.healthy, start + seconds(step.at_seconds)});
    if (row.gives_up_at && *row.gives_up_at == i) {
      ASSERT_TRUE(verdict) << "step " << i << " keeps the gateway";
      EXPECT_EQ(*verdict, row.reason);
      return;
    }
    ASSERT_FALSE(verdict) << "step " << i << " gives the gateway up: " << *verdict;
  }
  EXPECT_FALSE(row.gives_up_at) << "no step gave the gateway up";
}

const std::string kOnReconnect =
    "openclaw gateway did not answer /_health within 2s, and the page had no working connection to it";
const std::string kOnMisses =
    "openclaw gateway did not answer /_health at 3 checks over 30s, and nothing came from it on the page's connection";

INSTANTIATE_TEST_SUITE_P(
    Checks, HealthMissPolicy,
    ::testing::Values(
        // A page load or a renewal that meets a late answer: one miss is nothing.
        PolicyCase{"OneMissOfAPageLoad", {{0, Look, None, false}}, std::nullopt, ""},
        // A busy gateway streaming a reply: the socket works, whatever the health path says.
        PolicyCase{"MissesWhileTheSocketWorks",
                   {{0, Look, Working, false}, {20, Look, Working, false}, {40, Look, Working, false}, {60, Look, Working, false}},
                   std::nullopt, ""},
        PolicyCase{"ReconnectWhileTheSocketWorks", {{0, Reconnect, Working, false}}, std::nullopt, ""},
        PolicyCase{"ReconnectThatGetsAnAnswer", {{0, Reconnect, None, true}}, std::nullopt, ""},
        // The user's 重新连接 with no working socket and no answer.
        PolicyCase{"ReconnectWithoutSocketOrAnswer", {{0, Reconnect, None, false}}, 0, kOnReconnect},
        // Three misses, but within 30 s: kept; the next one past 30 s gives it up.
        PolicyCase{"ThreeMissesWithinThirtySeconds",
                   {{0, Look, None, false}, {10, Look, None, false}, {29, Look, None, false}, {30, Look, None, false}},
                   3, kOnMisses},
        PolicyCase{"ThreeMissesOverThirtySeconds",
                   {{0, Look, None, false}, {15, Look, None, false}, {30, Look, None, false}}, 2, kOnMisses},
        // Two misses over a long time are not three.
        PolicyCase{"TwoMissesOverAMinute", {{0, Look, None, false}, {60, Look, None, false}}, std::nullopt, ""},
        // An answer in between starts the count afresh.
        PolicyCase{"AnAnswerInBetween",
                   {{0, Look, None, false}, {15, Look, None, false}, {20, Look, None, true}, {30, Look, None, false},
                    {45, Look, None, false}},
                   std::nullopt, ""},
        // So does a socket that worked in between (frames arrived from the gateway).
        PolicyCase{"ASocketThatWorkedInBetween",
                   {{0, Look, None, false}, {15, Look, None, false}, {20, Look, Working, false}, {30, Look, None, false},
                    {45, Look, None, false}, {60, Look, None, false}},
                   5, kOnMisses},
        // A busy gateway and three page loads over more than 30 s: each load's check misses (its
        // connection is not open yet), but between them the page's connection reached hello-ok
        // and the page said so (a check with a working socket): the gateway is never given up.
        PolicyCase{"PageLoadsWithAConnectionThatWorkedBetween",
                   {{0, Look, None, false}, {3, Look, Working, true}, {15, Look, None, false}, {18, Look, Working, true},
                    {31, Look, None, false}, {34, Look, Working, true}, {45, Look, None, false}},
                   std::nullopt, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HealthMissPolicyTexts, ThePageNamesItsPurposeAndSocketInWords) {
  EXPECT_EQ(check_purpose_from_text("look"), CheckPurpose::Look);
  EXPECT_EQ(check_purpose_from_text("reconnect"), CheckPurpose::Reconnect);
  EXPECT_EQ(check_purpose_from_text("Reconnect"), std::nullopt);
  EXPECT_EQ(page_socket_from_text("working"), PageSocket::Working);
  EXPECT_EQ(page_socket_from_text("none"), PageSocket::None);
  EXPECT_EQ(page_socket_from_text(""), std::nullopt);
}

}  // namespace
}  // namespace korvex::shell::runtime
