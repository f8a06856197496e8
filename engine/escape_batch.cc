// Escape loop over SIMD lanes, compiled once per instruction set and dispatched at run time.
// With AVX-512 and AVX2, samples go in chunks through rounds of fixed length. In a round every
// live sample of the chunk takes exactly that many steps, a batch of vectors at a time and with no
// branch: a lane that escapes stops moving, so it keeps its escape point, and its count is read
// afterwards from the inside-masks kept per step. The samples still inside go on to the next
// round, packed together. Older instruction sets refill each lane as soon as its sample finishes.
#include "engine/escape_batch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "engine/escape_kernels.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/escape_batch.cc"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace kelvaro {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The loop for instruction sets older than AVX2: each lane holds one sample, and when it escapes
// or reaches the limit the lane is refilled at once with the next.
#if HWY_TARGET != HWY_AVX3 && HWY_TARGET != HWY_AVX3_DL && HWY_TARGET != HWY_AVX2
namespace refill {

constexpr std::int64_t kLimit = kIterationLimit;
constexpr std::size_t kGroups = 4;  // vectors in flight, to hide one iteration's latency
constexpr std::size_t kIdle = std::numeric_limits<std::size_t>::max();
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
// Iterations that every sample gets in whole blocks before the survivors go on lane by lane:
// most samples of a view escape within them, and a block costs no per-sample bookkeeping.
constexpr std::int64_t kBlockSteps = 16;

// Scalar side of one vector of lanes: the lanes' points and constants, stored for reading and
// for refilling lanes, and what each lane holds.
template <std::size_t kMaxLanes>
struct LaneBook {
  HWY_ALIGN double zr[kMaxLanes];
  HWY_ALIGN double zi[kMaxLanes];
  HWY_ALIGN double cRe[kMaxLanes];  // the sample point, the constant of a Mandelbrot lane
  HWY_ALIGN double cIm[kMaxLanes];
  std::int64_t last[kMaxLanes];   // global iteration after which the lane's sample reaches kLimit
  std::size_t sample[kMaxLanes];  // kIdle when the lane holds no sample
};

// One iteration: zi' = 2 (zr zi) + c_im, zr' = (zr^2 - zi^2) + c_re. The squares of zr and zi
// are formed here rather than carried from the last test, which frees registers.
template <class D, class V = hn::Vec<D>>
HWY_INLINE void NextPoint(D d, V zr, V zi, V cRe, V cIm, V& nextZr, V& nextZi) {
  nextZi = hn::Add(hn::Mul(hn::Set(d, 2.0), hn::Mul(zr, zi)), cIm);
  nextZr = hn::Add(hn::Sub(hn::Mul(zr, zr), hn::Mul(zi, zi)), cRe);
}

// Whether zr^2 + zi^2 >= bailout, per lane.
template <class V>
HWY_INLINE auto Outside(V zr, V zi, V bailout) {
  return hn::Ge(hn::Add(hn::Mul(zr, zr), hn::Mul(zi, zi)), bailout);
}

// Records a sample that escaped after n iterations at (zr, zi).
inline void RecordEscape(const EscapeResults& out, std::size_t k, std::int64_t n, double zr,
                         double zi, double x0, double y0) {
  const double ex = zr - x0;
  const double ey = zi - y0;
  out.count[k] = static_cast<int>(n);
  if (out.zr) out.zr[k] = zr, out.zi[k] = zi;
  out.dist2[k] = ex * ex + ey * ey;
}

// A sample still inside the disc after the first kBlockSteps iterations, with its orbit point then.
struct Survivor {
  std::size_t sample;  // counted from the first of the run
  double x0, y0, zr, zi;
};

// Hands out the survivors in order.
struct SampleFeed {
  const Survivor* next;
  const Survivor* end;
  const Survivor* Take() { return next < end ? next++ : nullptr; }
};

// A sample that entered a lane, with the iteration after which it reaches kLimit.
struct Entered {
  std::int64_t last;
  std::size_t sample;
  std::size_t lane;  // g * lanes + i
};

// What the loop keeps besides the vectors: the feed, the results, the lanes' books and the samples
// in the order they entered, which is also the order in which they reach the limit.
template <std::size_t kMaxLanes>
struct LoopState {
  // Every lane empty; entered has room for every sample of the feed.
  LoopState(SampleFeed samples, const EscapeResults& results, std::size_t lanesPerGroup,
            Entered* enteredRoom)
      : feed(samples), out(results), lanes(lanesPerGroup), entered(enteredRoom) {}

