/*
 * Tests for building the default-LLM URL and for fetching the enterprise default model from a fake
 * platform. The URL test feeds bases with and without a trailing API prefix. The fetch tests serve
 * one route at the default path and call fetch_default_llm once. They check the model it returns,
 * or none, and the single stderr line it writes. The last two tests check the request itself
 * (method, path, empty query, bearer header) and what happens when nothing listens on the port.
 */
#include "velmor/provision/llm_config.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "support/fake_platform.h"

using nlohmann::json;
using velmor::DefaultLlm;

namespace {

// Every route in this file is served at this path, and the request test compares the received path
// with it exactly.
constexpr const char* kPath = "/api/v1/platform/openclaw/llm-config/default";

// The prefix is matched only at the end of the base, after its trailing slashes are dropped, and
// it is case-sensitive. So "/API/V1" gets a second prefix, while "/x/api/v1/" keeps its own. An
// empty base gives the bare path.
TEST(DefaultLlmUrl, AddsApiPrefixOnlyWhenMissing) {
  struct Case {
    const char* base;
    const char* url;
  };
  const Case cases[] = {
      {"https://core.example", "https://core.example/api/v1/platform/openclaw/llm-config/default"},
      {"https://core.example/", "https://core.example/api/v1/platform/openclaw/llm-config/default"},
      {"https://core.example/api/v1", "https://core.example/api/v1/platform/openclaw/llm-config/default"},
      {"https://core.example/api/v1//", "https://core.example/api/v1/platform/openclaw/llm-config/default"},
      {"https://core.example/API/V1", "https://core.example/API/V1/api/v1/platform/openclaw/llm-config/default"},
      {"https://core.example/x/api/v1/", "https://core.example/x/api/v1/platform/openclaw/llm-config/default"},
      {"", "/api/v1/platform/openclaw/llm-config/default"},
  };
  // Streaming the base names the failing case when an expectation breaks.
  for (const Case& c : cases) EXPECT_EQ(velmor::default_llm_url(c.base), c.url) << c.base;
}

// One row of the parameterised fetch test. result is std::nullopt when the fetch must give no
// model.
struct FetchCase {
  const char* name;
  json route;                        // path is filled in
  std::optional<DefaultLlm> result;
  const char* line_start;            // the stderr output must start with this; "" = no output
};

// An empty fixture; it only exists so that TEST_P can draw FetchCase rows.
class FetchDefaultLlm : public ::testing::TestWithParam<FetchCase> {};

TEST_P(FetchDefaultLlm, GivesModelOrNoneWithItsLine) {
  const FetchCase& c = GetParam();
  velmor_test::FakePlatform platform;
  // The row is const, so the route is copied before its path is added. A route carrying "hang"
  // never answers.
  json route = c.route;
  route["path"] = kPath;
  platform.set_routes(json::array({route}));

  // A short limit only where the platform never answers; elsewhere a slow machine must not matter.
  const auto limit = route.contains("hang") ? std::chrono::milliseconds(300) : std::chrono::milliseconds(60000);
  // Capture starts before the call and ends right after it, so err holds only what this one fetch
  // wrote.
  testing::internal::CaptureStderr();
  // The trailing "/" on the base checks that the URL builder still yields the default path.
  const auto llm = velmor::fetch_default_llm(platform.base_url() + "/", "tok-1", limit);
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(llm, c.result);
  // An expected line is fixed only at its start, because transport error text varies. Counting
  // newlines shows the call wrote exactly one line.
  if (std::string(c.line_start).empty()) {
    EXPECT_EQ(err, "");
  } else {
    EXPECT_TRUE(err.starts_with(c.line_start)) << err;
    EXPECT_TRUE(err.ends_with("\n")) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

// The rows show the rules. Empty strings still count as a model ("/" in the line). A missing, null
// or numeric model, or an array body, gives none with no line. For 503 the standard reason phrase
// is printed, not the route's "Busy". Each test is named by its row's name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, FetchDefaultLlm,
    ::testing::Values(
        FetchCase{"Good", {{"body_json", {{"provider", "p1"}, {"model", "m1"}, {"label", "x"}}}},
                  DefaultLlm{"p1", "m1"}, "[openclaw] enterprise default LLM = p1/m1\n"},
        FetchCase{"EmptyTexts", {{"body_json", {{"provider", ""}, {"model", ""}}}}, DefaultLlm{"", ""},
                  "[openclaw] enterprise default LLM = /\n"},
        FetchCase{"OnlyProvider", {{"body_json", {{"provider", "p1"}}}}, std::nullopt, ""},
        FetchCase{"ModelNull", {{"body_json", {{"provider", "p1"}, {"model", nullptr}}}}, std::nullopt, ""},
        FetchCase{"ModelNumber", {{"body_json", {{"provider", "p1"}, {"model", 4}}}}, std::nullopt, ""},
        FetchCase{"NotAnObject", {{"body_json", {"p1", "m1"}}}, std::nullopt, ""},
        FetchCase{"NotJson", {{"body", "<html>oops</html>"}}, std::nullopt,
                  "[openclaw] parse default LLM response failed: error decoding response body\n"},
        // A 2xx head whose body ends early: a read failure of the body, not of the request.
        FetchCase{"CutOffBody", {{"body_json", {{"provider", "p1"}, {"model", "m1"}}}, {"cut_after", 5}}, std::nullopt,
                  "[openclaw] parse default LLM response failed: "},
        FetchCase{"Unauthorized", {{"status", 401}, {"body", "no"}}, std::nullopt,
                  "[openclaw] enterprise default LLM endpoint 401 Unauthorized (用上游 fallback)\n"},
        FetchCase{"ServerError", {{"status", 503}, {"reason", "Busy"}, {"body_json", {{"provider", "p"}, {"model", "m"}}}},
                  std::nullopt, "[openclaw] enterprise default LLM endpoint 503 Service Unavailable (用上游 fallback)\n"},
        FetchCase{"SlowerThanLimit", {{"hang", true}},
                  std::nullopt, "[openclaw] fetch enterprise default LLM failed: "}),
    [](const auto& info) { return std::string(info.param.name); });

// Both tokens, including the empty one, go out as "Bearer " plus the token. The base already ends
// in "/api/v1", so no second prefix is added.
TEST(FetchDefaultLlmRequest, SendsBearerTokenToTheDefaultPath) {
  velmor_test::FakePlatform platform;
  platform.set_routes(json::array({{{"path", kPath}, {"body_json", {{"provider", "deepseek"}, {"model", "deepseek-chat"}}}}}));
  for (const char* token : {"abc.def", ""}) {
    // Clearing before each round makes requests()[0] the request of this round alone.
    platform.clear_requests();
    testing::internal::CaptureStderr();
    const auto llm = velmor::fetch_default_llm(platform.base_url() + "/api/v1", token);
    // The success line is captured and dropped so that it stays out of the test output.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(llm, (DefaultLlm{"deepseek", "deepseek-chat"}));
    const auto requests = platform.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]["method"], "GET");
    EXPECT_EQ(requests[0]["path"], kPath);
    EXPECT_EQ(requests[0]["query"], "");
    EXPECT_EQ(requests[0]["headers"]["authorization"], std::string("Bearer ") + token);
  }
}

// An unreachable port gives none, and the failure line ends with the same fallback tail as the
// status lines.
TEST(FetchDefaultLlmRequest, UnreachablePlatformGivesNone) {
  int port = 0;
  {
    velmor_test::FakePlatform platform;  // take a free port, then stop listening on it
    port = platform.port();
  }
  testing::internal::CaptureStderr();
  const auto llm = velmor::fetch_default_llm("http://127.0.0.1:" + std::to_string(port), "t");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(llm, std::nullopt);
  EXPECT_TRUE(err.starts_with("[openclaw] fetch enterprise default LLM failed: ")) << err;
  EXPECT_TRUE(err.ends_with(" (用上游 fallback)\n")) << err;
}

}  // namespace
