// Buffered output to a temporary file, renamed over the target only after a clean close.
#include "engine/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>

namespace kelvaro {
namespace {

std::mutex g_pendingLock;
std::set<std::string>& Pending() {
  static auto* pending = new std::set<std::string>;  // never destroyed: used at program end
  return *pending;
}

void AddPending(const std::string& path) {
  std::lock_guard<std::mutex> guard(g_pendingLock);
  Pending().insert(path);
}

void RemovePending(const std::string& path) {
  std::lock_guard<std::mutex> guard(g_pendingLock);
  Pending().erase(path);
}

std::string Absolute(const char* path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  return ec ? std::string(path) : p.lexically_normal().string();
}

// A hidden name in the target's folder, unique within this process and very likely across them.
// Only the start of the target's name is used, so that a name near the length limit still fits.
std::string TempName(const std::string& target, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path t(target);
  const unsigned n = counter.fetch_add(1);
  return (t.parent_path() /
          ("." + t.filename().string().substr(0, 64) + "." + std::to_string(getpid()) + "." +
           std::to_string(n) + "." + std::to_string(attempt) + ".part"))
      .string();
}

}  // namespace

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Create(const char* path) {
  // A write past a file-size limit must fail with EFBIG rather than end the program.
  static std::once_flag ignoreFileSizeSignal;
  std::call_once(ignoreFileSizeSignal, [] { std::signal(SIGXFSZ, SIG_IGN); });

  target_ = Absolute(path);
  error_.clear();
  fill_ = 0;
  if (path[0] == '\0') {
    Fail("create", ENOENT);
    return false;
  }
  struct stat st;
  if (stat(target_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      Fail("create", EISDIR);
      return false;
    }
    if (access(target_.c_str(), W_OK) != 0) {
      Fail("create", errno);
      return false;
    }
  }
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    temp_ = TempName(target_, attempt);
    fd_ = open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      AddPending(temp_);
      return true;
    }
    if (errno != EEXIST) break;
  }
  const int err = errno;
  temp_.clear();
  Fail("create", err);
  return false;
}

void OutputFile::Write(const std::uint8_t* data, std::size_t n) {
  if (n >= kBufferSize) {
    Flush();
    while (n > 0 && !failed()) {
      const ssize_t w = ::write(fd_, data, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        Fail("write", errno);
        return;
      }
      data += w;
      n -= static_cast<std::size_t>(w);
    }
    return;
  }
  if (fill_ + n > kBufferSize) Flush();
  std::memcpy(buffer_ + fill_, data, n);
  fill_ += n;
}

void OutputFile::Flush() {
  std::size_t done = 0;
  while (done < fill_ && !failed() && fd_ >= 0) {
    const ssize_t w = ::write(fd_, buffer_ + done, fill_ - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      Fail("write", errno);
      break;
    }
    done += static_cast<std::size_t>(w);
  }
  fill_ = 0;
}

bool OutputFile::Commit() {
  if (fd_ < 0) {
    if (!failed()) Fail("write", EBADF);
    return false;
  }
  Flush();
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0 && !failed()) Fail("close", errno);
  if (!failed() && std::rename(temp_.c_str(), target_.c_str()) != 0) Fail("replace", errno);
  if (failed()) {
    Abandon();
    return false;
  }
  RemovePending(temp_);
  temp_.clear();
  return true;
}

void OutputFile::Abandon() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    RemovePending(temp_);
    temp_.clear();
  }
  fill_ = 0;
}

void OutputFile::Fail(const char* what, int err) {
  if (failed()) return;
  error_ = std::string("Could not ") + what + " \"" + target_ + "\": " + std::strerror(err);
}

void RemovePendingOutputFiles() {
  std::lock_guard<std::mutex> guard(g_pendingLock);
  for (const std::string& path : Pending()) ::unlink(path.c_str());
  Pending().clear();
}

}  // namespace kelvaro