  SampleFeed feed;
  const EscapeResults& out;
  std::size_t lanes;
  Entered* entered;                // room for every sample of the feed
  std::size_t busy = 0;            // lanes holding a sample
  std::int64_t deadline = kNever;  // `last` of the earliest entered sample still in a lane
  // Entered samples not yet known to have left their lanes: [oldest, newest).
  std::size_t oldest = 0, newest = 0;
  LaneBook<kMaxLanes> book[kGroups] = {};

  // Lane i of group g gets the next sample, starting with global iteration `first`, or becomes
  // an idle lane of NaNs, which never escapes. Only the book changes: the caller reloads.
  void Fill(std::size_t g, std::size_t i, std::int64_t first) {
    LaneBook<kMaxLanes>& b = book[g];
    if (const Survivor* s = feed.Take()) {
      b.sample[i] = s->sample;
      b.cRe[i] = s->x0;
      b.cIm[i] = s->y0;
      b.zr[i] = s->zr;
      b.zi[i] = s->zi;
      b.last[i] = first - kBlockSteps + kLimit - 1;
      entered[newest++] = {b.last[i], s->sample, g * lanes + i};
      ++busy;
    } else {
      const double nan = std::numeric_limits<double>::quiet_NaN();
      b.sample[i] = kIdle;
      b.cRe[i] = b.cIm[i] = b.zr[i] = b.zi[i] = nan;
      b.last[i] = kNever;
    }
  }

  // Records that lane i of group g escaped in global iteration iter at the point in the book.
  void Escaped(std::size_t g, std::size_t i, std::int64_t iter) {
    LaneBook<kMaxLanes>& b = book[g];
    RecordEscape(out, b.sample[i], iter - (b.last[i] - kLimit + 1), b.zr[i], b.zi[i], b.cRe[i],
                 b.cIm[i]);
    --busy;
  }

  // Records that lane i of group g reached the limit without escaping.
  void ReachedLimit(std::size_t g, std::size_t i) {
    const std::size_t k = book[g].sample[i];
    out.count[k] = static_cast<int>(kLimit);
    out.dist2[k] = -1.0;
    --busy;
  }

  // Whether the entered sample e is still in its lane.
  bool InLane(const Entered& e) const {
    return book[e.lane / lanes].sample[e.lane % lanes] == e.sample;
  }

  // Retires the samples that reach the limit with iteration iter, refilling their lanes.
  void RetireAtLimit(std::int64_t iter) {
    while (oldest < newest && entered[oldest].last == iter) {
      const Entered e = entered[oldest++];
      if (!InLane(e)) continue;
      ReachedLimit(e.lane / lanes, e.lane % lanes);
      Fill(e.lane / lanes, e.lane % lanes, iter + 1);
    }
    UpdateDeadline();
  }

