// The spool: O_TMPFILE where the file system has it, else a hidden file unlinked at once; a new
// file, beside the target or in $TMPDIR, whenever the last one takes no more bytes.
#include "cli/pixel_spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kelvaro {
namespace {

int OpenUnlinked(int at, const std::string& folder) {
  const int fd = openat(at, folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
  // Without unnamed files: a hidden file, unlinked at once.
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name =
        folder + "/.kelvaro-pixels-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    const int named = openat(at, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (named >= 0) {
      unlinkat(at, name.c_str(), 0);
      return named;
    }
    if (errno != EEXIST) break;
  }
  return -1;
}

}  // namespace

PixelSpool::~PixelSpool() {
  for (const Piece& p : pieces_) close(p.fd);
}

bool PixelSpool::Open(int folderFd) {
  if (folderFd >= 0) places_.push_back({folderFd, ".", "beside the file"});
  const char* tmp = std::getenv("TMPDIR");
  const std::string tmpDir = tmp && tmp[0] ? tmp : "/tmp";
  places_.push_back({AT_FDCWD, tmpDir, "in " + tmpDir});
  return NextPiece();
}

bool PixelSpool::NextPiece() {
  // The last place first, unless it has just refused bytes.
  for (std::size_t k = 0; k < places_.size(); ++k) {
    const std::size_t i = (place_ + k) % places_.size();
    Place& place = places_[i];
    if (place.error != 0) continue;
    const int fd = OpenUnlinked(place.at, place.folder);
    if (fd < 0) {
      place.error = errno;
      continue;
    }
    pieces_.push_back({fd, size_, 0});
    place_ = i;
    return true;
  }
  std::string reason;
  for (const Place& p : places_) {
    reason += (reason.empty() ? "" : ", ") + std::string(std::strerror(p.error)) + " " + p.shown;
  }
  Fail(reason + " (temporary file of the rows)");
  return false;
}

void PixelSpool::Write(const std::uint8_t* data, std::size_t n) {
  while (n > 0 && !failed()) {
    Piece& piece = pieces_.back();
    const ssize_t w = ::write(piece.fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      // A file that took bytes may be followed by another in the same place (a limit on the size
      // of one file); a place where a new file takes none is done with, and what it holds moves
      // to the other, so that the target's disk has its room back for the target.
      if (piece.size > 0) {
        if (!NextPiece()) return;
      } else {
        places_[place_].error = errno;
        if (!MoveAway()) return;
      }
      continue;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
    piece.size += static_cast<std::uint64_t>(w);
    size_ += static_cast<std::uint64_t>(w);
  }
}

bool PixelSpool::LeaveDevice(dev_t dev) {
  const auto on = [dev](int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_dev == dev;
  };
  if (std::none_of(pieces_.begin(), pieces_.end(), [&on](const Piece& p) { return on(p.fd); })) {
    return false;
  }
  bool elsewhere = false;
  for (Place& place : places_) {
    const int fd = openat(place.at, place.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 && on(fd)) place.error = ENOSPC;
    elsewhere = elsewhere || (fd >= 0 && place.error == 0);
    if (fd >= 0) close(fd);
  }
  return elsewhere && MoveAway();
}

bool PixelSpool::MoveAway() {
  std::vector<Piece> old;
  old.swap(pieces_);
  size_ = 0;
  std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
  if (NextPiece()) {
    for (const Piece& p : old) {
      for (std::uint64_t at = 0; at < p.size && !failed();) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), p.size - at));
        const ssize_t r = pread(p.fd, buffer.data(), want, static_cast<off_t>(at));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
          Fail(std::string(std::strerror(r < 0 ? errno : EIO)) + " (temporary file of the rows)");
          break;
        }
        Write(buffer.data(), static_cast<std::size_t>(r));  // may move again
        at += static_cast<std::uint64_t>(r);
      }
    }
  }
  for (const Piece& p : old) close(p.fd);
  return !failed();
}

bool PixelSpool::ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t n) {
  for (std::size_t i = 0; n > 0 && !failed();) {
    const Piece& p = pieces_[i];
    if (offset >= p.start + p.size) {
      if (++i == pieces_.size()) Fail(std::strerror(EIO));  // beyond what was written
      continue;
    }
    const std::uint64_t within = offset - p.start;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, p.size - within));
    const ssize_t r = pread(p.fd, data, want, static_cast<off_t>(within));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      Fail(std::string(std::strerror(r < 0 ? errno : EIO)) + " (temporary file of the rows)");
      return false;
    }
    data += r;
    n -= static_cast<std::size_t>(r);
    offset += static_cast<std::uint64_t>(r);
  }
  return !failed();
}

void PixelSpool::Fail(const std::string& reason) {
  if (error_.empty()) error_ = reason;
}

}  // namespace kelvaro
