// The pixel spool on POSIX: O_TMPFILE where the file system has it, else a hidden file unlinked at
// once; a new file, beside the target or in $TMPDIR, whenever the last one takes no more bytes.
#include "platform/pixel_spool.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/posix/output_file_impl.h"

namespace kelvaro {
namespace {

int OpenUnlinked(int at, const std::string& folder) {
  const int fd = openat(at, folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
  // Without unnamed files: a hidden file, unlinked at once; never in a folder where it could not
  // be unlinked (append-only), as it would stay there for good.
  const int dir = openat(at, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int flags = 0;
  const bool appendOnly =
      dir >= 0 && ioctl(dir, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
  if (dir >= 0) close(dir);
  if (appendOnly) {
    errno = EPERM;
    return -1;
  }
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name =
        folder + "/.kelvaro-pixels-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    const int named = openat(at, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (named >= 0) {
      if (unlinkat(at, name.c_str(), 0) == 0) return named;
      const int err = errno;
      close(named);
      errno = err;
      return -1;
    }
    if (errno != EEXIST) break;
  }
  return -1;
}

}  // namespace

struct PixelSpool::Impl {
  ~Impl();
  bool Open(int folderFd);
  void Write(const std::uint8_t* data, std::size_t n);
  bool failed() const { return !error_.empty(); }
  bool LeaveDevice(dev_t dev);
  bool ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t n);
  // A new file for the bytes from size_ on, in the place of the last file when it may still grow,
  // else in the other one. False, with error_ set, when no place takes one.
  bool NextPiece();
  // Copies every byte so far into new files in another place and closes the old ones; false, with
  // error_ set, when no place takes them.
  bool MoveAway();
  void Fail(const std::string& reason);

  struct Place {
    int at;              // the folder, or AT_FDCWD with a path in folder
    std::string folder;  // relative to at
    std::string shown;   // the place in messages
    int error = 0;       // why it took no more bytes; 0 while it may
  };
  struct Piece {
    int fd;
    std::uint64_t start, size;  // where its bytes lie in the whole
  };
  std::vector<Place> places_;
  std::size_t place_ = 0;  // the place of the last piece
  std::vector<Piece> pieces_;
  std::uint64_t size_ = 0;
  std::string error_;
};

PixelSpool::Impl::~Impl() {
  for (const Piece& p : pieces_) close(p.fd);
}

bool PixelSpool::Impl::Open(int folderFd) {
  if (folderFd >= 0) places_.push_back({folderFd, ".", "beside the file"});
  const char* tmp = std::getenv("TMPDIR");
  const std::string tmpDir = tmp && tmp[0] ? tmp : "/tmp";
  places_.push_back({AT_FDCWD, tmpDir, "in " + tmpDir});
  return NextPiece();
}

bool PixelSpool::Impl::NextPiece() {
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

void PixelSpool::Impl::Write(const std::uint8_t* data, std::size_t n) {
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

bool PixelSpool::Impl::LeaveDevice(dev_t dev) {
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

bool PixelSpool::Impl::MoveAway() {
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

bool PixelSpool::Impl::ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t n) {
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

void PixelSpool::Impl::Fail(const std::string& reason) {
  if (error_.empty()) error_ = reason;
}

PixelSpool::PixelSpool() : impl_(std::make_unique<Impl>()) {}
PixelSpool::~PixelSpool() = default;
bool PixelSpool::Open(const OutputFile* out) { return impl_->Open(out ? out->impl().dir_ : -1); }
void PixelSpool::Write(const std::uint8_t* data, std::size_t n) { impl_->Write(data, n); }
bool PixelSpool::failed() const { return impl_->failed(); }
bool PixelSpool::MoveOffDiskOf(const OutputFile& out) {
  struct stat st;
  return out.impl().fd_ >= 0 && fstat(out.impl().fd_, &st) == 0 && impl_->LeaveDevice(st.st_dev);
}
bool PixelSpool::ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t n) {
  return impl_->ReadAt(offset, data, n);
}
const std::string& PixelSpool::error() const { return impl_->error_; }

}  // namespace kelvaro