  void UpdateDeadline() {
    while (oldest < newest && !InLane(entered[oldest])) ++oldest;
    deadline = oldest < newest ? entered[oldest].last : kNever;
  }
};

// The first kBlockSteps iterations of samples [begin, end), a block of whole vectors at a time. A
// lane whose sample escapes keeps its escape point and iteration; the block stops when all have
// escaped. Samples that finish are recorded (out starts at sample begin); the others are appended
// to survivors.
template <bool kJulia>
void HeadPass(double cr, double ci, const SampleGrid& grid, std::size_t begin, std::size_t end,
              const EscapeResults& out, std::vector<Survivor>& survivors) {
  const hn::ScalableTag<double> d;
  using V = hn::Vec<decltype(d)>;
  using M = hn::Mask<decltype(d)>;
  constexpr std::size_t kLanes = hn::MaxLanes(d);
  constexpr std::size_t kBlock = kGroups * kLanes;
  const V bailout = hn::Set(d, kJulia ? 2500.0 : 4.0);
  const V juliaRe = hn::Set(d, cr);
  const V juliaIm = hn::Set(d, ci);
  HWY_ALIGN double x0[kBlock], y0[kBlock], zr0[kBlock], zi0[kBlock], escIter[kBlock];
  std::size_t row = begin / grid.width, col = begin % grid.width;
  for (std::size_t first = begin; first < end; first += kBlock) {
    const std::size_t count = std::min(kBlock, end - first);
    for (std::size_t j = 0; j < kBlock; ++j) {
      if (j < count) {
        x0[j] = grid.xs[col];
        y0[j] = grid.ys[row];
        if (++col == grid.width) col = 0, ++row;
      } else {
        x0[j] = y0[j] = std::numeric_limits<double>::quiet_NaN();
      }
    }
    V zr[kGroups], zi[kGroups], cRe[kGroups], cIm[kGroups], esc[kGroups];
    M live[kGroups];
#pragma GCC unroll 4
    for (std::size_t g = 0; g < kGroups; ++g) {
      zr[g] = cRe[g] = hn::Load(d, x0 + g * kLanes);
      zi[g] = cIm[g] = hn::Load(d, y0 + g * kLanes);
      esc[g] = hn::Set(d, static_cast<double>(kBlockSteps));
      live[g] = hn::FirstN(d, count > g * kLanes ? count - g * kLanes : 0);  // not the padding
    }
    for (std::int64_t iter = 0; iter < kBlockSteps; ++iter) {
      const V iterVec = hn::Set(d, static_cast<double>(iter));
      M any = hn::FirstN(d, 0);
#pragma GCC unroll 4
      for (std::size_t g = 0; g < kGroups; ++g) {
        const V re = kJulia ? juliaRe : cRe[g];
        const V im = kJulia ? juliaIm : cIm[g];
        V nextZr, nextZi;
        NextPoint(d, zr[g], zi[g], re, im, nextZr, nextZi);
        // Lanes that escaped earlier keep their escape point.
        zr[g] = hn::IfThenElse(live[g], nextZr, zr[g]);
        zi[g] = hn::IfThenElse(live[g], nextZi, zi[g]);
        const M escaped = hn::And(Outside(nextZr, nextZi, bailout), live[g]);
        esc[g] = hn::IfThenElse(escaped, iterVec, esc[g]);
        live[g] = hn::AndNot(escaped, live[g]);
        any = hn::Or(any, live[g]);
      }
      if (hn::AllFalse(d, any)) break;
    }
#pragma GCC unroll 4
    for (std::size_t g = 0; g < kGroups; ++g) {
      hn::Store(zr[g], d, zr0 + g * kLanes);
      hn::Store(zi[g], d, zi0 + g * kLanes);
      hn::Store(esc[g], d, escIter + g * kLanes);
    }
    for (std::size_t j = 0; j < count; ++j) {
      if (escIter[j] < static_cast<double>(kBlockSteps)) {
        RecordEscape(out, first + j - begin, static_cast<std::int64_t>(escIter[j]), zr0[j], zi0[j],
                     x0[j], y0[j]);
      } else {
        survivors.push_back({first + j - begin, x0[j], y0[j], zr0[j], zi0[j]});
      }
    }
  }
}

// Continues the survivors of the first kBlockSteps iterations. Each lane holds one; when it escapes
// or reaches the limit, its lane is refilled at once with the next. Lanes change in the books and
// every vector is reloaded: one pass over the escaped lanes, without a branch per group or lane
// that would often be mispredicted.
template <bool kJulia>
void EscapeLoop(double cr, double ci, const Survivor* begin, const Survivor* end,
                const EscapeResults& out) {
  const hn::ScalableTag<double> d;
  using V = hn::Vec<decltype(d)>;
  constexpr std::size_t kMaxLanes = hn::MaxLanes(d);
  static_assert(kMaxLanes * kGroups <= 64, "one bit per lane in a 64-bit word");
  const std::size_t lanes = hn::Lanes(d);

  const V bailout = hn::Set(d, kJulia ? 2500.0 : 4.0);
  const V juliaRe = hn::Set(d, cr);
  const V juliaIm = hn::Set(d, ci);
  V zr[kGroups], zi[kGroups], cRe[kGroups], cIm[kGroups];
  thread_local std::vector<Entered> entered;
  entered.resize(static_cast<std::size_t>(end - begin));
  LoopState<kMaxLanes> st({begin, end}, out, lanes, entered.data());

  const auto reload = [&] {
#pragma GCC unroll 4
    for (std::size_t g = 0; g < kGroups; ++g) {
      zr[g] = hn::Load(d, st.book[g].zr);
      zi[g] = hn::Load(d, st.book[g].zi);
      if constexpr (!kJulia) {
        cRe[g] = hn::Load(d, st.book[g].cRe);
        cIm[g] = hn::Load(d, st.book[g].cIm);
      }
    }
  };
  for (std::size_t g = 0; g < kGroups; ++g) {
    for (std::size_t i = 0; i < lanes; ++i) st.Fill(g, i, 0);
  }
  reload();
  st.UpdateDeadline();

  for (std::int64_t iter = 0; st.busy > 0; ++iter) {
    hn::Mask<decltype(d)> escaped[kGroups];
#pragma GCC unroll 4
    for (std::size_t g = 0; g < kGroups; ++g) {
      const V re = kJulia ? juliaRe : cRe[g];
      const V im = kJulia ? juliaIm : cIm[g];
      NextPoint(d, zr[g], zi[g], re, im, zr[g], zi[g]);
      escaped[g] = Outside(zr[g], zi[g], bailout);
    }
    hn::Mask<decltype(d)> any = escaped[0];
#pragma GCC unroll 4
    for (std::size_t g = 1; g < kGroups; ++g) any = hn::Or(any, escaped[g]);
    const bool retire = iter == st.deadline;
    if (HWY_LIKELY(hn::AllFalse(d, any) && !retire)) continue;

    // Bit g * lanes + i: lane i of group g escaped.
    std::uint64_t bits = 0;
#pragma GCC unroll 4
    for (std::size_t g = 0; g < kGroups; ++g) {
      std::uint8_t groupBits[8] = {};
      hn::StoreMaskBits(d, escaped[g], groupBits);
      std::uint64_t word = 0;
      for (std::size_t j = 0; j < (kMaxLanes + 7) / 8; ++j) {
        word |= static_cast<std::uint64_t>(groupBits[j]) << (8 * j);
      }
      bits |= word << (g * lanes);
      hn::Store(zr[g], d, st.book[g].zr);
      hn::Store(zi[g], d, st.book[g].zi);
    }
    for (; bits != 0; bits &= bits - 1) {
      const std::size_t lane = static_cast<std::size_t>(hwy::Num0BitsBelowLS1Bit_Nonzero64(bits));
      const std::size_t g = lane / lanes, i = lane % lanes;
      st.Escaped(g, i, iter);
      st.Fill(g, i, iter + 1);
    }
    if (retire) st.RetireAtLimit(iter);
    reload();
  }
}

}  // namespace refill
#else

