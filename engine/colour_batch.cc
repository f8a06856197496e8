// Escape values and gradient colours over SIMD lanes, compiled once per instruction set. Every
// lane does the operations of the per-sample functions in their order, so that the bytes are
// theirs; the samples left over after whole vectors go through those functions.
#include "engine/colour_batch.h"

#include <cstdint>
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
  const DI di;
  const DU du;
  const auto bits = hn::BitCast(du, x);
  V e = hn::ConvertTo(
      d, hn::Sub(hn::BitCast(di, hn::And(hn::ShiftRight<52>(bits), hn::Set(du, 0x7FF))),
                 hn::Set(di, 1023)));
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
  const DI di;
  const hn::Rebind<std::int32_t, D> d32;
  const std::size_t lanes = hn::Lanes(d);
  const V none = hn::Set(d, std::numeric_limits<double>::quiet_NaN());
  std::size_t k = 0;
  for (; k + lanes <= n; k += lanes) {
    const auto n64 = hn::PromoteTo(di, hn::LoadU(d32, count + k));
    V value = hn::ConvertTo(d, n64);
    if (smooth) {
      const V r = hn::LoadU(d, zr + k), i = hn::LoadU(d, zi + k);
      const V s = hn::Add(hn::Mul(r, r), hn::Mul(i, i));
      V f = hn::Sub(hn::Set(d, 1.0),
                    Log2(hn::Mul(Log2(s), hn::Set(d, colour_internal::kPerLog2Bailout))));
      f = hn::IfThenElseZero(hn::Ge(f, hn::Zero(d)), f);
      f = hn::IfThenElse(hn::Le(f, hn::Set(d, 1.0)), f, hn::Set(d, 1.0));
      value = hn::Add(value, f);
    }
    const auto escaped = hn::RebindMask(d, hn::Lt(n64, hn::Set(di, limit)));
    hn::StoreU(hn::IfThenElse(escaped, value, none), d, v + k);
  }
  for (; k < n; ++k) {
    v[k] = count[k] >= limit ? std::numeric_limits<double>::quiet_NaN()
           : smooth          ? static_cast<double>(count[k]) + EscapeFraction(zr[k], zi[k])
                             : static_cast<double>(count[k]);
  }
}

void GradientColoursImpl(const ColourTable& table, const double* v, double left,
                         const double* below, std::size_t n, double scale, std::uint8_t* out) {
  const ColourTable::Ramp ramp = table.GradientRamp();
  const std::size_t bytes = ramp.sampleBytes;
  // The first sample by itself: its left neighbour is not v[-1].
  if (n == 0) return;
  table.GradientColour(v[0], ramp.relief ? ReliefLight(v[0], left, below[0], scale) : 1.0, out);
  const D d;
  const DI di;
  const std::size_t lanes = hn::Lanes(d);
  constexpr std::size_t kMaxLanes = hn::MaxLanes(D());
  const V one = hn::Set(d, 1.0), half = hn::Set(d, 0.5);
  const V full = hn::Set(d, bytes == 6 ? 65535.0 : 255.0);
  std::size_t k = 1;
  for (; k + lanes <= n; k += lanes) {
    V value = hn::LoadU(d, v + k);
    const auto inside = hn::Not(hn::Eq(value, value));  // NaN (Ne is false for NaN)
    V light = one;
    if (ramp.relief) {
      const V l = hn::LoadU(d, v + k - 1), b = hn::LoadU(d, below + k);
      const V gx = hn::IfThenElseZero(hn::Eq(l, l), hn::Mul(hn::Sub(value, l), hn::Set(d, scale)));
      const V gy = hn::IfThenElseZero(hn::Eq(b, b), hn::Mul(hn::Sub(value, b), hn::Set(d, scale)));
      const V slope = hn::Sub(gx, gy);
      light = hn::Add(one, hn::Div(slope, hn::Add(one, hn::Abs(slope))));
      light = hn::IfThenElse(hn::Eq(light, light), light, one);
    }
    value = hn::IfThenZeroElse(inside, value);  // any valid position; the inside is written below
    V t = hn::Mul(value, hn::Set(d, ramp.perPeriod));
    t = hn::Sub(t, hn::ConvertTo(d, hn::ConvertTo(di, t)));
    const V x = hn::Mul(t, hn::Set(d, static_cast<double>(ColourTable::kGradientSteps)));
    const auto i = hn::Min(hn::ConvertTo(di, x), hn::Set(di, ColourTable::kGradientSteps - 1));
    const V w = hn::Sub(x, hn::ConvertTo(d, i));
    const auto next = hn::Add(i, hn::Set(di, 1));
    HWY_ALIGN std::int64_t channel[3][kMaxLanes];
    for (int c = 0; c < 3; ++c) {
      const V a = hn::GatherIndex(d, ramp.channel[c], i);
      V colour = hn::Add(a, hn::Mul(hn::Sub(hn::GatherIndex(d, ramp.channel[c], next), a), w));
      if (ramp.relief) {
        const V shade = hn::Mul(colour, hn::Add(half, hn::Mul(half, light)));
        const V lit =
            hn::Add(colour, hn::Mul(hn::Mul(hn::Sub(one, colour), hn::Sub(light, one)), half));
        colour = hn::IfThenElse(hn::Le(light, one), shade, lit);
      }
      hn::Store(hn::ConvertTo(di, hn::Add(hn::Mul(colour, full), half)), di, channel[c]);
    }
    std::uint8_t insideBits[8] = {};
    hn::StoreMaskBits(d, inside, insideBits);
    if (bytes == 3 && hn::AllFalse(d, inside)) {
      std::uint8_t* to = out + k * 3;
      for (std::size_t j = 0; j < lanes; ++j, to += 3) {
        to[0] = static_cast<std::uint8_t>(channel[0][j]);
        to[1] = static_cast<std::uint8_t>(channel[1][j]);
        to[2] = static_cast<std::uint8_t>(channel[2][j]);
      }
      continue;
    }
    for (std::size_t j = 0; j < lanes; ++j) {
      std::uint8_t* to = out + (k + j) * bytes;
      if ((insideBits[j / 8] >> (j % 8)) & 1) {
        for (std::size_t b = 0; b < bytes; ++b) to[b] = ramp.inside[b];
        continue;
      }
      for (int c = 0; c < 3; ++c) {
        const int value16 = static_cast<int>(channel[c][j]);
        if (bytes == 6) {
          colour_internal::Put16(value16, to + 2 * c);
        } else {
          to[c] = static_cast<std::uint8_t>(value16);
        }
      }
    }
  }
  for (; k < n; ++k) {
    table.GradientColour(v[k], ramp.relief ? ReliefLight(v[k], v[k - 1], below[k], scale) : 1.0,
                         out + k * bytes);
  }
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
