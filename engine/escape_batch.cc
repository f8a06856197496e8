// Escape loop over SIMD lanes, compiled once per instruction set and dispatched at run time.
// Samples go in chunks through rounds of fixed length. In a round every live sample of the chunk
// takes exactly that many steps, a batch of vectors at a time and with no branch: a lane that
// escapes stops moving, so it keeps its escape point, and its count is read afterwards from the
// inside-masks kept per step. The samples still inside go on to the next round, packed together.
#include "engine/escape_batch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/escape_batch.cc"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace kelvaro {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Steps per round; they add up to the limit of 256. Short rounds first, where most samples of a
// view escape, so that an escaped lane idles for few steps; each a multiple of kUnroll.
constexpr int kRounds[] = {8, 8, 16, 16, 16, 32, 32, 64, 64};
constexpr int kMaxRound = 64;
constexpr int kUnroll = 8;
constexpr int kLimit = 256;
// Samples per chunk: the live lists of a chunk stay in the L2 cache.
constexpr std::size_t kChunk = 4096;
// Start points and constants at most this large in magnitude give sums that are never NaN while a
// sample is inside (see Inside).
constexpr double kTame = 0x1p500;

// Vectors in flight per batch, enough to hide the latency of one step (the mask of one step feeds
// the masked updates of the next) without spilling registers. AVX-512 has 32 of them.
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
constexpr std::size_t kGroupsJulia = 7;
constexpr std::size_t kGroupsMandelbrot = 7;
#else
constexpr std::size_t kGroupsJulia = 7;
constexpr std::size_t kGroupsMandelbrot = 2;
#endif
constexpr std::size_t kMaxGroups = 8;

using D = hn::ScalableTag<double>;
using DI = hn::RebindToSigned<D>;
using V = hn::Vec<D>;
using M = hn::Mask<D>;
constexpr std::size_t kMaxLanes = hn::MaxLanes(D());
static_assert(kMaxLanes <= 8, "one byte of mask bits per vector");
constexpr std::size_t kSlack = kMaxGroups * kMaxLanes;

// The live samples of a chunk, one array per quantity: index in the chunk, orbit point and, for
// the Mandelbrot loop, the constant. Room for a whole batch past the end.
struct LiveList {
  HWY_ALIGN double idx[kChunk + kSlack];
  HWY_ALIGN double zr[kChunk + kSlack];
  HWY_ALIGN double zi[kChunk + kSlack];
  HWY_ALIGN double cRe[kChunk + kSlack];
  HWY_ALIGN double cIm[kChunk + kSlack];
};

// What one thread keeps between calls: the chunk's start points and two live lists, this round's
// and the next.
struct Workspace {
  HWY_ALIGN double x0[kChunk];
  HWY_ALIGN double y0[kChunk];
  LiveList lists[2];
  HWY_ALIGN std::uint8_t masks[kMaxGroups][kMaxRound];
};

// Sets the lanes past the end of a list to -NaN: they then never escape and cost nothing extra.
inline void PadList(LiveList& l, std::size_t n, bool mandelbrot) {
  const double nan = -std::numeric_limits<double>::quiet_NaN();
  for (std::size_t i = n; i < n + kSlack; ++i) {
    l.idx[i] = 0.0;
    l.zr[i] = l.zi[i] = nan;
    if (mandelbrot) l.cRe[i] = l.cIm[i] = nan;
  }
}

// Whether a sample with sum s is still inside, given it was before (scalar rule: it escapes when
// s >= bailout, and a NaN sum never escapes). With kBits, the bits of s and of the bailout are
// compared as integers: equal to the rule for every s >= +0, including +inf, but not for NaN.
// The caller uses it only where s cannot be NaN: from a start point and constant no larger than
// kTame every sum of a sample that is still inside is a number (its point is finite, its squares
// are, and adding finite values or +inf gives no NaN).
template <bool kBits>
HWY_INLINE M Inside(M inside, V s, V bailout) {
  if constexpr (kBits) {
    const DI di;
    return hn::And(inside,
                   hn::RebindMask(D(), hn::Lt(hn::BitCast(di, s), hn::BitCast(di, bailout))));
  } else {
    return hn::AndNot(hn::Ge(s, bailout), inside);
  }
}

// The lanes of v where m is set, moved to the front. Highway's own Compress of 64-bit lanes for
// AVX-512 copies a table onto the stack at every call; the instruction does the same in one.
HWY_INLINE V Pack(V v, M m) {
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
  return V{_mm512_maskz_compress_pd(m.raw, v.raw)};
#else
  return hn::Compress(v, m);
#endif
}