// Steps per round; they add up to the limit of 256. Short rounds first, where most samples of a
// view escape, so that an escaped lane idles for few steps; each a multiple of kUnroll.
constexpr int kRounds[] = {8, 8, 16, 16, 16, 32, 32, 64, 64};
static_assert(
    [] {
      int steps = 0;
      for (const int r : kRounds) steps += r;
      return steps;
    }() == kIterationLimit,
    "the rounds add up to the iteration limit");
constexpr int kMaxRound = 64;
constexpr int kUnroll = 8;
constexpr int kLimit = kIterationLimit;
// Rounds at least this long look for cycles; in the short first rounds few orbits have settled,
// and the test would cost more than it saves.
constexpr int kCycleRound = 32;
// Samples per chunk: the live lists of a chunk stay in the L2 cache.
constexpr std::size_t kChunk = 4096;

// Vectors in flight per batch, enough to hide the latency of one step (the mask of one step feeds
// the masked updates of the next) without spilling registers. AVX-512 has 32 of them; AVX2 has 16,
// and its step keeps only zr and zi from one step to the next.
#if HWY_TARGET == HWY_AVX2
constexpr std::size_t kGroupsJulia = 4;
constexpr std::size_t kGroupsMandelbrot = 4;
#else
constexpr std::size_t kGroupsJulia = 6;
constexpr std::size_t kGroupsMandelbrot = 6;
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
  std::uint64_t* idx;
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
  HWY_ALIGN std::uint64_t iota[kRoom];
  HWY_ALIGN std::uint64_t listIdx[2][kRoom];
  HWY_ALIGN double lists[2][4][kRoom];
  HWY_ALIGN double escRe[kSlack];  // a batch's points after its round
  HWY_ALIGN double escIm[kSlack];
  // Per vector, one byte of inside bits per step: byte k - 1 + kBitsAt for the point after k
  // steps of the round.
  HWY_ALIGN std::uint8_t masks[kMaxGroups][2 * kMaxRound];

  Workspace() {
    for (std::size_t i = 0; i < kRoom; ++i) iota[i] = i;
  }
  // The samples of the first round: the start points, also the Mandelbrot constants.
  LiveList First() { return {iota, x0, y0, x0, y0}; }
  LiveList List(int k) { return {listIdx[k], lists[k][0], lists[k][1], lists[k][2], lists[k][3]}; }
};

