// Escape values and gradient colours over SIMD lanes, compiled once per instruction set. Every
// lane does the operations of the per-sample functions in their order, so that the bytes are
// theirs; the samples left over after whole vectors go through those functions.
#include "engine/colour_batch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/colour_batch.cc"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace kelvaro {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::ScalableTag<double>;
using DI = hn::RebindToSigned<D>;
using DU = hn::RebindToUnsigned<D>;
using V = hn::Vec<D>;

// SeriesLog2, lane by lane.
HWY_INLINE V Log2(V x) {
  using namespace colour_internal;
  const D d;
  const DU du;
  const auto bits = hn::BitCast(du, x);
  // The exponent field k as the double 2^52 + k, less 2^52 + 1023: exact, and cheaper than a
  // conversion from integers, which AVX2 lacks for 64 bits.
  constexpr double kTwo52 = 4503599627370496.0;
  V e = hn::Sub(hn::BitCast(d, hn::Or(hn::And(hn::ShiftRight<52>(bits), hn::Set(du, 0x7FF)),
                                      hn::BitCast(du, hn::Set(d, kTwo52)))),
                hn::Set(d, kTwo52 + 1023.0));
  V m = hn::BitCast(d, hn::Or(hn::And(bits, hn::Set(du, kMantissa)), hn::Set(du, kOneExponent)));
  const auto high = hn::Gt(m, hn::Set(d, kSqrt2));
  m = hn::IfThenElse(high, hn::Mul(m, hn::Set(d, 0.5)), m);
  e = hn::IfThenElse(high, hn::Add(e, hn::Set(d, 1.0)), e);
  const V one = hn::Set(d, 1.0);
  const V u = hn::Div(hn::Sub(m, one), hn::Add(m, one));
  const V u2 = hn::Mul(u, u);
  V p = hn::Set(d, kSeries[0]);
  for (int i = 1; i < 6; ++i) p = hn::Add(hn::Mul(p, u2), hn::Set(d, kSeries[i]));
  return hn::Add(e, hn::Mul(hn::Mul(u, p), hn::Set(d, kTwoPerLn2)));
}

void EscapeValuesImpl(const int* count, const double* zr, const double* zi, std::size_t n,
                      int limit, bool smooth, double* v) {
  const D d;
  const hn::Rebind<std::int32_t, D> d32;
  const std::size_t lanes = hn::Lanes(d);
  const V none = hn::Set(d, std::numeric_limits<double>::quiet_NaN());
  std::size_t k = 0;
  for (; k + lanes <= n; k += lanes) {
    V value = hn::PromoteTo(d, hn::LoadU(d32, count + k));
    const auto escaped = hn::Lt(value, hn::Set(d, static_cast<double>(limit)));
    if (hn::AllFalse(d, escaped)) {  // inside the set, as whole areas of a view are
      hn::StoreU(none, d, v + k);
      continue;
    }
    if (smooth) {
      const V r = hn::LoadU(d, zr + k), i = hn::LoadU(d, zi + k);
      const V s = hn::Add(hn::Mul(r, r), hn::Mul(i, i));
      V f = hn::Sub(hn::Set(d, 1.0),
                    Log2(hn::Mul(Log2(s), hn::Set(d, colour_internal::kPerLog2Bailout))));
      f = hn::IfThenElseZero(hn::Ge(f, hn::Zero(d)), f);
      f = hn::IfThenElse(hn::Le(f, hn::Set(d, 1.0)), f, hn::Set(d, 1.0));
      value = hn::Add(value, f);
    }
    hn::StoreU(hn::IfThenElse(escaped, value, none), d, v + k);
  }
  for (; k < n; ++k) {
    v[k] = count[k] >= limit ? std::numeric_limits<double>::quiet_NaN()
           : smooth          ? static_cast<double>(count[k]) + EscapeFraction(zr[k], zi[k])
                             : static_cast<double>(count[k]);
  }
}

