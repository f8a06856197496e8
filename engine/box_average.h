// A sink that shrinks a scan by whole blocks of pixels: the bytes of each n x n block averaged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/byte_sink.h"

namespace kelvaro {

// Takes the pixel rows of a scan (width * n pixels of three channels each, in scan order) and
// passes on rows of width pixels: each channel is (sum of the n * n values of its block + n * n /
// 2) / (n * n), truncated, the blocks aligned to the scan's first pixel. A channel is a byte, or
// with channelBytes 2 a 16-bit value, high byte first. It holds the sums of one output row and at
// most one row of the scan, whatever the height; width at most kMaxSupersampledWidth when n is
// more than 1.
class BoxAverage final : public ByteSink {
 public:
  // n from 1 to kMaxSupersample; channelBytes 1 or 2.
  BoxAverage(ByteSink& out, int width, int n, int channelBytes = 1);

  void Write(const std::uint8_t* data, std::size_t size) override;
  bool failed() const override { return out_.failed(); }

 private:
  // The scan row in hand is complete; after every n of them an output row goes out.
  void EndRow();
  // Write and EndRow with 16-bit channels.
  void Write16(const std::uint8_t* data, std::size_t size);
  void EndRow16();

  ByteSink& out_;
  const std::size_t n_, outBytes_, rowBytes_;  // n; bytes of an output row and of a scan row
  std::vector<std::uint16_t> sums_;            // of the output row being gathered (<= 64 x 255)
  std::vector<std::uint32_t> sums16_;          // the same with 16-bit channels
  std::vector<std::uint8_t> row_;              // the output row
  const bool wide_;                            // 16-bit channels
  std::uint8_t high_ = 0;                      // a 16-bit value's high byte, until its low one
  std::size_t at_ = 0;                         // bytes of the scan row in hand so far
  std::size_t rows_ = 0;                       // scan rows in sums_
};

}  // namespace kelvaro