// Sets the lanes past the end of a list to -NaN: they never escape and cost nothing extra.
inline void PadList(const LiveList& l, std::size_t n, bool mandelbrot) {
  const double nan = -std::numeric_limits<double>::quiet_NaN();
  for (std::size_t i = n; i < n + kSlack; ++i) {
    l.zr[i] = l.zi[i] = nan;
    if (mandelbrot) l.cRe[i] = l.cIm[i] = nan;
  }
}

#if HWY_TARGET == HWY_AVX2
// For each mask of 4 lanes, the 32-bit halves of the lanes set, in order, then the others.
struct PackTable {
  alignas(32) std::uint32_t idx[16][8];
  constexpr PackTable() : idx() {
    for (unsigned m = 0; m < 16; ++m) {
      unsigned k = 0;
      for (unsigned pass = 0; pass < 2; ++pass) {
        for (unsigned lane = 0; lane < 4; ++lane) {
          if (((m >> lane) & 1) == pass) continue;  // set lanes first
          idx[m][k++] = 2 * lane;
          idx[m][k++] = 2 * lane + 1;
        }
      }
    }
  }
};
#endif

// The lanes of v where m is set, moved to the front. Highway's own Compress of 64-bit lanes
// copies a table onto the stack at every call; this does the same without the copy.
HWY_INLINE V Pack(V v, M m) {
#if HWY_TARGET == HWY_AVX2
  static constexpr PackTable kTable;
  const __m256i idx =
      _mm256_load_si256(reinterpret_cast<const __m256i*>(kTable.idx[_mm256_movemask_pd(m.raw)]));
  return V{_mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(v.raw), idx))};
#else
  return V{_mm512_maskz_compress_pd(m.raw, v.raw)};
#endif
}

#if HWY_TARGET == HWY_AVX2
// Where a vector's bits for the point after k steps go: byte k - 1 + kBitsAt. Here the point is
// tested before each step, from step 0 on, so the bytes start one further on.
constexpr int kBitsAt = 1;

// One step with AVX2: the point is tested first, from the squares the step needs anyway, and the
// lanes inside (a NaN sum stays inside, as in the kernels) move to zi' = 2 (zr zi) + c_im,
// zr' = (zr^2 - zi^2) + c_re; a lane outside keeps its point, so it stays outside. Only zr and zi
// live from step to step, which keeps four vectors in flight within 16 registers.
HWY_INLINE void TestAndStep(V& zr, V& zi, V cRe, V cIm, V bailout, std::uint8_t* bits) {
  const __m256d a = _mm256_mul_pd(zr.raw, zr.raw);
  const __m256d b = _mm256_mul_pd(zi.raw, zi.raw);
  const __m256d t = _mm256_mul_pd(zr.raw, zi.raw);
  const __m256d in = _mm256_cmp_pd(_mm256_add_pd(a, b), bailout.raw, _CMP_NGE_UQ);
  *bits = static_cast<std::uint8_t>(_mm256_movemask_pd(in));
  const __m256d nextZr = _mm256_add_pd(_mm256_sub_pd(a, b), cRe.raw);
  const __m256d nextZi = _mm256_add_pd(_mm256_add_pd(t, t), cIm.raw);
  zr.raw = _mm256_blendv_pd(zr.raw, nextZr, in);
  zi.raw = _mm256_blendv_pd(zi.raw, nextZi, in);
}

