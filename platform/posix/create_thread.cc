// CreateThread over std::thread, detached.
#include "platform/create_thread.h"

#include <atomic>
#include <system_error>
#include <thread>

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

ThreadStarter SetThreadStarter(ThreadStarter starter) {
  return g_starter.exchange(starter ? starter : StartStdThread);
}

}  // namespace kelvaro

bool CreateThread(kelvaro::ThreadProc proc, void* parameter, std::string* error) {
  return kelvaro::g_starter.load()(proc, parameter, error);
}
