// The box-averaging sink against a plain average of the whole image, however the bytes are cut.
#include "engine/box_average.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/support/reference_render.h"

namespace {

class VectorSink final : public kelvaro::ByteSink {
 public:
  void Write(const std::uint8_t* data, std::size_t n) override {
    bytes.insert(bytes.end(), data, data + n);
  }
  bool failed() const override { return false; }
  std::vector<std::uint8_t> bytes;
};

// Channels of one byte and of two (high byte first); at 16 bits the sums of 64 x 65535 pass 16
// bits, and a value may be cut between its two bytes.
TEST(BoxAverageTest, MatchesThePlainAverageForEveryCutOfTheBytes) {
  struct Case {
    int n, width, height;
  };
  const Case cases[] = {{1, 5, 3}, {2, 4, 3}, {3, 5, 2}, {8, 3, 2}};
  // Writes of one byte, of pieces of a pixel, of pieces of a block, of whole rows and of all.
  const std::size_t cuts[] = {1, 2, 5, 7, 24, 100, SIZE_MAX};
  for (const int channelBytes : {1, 2}) {
    for (const Case& c : cases) {
      const std::size_t size =
          3 * channelBytes * static_cast<std::size_t>(c.width * c.n) * (c.height * c.n);
      std::vector<std::uint8_t> image(size);
      std::uint32_t v = 12345;  // bytes from 0 to 255 in no order, so that rounding shows
      for (std::uint8_t& b : image)
        b = static_cast<std::uint8_t>((v = v * 1103515245u + 12345u) >> 24);
      if (c.n == 8) {
        std::fill(image.begin(), image.begin() + 3 * 8 * channelBytes, 255);  // sums of 64 x max
      }
      const std::vector<std::uint8_t> want =
          BoxAveraged(image, c.width, c.height, c.n, channelBytes);
      for (const std::size_t cut : cuts) {
        SCOPED_TRACE(testing::Message() << "N " << c.n << ", " << 8 * channelBytes
                                        << " bits, writes of " << cut << " bytes");
        VectorSink out;
        kelvaro::BoxAverage box(out, c.width, c.n, channelBytes);
        for (std::size_t at = 0; at < size; at += std::min(cut, size - at)) {
          box.Write(image.data() + at, std::min(cut, size - at));
        }
        EXPECT_TRUE(out.bytes == want);
      }
    }
  }
}

}  // namespace
