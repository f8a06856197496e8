// Checks that run in a child process: for cases that change what a process is (its user, working
// folder, limits, system-call filters), and for writers that a test stops or kills.
#pragma once

#include <sys/types.h>

#include <functional>

// Runs setup and then checks in a forked child. The child prints the checks that fail there, and
// they fail the calling test. False when setup found that this machine cannot make the case: then
// nothing was checked.
bool CheckInChild(const std::function<bool()>& setup, const std::function<void()>& checks);

// Waits (up to a minute) until process pid, a child of this one, has stopped; false if it ended
// first (its wait status then in *status, the child reaped) or the minute passed (*status -1).
bool WaitStopped(pid_t pid, int* status);
