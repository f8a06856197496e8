// An unlinked temporary file that holds a scan's pixel rows until they are read back in another
// order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/byte_sink.h"

namespace kelvaro {

// Bytes written go straight to the file; nothing is held in memory. The file has no name, so it
// vanishes when closed, also when the program is killed.
class PixelSpool final : public ByteSink {
 public:
  PixelSpool() = default;
  PixelSpool(const PixelSpool&) = delete;
  PixelSpool& operator=(const PixelSpool&) = delete;
  ~PixelSpool();

  // Opens the file in the folder open as folderFd, or else in $TMPDIR (or /tmp). False, with
  // error() set, when neither takes one.
  bool Open(int folderFd);
  void Write(const std::uint8_t* data, std::size_t n) override;
  bool failed() const override { return error_ != 0; }
  // Reads n bytes from offset. False, with error() set, when they cannot be read.
  bool ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t n);

  // The errno of the first failure, 0 while all is well.
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace kelvaro
