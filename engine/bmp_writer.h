// The 54-byte header of an uncompressed 24-bit bottom-up bitmap file, and the zero bytes that pad
// each row of pixels to a multiple of 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/byte_sink.h"

namespace kelvaro {

// Size in bytes of the header that WriteBmpHeader writes.
inline constexpr int kBmpHeaderSize = 54;

// The largest file whose size the header's 32-bit fields can hold.
inline constexpr std::uint64_t kBmpMaxFileSize = 0xFFFFFFFF;

// Bytes of one row of pixels in the file: 3 x width, padded with zero bytes to a multiple of 4.
std::uint64_t BmpRowBytes(int width);
// Size of the whole file of a width x height image: header and padded rows.
std::uint64_t BmpFileSize(int height, int width);

// Fills out[0..53] with the header of a width x height image.
void FormatBmpHeader(std::uint8_t* out, int height, int width);

// Passes a scan's bytes (rows of 3 x width bytes, one after another) on to out, each row followed
// by the zero bytes that make it a multiple of 4 bytes; a width that needs none passes them as they
// come.
class PaddedRows final : public ByteSink {
 public:
  PaddedRows(ByteSink& out, int width);
  void Write(const std::uint8_t* data, std::size_t n) override;
  bool failed() const override { return out_.failed(); }

 private:
  ByteSink& out_;
  const std::size_t rowBytes_, padding_;
  std::size_t rowLeft_;  // bytes of the current row still to come
};

}  // namespace kelvaro

// Writes the header of a width x height image to the start of a new, empty file.
void WriteBmpHeader(kelvaro::ByteSink& out, int height, int width);
