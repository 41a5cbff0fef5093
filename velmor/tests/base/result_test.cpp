/*
 * Checks two base utilities. Contexts added with with_context stack so that the joined message
 * reads outermost first. CancelToken's sleep_for returns false once the token is cancelled, its
 * own timeout passes or a parent cancels, and deadline_passed tells the timeout case apart.
 */
#include <gtest/gtest.h>

#include "velmor/base/cancel.h"
#include "velmor/base/result.h"

#include <thread>

using velmor::Error;
using velmor::Result;

namespace {
Result<int> parse_positive(int v) {
  if (v <= 0) return velmor::fail("not positive");
  return v;
}
Result<int> doubled(int v) {
  // The test below expects a failure here to leave doubled early, carrying "parse" under any
  // context added later.
  VELMOR_TRY(int x, velmor::with_context(parse_positive(v), "parse"));
  return 2 * x;
}
}  // namespace

TEST(ErrorChain, JoinsContextsOutermostFirst) {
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
  EXPECT_FALSE(token.sleep_for(std::chrono::hours(1)));
  EXPECT_TRUE(token.cancelled());
}

TEST(CancelToken, DeadlineCancels) {
  auto token = velmor::CancelToken::with_timeout(std::chrono::milliseconds(1));
  EXPECT_FALSE(token.sleep_for(std::chrono::hours(1)));
  EXPECT_TRUE(token.cancelled());
  // A fresh token with no limit sleeps the whole millisecond and reports true.
  EXPECT_TRUE(velmor::CancelToken().sleep_for(std::chrono::milliseconds(1)));
}

TEST(CancelToken, ChildEndsWithItsParentOrItsOwnLimit) {
  velmor::CancelToken parent;
  auto child = parent.child_with_timeout(std::chrono::hours(1));
  EXPECT_FALSE(child.cancelled());
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    parent.cancel();
  });
  EXPECT_FALSE(child.sleep_for(std::chrono::hours(1)));  // woken by the parent's cancel
  canceller.join();
  EXPECT_TRUE(child.cancelled());
  // The wake came from the parent's cancel, so the child's own hour-long limit has not passed.
  EXPECT_FALSE(child.deadline_passed());

  velmor::CancelToken never;
  auto limited = never.child_with_timeout(std::chrono::milliseconds(1));
  EXPECT_FALSE(limited.sleep_for(std::chrono::hours(1)));
  EXPECT_TRUE(limited.deadline_passed());
  EXPECT_FALSE(never.cancelled());
}
