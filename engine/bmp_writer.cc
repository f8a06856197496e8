// Bitmap header, every field written byte by byte, least significant first.
#include "engine/bmp_writer.h"

namespace kelvaro {
namespace {

std::uint8_t* Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  return p + 2;
}

std::uint8_t* Put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
  return p + 4;
}

}  // namespace

std::uint64_t BmpRowBytes(int width) {
  return (3 * static_cast<std::uint64_t>(width) + 3) & ~std::uint64_t{3};
}

std::uint64_t BmpFileSize(int height, int width) {
  return kBmpHeaderSize + BmpRowBytes(width) * static_cast<std::uint64_t>(height);
}

void FormatBmpHeader(std::uint8_t* out, int height, int width) {
  const std::uint32_t w = static_cast<std::uint32_t>(width);
  const std::uint32_t h = static_cast<std::uint32_t>(height);
  const auto pixelBytes = static_cast<std::uint32_t>(BmpRowBytes(width) * h);
  std::uint8_t* p = out;
  *p++ = 'B';
  *p++ = 'M';
  p = Put32(p, pixelBytes + kBmpHeaderSize);  // file size
  p = Put16(p, 0);                            // reserved
  p = Put16(p, 0);                            // reserved
  p = Put32(p, kBmpHeaderSize);               // pixel data offset
  p = Put32(p, 40);                           // information header size
  p = Put32(p, w);                            // width
  p = Put32(p, h);                            // height, positive: rows bottom-up
  p = Put16(p, 1);                            // colour planes
  p = Put16(p, 24);                           // bits per pixel
  p = Put32(p, 0);                            // no compression
  p = Put32(p, pixelBytes);                   // pixel data size
  p = Put32(p, 0);                            // horizontal pixels per metre
  p = Put32(p, 0);                            // vertical pixels per metre
  p = Put32(p, 0);                            // colours used
  Put32(p, 0);                                // important colours
}

PaddedRows::PaddedRows(ByteSink& out, int width)
    : out_(out),
      rowBytes_(3 * static_cast<std::size_t>(width)),
      padding_(static_cast<std::size_t>(BmpRowBytes(width)) - rowBytes_),
      rowLeft_(rowBytes_) {}

void PaddedRows::Write(const std::uint8_t* data, std::size_t n) {
  if (padding_ == 0) {
    out_.Write(data, n);
    return;
  }
  static constexpr std::uint8_t kZeros[3] = {0, 0, 0};
  while (n > 0 && !failed()) {
    const std::size_t part = n < rowLeft_ ? n : rowLeft_;
    out_.Write(data, part);
    data += part;
    n -= part;
    rowLeft_ -= part;
    if (rowLeft_ == 0) {
      out_.Write(kZeros, padding_);
      rowLeft_ = rowBytes_;
    }
  }
}

}  // namespace kelvaro

void WriteBmpHeader(kelvaro::ByteSink& out, int height, int width) {
  std::uint8_t header[kelvaro::kBmpHeaderSize];
  kelvaro::FormatBmpHeader(header, height, width);
  out.Write(header, sizeof header);
}
