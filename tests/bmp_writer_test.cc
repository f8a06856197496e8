// Bitmap header bytes for the sizes the program writes.
#include "engine/bmp_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using kelvaro::FormatBmpHeader;
using kelvaro::kBmpHeaderSize;

std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

TEST(BmpHeader, FullHeaderOf384x256) {
  std::uint8_t h[kBmpHeaderSize];
  FormatBmpHeader(h, 256, 384);
  const std::vector<std::uint8_t> expected = {
      0x42, 0x4D, 0x36, 0x80, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00, 0x00,
      0x28, 0x00, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00,
      0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x04, 0x00, 0,    0,    0,    0,
      0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
  EXPECT_EQ(std::vector<std::uint8_t>(h, h + kBmpHeaderSize), expected);
}

// Each field read back least significant byte first, so every byte of it counts.
TEST(BmpHeader, SizeFieldsOfEveryByteWidth) {
  struct Row {
    int width, height;
    std::uint32_t fileSize, widthField, heightField, pixelBytes;
  };
  const Row rows[] = {
      {1152, 768, 0x00288036, 0x00000480, 0x00000300, 0x00288000},   // 2,654,262 bytes
      {3072, 2048, 0x01200036, 0x00000C00, 0x00000800, 0x01200000},  // a fourth byte of 01
      {8064, 5376, 0x07C08036, 0x00001F80, 0x00001500, 0x07C08000},  // 130,056,246 bytes
      // Rows padded to a multiple of 4 bytes: 15 + 1 and 3459 + 1.
      {5, 3, 0x00000066, 0x00000005, 0x00000003, 0x00000030},
      {1153, 768, 0x00288C36, 0x00000481, 0x00000300, 0x00288C00},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.width);
    std::uint8_t h[kBmpHeaderSize];
    FormatBmpHeader(h, r.height, r.width);
    EXPECT_EQ(Le32(h + 2), r.fileSize);
    EXPECT_EQ(Le32(h + 18), r.widthField);
    EXPECT_EQ(Le32(h + 22), r.heightField);
    EXPECT_EQ(Le32(h + 34), r.pixelBytes);
    EXPECT_EQ(Le32(h + 2), Le32(h + 34) + 54);
  }
}

}  // namespace
