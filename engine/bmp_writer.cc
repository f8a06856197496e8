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

void FormatBmpHeader(std::uint8_t* out, int height, int width) {
  const std::uint32_t w = static_cast<std::uint32_t>(width);
  const std::uint32_t h = static_cast<std::uint32_t>(height);
  const std::uint32_t pixelBytes = 3u * w * h;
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

}  // namespace kelvaro

void WriteBmpHeader(kelvaro::ByteSink& out, int height, int width) {
  std::uint8_t header[kelvaro::kBmpHeaderSize];
  kelvaro::FormatBmpHeader(header, height, width);
  out.Write(header, sizeof header);
}
