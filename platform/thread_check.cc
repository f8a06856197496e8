// Whether threads can be had now, asked of the standard library alone, the same on every system.
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/create_thread.h"

namespace kelvaro {

bool CanRunThreads(int count, std::string* error) {
  std::mutex lock;
  std::condition_variable done;
  bool release = false;
  std::vector<std::thread> threads;
  bool started = true;
  for (int i = 0; i < count && started; ++i) {
    try {
      threads.emplace_back([&] {
        std::unique_lock<std::mutex> guard(lock);
        done.wait(guard, [&] { return release; });
      });
    } catch (const std::system_error& e) {
      if (error) *error = e.code().message();
      started = false;
    }
  }
  {
    std::lock_guard<std::mutex> guard(lock);
    release = true;
  }
  done.notify_all();
  for (std::thread& t : threads) t.join();
  return started;
}

}  // namespace kelvaro