// One step of the lanes inside: zi' = 2 (zr zi) + c_im, zr' = (zr^2 - zi^2) + c_re, with
// dd = zr^2 - zi^2 carried from the step before; the new inside-mask is stored to `bits`.
template <bool kBits>
HWY_INLINE void Step(V& zr, V& zi, V& dd, M& inside, V cRe, V cIm, V bailout, std::uint8_t* bits) {
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
  // The compare takes the old mask as its own, so each vector needs one mask register.
  const __m512d t = _mm512_mul_pd(zr.raw, zi.raw);
  zi.raw = _mm512_mask_add_pd(zi.raw, inside.raw, _mm512_add_pd(t, t), cIm.raw);
  zr.raw = _mm512_mask_add_pd(zr.raw, inside.raw, dd.raw, cRe.raw);
  const __m512d zr2 = _mm512_mul_pd(zr.raw, zr.raw);
  const __m512d zi2 = _mm512_mul_pd(zi.raw, zi.raw);
  dd.raw = _mm512_sub_pd(zr2, zi2);
  const __m512d sum = _mm512_add_pd(zr2, zi2);
  if constexpr (kBits) {
    inside.raw = _mm512_mask_cmplt_epi64_mask(inside.raw, _mm512_castpd_si512(sum),
                                              _mm512_castpd_si512(bailout.raw));
  } else {
    inside.raw = _mm512_mask_cmp_pd_mask(inside.raw, sum, bailout.raw, _CMP_NGE_UQ);
  }
  _store_mask8(reinterpret_cast<__mmask8*>(bits), inside.raw);
#else
  const V t = hn::Mul(zr, zi);
  zi = hn::IfThenElse(inside, hn::Add(hn::Add(t, t), cIm), zi);
  zr = hn::IfThenElse(inside, hn::Add(dd, cRe), zr);
  const V zr2 = hn::Mul(zr, zr);
  const V zi2 = hn::Mul(zi, zi);
  dd = hn::Sub(zr2, zi2);
  inside = Inside<kBits>(inside, hn::Add(zr2, zi2), bailout);
  hn::StoreMaskBits(D(), inside, bits);
#endif
}

// Iterations survived in this round by lane j of a vector, from its byte of inside bits per step.
inline int StepsInside(const std::uint8_t* masks, int steps, std::size_t j) {
  const std::uint64_t column = 0x0101010101010101ull << j;
  int n = 0;
  for (int s = 0; s < steps; s += 8) {
    std::uint64_t word;
    std::memcpy(&word, masks + s, 8);
    n += hwy::PopCount(word & column);
  }
  return n;
}

// Runs one round of `steps` steps over the n samples of `in`, packing the survivors into `next`;
// returns their number. Escaped samples are written out with their count (`done` iterations
// before the round plus those inside it); a sample whose point repeats exactly over the round is
// on a cycle inside the disc, never escapes, and is dropped (its results already say so).
template <bool kJulia, bool kBits, std::size_t kGroups>
std::size_t Round(Workspace& w, LiveList& in, std::size_t n, LiveList& next, int steps, int done,
                  double cr, double ci, std::size_t first, const EscapeResults& out) {
  const D d;
  const std::size_t lanes = hn::Lanes(d);
  const V bailout = hn::Set(d, kJulia ? 2500.0 : 4.0);
  const V juliaRe = hn::Set(d, cr);
  const V juliaIm = hn::Set(d, ci);
  const DI di;
  std::size_t kept = 0;
  for (std::size_t b = 0; b < n; b += kGroups * lanes) {
    V zr[kGroups], zi[kGroups], dd[kGroups], cRe[kGroups], cIm[kGroups];
    M inside[kGroups], valid[kGroups];
#pragma GCC unroll 8
    for (std::size_t g = 0; g < kGroups; ++g) {
      const std::size_t at = b + g * lanes;
      zr[g] = hn::Load(d, in.zr + at);
      zi[g] = hn::Load(d, in.zi + at);
      if constexpr (!kJulia) {
        cRe[g] = hn::Load(d, in.cRe + at);
        cIm[g] = hn::Load(d, in.cIm + at);
      }
      dd[g] = hn::Sub(hn::Mul(zr[g], zr[g]), hn::Mul(zi[g], zi[g]));
      valid[g] = inside[g] = hn::FirstN(d, n > at ? n - at : 0);
    }
    for (int s = 0; s < steps; s += kUnroll) {
#pragma GCC unroll 8
      for (int u = 0; u < kUnroll; ++u) {
#pragma GCC unroll 8
        for (std::size_t g = 0; g < kGroups; ++g) {
          Step<kBits>(zr[g], zi[g], dd[g], inside[g], kJulia ? juliaRe : cRe[g],
                      kJulia ? juliaIm : cIm[g], bailout, &w.masks[g][s + u]);
        }
      }
    }
    std::uint64_t escaped = 0;
#pragma GCC unroll 8
    for (std::size_t g = 0; g < kGroups; ++g) {
      const std::size_t at = b + g * lanes;
      // Back to the same point after the round: a cycle.
      const M same = hn::RebindMask(
          d, hn::And(hn::Eq(hn::BitCast(di, zr[g]), hn::BitCast(di, hn::Load(d, in.zr + at))),
                     hn::Eq(hn::BitCast(di, zi[g]), hn::BitCast(di, hn::Load(d, in.zi + at)))));
      const M goOn = hn::AndNot(same, inside[g]);
      const std::size_t k = hn::CountTrue(d, goOn);
      hn::StoreU(Pack(hn::Load(d, in.idx + at), goOn), d, next.idx + kept);
      hn::StoreU(Pack(zr[g], goOn), d, next.zr + kept);
      hn::StoreU(Pack(zi[g], goOn), d, next.zi + kept);
      if constexpr (!kJulia) {
        hn::StoreU(Pack(cRe[g], goOn), d, next.cRe + kept);
        hn::StoreU(Pack(cIm[g], goOn), d, next.cIm + kept);
      }
      kept += k;
      std::uint8_t bits = 0;
      hn::StoreMaskBits(d, hn::AndNot(inside[g], valid[g]), &bits);
      escaped |= static_cast<std::uint64_t>(bits) << (g * 8);
      // The escape points, read back lane by lane below; `in` is done with them.
      hn::Store(zr[g], d, in.zr + at);
      hn::Store(zi[g], d, in.zi + at);
    }
    for (; escaped != 0; escaped &= escaped - 1) {
      const std::size_t bit = static_cast<std::size_t>(hwy::Num0BitsBelowLS1Bit_Nonzero64(escaped));
      const std::size_t g = bit / 8, j = bit % 8;
      const std::size_t at = b + g * lanes + j;
      const std::size_t i = static_cast<std::size_t>(in.idx[at]);
      const std::size_t k = first + i;
      const double zr1 = in.zr[at], zi1 = in.zi[at];
      const double ex = zr1 - w.x0[i];
      const double ey = zi1 - w.y0[i];
      out.count[k] = done + StepsInside(w.masks[g], steps, j);
      out.zr[k] = zr1;
      out.zi[k] = zi1;
      out.dist[k] = std::sqrt(ex * ex + ey * ey);
    }
  }
  return kept;
}

