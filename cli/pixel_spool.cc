// The spool: O_TMPFILE where the file system has it, else a file made with mkstemp and unlinked at
// once.
#include "cli/pixel_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kelvaro {
namespace {

int OpenUnlinked(const std::string& folder) {
  const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // Without unnamed files: a hidden file, unlinked at once.
  std::string pattern = folder + "/.kelvaro-pixels-XXXXXX";
  const int named = mkostemp(pattern.data(), O_CLOEXEC);
  if (named < 0) return -1;
  unlink(pattern.c_str());
  return named;
}

}  // namespace

PixelSpool::~PixelSpool() {
  if (fd_ >= 0) close(fd_);
}

bool PixelSpool::Open(int folderFd) {
  // Beside the target, on disk; a named fallback there would need the folder's path.
  fd_ = folderFd >= 0 ? openat(folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600) : -1;
  if (fd_ < 0) {
    const char* tmp = std::getenv("TMPDIR");
    fd_ = OpenUnlinked(tmp && tmp[0] ? tmp : "/tmp");
  }
  error_ = fd_ < 0 ? errno : 0;
  return fd_ >= 0;
}

void PixelSpool::Write(const std::uint8_t* data, std::size_t n) {
  while (n > 0 && !failed()) {
    const ssize_t w = ::write(fd_, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      error_ = errno;
      return;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
}

bool PixelSpool::ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t n) {
  while (n > 0 && !failed()) {
    const ssize_t r = pread(fd_, data, n, static_cast<off_t>(offset));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      error_ = r < 0 ? errno : EIO;  // the file is shorter than what was written
      return false;
    }
    data += r;
    n -= static_cast<std::size_t>(r);
    offset += static_cast<std::uint64_t>(r);
  }
  return !failed();
}

}  // namespace kelvaro
