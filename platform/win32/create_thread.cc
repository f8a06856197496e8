// CreateThread over _beginthreadex, which readies the C runtime for the new thread; the thread's
// handle is closed at once, so nothing of it is kept.
#include "platform/create_thread.h"

#include <process.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

namespace kelvaro {
namespace {

struct Start {
  ThreadProc proc;
  void* parameter;
};

unsigned __stdcall RunThread(void* start) {
  const Start s = *static_cast<Start*>(start);
  delete static_cast<Start*>(start);
  return s.proc(s.parameter);
}

bool StartWindowsThread(ThreadProc proc, void* parameter, std::string* error) {
  auto* start = new (std::nothrow) Start{proc, parameter};
  const std::uintptr_t thread =
      start ? _beginthreadex(nullptr, 0, RunThread, start, 0, nullptr) : 0;
  if (thread == 0) {
    if (error) *error = std::strerror(start ? errno : ENOMEM);
    delete start;
    return false;
  }
  CloseHandle(reinterpret_cast<HANDLE>(thread));
  return true;
}

std::atomic<ThreadStarter> g_starter{StartWindowsThread};

}  // namespace

ThreadStarter SetThreadStarter(ThreadStarter starter) {
  return g_starter.exchange(starter ? starter : StartWindowsThread);
}

}  // namespace kelvaro

bool CreateThread(kelvaro::ThreadProc proc, void* parameter, std::string* error) {
  return kelvaro::g_starter.load()(proc, parameter, error);
}
