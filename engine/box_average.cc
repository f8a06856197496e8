// Box averaging of a scan's rows, n rows into one.
#include "engine/box_average.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/render_settings.h"

namespace kelvaro {
namespace {

// Adds each block's n pixels of one scan row into its sums; n fixed, so that the loop unrolls.
template <std::size_t kN>
void AddBlocks(const std::uint8_t* row, std::uint16_t* sums, std::size_t outBytes) {
  for (std::size_t i = 0; i < outBytes; i += 3, row += 3 * kN) {
    unsigned b = 0, g = 0, r = 0;
    for (std::size_t k = 0; k < kN; ++k) b += row[3 * k], g += row[3 * k + 1], r += row[3 * k + 2];
    sums[i] = static_cast<std::uint16_t>(sums[i] + b);
    sums[i + 1] = static_cast<std::uint16_t>(sums[i + 1] + g);
    sums[i + 2] = static_cast<std::uint16_t>(sums[i + 2] + r);
  }
}

using AddFn = void (*)(const std::uint8_t*, std::uint16_t*, std::size_t);
constexpr AddFn kAddBlocks[] = {nullptr,      AddBlocks<1>, AddBlocks<2>,
                                AddBlocks<3>, AddBlocks<4>, AddBlocks<5>,
                                AddBlocks<6>, AddBlocks<7>, AddBlocks<8>};
static_assert(std::size(kAddBlocks) == kMaxSupersample + 1, "one for every block size");

}  // namespace

BoxAverage::BoxAverage(ByteSink& out, int width, int n, int channelBytes)
    : out_(out),
      n_(static_cast<std::size_t>(n)),
      outBytes_(3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(channelBytes)),
      rowBytes_(outBytes_ * n_),
      sums_(channelBytes == 2 ? 0 : outBytes_, 0),
      sums16_(channelBytes == 2 ? outBytes_ / 2 : 0, 0),
      row_(outBytes_),
      wide_(channelBytes == 2) {}

void BoxAverage::Write(const std::uint8_t* data, std::size_t size) {
  if (wide_) {
    Write16(data, size);
    return;
  }
  const std::size_t blockBytes = 3 * n_;
  while (size > 0) {
    std::size_t take = std::min(size, rowBytes_ - at_);
    if (at_ % blockBytes == 0 && take >= blockBytes) {
      // Whole blocks, where they lie.
      take -= take % blockBytes;
      kAddBlocks[n_](data, sums_.data() + at_ / n_, take / n_);
    } else {
      // A piece of a block, cut off where the scan handed over its bytes: byte by byte.
      take = std::min(take, blockBytes - at_ % blockBytes);
      for (std::size_t i = 0; i < take; ++i) {
        const std::size_t k = at_ + i;
        std::uint16_t& sum = sums_[k / blockBytes * 3 + k % 3];
        sum = static_cast<std::uint16_t>(sum + data[i]);
      }
    }
    data += take, size -= take, at_ += take;
    if (at_ == rowBytes_) EndRow();
  }
}

void BoxAverage::EndRow() {
  at_ = 0;
  if (++rows_ < n_) return;
  const unsigned area = static_cast<unsigned>(n_ * n_);
  for (std::size_t i = 0; i < outBytes_; ++i) {
    row_[i] = static_cast<std::uint8_t>((sums_[i] + area / 2) / area);
    sums_[i] = 0;
  }
  rows_ = 0;
  out_.Write(row_.data(), outBytes_);
}

}  // namespace kelvaro

namespace kelvaro {

// Channel by channel: each 16-bit value, once both its bytes are in, added to its block's sum.
// A value may be split between two writes: its high byte waits (at_ odd).
void BoxAverage::Write16(const std::uint8_t* data, std::size_t size) {
  const std::size_t blockValues = 3 * n_;
  while (size > 0) {
    if (at_ % 2 == 1) {
      const std::size_t value = at_ / 2;
      sums16_[value / blockValues * 3 + value % 3] += (static_cast<unsigned>(high_) << 8) | *data;
      ++data, --size, ++at_;
    } else if (size == 1) {
      high_ = *data;
      ++data, --size, ++at_;
    } else {
      const std::size_t take = std::min(size, rowBytes_ - at_) / 2 * 2;
      for (std::size_t i = 0; i < take; i += 2) {
        const std::size_t value = (at_ + i) / 2;
        sums16_[value / blockValues * 3 + value % 3] +=
            (static_cast<unsigned>(data[i]) << 8) | data[i + 1];
      }
      data += take, size -= take, at_ += take;
    }
    if (at_ == rowBytes_) EndRow16();
  }
}

void BoxAverage::EndRow16() {
  at_ = 0;
  if (++rows_ < n_) return;
  const unsigned area = static_cast<unsigned>(n_ * n_);
  for (std::size_t i = 0; i < sums16_.size(); ++i) {
    const unsigned mean = (sums16_[i] + area / 2) / area;
    row_[2 * i] = static_cast<std::uint8_t>(mean >> 8);
    row_[2 * i + 1] = static_cast<std::uint8_t>(mean & 0xFF);
    sums16_[i] = 0;
  }
  rows_ = 0;
  out_.Write(row_.data(), outBytes_);
}

}  // namespace kelvaro
