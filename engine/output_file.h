// A buffered byte stream to a new file that replaces its target only once complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/byte_sink.h"

namespace kelvaro {

// Bytes go to a hidden temporary file in the target's folder; Commit() flushes, closes and renames
// it over the target. Any failure keeps the first error, and the target is never touched unless
// every write and the close succeeded. An uncommitted file is removed by the destructor.
class OutputFile : public ByteSink {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Creates the temporary file for target path. False, with error() set, when it cannot.
  bool Create(const char* path);
  // Appends one byte.
  void Put(std::uint8_t byte) {
    if (fill_ == kBufferSize) Flush();
    buffer_[fill_++] = byte;
  }
  // Appends n bytes.
  void Write(const std::uint8_t* data, std::size_t n) override;
  // Flushes, closes and renames over the target. False, with error() set, on any failure; the
  // temporary file is then removed and an existing target stays as it was.
  bool Commit();
  // Removes the temporary file without touching the target.
  void Abandon();

  bool failed() const override { return !error_.empty(); }
  // What failed and why, naming the file; empty while all is well.
  const std::string& error() const { return error_; }
  // Absolute path of the target.
  const std::string& absolute_path() const { return target_; }

 private:
  static constexpr std::size_t kBufferSize = 1 << 16;
  void Flush();
  void Fail(const char* what, int err);

  int fd_ = -1;
  std::string target_;
  std::string temp_;
  std::string error_;
  std::size_t fill_ = 0;
  std::uint8_t buffer_[kBufferSize];
};

// Removes the temporary files of every render still writing; called when the program ends while a
// job runs, so that no partial file is left behind.
void RemovePendingOutputFiles();

}  // namespace kelvaro
