// xdg-open started with posix_spawnp, its one argument a plain path, with default signal handling.
#include "platform/shell_execute.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

extern char** environ;

namespace {

// Starts the opener. It gets every signal's default action and an empty signal mask: what this
// program ignores or blocks (a file-size limit's SIGXFSZ) is none of the viewer's business.
bool Spawn(pid_t* pid, char* const argv[], const char* directory) {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  if (posix_spawnattr_init(&attr) != 0) return false;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    posix_spawnattr_destroy(&attr);
    return false;
  }
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  bool ok =
      posix_spawnattr_setsigdefault(&attr, &all) == 0 &&
      posix_spawnattr_setsigmask(&attr, &none) == 0 &&
      posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0 &&
      (directory == nullptr || posix_spawn_file_actions_addchdir_np(&actions, directory) == 0);
  ok = ok && posix_spawnp(pid, argv[0], &actions, &attr, argv, environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return ok;
}

void Reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

bool ShellExecuteA(void*, const char* verb, const char* file, const char*, const char* directory,
                   int) {
  if (verb == nullptr || file == nullptr || file[0] == '\0' || strcasecmp(verb, "Open") != 0) {
    return false;
  }
  // An absolute path never starts with '-', so xdg-open cannot take it for an option; a name
  // opened from a given folder must start with "./" for the same reason.
  std::string argument;
  if (directory != nullptr) {
    argument = file;
    if (argument[0] == '-') argument = "./" + argument;
  } else {
    std::error_code ec;
    argument = std::filesystem::absolute(file, ec).string();
    if (ec) return false;
  }

  char program[] = "xdg-open";
  char* argv[] = {program, argument.data(), nullptr};
  pid_t pid = 0;
  if (!Spawn(&pid, argv, directory)) return false;
  try {
    std::thread(Reap, pid).detach();
  } catch (const std::system_error&) {
    Reap(pid);  // no thread for the reaper: wait here instead, so no zombie is left
  }
  return true;
}

namespace kelvaro {

const char* OpenerName() { return "xdg-open"; }

}  // namespace kelvaro
