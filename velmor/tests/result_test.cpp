/*
 * Checks that a Result error gathers context as VELMOR_TRY unwinds through nested calls, and that
 * a CancelToken ends a sleep early, whether it is cancelled by hand or by its deadline.
 */
#include <gtest/gtest.h>

#include "velmor/cancel.h"
#include "velmor/result.h"

using velmor::Error;
using velmor::Result;

namespace {
// Zero and negative inputs fail, so doubled(-1) yields an error whose root text is "not positive".
Result<int> parse_positive(int v) {
  if (v <= 0) return velmor::fail("not positive");
  return v;
}
Result<int> doubled(int v) {
  // On failure the error leaves doubled at once with "parse" added as context; on success the
  // value is bound to x.
  VELMOR_TRY(int x, velmor::with_context(parse_positive(v), "parse"));
  return 2 * x;
}
}  // namespace

TEST(ErrorChain, JoinsContextsOutermostFirst) {
  // Context added by the caller becomes the outermost link, so joined() reads from caller to root,
  // with ": " between links.
  auto r = velmor::with_context(doubled(-1), "download GET");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().joined(), "download GET: parse: not positive");
  EXPECT_EQ(r.error().outermost(), "download GET");
  EXPECT_EQ(r.error().root(), "not positive");
  EXPECT_EQ(*doubled(4), 8);
}

TEST(CancelToken, CancelEndsASleepEarly) {
  velmor::CancelToken token;
  token.cancel();
  // A cancelled token makes sleep_for return false without waiting, so the hour-long sleep ends at
  // once.
  EXPECT_FALSE(token.sleep_for(std::chrono::hours(1)));
  EXPECT_TRUE(token.cancelled());
}

TEST(CancelToken, DeadlineCancels) {
  auto token = velmor::CancelToken::with_timeout(std::chrono::milliseconds(1));
  EXPECT_FALSE(token.sleep_for(std::chrono::hours(1)));
  EXPECT_TRUE(token.cancelled());
  // A default token has no deadline, so a short sleep runs to its end and returns true.
  EXPECT_TRUE(velmor::CancelToken().sleep_for(std::chrono::milliseconds(1)));
}
