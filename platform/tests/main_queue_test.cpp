/*
 * Exercises the queue that runs posted work on one thread of its own, the manual queue that holds
 * work until told to run it, and the swapping of the process-wide queue. Work captures locals by
 * reference, so each test drains or runs its queue before it reads them.
 */
#include "platform/main_queue.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

std::string thread_name() {
  // Linux allows 16 bytes for a thread name, the terminator included. Zero-filled, so a failed
  // call gives an empty string.
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

TEST(ThreadMainQueue, RunsPostedWorkInOrderOnItsOwnThread) {
  std::vector<int> ran;
  std::vector<std::string> threads;
  std::mutex mutex;
  {
    ThreadMainQueue queue;
    std::vector<std::thread> posters;
    // One poster per thread, each posting in order: within a poster the
    // order holds.
    for (int p = 0; p < 4; ++p) {
      posters.emplace_back([&, p] {
        for (int i = 0; i < 50; ++i) {
          queue.post([&, p, i] {
            std::lock_guard<std::mutex> lock(mutex);
            ran.push_back(p * 1000 + i);
            threads.push_back(thread_name());
          });
        }
      });
    }
    // Joined before the drain, so that all 4 * 50 posts are in the queue when it is emptied.
    for (auto& t : posters) t.join();
    queue.drain();
    EXPECT_EQ(ran.size(), 200u);
  }
  // A value holds its poster and its turn: 2017 is poster 2, turn 17. Starting at -1 lets turn 0
  // pass the strict comparison, which also catches work that ran twice.
  std::vector<int> last(4, -1);
  for (int value : ran) {
    EXPECT_GT(value % 1000, last[value / 1000]);
    last[value / 1000] = value % 1000;
  }
  for (const auto& name : threads) EXPECT_EQ(name, "sonvale.main");
}

TEST(ThreadMainQueue, PosterDoesNotWaitForTheWork) {
  ThreadMainQueue queue;
  std::mutex gate;
  gate.lock();
  // Were post to wait for its work, this call would hang, as the gate opens only further down. The
  // gate must also open before the drain, which waits for this work.
  queue.post([&] { std::lock_guard<std::mutex> wait(gate); });
  // The queue is blocked on the gate; posting more returns at once.
  bool second = false;
  queue.post([&] { second = true; });
  gate.unlock();
  queue.drain();
  EXPECT_TRUE(second);
}

TEST(ManualMainQueue, HoldsWorkUntilRunAndFreesWhatItOwned) {
  ManualMainQueue queue;
  auto record = std::make_shared<int>(7);
  std::weak_ptr<int> watch = record;
  int seen = 0;
  // The closure takes over the only strong reference, so `watch` expires only when the queue
  // destroys the closure after running it.
  queue.post([record = std::move(record), &seen] { seen = *record; });
  EXPECT_EQ(queue.pending(), 1u);
  EXPECT_EQ(seen, 0);
  EXPECT_EQ(queue.run_pending(), 1u);
  EXPECT_EQ(seen, 7);
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(queue.pending(), 0u);
}

TEST(MainQueue, ReplacementAndRestore) {
  ManualMainQueue manual;
  MainQueue* previous = set_main_queue(&manual);
  EXPECT_EQ(&main_queue(), &manual);
  // Put back before `manual` goes out of scope, or the global queue would point at a dead object.
  EXPECT_EQ(set_main_queue(previous), &manual);
  EXPECT_NE(&main_queue(), &manual);
}

}  // namespace
}  // namespace platform
