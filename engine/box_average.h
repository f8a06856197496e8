// A sink that shrinks a scan by whole blocks of pixels: the bytes of each n x n block averaged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/byte_sink.h"

namespace kelvaro {

// Takes the pixel rows of a scan (width * n pixels of three bytes each, in scan order) and passes
// on rows of width pixels: each byte is (sum of the n * n bytes of its block + n * n / 2) / (n *
// n), truncated, the blocks aligned to the scan's first pixel. It holds the sums of one output row
// and at most one row of the scan, whatever the height; width at most kMaxSupersampledWidth when n
// is more than 1.
class BoxAverage final : public ByteSink {
 public:
  // n from 1 to kMaxSupersample.
  BoxAverage(ByteSink& out, int width, int n);

  void Write(const std::uint8_t* data, std::size_t size) override;
  bool failed() const override { return out_.failed(); }

 private:
  // The scan row in hand is complete; after every n of them an output row goes out.
  void EndRow();

  ByteSink& out_;
  const std::size_t n_, outBytes_, rowBytes_;  // n; bytes of an output row and of a scan row
  std::vector<std::uint16_t> sums_;            // of the output row being gathered (<= 64 x 255)
  std::vector<std::uint8_t> row_;              // the output row
  std::size_t at_ = 0;                         // bytes of the scan row in hand so far
  std::size_t rows_ = 0;                       // scan rows in sums_
};

}  // namespace kelvaro
