// Forked children whose failed checks fail the test that started them.
#include "tests/support/child_checks.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

bool CheckInChild(const std::function<bool()>& setup, const std::function<void()>& checks) {
  // Nothing buffered twice: the child prints only its own failures.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!setup()) _exit(77);
    checks();
    std::fflush(stdout);
    _exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 77) return false;
  EXPECT_TRUE(pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the checks in the child process failed (see above); wait status " << status;
  return true;
}

bool WaitStopped(pid_t pid, int* status) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t got = waitpid(pid, status, WUNTRACED | WNOHANG);
    if (got == pid) return WIFSTOPPED(*status);
    if (got < 0 && errno != EINTR) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  *status = -1;
  return false;
}