// One step of every lane, inside or not: the first step of the first round, whose start points
// are not tested.
HWY_INLINE void Advance(V& zr, V& zi, V cRe, V cIm) {
  const V t = hn::Mul(zr, zi);
  const V nextZr = hn::Add(hn::Sub(hn::Mul(zr, zr), hn::Mul(zi, zi)), cRe);
  zi = hn::Add(hn::Add(t, t), cIm);
  zr = nextZr;
}

// Whether the point is inside the disc (a NaN sum is).
HWY_INLINE M InsideNow(V zr, V zi, V bailout) {
  return M{
      _mm256_cmp_pd(_mm256_add_pd(_mm256_mul_pd(zr.raw, zr.raw), _mm256_mul_pd(zi.raw, zi.raw)),
                    bailout.raw, _CMP_NGE_UQ)};
}
#else
constexpr int kBitsAt = 0;

// One step of the lanes inside: zi' = 2 (zr zi) + c_im, zr' = (zr^2 - zi^2) + c_re, with
// dd = zr^2 - zi^2 carried from the step before; then the lanes whose new sum is >= the bailout
// leave the mask (a NaN sum stays inside, as in the kernels), which is stored to `bits`.
HWY_INLINE void Step(V& zr, V& zi, V& dd, M& inside, V cRe, V cIm, V bailout, std::uint8_t* bits) {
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
}
#endif

// Iterations survived in this round by lane j of a vector: the steps whose byte of inside bits
// has bit j set, a vector of bytes at a time (the whole round with AVX-512).
HWY_INLINE int StepsInside(const std::uint8_t* masks, int steps, std::size_t j) {
  const hn::ScalableTag<std::uint8_t> d8;
  const auto bit = hn::Set(d8, static_cast<std::uint8_t>(1u << j));
  const int lanes8 = static_cast<int>(hn::Lanes(d8));
  std::size_t n = 0;
  for (int s = 0; s < steps; s += lanes8) {
    n += hn::CountTrue(d8, hn::And(hn::TestBit(hn::LoadU(d8, masks + s), bit),
                                   hn::FirstN(d8, static_cast<std::size_t>(steps - s))));
  }
  return static_cast<int>(n);
}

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
// those inside it), escape point and squared distance; a sample whose point repeats exactly over
// the round is on a cycle inside the disc and never escapes, so it is dropped with the results it
// already has.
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
    V zr[kGroups], zi[kGroups], cRe[kGroups], cIm[kGroups];
    M inside[kGroups];
#if HWY_TARGET != HWY_AVX2
    V dd[kGroups];
#endif
#pragma GCC unroll 8
    for (std::size_t g = 0; g < kGroups; ++g) {
      const std::size_t at = b + g * lanes;
      zr[g] = hn::Load(d, in.zr + at);
      zi[g] = hn::Load(d, in.zi + at);
      if constexpr (!kJulia) {
        cRe[g] = hn::Load(d, in.cRe + at);
        cIm[g] = hn::Load(d, in.cIm + at);
      }
#if HWY_TARGET != HWY_AVX2
      dd[g] = hn::Sub(hn::Mul(zr[g], zr[g]), hn::Mul(zi[g], zi[g]));
      inside[g] = hn::FirstN(d, n > at ? n - at : 0);
#endif
    }
#if HWY_TARGET == HWY_AVX2
    for (int s = 0; s < steps; s += kUnroll) {
#pragma GCC unroll 8
      for (int u = 0; u < kUnroll; ++u) {
#pragma GCC unroll 8
        for (std::size_t g = 0; g < kGroups; ++g) {
          const V re = kJulia ? juliaRe : cRe[g];
          const V im = kJulia ? juliaIm : cIm[g];
          // The start points of the first round move untested, so that a start point outside
          // the disc still takes its first step.
          if (u == 0 && s == 0 && done == 0) {
            Advance(zr[g], zi[g], re, im);
          } else {
            TestAndStep(zr[g], zi[g], re, im, bailout, &w.masks[g][s + u]);
          }
        }
      }
    }
#pragma GCC unroll 8
    for (std::size_t g = 0; g < kGroups; ++g) {
      const std::size_t at = b + g * lanes;
      inside[g] = hn::And(InsideNow(zr[g], zi[g], bailout), hn::FirstN(d, n > at ? n - at : 0));
      std::uint8_t bits = 0;
      hn::StoreMaskBits(d, inside[g], &bits);
      w.masks[g][steps] = bits;
    }
