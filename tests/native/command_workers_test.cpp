// The owner of the asynchronous commands' threads: every job on a thread of its own, and a
// shut-down that refuses new work and joins the running jobs within its limit.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "host/bridge/command_workers.h"

namespace {

using korvex::host::bridge::CommandWorkers;
using namespace std::chrono_literals;

// A gate jobs wait at until the test opens it. The limit only keeps a broken test from hanging.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

TEST(CommandWorkers, EachJobRunsOnAThreadOfItsOwn) {
  CommandWorkers workers;
  Gate second_ran;
  bool first_saw_second = false;
  // The first job waits for the second one: with one shared thread it could never see it.
  ASSERT_TRUE(workers.submit([&] { first_saw_second = second_ran.wait(); }));
  ASSERT_TRUE(workers.submit([&] { second_ran.open(); }));
  ASSERT_TRUE(workers.shut_down(60s));
  EXPECT_TRUE(first_saw_second);
  EXPECT_EQ(workers.running(), 0);
}

TEST(CommandWorkers, ShutDownWaitsForACancelledJobToEndAndJoinsIt) {
  CommandWorkers workers;
  Gate cancel;
  bool job_finished = false;
  ASSERT_TRUE(workers.submit([&] {
    cancel.wait();  // a long job that ends once it is cancelled
    job_finished = true;
  }));
  EXPECT_EQ(workers.running(), 1);
  cancel.open();
  EXPECT_TRUE(workers.shut_down(60s));
  EXPECT_TRUE(job_finished) << "shut_down returned before the job ended";
  EXPECT_EQ(workers.running(), 0);
}

TEST(CommandWorkers, AJobPastTheLimitIsLeftRunningAndALaterShutDownWaitsAgain) {
  CommandWorkers workers;
  Gate release;
  ASSERT_TRUE(workers.submit([&] { release.wait(); }));
  EXPECT_FALSE(workers.shut_down(0ms));
  EXPECT_EQ(workers.running(), 1);
  release.open();
  EXPECT_TRUE(workers.shut_down(60s));
  EXPECT_EQ(workers.running(), 0);
}

TEST(CommandWorkers, WhatAJobHoldsIsReleasedBeforeShutDownReturns) {
  CommandWorkers workers;
  auto held = std::make_shared<int>(7);
  ASSERT_TRUE(workers.submit([copy = held] { (void)*copy; }));
  ASSERT_TRUE(workers.shut_down(60s));
  EXPECT_EQ(held.use_count(), 1) << "the job's captures outlived the join";
}

TEST(CommandWorkers, RefusesWorkOnceShutDownHasBegunAndDropsTheJobUnrun) {
  CommandWorkers workers;
  ASSERT_TRUE(workers.shut_down(0ms));
  bool ran = false;
  auto held = std::make_shared<int>(1);
  EXPECT_FALSE(workers.submit([&ran, copy = held] { ran = true; }));
  EXPECT_EQ(held.use_count(), 1) << "a refused job is destroyed at once";
  EXPECT_TRUE(workers.shut_down(0ms));
  EXPECT_FALSE(ran);
}

TEST(CommandWorkers, TheOwnerWaitsForItsJobsWhenItGoes) {
  Gate release;
  bool job_finished = false;
  std::thread opener;
  {
    CommandWorkers workers;
    ASSERT_TRUE(workers.submit([&] {
      release.wait();
      job_finished = true;
    }));
    opener = std::thread([&] { release.open(); });
  }  // the job may still be at the gate here: the destructor waits for it
  EXPECT_TRUE(job_finished);
  opener.join();
}

}  // namespace
