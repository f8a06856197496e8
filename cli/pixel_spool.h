// Unlinked temporary files that hold a scan's pixel rows until they are read back in another
// order.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/byte_sink.h"

namespace kelvaro {

// Bytes written go straight to files; nothing is held in memory. The files have no name, so they
// vanish when closed, also when the program is killed. The rows are kept beside the target, on
// disk, or else in $TMPDIR (or /tmp): when one place refuses more bytes (a full disk), the rest go
// to the other, and a file that may grow no more (a file-size limit) is followed by another. When
// the target's disk is full, they can move off it (LeaveDevice).
class PixelSpool final : public ByteSink {
 public:
  PixelSpool() = default;
  PixelSpool(const PixelSpool&) = delete;
  PixelSpool& operator=(const PixelSpool&) = delete;
  ~PixelSpool();

  // Opens the first file in the folder open as folderFd (-1: none), or else in $TMPDIR. False,
  // with error() set, when neither takes one.
  bool Open(int folderFd);
  void Write(const std::uint8_t* data, std::size_t n) override;
  bool failed() const override { return !error_.empty(); }
  // Moves every byte held on the file system dev to a place on another one, to make room there.
  // False when none is held there, or when no other place takes them (error() is then set).
  bool LeaveDevice(dev_t dev);
  // Reads n bytes from offset. False, with error() set, when they cannot be read.
  bool ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t n);

  // Why the rows could not be kept, with each place that failed; empty while all is well.
  const std::string& error() const { return error_; }

 private:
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
  // A new file for the bytes from size_ on, in the place of the last file when it may still grow,
  // else in the other one. False, with error_ set, when no place takes one.
  bool NextPiece();
  // Copies every byte so far into new files in another place and closes the old ones; false, with
  // error_ set, when no place takes them.
  bool MoveAway();
  void Fail(const std::string& reason);

  std::vector<Place> places_;
  std::size_t place_ = 0;  // the place of the last piece
  std::vector<Piece> pieces_;
  std::uint64_t size_ = 0;
  std::string error_;
};

}  // namespace kelvaro