#else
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
#endif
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
      hn::StoreU(hn::BitCast(du, Pack(hn::BitCast(d, hn::Load(du, in.idx + at)), goOn)), du,
                 next.idx + kept);
      hn::StoreU(Pack(zr[g], goOn), d, next.zr + kept);
      hn::StoreU(Pack(zi[g], goOn), d, next.zi + kept);
      if constexpr (!kJulia) {
        hn::StoreU(Pack(cRe[g], goOn), d, next.cRe + kept);
        hn::StoreU(Pack(cIm[g], goOn), d, next.cIm + kept);
      }
      kept += hn::CountTrue(d, goOn);
      const M out1 = hn::AndNot(inside[g], valid);
      if (inOrder) {
        // Lane k of the batch is sample b + k of the chunk. Every sample gets its count and
        // squared distance here, the limit and -1 while it is inside; later rounds overwrite them
        // for the samples that escape there.
        if (out.zr) {
          hn::BlendedStore(zr[g], out1, d, out.zr + at);
          hn::BlendedStore(zi[g], out1, d, out.zi + at);
        }
        const V ex = hn::Sub(zr[g], hn::Load(d, w.x0 + at));
        const V ey = hn::Sub(zi[g], hn::Load(d, w.y0 + at));
        const V dist2 = hn::Add(hn::Mul(ex, ex), hn::Mul(ey, ey));
        hn::BlendedStore(hn::IfThenElse(out1, dist2, hn::Set(d, -1.0)), valid, d, out.dist2 + at);
        const auto counts = hn::IfThenElse(hn::RebindMask(du, out1),
                                           hn::Add(hn::Set(du, static_cast<std::uint64_t>(done)),
                                                   CountsInside(w.masks[g] + kBitsAt, steps)),
                                           hn::Set(du, kLimit));
        hn::BlendedStore(hn::TruncateTo(d32, counts), hn::FirstN(d32, n > at ? n - at : 0), d32,
                         reinterpret_cast<std::uint32_t*>(out.count) + at);
        continue;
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
      const std::size_t i = in.idx[b + lane];
      const double zr = w.escRe[lane], zi = w.escIm[lane];
      const double ex = zr - w.x0[i], ey = zi - w.y0[i];
      out.count[i] = done + StepsInside(w.masks[g] + kBitsAt, steps, j);
      if (out.zr) out.zr[i] = zr, out.zi[i] = zi;
      out.dist2[i] = ex * ex + ey * ey;
    }
  }
  return kept;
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

#endif  // HWY_TARGET

void EscapeSamplesImpl(bool julia, double cr, double ci, const SampleGrid& grid, std::size_t begin,
                       std::size_t end, const EscapeResults& out) {
  if (begin >= end) return;
#if HWY_TARGET != HWY_AVX3 && HWY_TARGET != HWY_AVX3_DL && HWY_TARGET != HWY_AVX2
  thread_local std::vector<refill::Survivor> survivors;
  survivors.clear();
  survivors.reserve(end - begin);
  if (julia) {
    refill::HeadPass<true>(cr, ci, grid, begin, end, out, survivors);
    refill::EscapeLoop<true>(cr, ci, survivors.data(), survivors.data() + survivors.size(), out);
  } else {
    refill::HeadPass<false>(cr, ci, grid, begin, end, out, survivors);
    refill::EscapeLoop<false>(cr, ci, survivors.data(), survivors.data() + survivors.size(), out);
  }
#else
  thread_local std::unique_ptr<Workspace> space;
  if (!space) space.reset(new Workspace);
  Workspace& w = *space;
  std::size_t row = begin / grid.width, col = begin % grid.width;
  for (std::size_t first = begin; first < end; first += kChunk) {
    const std::size_t n = std::min(kChunk, end - first);
    // The start points, a piece of a row at a time. The ys in whole vectors: the last may run past
    // the piece, into what the next piece or the padding then overwrites.
    for (std::size_t i = 0; i < n;) {
      const std::size_t piece = std::min(n - i, grid.width - col);
      const V y = hn::Set(D(), grid.ys[row]);
      std::copy_n(grid.xs + col, piece, w.x0 + i);
      for (std::size_t k = 0; k < piece; k += hn::Lanes(D())) hn::StoreU(y, D(), w.y0 + i + k);
      i += piece, col += piece;
      if (col == grid.width) col = 0, ++row;
    }
    PadList(w.First(), n, true);
    const std::size_t at = first - begin;
    const EscapeResults chunk{out.count + at, out.zr ? out.zr + at : nullptr,
                              out.zi ? out.zi + at : nullptr, out.dist2 + at};
    if (julia) {
      RunChunk<true>(w, n, cr, ci, chunk);
    } else {
      RunChunk<false>(w, n, cr, ci, chunk);
    }
  }
#endif
}

