// Temporary files that hold a scan's pixel rows until they are read back in another order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/byte_sink.h"
#include "platform/output_file.h"

namespace kelvaro {

// Bytes written go straight to files; nothing is held in memory. The files vanish when closed,
// also when the program is killed. The rows are kept beside the output file, on its disk, or else
// in the temporary folder: when one place refuses more bytes (a full disk), the rest go to the
// other, and a file that may grow no more (a file-size limit) is followed by another. When the
// output file's disk is full, they can move off it (MoveOffDiskOf).
class PixelSpool final : public ByteSink {
 public:
  PixelSpool();
  PixelSpool(const PixelSpool&) = delete;
  PixelSpool& operator=(const PixelSpool&) = delete;
  ~PixelSpool();

  // Opens the first file beside out's target (none when out is null), or else in the temporary
  // folder. False, with error() set, when neither takes one.
  bool Open(const OutputFile* out);
  void Write(const std::uint8_t* data, std::size_t n) override;
  bool failed() const override;
  // Moves every byte held on out's disk to a place on another one, to make room there. False
  // when none is held there, or when no other place takes them (error() is then set).
  bool MoveOffDiskOf(const OutputFile& out);
  // Reads n bytes from offset. False, with error() set, when they cannot be read.
  bool ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t n);

  // Why the rows could not be kept, with each place that failed; empty while all is well.
  const std::string& error() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvaro
