// CreateThread over std::thread, detached.
#include "platform/create_thread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kelvaro {
namespace {

bool StartStdThread(ThreadProc proc, void* parameter, std::string* error) {
  try {
    std::thread([proc, parameter] { proc(parameter); }).detach();
    return true;
  } catch (const std::system_error& e) {
    if (error) *error = e.code().message();
    return false;
  }
}

std::atomic<ThreadStarter> g_starter{StartStdThread};

}  // namespace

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

ThreadStarter SetThreadStarter(ThreadStarter starter) {
  return g_starter.exchange(starter ? starter : StartStdThread);
}

}  // namespace kelvaro

bool CreateThread(kelvaro::ThreadProc proc, void* parameter, std::string* error) {
  return kelvaro::g_starter.load()(proc, parameter, error);
}
