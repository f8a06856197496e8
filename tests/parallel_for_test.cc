// The pool of helper threads: every task index runs exactly once, the serial first step runs
// once, no two tasks share a worker index at once, a call made from inside a task does its work
// inline, and a process that may start no thread renders alone.
#include "engine/parallel_for.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/reference_render.h"
#include "tests/support/scratch_folder.h"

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

// With RLIMIT_NPROC at 1 the system refuses every new thread (the process itself already counts
// against the limit). Root is exempt from the limit, so as root the program runs as uid 65534.
TEST(ParallelFor, ProgramRefusedThreadsWritesTheSameFile) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer's runtime starts threads of its own, which the limit refuses";
#else
  if (access("/usr/bin/prlimit", X_OK) != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs prlimit and setpriv (util-linux)";
  }
  std::vector<std::string> limited = {"/usr/bin/prlimit", "--nproc=1", "--"};
  if (geteuid() == 0) {
    limited.insert(limited.begin(),
                   {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    const ProgramResult reach =
        RunProgram({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                    "/bin/sh", "-c", "test -x \"$0\"", KELVARO_RENDER},
                   "/");
    if (reach.status != 0) GTEST_SKIP() << "uid 65534 cannot run " KELVARO_RENDER;
  }
  ScratchFolder dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);  // for uid 65534
  const ProgramResult free = RunProgram({KELVARO_RENDER, "-o", "free.bmp"}, dir.path());
  ASSERT_EQ(free.status, 0) << free.err;
  limited.insert(limited.end(), {KELVARO_RENDER, "-o", "limited.bmp"});
  const ProgramResult r = RunProgram(limited, dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadFileBytes(dir.Path("limited.bmp")) == ReadFileBytes(dir.Path("free.bmp")));
#endif
}

}  // namespace
