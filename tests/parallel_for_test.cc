// The pool of helper threads: every task index runs exactly once, the serial first step runs
// once, no two tasks share a worker index at once, a call made from inside a task does its work
// inline, and a task's exception reaches the caller.
#include "engine/parallel_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(ParallelFor, EveryIndexExactlyOnce) {
  for (const std::size_t count : {0u, 1u, 2u, 3u, 1000u}) {
    SCOPED_TRACE(count);
    std::vector<std::atomic<int>> runs(count);
    std::vector<std::atomic<int>> busy(kelvaro::ParallelWorkers());
    std::atomic<int> firsts{0}, shared{0}, outOfRange{0};
    kelvaro::ParallelFor(
        count,
        [&](std::size_t i, std::size_t worker) {
          if (worker >= busy.size()) return void(outOfRange.fetch_add(1));
          if (busy[worker].fetch_add(1) != 0) shared.fetch_add(1);
          runs[i].fetch_add(1);
          std::this_thread::yield();
          busy[worker].fetch_sub(1);
        },
        [&] { firsts.fetch_add(1); });
    EXPECT_EQ(firsts.load(), 1);
    EXPECT_EQ(outOfRange.load(), 0);
    EXPECT_EQ(shared.load(), 0);
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
  }
}

TEST(ParallelFor, NestedCallRunsInlineOnTheTasksThread) {
  constexpr std::size_t kOuter = 8, kInner = 50;
  std::vector<std::atomic<int>> runs(kOuter * kInner);
  std::atomic<int> elsewhere{0};
  kelvaro::ParallelFor(kOuter, [&](std::size_t i, std::size_t) {
    const std::thread::id outer = std::this_thread::get_id();
    kelvaro::ParallelFor(kInner, [&](std::size_t j, std::size_t worker) {
      if (std::this_thread::get_id() != outer || worker != 0) elsewhere.fetch_add(1);
      runs[i * kInner + j].fetch_add(1);
    });
  });
  EXPECT_EQ(elsewhere.load(), 0);
  for (std::size_t k = 0; k < runs.size(); ++k) EXPECT_EQ(runs[k].load(), 1) << k;
}

// A task that throws on any worker (memory refused for its scratch) reaches the caller once the
// call is over; the pool serves the next call as before.
TEST(ParallelFor, ATasksExceptionReachesTheCaller) {
  for (const std::size_t thrower : {0u, 1u, 37u}) {
    SCOPED_TRACE(thrower);
    EXPECT_THROW(kelvaro::ParallelFor(100,
                                      [&](std::size_t i, std::size_t) {
                                        if (i == thrower) throw std::bad_alloc();
                                        std::this_thread::yield();
                                      }),
                 std::bad_alloc);
    std::atomic<int> runs{0};
    kelvaro::ParallelFor(1000, [&](std::size_t, std::size_t) { runs.fetch_add(1); });
    EXPECT_EQ(runs.load(), 1000);
  }
  EXPECT_THROW(kelvaro::ParallelFor(
                   10, [](std::size_t, std::size_t) {}, [] { throw std::bad_alloc(); }),
               std::bad_alloc);
}

}  // namespace
