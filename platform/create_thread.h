// Starting a detached worker thread.
#pragma once

#include <string>

namespace kelvaro {

// A thread procedure: its one argument is the parameter given to CreateThread.
using ThreadProc = unsigned (*)(void* parameter);

}  // namespace kelvaro

// Starts proc(parameter) at once on a new detached thread; nothing of the thread is kept. False,
// with why in *error when given, when the thread could not be started.
bool CreateThread(kelvaro::ThreadProc proc, void* parameter, std::string* error = nullptr);

namespace kelvaro {

// True when count more threads can run at the same time now: starts them, each waiting until all
// are there, then ends them. False, with why in *error, when one could not be started.
bool CanRunThreads(int count, std::string* error);

// Replaces the way threads are started (nullptr restores std::thread); returns the previous one.
// Lets tests make starting fail.
using ThreadStarter = bool (*)(ThreadProc proc, void* parameter, std::string* error);
ThreadStarter SetThreadStarter(ThreadStarter starter);

}  // namespace kelvaro
