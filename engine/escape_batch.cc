// Escape loop over SIMD lanes, compiled once per instruction set and dispatched at run time.
// Each lane holds one sample; a lane whose sample has finished is refilled with the next one, so
// lanes stay busy when neighbouring samples escape at different iterations.
#include "engine/escape_batch.h"

#include <cmath>
#include <cstdint>
#include <limits>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/escape_batch.cc"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace kelvaro {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

constexpr std::int64_t kLimit = 256;
constexpr std::size_t kGroups = 4;       // vectors in flight, to hide one iteration's latency
constexpr std::int64_t kCheckEvery = 8;  // iterations between refills; divides kLimit
constexpr std::size_t kIdle = std::numeric_limits<std::size_t>::max();

// Scalar side of one vector of lanes: staging for refills and what each lane holds.
template <std::size_t kMaxLanes>
struct LaneBook {
  HWY_ALIGN double zr[kMaxLanes];
  HWY_ALIGN double zi[kMaxLanes];
  HWY_ALIGN double zr2[kMaxLanes];
  HWY_ALIGN double zi2[kMaxLanes];
  HWY_ALIGN double cRe[kMaxLanes];
  HWY_ALIGN double cIm[kMaxLanes];
  // Written by masked stores at the iteration in which a lane's sample escapes.
  HWY_ALIGN double escZr[kMaxLanes];
  HWY_ALIGN double escZi[kMaxLanes];
  HWY_ALIGN double escIter[kMaxLanes];
  std::int64_t first[kMaxLanes];  // global iteration of the lane's first iteration
  std::size_t sample[kMaxLanes];  // kIdle when the lane holds no sample
  std::size_t occupied = 0;
  std::int64_t deadline = std::numeric_limits<std::int64_t>::max();  // some lane reaches kLimit
};

// Hands out the samples of [begin, end) in order, with their coordinates.
struct SampleFeed {
  const SampleGrid& grid;
  std::size_t next, end, row, col;
  bool Take(std::size_t& k, double& x0, double& y0) {
    if (next >= end) return false;
    k = next++;
    x0 = grid.xs[col];
    y0 = grid.ys[row];
    if (++col == grid.width) col = 0, ++row;
    return true;
  }
};

