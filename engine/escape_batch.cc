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
// Rounds at least this long look for cycles; in the short first rounds few orbits have settled,
// and the test would cost more than it saves.
constexpr int kCycleRound = 32;
// Samples per chunk: the live lists of a chunk stay in the L2 cache.
constexpr std::size_t kChunk = 4096;

// Vectors in flight per batch, enough to hide the latency of one step (the mask of one step feeds
// the masked updates of the next) without spilling registers. AVX-512 has 32 of them.
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
constexpr std::size_t kGroupsJulia = 6;
constexpr std::size_t kGroupsMandelbrot = 6;
#else
constexpr std::size_t kGroupsJulia = 3;
constexpr std::size_t kGroupsMandelbrot = 2;
#endif
constexpr std::size_t kMaxGroups = 8;

using D = hn::ScalableTag<double>;
using DI = hn::RebindToSigned<D>;
using DU = hn::RebindToUnsigned<D>;
using V = hn::Vec<D>;
using M = hn::Mask<D>;
constexpr std::size_t kMaxLanes = hn::MaxLanes(D());
static_assert(kMaxLanes <= 8, "one byte of mask bits per vector");
constexpr std::size_t kSlack = kMaxGroups * kMaxLanes;

// The live samples of a round, one array per quantity: index in the chunk, orbit point and, for
// the Mandelbrot loop, the constant. Each has room for a whole batch past the end.
struct LiveList {
  double* idx;
  double* zr;
  double* zi;
  double* cRe;
  double* cIm;
};

constexpr std::size_t kRoom = kChunk + kSlack;

// What one thread keeps between calls: the chunk's start points, the indices 0, 1, 2, ... and the
// arrays of two live lists, the next round's and the one after.
struct Workspace {
  HWY_ALIGN double x0[kRoom];
  HWY_ALIGN double y0[kRoom];
  HWY_ALIGN double iota[kRoom];
  HWY_ALIGN double lists[2][5][kRoom];
  HWY_ALIGN double escRe[kSlack];  // a batch's points after its round
  HWY_ALIGN double escIm[kSlack];
  HWY_ALIGN std::uint8_t masks[kMaxGroups][kMaxRound];

  Workspace() {
    for (std::size_t i = 0; i < kRoom; ++i) iota[i] = static_cast<double>(i);
  }
  // The samples of the first round: the start points, also the Mandelbrot constants.
  LiveList First() { return {iota, x0, y0, x0, y0}; }
  LiveList List(int k) { return {lists[k][0], lists[k][1], lists[k][2], lists[k][3], lists[k][4]}; }
};

