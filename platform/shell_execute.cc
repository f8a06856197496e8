// xdg-open started with posix_spawnp, its one argument a plain absolute path.
#include "platform/shell_execute.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

extern char** environ;

bool ShellExecuteA(void*, const char* verb, const char* file, const char*, const char*, int) {
  if (verb == nullptr || file == nullptr || file[0] == '\0' || strcasecmp(verb, "Open") != 0) {
    return false;
  }
  // An absolute path never starts with '-', so xdg-open cannot take it for an option.
  std::error_code ec;
  const std::string path = std::filesystem::absolute(file, ec).string();
  if (ec) return false;

  char program[] = "xdg-open";
  std::string argument = path;
  char* argv[] = {program, argument.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) return false;
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread for the reaper: wait here instead, so no zombie is left.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return true;
}