// A gradient's blue, green and red at table positions i and i + 1 of each lane.
struct Nodes {
  V at[3], next[3];
};

#if HWY_TARGET <= HWY_AVX3
// Eight lanes: one load of eight doubles per lane (the rows of positions i and i + 1), then the
// eight loads transposed into columns.
HWY_INLINE Nodes LoadNodes(const ColourTable::Ramp& ramp, const std::int32_t* i) {
  const auto row = [&](int j) { return _mm512_loadu_pd(ramp.rows + 4 * i[j]); };
  const __m512d r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
  const __m512d r4 = row(4), r5 = row(5), r6 = row(6), r7 = row(7);
  // Per block of two lanes, the pairs of loads: columns 0, 2, 4, 6 (lo) and 1, 3, 5, 7 (hi).
  const __m512d lo01 = _mm512_unpacklo_pd(r0, r1), hi01 = _mm512_unpackhi_pd(r0, r1);
  const __m512d lo23 = _mm512_unpacklo_pd(r2, r3), hi23 = _mm512_unpackhi_pd(r2, r3);
  const __m512d lo45 = _mm512_unpacklo_pd(r4, r5), hi45 = _mm512_unpackhi_pd(r4, r5);
  const __m512d lo67 = _mm512_unpacklo_pd(r6, r7), hi67 = _mm512_unpackhi_pd(r6, r7);
  // For loads 0-3 and 4-7: blue (columns 0 and 4), green (1 and 5) and red (2 and 6), a block
  // of each column after the other.
  const __m512d blue0 = _mm512_shuffle_f64x2(lo01, lo23, 0x88);
  const __m512d blue1 = _mm512_shuffle_f64x2(lo45, lo67, 0x88);
  const __m512d green0 = _mm512_shuffle_f64x2(hi01, hi23, 0x88);
  const __m512d green1 = _mm512_shuffle_f64x2(hi45, hi67, 0x88);
  const __m512d red0 = _mm512_shuffle_f64x2(lo01, lo23, 0xDD);
  const __m512d red1 = _mm512_shuffle_f64x2(lo45, lo67, 0xDD);
  return {
      {V{_mm512_shuffle_f64x2(blue0, blue1, 0x88)}, V{_mm512_shuffle_f64x2(green0, green1, 0x88)},
       V{_mm512_shuffle_f64x2(red0, red1, 0x88)}},
      {V{_mm512_shuffle_f64x2(blue0, blue1, 0xDD)}, V{_mm512_shuffle_f64x2(green0, green1, 0xDD)},
       V{_mm512_shuffle_f64x2(red0, red1, 0xDD)}}};
}
#elif HWY_TARGET == HWY_AVX2
// Blue, green and red of four rows of four, as columns.
// Blue, green and red of four rows of four, as columns.
HWY_INLINE void Columns(__m256d r0, __m256d r1, __m256d r2, __m256d r3, V* bgr) {
  const __m256d lo01 = _mm256_unpacklo_pd(r0, r1), hi01 = _mm256_unpackhi_pd(r0, r1);
  const __m256d lo23 = _mm256_unpacklo_pd(r2, r3), hi23 = _mm256_unpackhi_pd(r2, r3);
  bgr[0] = V{_mm256_permute2f128_pd(lo01, lo23, 0x20)};
  bgr[1] = V{_mm256_permute2f128_pd(hi01, hi23, 0x20)};
  bgr[2] = V{_mm256_permute2f128_pd(lo01, lo23, 0x31)};
}

