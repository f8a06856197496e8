// Persistent helper threads that take numbered tasks from a shared counter.
#include "engine/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <unistd.h>

namespace kelvaro::parallel_for_internal {
namespace {

// Spins before sleeping: phases of a render follow each other within microseconds, and waking a
// sleeping thread costs more than that.
constexpr int kSpins = 4000;

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

// Waits until v differs from old: spins a while, then sleeps.
template <typename T>
T AwaitChange(const std::atomic<T>& v, T old) {
  for (int i = 0; i < kSpins; ++i) {
    const T now = v.load(std::memory_order_acquire);
    if (now != old) return now;
    Pause();
  }
  v.wait(old, std::memory_order_acquire);
  return v.load(std::memory_order_acquire);
}

class Helpers {
 public:
  // One helper per further core, as many as the system lets the process start (a limit on
  // processes, or too little address space for a stack, refuses some or all): with none, the
  // calling thread does all the work.
  Helpers() : owner_(getpid()) {
    const unsigned wanted = std::max(1u, std::thread::hardware_concurrency()) - 1;
    while (helpers_ < wanted) {
      const std::size_t worker = helpers_ + 1;
      try {
        // Detached: they sleep between calls and end with the process.
        std::thread([this, worker] { Serve(worker); }).detach();
      } catch (const std::system_error&) {
        break;
      } catch (const std::bad_alloc&) {
        break;
      }
      ++helpers_;
    }
  }

  void Run(std::size_t count, Call task, const void* taskFn, Call first, const void* firstFn) {
    std::unique_lock<std::mutex> own(busy_, std::try_to_lock);
    // A child made by fork has no helpers.
    if (!own.owns_lock() || helpers_ == 0 || count < 2 || getpid() != owner_) {
      first(firstFn, 0, 0);
      for (std::size_t i = 0; i < count; ++i) task(taskFn, i, 0);
      return;
    }
    task_ = task;
    taskFn_ = taskFn;
    count_ = count;
    next_.store(0, std::memory_order_relaxed);
    active_.store(helpers_, std::memory_order_relaxed);
    generation_.fetch_add(1, std::memory_order_release);
    generation_.notify_all();
    first(firstFn, 0, 0);
    Work(0);
    for (unsigned left = active_.load(std::memory_order_acquire); left != 0;) {
      left = AwaitChange(active_, left);
    }
  }

  unsigned Workers() const { return helpers_ + 1; }

 private:
  void Serve(std::size_t worker) {
    std::uint32_t seen = 0;
    for (;;) {
      seen = AwaitChange(generation_, seen);
      Work(worker);
      if (active_.fetch_sub(1, std::memory_order_acq_rel) == 1) active_.notify_one();
    }
  }

  void Work(std::size_t worker) {
    for (std::size_t i = next_.fetch_add(1, std::memory_order_relaxed); i < count_;
         i = next_.fetch_add(1, std::memory_order_relaxed)) {
      task_(taskFn_, i, worker);
    }
  }

  unsigned helpers_ = 0;  // set once, by the constructor
  const pid_t owner_;     // the process the helpers run in
  std::mutex busy_;       // held by the call that has the helpers
  // The call's tasks: written before generation_ moves on, read by the helpers after.
  Call task_ = nullptr;
  const void* taskFn_ = nullptr;
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_{0};
  std::atomic<unsigned> active_{0};  // helpers not yet done with the call
  std::atomic<std::uint32_t> generation_{0};
};

Helpers& TheHelpers() {
  static Helpers* helpers = new Helpers;  // never destroyed: its threads outlive static cleanup
  return *helpers;
}

}  // namespace

void Run(std::size_t count, Call task, const void* taskFn, Call first, const void* firstFn) {
  TheHelpers().Run(count, task, taskFn, first, firstFn);
}

}  // namespace kelvaro::parallel_for_internal

namespace kelvaro {
std::size_t ParallelWorkers() { return parallel_for_internal::TheHelpers().Workers(); }
}  // namespace kelvaro
