// Open files read from /proc/PID/fd and /proc/PID/fdinfo.
#include "tests/support/open_files.h"

#include <fcntl.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

long WritePosition(pid_t pid, const std::string& folder) {
  const std::string proc = "/proc/" + std::to_string(pid);
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator(proc + "/fd", ec)) {
    if (fs::read_symlink(fd.path(), ec).string().rfind(folder + "/", 0) != 0) continue;
    std::ifstream info(proc + "/fdinfo/" + fd.path().filename().string());
    long pos = -1;
    long flags = -1;
    for (std::string key; info >> key;) {
      if (key == "pos:") info >> pos;
      if (key == "flags:") info >> std::oct >> flags >> std::dec;
    }
    if (pos >= 0 && flags >= 0 && (flags & O_PATH) == 0 && (flags & O_ACCMODE) != O_RDONLY) {
      return pos;
    }
  }
  return -1;
}