// Sets the lanes past the end of a list to -NaN: they never escape and cost nothing extra.
inline void PadList(const LiveList& l, std::size_t n, bool mandelbrot) {
  const double nan = -std::numeric_limits<double>::quiet_NaN();
  for (std::size_t i = n; i < n + kSlack; ++i) {
    l.zr[i] = l.zi[i] = nan;
    if (mandelbrot) l.cRe[i] = l.cIm[i] = nan;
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
// dd = zr^2 - zi^2 carried from the step before; then the lanes whose new sum is >= the bailout
// leave the mask (a NaN sum stays inside, as in the kernels), which is stored to `bits`.
HWY_INLINE void Step(V& zr, V& zi, V& dd, M& inside, V cRe, V cIm, V bailout, std::uint8_t* bits) {
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
  // Written out: the compiler's version shuffles the masks through general registers and runs
  // about a tenth slower. The compare takes the old mask as its own, so each vector keeps one
  // mask register for the whole round.
  __m512d t, u;
  asm("vmulpd %[zi], %[zr], %[t]\n\t"
      "vaddpd %[t], %[t], %[t]\n\t"
      "vaddpd %[cim], %[t], %[zi]%{%[in]%}\n\t"
      "vaddpd %[cre], %[dd], %[zr]%{%[in]%}\n\t"
      "vmulpd %[zr], %[zr], %[t]\n\t"
      "vmulpd %[zi], %[zi], %[u]\n\t"
      "vsubpd %[u], %[t], %[dd]\n\t"
      "vaddpd %[u], %[t], %[t]\n\t"
      "vcmppd $0x19, %[bail], %[t], %[in]%{%[in]%}\n\t"  // not greater or equal, or unordered
      "kmovb %[in], %[bits]"
      : [zr] "+v"(zr.raw), [zi] "+v"(zi.raw), [dd] "+v"(dd.raw), [in] "+Yk"(inside.raw),
        [t] "=&v"(t), [u] "=&v"(u), [bits] "=m"(*bits)
      : [cre] "v"(cRe.raw), [cim] "v"(cIm.raw), [bail] "v"(bailout.raw));
#else
  const V t = hn::Mul(zr, zi);
  zi = hn::IfThenElse(inside, hn::Add(hn::Add(t, t), cIm), zi);
  zr = hn::IfThenElse(inside, hn::Add(dd, cRe), zr);
  const V zr2 = hn::Mul(zr, zr);
  const V zi2 = hn::Mul(zi, zi);
  dd = hn::Sub(zr2, zi2);
  inside = hn::AndNot(hn::Ge(hn::Add(zr2, zi2), bailout), inside);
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

// Whether stores can skip lanes without touching them; other threads write next to our samples.
constexpr bool kMaskedStores =
    HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL || HWY_TARGET == HWY_AVX2;

// Iterations survived in this round by each lane of a vector, from its bytes of inside bits: in
// each word of 8 steps, lane j's bits (bit j of each byte) summed.
template <class DU8 = hn::Repartition<std::uint8_t, DU>>
HWY_INLINE hn::Vec<DU> CountsInside(const std::uint8_t* masks, int steps) {
  const DU du;
  const DU8 d8;
  const auto j = hn::Iota(du, 0);
  const auto column = hn::Shl(hn::Set(du, 0x0101010101010101ull), j);
  auto sum = hn::Zero(du);
  for (int s = 0; s < steps; s += 8) {
    std::uint64_t word;
    std::memcpy(&word, masks + s, 8);
    sum = hn::Add(sum, hn::SumsOf8(hn::BitCast(d8, hn::And(hn::Set(du, word), column))));
  }
  return hn::Shr(sum, j);
}

// Runs one round of `steps` steps over the n samples of `in`, packing the survivors into `next`;
// returns their number. Escaped samples get their count (`done` iterations before the round plus
// those inside it) and escape point; a sample whose point repeats exactly over the round is on a
// cycle inside the disc and never escapes, so it is dropped with the results it already has.
template <bool kJulia, std::size_t kGroups>
std::size_t Round(Workspace& w, const LiveList& in, std::size_t n, const LiveList& next, int steps,
                  int done, double cr, double ci, const EscapeResults& out) {
  const D d;
  const DI di;
  const std::size_t lanes = hn::Lanes(d);
  const V bailout = hn::Set(d, kJulia ? 2500.0 : 4.0);
  const V juliaRe = hn::Set(d, cr);
  const V juliaIm = hn::Set(d, ci);
  const DU du;
  const hn::Rebind<std::uint32_t, D> d32;
  const bool inOrder = in.idx == w.iota;
  std::size_t kept = 0;
  for (std::size_t b = 0; b < n; b += kGroups * lanes) {
    V zr[kGroups], zi[kGroups], dd[kGroups], cRe[kGroups], cIm[kGroups];
    M inside[kGroups];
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
      inside[g] = hn::FirstN(d, n > at ? n - at : 0);
    }
    for (int s = 0; s < steps; s += kUnroll) {
#pragma GCC unroll 8
      for (int u = 0; u < kUnroll; ++u) {
#pragma GCC unroll 8
        for (std::size_t g = 0; g < kGroups; ++g) {
          Step(zr[g], zi[g], dd[g], inside[g], kJulia ? juliaRe : cRe[g], kJulia ? juliaIm : cIm[g],
               bailout, &w.masks[g][s + u]);
        }
      }
    }
    std::uint64_t escaped = 0;
#pragma GCC unroll 8
    for (std::size_t g = 0; g < kGroups; ++g) {
      const std::size_t at = b + g * lanes;
      const M valid = hn::FirstN(d, n > at ? n - at : 0);
      M goOn = inside[g];
      if (steps >= kCycleRound) {
        // Back at the same point after the round: a cycle.
        const M same = hn::RebindMask(
            d, hn::And(hn::Eq(hn::BitCast(di, zr[g]), hn::BitCast(di, hn::Load(d, in.zr + at))),
                       hn::Eq(hn::BitCast(di, zi[g]), hn::BitCast(di, hn::Load(d, in.zi + at)))));
        goOn = hn::AndNot(same, goOn);
      }
      hn::StoreU(Pack(hn::Load(d, in.idx + at), goOn), d, next.idx + kept);
      hn::StoreU(Pack(zr[g], goOn), d, next.zr + kept);
      hn::StoreU(Pack(zi[g], goOn), d, next.zi + kept);
      if constexpr (!kJulia) {
        hn::StoreU(Pack(cRe[g], goOn), d, next.cRe + kept);
        hn::StoreU(Pack(cIm[g], goOn), d, next.cIm + kept);
      }
      kept += hn::CountTrue(d, goOn);
      const M out1 = hn::AndNot(inside[g], valid);
      if constexpr (kMaskedStores) {
        if (inOrder) {
          // Lane k of the batch is sample b + k of the chunk.
          hn::BlendedStore(zr[g], out1, d, out.zr + at);
          hn::BlendedStore(zi[g], out1, d, out.zi + at);
          // Counts of all the batch's samples, the limit for those still inside.
          const auto counts = hn::IfThenElse(hn::RebindMask(du, out1),
                                             hn::Add(hn::Set(du, static_cast<std::uint64_t>(done)),
                                                     CountsInside(w.masks[g], steps)),
                                             hn::Set(du, kLimit));
          hn::BlendedStore(hn::TruncateTo(d32, counts), hn::FirstN(d32, n > at ? n - at : 0), d32,
                           reinterpret_cast<std::uint32_t*>(out.count) + at);
          continue;
        }
      }
      std::uint8_t bits = 0;
      hn::StoreMaskBits(d, out1, &bits);
      escaped |= static_cast<std::uint64_t>(bits) << (g * 8);
      hn::Store(zr[g], d, w.escRe + g * lanes);
      hn::Store(zi[g], d, w.escIm + g * lanes);
    }
    for (; escaped != 0; escaped &= escaped - 1) {
      const std::size_t bit = static_cast<std::size_t>(hwy::Num0BitsBelowLS1Bit_Nonzero64(escaped));
      const std::size_t g = bit / 8, j = bit % 8, lane = g * lanes + j;
      const std::size_t i = static_cast<std::size_t>(in.idx[b + lane]);
      out.count[i] = done + StepsInside(w.masks[g], steps, j);
      out.zr[i] = w.escRe[lane];
      out.zi[i] = w.escIm[lane];
    }
  }
  return kept;
}

// The lanes of p where m is set, zero elsewhere. Where the instruction set has no masked load,
// the other lanes are read and dropped.
HWY_INLINE V LoadWhere(M m, const double* p) {
#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL || HWY_TARGET == HWY_AVX2
  return hn::MaskedLoad(m, D(), p);
#else
  return hn::IfThenElseZero(m, hn::LoadU(D(), p));
#endif
}

// The distances of the escape points from the sample points, -1.0 for the samples that do not
// escape, over the n samples of the chunk.
void Distances(const Workspace& w, std::size_t n, const EscapeResults& out) {
  const D d;
  const hn::Rebind<std::int32_t, D> d32;
  const hn::Rebind<std::int64_t, D> d64;
  const std::size_t lanes = hn::Lanes(d);
  std::size_t i = 0;
  for (; i + lanes <= n; i += lanes) {
    const M escaped = hn::RebindMask(
        d, hn::Lt(hn::PromoteTo(d64, hn::LoadU(d32, out.count + i)), hn::Set(d64, kLimit)));
    const V ex = hn::Sub(LoadWhere(escaped, out.zr + i), hn::Load(d, w.x0 + i));
    const V ey = hn::Sub(LoadWhere(escaped, out.zi + i), hn::Load(d, w.y0 + i));
    const V dist = hn::Sqrt(hn::Add(hn::Mul(ex, ex), hn::Mul(ey, ey)));
    hn::StoreU(hn::IfThenElse(escaped, dist, hn::Set(d, -1.0)), d, out.dist + i);
  }
  for (; i < n; ++i) {
    if (out.count[i] < kLimit) {
      const double ex = out.zr[i] - w.x0[i];
      const double ey = out.zi[i] - w.y0[i];
      out.dist[i] = std::sqrt(ex * ex + ey * ey);
    } else {
      out.dist[i] = -1.0;
    }
  }
}

// The n samples of a chunk, whose start points are in the workspace; `out` starts at the first.
template <bool kJulia>
void RunChunk(Workspace& w, std::size_t n, double cr, double ci, const EscapeResults& out) {
  constexpr std::size_t kGroups = kJulia ? kGroupsJulia : kGroupsMandelbrot;
  LiveList in = w.First();
  int done = 0, side = 0;
  for (const int steps : kRounds) {
    if (n == 0) break;
    const LiveList next = w.List(side);
    n = Round<kJulia, kGroups>(w, in, n, next, steps, done, cr, ci, out);
    PadList(next, n, !kJulia);
    in = next;
    done += steps;
    side ^= 1;
  }
}

void EscapeSamplesImpl(bool julia, double cr, double ci, const SampleGrid& grid, std::size_t begin,
                       std::size_t end, const EscapeResults& out) {
  if (begin >= end) return;
  thread_local std::unique_ptr<Workspace> space;
  if (!space) space.reset(new Workspace);
  Workspace& w = *space;
  std::size_t row = begin / grid.width, col = begin % grid.width;
  for (std::size_t first = begin; first < end; first += kChunk) {
    const std::size_t n = std::min(kChunk, end - first);
    // The start points, a piece of a row at a time.
    for (std::size_t i = 0; i < n;) {
      const std::size_t piece = std::min(n - i, grid.width - col);
      const double y = grid.ys[row];
      std::copy_n(grid.xs + col, piece, w.x0 + i);
      std::fill_n(w.y0 + i, piece, y);
      i += piece, col += piece;
      if (col == grid.width) col = 0, ++row;
    }
    PadList(w.First(), n, true);
    // Until a sample escapes, its count says that it does not.
    const EscapeResults chunk{out.count + first, out.zr + first, out.zi + first, out.dist + first};
    std::fill_n(chunk.count, n, kLimit);
    if (julia) {
      RunChunk<true>(w, n, cr, ci, chunk);
    } else {
      RunChunk<false>(w, n, cr, ci, chunk);
    }
    Distances(w, n, chunk);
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
