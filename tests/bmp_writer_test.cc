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

TEST(BmpHeader, SizeFieldsOfEveryByteWidth) {
  struct Row {
    int width, height;
    std::uint32_t fileSize;
    std::vector<std::uint8_t> sizeField, widthField, heightField, pixelField;
  };
  const Row rows[] = {
      {1152,
       768,
       2654262,
       {0x36, 0x80, 0x28, 0x00},
       {0x80, 0x04, 0, 0},
       {0x00, 0x03, 0, 0},
       {0x00, 0x80, 0x28, 0x00}},
      {3072,
       2048,
       18874422,
       {0x36, 0x00, 0x20, 0x01},
       {0x00, 0x0C, 0, 0},
       {0x00, 0x08, 0, 0},
       {0x00, 0x00, 0x20, 0x01}},
      {8064,
       5376,
       130056246,
       {0x36, 0x80, 0xC0, 0x07},
       {0x80, 0x1F, 0, 0},
       {0x00, 0x15, 0, 0},
       {0x00, 0x80, 0xC0, 0x07}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.width);
    std::uint8_t h[kBmpHeaderSize];
    FormatBmpHeader(h, r.height, r.width);
    EXPECT_EQ(std::vector<std::uint8_t>(h + 2, h + 6), r.sizeField);
    EXPECT_EQ(std::vector<std::uint8_t>(h + 18, h + 22), r.widthField);
    EXPECT_EQ(std::vector<std::uint8_t>(h + 22, h + 26), r.heightField);
    EXPECT_EQ(std::vector<std::uint8_t>(h + 34, h + 38), r.pixelField);
    EXPECT_EQ(Le32(h + 2), r.fileSize);
    EXPECT_EQ(Le32(h + 2), Le32(h + 34) + 54);
  }
}

}  // namespace