// Lane by lane, then over the lanes. The maximum is exact in any order: a NaN exceeds nothing and
// so is never taken, and squares are never -0, so the largest value has one set of bits.
void SummariseSamplesImpl(const int* count, const double* dist2, std::size_t n, RunSummary& s) {
  const hn::ScalableTag<double> d;
  const hn::Rebind<std::int32_t, decltype(d)> di;
  constexpr std::size_t kMaxLanes = hn::MaxLanes(d);
  const std::size_t lanes = hn::Lanes(d);
  const auto limit = hn::Set(di, kIterationLimit);
  // Two of each, so that the running maximum is not one chain of dependent steps.
  auto m0 = hn::Set(d, s.maxDist2), m1 = m0;
  auto maxEscape0 = hn::Set(di, s.maxEscape), maxEscape1 = maxEscape0;
  auto minCount0 = hn::Set(di, s.minCount), minCount1 = minCount0;
  std::size_t i = 0;
  for (; i + 2 * lanes <= n; i += 2 * lanes) {
    const auto a = hn::LoadU(d, dist2 + i), b = hn::LoadU(d, dist2 + i + lanes);
    m0 = hn::IfThenElse(hn::Gt(a, m0), a, m0);
    m1 = hn::IfThenElse(hn::Gt(b, m1), b, m1);
    const auto ca = hn::LoadU(di, count + i), cb = hn::LoadU(di, count + i + lanes);
    maxEscape0 = hn::Max(maxEscape0, hn::IfThenElseZero(hn::Lt(ca, limit), ca));
    maxEscape1 = hn::Max(maxEscape1, hn::IfThenElseZero(hn::Lt(cb, limit), cb));
    minCount0 = hn::Min(minCount0, ca);
    minCount1 = hn::Min(minCount1, cb);
  }
  HWY_ALIGN double m[2 * kMaxLanes];
  HWY_ALIGN std::int32_t maxEscape[2 * kMaxLanes], minCount[2 * kMaxLanes];
  hn::Store(m0, d, m), hn::Store(m1, d, m + lanes);
  hn::Store(maxEscape0, di, maxEscape), hn::Store(maxEscape1, di, maxEscape + lanes);
  hn::Store(minCount0, di, minCount), hn::Store(minCount1, di, minCount + lanes);
  RunSummary t = s;
  for (std::size_t j = 0; j < 2 * lanes; ++j) {
    t.maxDist2 = m[j] > t.maxDist2 ? m[j] : t.maxDist2;
    t.maxEscape = std::max(t.maxEscape, maxEscape[j]);
    t.minCount = std::min(t.minCount, minCount[j]);
  }
  for (; i < n; ++i) {
    t.maxDist2 = dist2[i] > t.maxDist2 ? dist2[i] : t.maxDist2;
    if (count[i] < kIterationLimit) t.maxEscape = std::max(t.maxEscape, count[i]);
    t.minCount = std::min(t.minCount, count[i]);
  }
  s = t;
}

}  // namespace HWY_NAMESPACE
}  // namespace kelvaro
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kelvaro {
HWY_EXPORT(EscapeSamplesImpl);

void EscapeSamples(bool julia, double cr, double ci, const SampleGrid& grid, std::size_t begin,
                   std::size_t end, const EscapeResults& out) {
  HWY_DYNAMIC_DISPATCH(EscapeSamplesImpl)(julia, cr, ci, grid, begin, end, out);
}

HWY_EXPORT(SummariseSamplesImpl);

void SummariseSamples(const int* count, const double* dist2, std::size_t n, RunSummary& s) {
  HWY_DYNAMIC_DISPATCH(SummariseSamplesImpl)(count, dist2, n, s);
}
}  // namespace kelvaro
#endif  // HWY_ONCE