// The n samples of a chunk, already in the first live list; `first` is the index of the first.
template <bool kJulia, bool kBits, std::size_t kGroups>
void RunChunk(Workspace& w, std::size_t n, double cr, double ci, std::size_t first,
              const EscapeResults& out) {
  int cur = 0, done = 0;
  for (const int steps : kRounds) {
    LiveList& next = w.lists[cur ^ 1];
    n = Round<kJulia, kBits, kGroups>(w, w.lists[cur], n, next, steps, done, cr, ci, first, out);
    done += steps;
    cur ^= 1;
    if (n == 0) return;
    PadList(next, n, !kJulia);
  }
}

template <bool kJulia>
void RunChunkFor(Workspace& w, std::size_t n, double cr, double ci, std::size_t first, bool tame,
                 const EscapeResults& out) {
  constexpr std::size_t kGroups = kJulia ? kGroupsJulia : kGroupsMandelbrot;
  if (tame) {
    RunChunk<kJulia, true, kGroups>(w, n, cr, ci, first, out);
  } else {
    RunChunk<kJulia, false, kGroups>(w, n, cr, ci, first, out);
  }
}

void EscapeSamplesImpl(bool julia, double cr, double ci, const SampleGrid& grid, std::size_t begin,
                       std::size_t end, const EscapeResults& out) {
  if (begin >= end) return;
  thread_local std::unique_ptr<Workspace> space;
  if (!space) space.reset(new Workspace);
  Workspace& w = *space;
  const bool tameC = std::fabs(cr) <= kTame && std::fabs(ci) <= kTame;
  std::size_t row = begin / grid.width, col = begin % grid.width;
  for (std::size_t first = begin; first < end; first += kChunk) {
    const std::size_t n = std::min(kChunk, end - first);
    LiveList& l = w.lists[0];
    bool tame = !julia || tameC;
    for (std::size_t i = 0; i < n; ++i) {
      const double x = grid.xs[col], y = grid.ys[row];
      tame &= std::fabs(x) <= kTame && std::fabs(y) <= kTame;
      w.x0[i] = l.zr[i] = l.cRe[i] = x;
      w.y0[i] = l.zi[i] = l.cIm[i] = y;
      l.idx[i] = static_cast<double>(i);
      out.count[first + i] = kLimit;
      out.dist[first + i] = -1.0;
      if (++col == grid.width) col = 0, ++row;
    }
    PadList(l, n, true);
    if (julia) {
      RunChunkFor<true>(w, n, cr, ci, first, tame, out);
    } else {
      RunChunkFor<false>(w, n, cr, ci, first, tame, out);
    }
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