// Collects the finished samples of one vector's lanes (staged in b, running lanes flagged in bits)
// and puts new samples, or idle NaN lanes that never escape, in their place.
template <std::size_t kMaxLanes>
void RefillLanes(LaneBook<kMaxLanes>& b, std::uint8_t* bits, std::size_t lanes, std::int64_t iter,
                 SampleFeed& feed, const EscapeResults& out) {
  const SampleGrid& grid = feed.grid;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  b.deadline = std::numeric_limits<std::int64_t>::max();
  for (std::size_t i = 0; i < lanes; ++i) {
    const bool running = (bits[i / 8] >> (i % 8)) & 1;
    if (b.sample[i] != kIdle) {
      if (running && iter - b.first[i] < kLimit) {
        if (b.first[i] + kLimit < b.deadline) b.deadline = b.first[i] + kLimit;
        continue;
      }
      const std::size_t k = b.sample[i];
      const std::int64_t n =
          running ? kLimit : static_cast<std::int64_t>(b.escIter[i]) - b.first[i];
      if (n >= kLimit) {
        out.count[k] = static_cast<int>(kLimit);
        out.dist[k] = -1.0;
      } else {
        const double ex = b.escZr[i] - grid.xs[k % grid.width];
        const double ey = b.escZi[i] - grid.ys[k / grid.width];
        out.count[k] = static_cast<int>(n);
        out.zr[k] = b.escZr[i];
        out.zi[k] = b.escZi[i];
        out.dist[k] = std::sqrt(ex * ex + ey * ey);
      }
      b.sample[i] = kIdle;
      --b.occupied;
    }
    double x0, y0;
    if (feed.Take(b.sample[i], x0, y0)) {
      b.zr[i] = x0;
      b.zi[i] = y0;
      b.zr2[i] = x0 * x0;
      b.zi2[i] = y0 * y0;
      b.cRe[i] = x0;
      b.cIm[i] = y0;
      b.first[i] = iter;
      if (iter + kLimit < b.deadline) b.deadline = iter + kLimit;
      ++b.occupied;
      bits[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
    } else {
      b.sample[i] = kIdle;
      b.zr[i] = b.zi[i] = b.zr2[i] = b.zi2[i] = b.cRe[i] = b.cIm[i] = nan;
      bits[i / 8] &= static_cast<std::uint8_t>(~(1u << (i % 8)));
    }
  }
}

// Stages one vector's lanes, refills them and loads them back.
template <bool kJulia, class D, class V = hn::Vec<D>, class M = hn::Mask<D>, std::size_t kMaxLanes>
HWY_INLINE void Refill(D d, V& zr, V& zi, V& zr2, V& zi2, V& cRe, V& cIm, M& live,
                       LaneBook<kMaxLanes>& b, std::size_t lanes, std::int64_t iter,
                       SampleFeed& feed, const EscapeResults& out) {
  hn::Store(zr, d, b.zr);
  hn::Store(zi, d, b.zi);
  hn::Store(zr2, d, b.zr2);
  hn::Store(zi2, d, b.zi2);
  if constexpr (!kJulia) {
    hn::Store(cRe, d, b.cRe);
    hn::Store(cIm, d, b.cIm);
  }
  std::uint8_t bits[8] = {};
  hn::StoreMaskBits(d, live, bits);
  RefillLanes(b, bits, lanes, iter, feed, out);
  zr = hn::Load(d, b.zr);
  zi = hn::Load(d, b.zi);
  zr2 = hn::Load(d, b.zr2);
  zi2 = hn::Load(d, b.zi2);
  if constexpr (!kJulia) {
    cRe = hn::Load(d, b.cRe);
    cIm = hn::Load(d, b.cIm);
  }
  live = hn::LoadMaskBits(d, bits);
}

template <bool kJulia>
void EscapeLoop(double cr, double ci, const SampleGrid& grid, std::size_t begin, std::size_t end,
                const EscapeResults& out) {
  const hn::ScalableTag<double> d;
  using V = hn::Vec<decltype(d)>;
  using M = hn::Mask<decltype(d)>;
  constexpr std::size_t kMaxLanes = hn::MaxLanes(d);
  const std::size_t lanes = hn::Lanes(d);
  const std::size_t refillAt = lanes > 1 ? lanes / 2 : 1;
  const double nan = std::numeric_limits<double>::quiet_NaN();

  const V two = hn::Set(d, 2.0);
  const V bailout = hn::Set(d, kJulia ? 2500.0 : 4.0);
  const V juliaRe = hn::Set(d, cr);
  const V juliaIm = hn::Set(d, ci);
  V zr[kGroups], zi[kGroups], zr2[kGroups], zi2[kGroups], cRe[kGroups], cIm[kGroups];
  M live[kGroups];
  LaneBook<kMaxLanes> book[kGroups];
  SampleFeed feed{grid, begin, end, begin / grid.width, begin % grid.width};
  std::int64_t iter = 0;

#pragma GCC unroll 4
  for (std::size_t g = 0; g < kGroups; ++g) {
    for (std::size_t i = 0; i < kMaxLanes; ++i) book[g].sample[i] = kIdle;
    zr[g] = zi[g] = zr2[g] = zi2[g] = cRe[g] = cIm[g] = hn::Set(d, nan);
    live[g] = hn::FirstN(d, 0);
    Refill<kJulia>(d, zr[g], zi[g], zr2[g], zi2[g], cRe[g], cIm[g], live[g], book[g], lanes, iter,
                   feed, out);
  }

  for (;;) {
    for (std::int64_t step = 0; step < kCheckEvery; ++step, ++iter) {
      const V iterVec = hn::Set(d, static_cast<double>(iter));
#pragma GCC unroll 4
      for (std::size_t g = 0; g < kGroups; ++g) {
        // zi' = 2 (zr zi) + c_im, zr' = (zr^2 - zi^2) + c_re, then the squares for the test.
        const V re = kJulia ? juliaRe : cRe[g];
        const V im = kJulia ? juliaIm : cIm[g];
        const V nextZi = hn::Add(hn::Mul(two, hn::Mul(zr[g], zi[g])), im);
        const V nextZr = hn::Add(hn::Sub(zr2[g], zi2[g]), re);
        zr[g] = nextZr;
        zi[g] = nextZi;
        zr2[g] = hn::Mul(nextZr, nextZr);
        zi2[g] = hn::Mul(nextZi, nextZi);
        const M escaped = hn::And(hn::Ge(hn::Add(zr2[g], zi2[g]), bailout), live[g]);
        live[g] = hn::AndNot(escaped, live[g]);
        hn::BlendedStore(nextZr, escaped, d, book[g].escZr);
        hn::BlendedStore(nextZi, escaped, d, book[g].escZi);
        hn::BlendedStore(iterVec, escaped, d, book[g].escIter);
      }
    }
    std::size_t occupied = 0;
#pragma GCC unroll 4
    for (std::size_t g = 0; g < kGroups; ++g) {
      LaneBook<kMaxLanes>& b = book[g];
      const std::size_t finished = b.occupied - hn::CountTrue(d, live[g]);
      if (finished >= refillAt || (finished > 0 && finished == b.occupied) || iter >= b.deadline) {
        Refill<kJulia>(d, zr[g], zi[g], zr2[g], zi2[g], cRe[g], cIm[g], live[g], b, lanes, iter,
                       feed, out);
      }
      occupied += b.occupied;
    }
    if (occupied == 0) break;
  }
}

void EscapeSamplesImpl(bool julia, double cr, double ci, const SampleGrid& grid, std::size_t begin,
                       std::size_t end, const EscapeResults& out) {
  if (begin >= end) return;
  if (julia) {
    EscapeLoop<true>(cr, ci, grid, begin, end, out);
  } else {
    EscapeLoop<false>(cr, ci, grid, begin, end, out);
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace kelvaro
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kelvaro {
HWY_EXPORT(EscapeSamplesImpl);
}  // namespace kelvaro

void EscapeSamples(bool julia, double cr, double ci, const SampleGrid& grid, std::size_t begin,
                   std::size_t end, const EscapeResults& out) {
  HWY_DYNAMIC_DISPATCH(kelvaro::EscapeSamplesImpl)(julia, cr, ci, grid, begin, end, out);
}
#endif  // HWY_ONCE