// Four lanes: the rows of positions i and i + 1 of each lane, transposed into columns.
HWY_INLINE Nodes LoadNodes(const ColourTable::Ramp& ramp, const std::int32_t* i) {
  const auto row = [&](int j, int after) {
    return _mm256_loadu_pd(ramp.rows + 4 * (i[j] + after));
  };
  Nodes n;
  Columns(row(0, 0), row(1, 0), row(2, 0), row(3, 0), n.at);
  Columns(row(0, 1), row(1, 1), row(2, 1), row(3, 1), n.next);
  return n;
}
#else
HWY_INLINE Nodes LoadNodes(const ColourTable::Ramp& ramp, const std::int32_t* i) {
  const D d;
  const DI di;
  const auto index = hn::PromoteTo(di, hn::Load(hn::Rebind<std::int32_t, D>(), i));
  const auto after = hn::Add(index, hn::Set(di, 1));
  Nodes n;
  for (int c = 0; c < 3; ++c) {
    n.at[c] = hn::GatherIndex(d, ramp.channel[c], index);
    n.next[c] = hn::GatherIndex(d, ramp.channel[c], after);
  }
  return n;
}
#endif

void GradientColoursImpl(const ColourTable& table, const double* v, double left,
                         const double* below, std::size_t n, double scale, std::uint8_t* out) {
  const ColourTable::Ramp ramp = table.GradientRamp();
  const std::size_t bytes = ramp.sampleBytes;
  const D d;
  const DI di;
  const hn::Rebind<std::int32_t, D> d32;
  const std::size_t lanes = hn::Lanes(d);
  constexpr std::size_t kMaxLanes = hn::MaxLanes(D());
  const V one = hn::Set(d, 1.0), half = hn::Set(d, 0.5);
  const V full = hn::Set(d, bytes == 6 ? 65535.0 : 255.0);
  const V steps = hn::Set(d, static_cast<double>(ColourTable::kGradientSteps));
  const V lastStep = hn::Set(d, static_cast<double>(ColourTable::kGradientSteps - 1));
  // The inside's three bytes as one whole number, as the colours are packed below.
  const V insideWord =
      hn::Set(d, ramp.inside[0] + 256.0 * ramp.inside[1] + 65536.0 * ramp.inside[2]);
  std::uint8_t insideRun[3 * kMaxLanes];
  for (std::size_t j = 0; j < 3 * lanes; ++j) insideRun[j] = ramp.inside[j % 3];
  // The samples from k on, whose left neighbours are l.
  const auto colourAt = [&](std::size_t k, V l) HWY_ATTR __attribute__((always_inline)) {
    V value = hn::LoadU(d, v + k);
    const auto inside = hn::Not(hn::Eq(value, value));  // NaN (Ne is false for NaN)
    if (bytes == 3 && hn::AllTrue(d, inside)) {  // inside the set, as whole areas of a view are
      std::memcpy(out + k * 3, insideRun, 3 * lanes);
      return;
    }
    V light = one;
    if (ramp.relief) {
      const V b = hn::LoadU(d, below + k);
      const V gx = hn::IfThenElseZero(hn::Eq(l, l), hn::Mul(hn::Sub(value, l), hn::Set(d, scale)));
      const V gy = hn::IfThenElseZero(hn::Eq(b, b), hn::Mul(hn::Sub(value, b), hn::Set(d, scale)));
      const V slope = hn::Sub(gx, gy);
      light = hn::Add(one, hn::Div(slope, hn::Add(one, hn::Abs(slope))));
      light = hn::IfThenElse(hn::Eq(light, light), light, one);
    }
    value = hn::IfThenZeroElse(inside, value);  // any valid position; the inside is written below
    // The casts to whole numbers of the per-sample function, of values 0 or more: truncations.
    V t = hn::Mul(value, hn::Set(d, ramp.perPeriod));
    t = hn::Sub(t, hn::Trunc(t));
    const V x = hn::Mul(t, steps);
    const V at = hn::Min(hn::Trunc(x), lastStep);
    const V w = hn::Sub(x, at);
    HWY_ALIGN std::int32_t index[kMaxLanes];
    hn::Store(hn::DemoteTo(d32, at), d32, index);
    const Nodes nodes = LoadNodes(ramp, index);
    const V dark = hn::Add(half, hn::Mul(half, light)), rise = hn::Sub(light, one);
    const auto shaded = hn::Le(light, one);
    V colour[3];
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
      const V a = nodes.at[c];
      colour[c] = hn::Add(a, hn::Mul(hn::Sub(nodes.next[c], a), w));
      if (ramp.relief) {
        const V shade = hn::Mul(colour[c], dark);
        const V lit = hn::Add(colour[c], hn::Mul(hn::Mul(hn::Sub(one, colour[c]), rise), half));
        colour[c] = hn::IfThenElse(shaded, shade, lit);
      }
      colour[c] = hn::Trunc(hn::Add(hn::Mul(colour[c], full), half));
    }
    if (bytes == 3) {
      // Blue, green and red packed into one whole number below 2^24, exact in a double; each
      // lane's three bytes then go out as one four-byte store whose last byte the next lane's
      // overwrites (the last lane's stores three).
      V word = hn::Add(hn::Add(colour[0], hn::Mul(colour[1], hn::Set(d, 256.0))),
                       hn::Mul(colour[2], hn::Set(d, 65536.0)));
      word = hn::IfThenElse(inside, insideWord, word);
      HWY_ALIGN std::int32_t words[kMaxLanes];
      hn::Store(hn::DemoteTo(d32, word), d32, words);
      std::uint8_t* to = out + k * 3;
#pragma GCC unroll 8
      for (std::size_t j = 0; j + 1 < lanes; ++j) std::memcpy(to + 3 * j, &words[j], 4);
      std::memcpy(to + 3 * (lanes - 1), &words[lanes - 1], 3);
      return;
    }
    HWY_ALIGN std::int64_t channel[3][kMaxLanes];
    for (int c = 0; c < 3; ++c) hn::Store(hn::ConvertTo(di, colour[c]), di, channel[c]);
    std::uint8_t insideBits[8] = {};
    hn::StoreMaskBits(d, inside, insideBits);
    for (std::size_t j = 0; j < lanes; ++j) {
      std::uint8_t* to = out + (k + j) * bytes;
      if ((insideBits[j / 8] >> (j % 8)) & 1) {
        for (std::size_t b = 0; b < bytes; ++b) to[b] = ramp.inside[b];
        continue;
      }
      for (int c = 0; c < 3; ++c)
        colour_internal::Put16(static_cast<int>(channel[c][j]), to + 2 * c);
    }
  };
  // A piece shorter than a vector sample by sample; else whole vectors, the first with left as
  // its first sample's neighbour and the last overlapping the one before it where the piece is
  // no whole number of vectors (its samples are coloured again, to the same bytes).
  if (n <= lanes) {
    for (std::size_t k = 0; k < n; ++k) {
      table.GradientColour(
          v[k], ramp.relief ? ReliefLight(v[k], k > 0 ? v[k - 1] : left, below[k], scale) : 1.0,
          out + k * bytes);
    }
    return;
  }
  HWY_ALIGN double before[kMaxLanes];
  before[0] = left;
  for (std::size_t j = 1; j < lanes; ++j) before[j] = v[j - 1];
  colourAt(0, hn::Load(d, before));
  std::size_t k = lanes;
  for (; k + lanes <= n; k += lanes) colourAt(k, hn::LoadU(d, v + k - 1));
  if (k < n) colourAt(n - lanes, hn::LoadU(d, v + n - lanes - 1));
}

}  // namespace HWY_NAMESPACE
}  // namespace kelvaro
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kelvaro {
HWY_EXPORT(EscapeValuesImpl);
HWY_EXPORT(GradientColoursImpl);

void EscapeValues(const int* count, const double* zr, const double* zi, std::size_t n, int limit,
                  bool smooth, double* v) {
  HWY_DYNAMIC_DISPATCH(EscapeValuesImpl)(count, zr, zi, n, limit, smooth, v);
}

void GradientColours(const ColourTable& table, const double* v, double left, const double* below,
                     std::size_t n, double scale, std::uint8_t* out) {
  HWY_DYNAMIC_DISPATCH(GradientColoursImpl)(table, v, left, below, n, scale, out);
}
}  // namespace kelvaro
#endif  // HWY_ONCE
