// Open files read from /proc/PID/fd and /proc/PID/fdinfo.
#include "tests/support/open_files.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

long WritePosition(pid_t pid, const std::string& folder) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator(proc + "/fd", ec)) {
    if (fs::read_symlink(fd.path(), ec).string().rfind(folder + "/", 0) != 0) continue;
    std::ifstream info(proc + "/fdinfo/" + fd.path().filename().string());
    std::string key;
    long pos = -1;
    if (info >> key >> pos && key == "pos:") return pos;
  }
  return -1;
}
