// Escape loop over SIMD lanes, compiled once per instruction set and dispatched at run time.
// Each lane holds one sample; when a sample escapes or reaches the limit, its lane is refilled at
// once with the next sample, so lanes stay busy when neighbours escape at different iterations.
#include "engine/escape_batch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/escape_batch.cc"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace kelvaro {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

constexpr std::int64_t kLimit = 256;
constexpr std::size_t kGroups = 4;  // vectors in flight, to hide one iteration's latency
constexpr std::size_t kIdle = std::numeric_limits<std::size_t>::max();
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();
// Iterations that every sample gets in whole blocks before the survivors go on lane by lane:
// most samples of a view escape within them, and a block costs no per-sample bookkeeping.
constexpr std::int64_t kHead = 16;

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
  out.zr[k] = zr;
  out.zi[k] = zi;
  out.dist[k] = std::sqrt(ex * ex + ey * ey);
}

// A sample still inside the disc after the first kHead iterations, with its orbit point then.
struct Survivor {
  std::size_t sample;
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
  SampleFeed feed;
  const EscapeResults& out;
  std::size_t lanes;
  Entered* entered;                // room for every sample of the feed
  std::size_t busy = 0;            // lanes holding a sample
  std::int64_t deadline = kNever;  // `last` of the earliest entered sample still in a lane
  // Entered samples not yet known to have left their lanes: [oldest, newest).
  std::size_t oldest = 0, newest = 0;
  LaneBook<kMaxLanes> book[kGroups];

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
      b.last[i] = first - kHead + kLimit - 1;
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
  void Stayed(std::size_t g, std::size_t i) {
    const std::size_t k = book[g].sample[i];
    out.count[k] = static_cast<int>(kLimit);
    out.dist[k] = -1.0;
    --busy;
  }

  // Whether the entered sample e is still in its lane.
  bool InLane(const Entered& e) const {
    return book[e.lane / lanes].sample[e.lane % lanes] == e.sample;
  }

  // Retires the samples that reach the limit with iteration iter, refilling their lanes.
  void RetireStayed(std::int64_t iter) {
    while (oldest < newest && entered[oldest].last == iter) {
      const Entered e = entered[oldest++];
      if (!InLane(e)) continue;
      Stayed(e.lane / lanes, e.lane % lanes);
      Fill(e.lane / lanes, e.lane % lanes, iter + 1);
    }
    UpdateDeadline();
  }

  void UpdateDeadline() {
    while (oldest < newest && !InLane(entered[oldest])) ++oldest;
    deadline = oldest < newest ? entered[oldest].last : kNever;
  }
};

// The first kHead iterations of samples [begin, end), a block of whole vectors at a time. A lane
// whose sample escapes keeps its escape point and iteration; the block stops when all have
// escaped. Samples that finish are recorded; the others are appended to survivors.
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
      esc[g] = hn::Set(d, static_cast<double>(kHead));
      live[g] = hn::FirstN(d, count > g * kLanes ? count - g * kLanes : 0);  // not the padding
    }
    for (std::int64_t iter = 0; iter < kHead; ++iter) {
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
      if (escIter[j] < static_cast<double>(kHead)) {
        RecordEscape(out, first + j, static_cast<std::int64_t>(escIter[j]), zr0[j], zi0[j], x0[j],
                     y0[j]);
      } else {
        survivors.push_back({first + j, x0[j], y0[j], zr0[j], zi0[j]});
      }
    }
  }
}

// Continues the survivors of the first kHead iterations. Each lane holds one; when it escapes or
// reaches the limit, its lane is refilled at once with the next. Lanes change in the books and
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
  LoopState<kMaxLanes> st{{begin, end}, out, lanes, entered.data(), 0, kNever, 0, 0, {}};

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
    if (retire) st.RetireStayed(iter);
    reload();
  }
}

void EscapeSamplesImpl(bool julia, double cr, double ci, const SampleGrid& grid, std::size_t begin,
                       std::size_t end, const EscapeResults& out) {
  if (begin >= end) return;
  // Kept by each thread between calls, so that its pages are not faulted in again for each.
  thread_local std::vector<Survivor> survivors;
  survivors.clear();
  survivors.reserve(end - begin);
  if (julia) {
    HeadPass<true>(cr, ci, grid, begin, end, out, survivors);
    EscapeLoop<true>(cr, ci, survivors.data(), survivors.data() + survivors.size(), out);
  } else {
    HeadPass<false>(cr, ci, grid, begin, end, out, survivors);
    EscapeLoop<false>(cr, ci, survivors.data(), survivors.data() + survivors.size(), out);
  }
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
}  // namespace kelvaro
#endif  // HWY_ONCE
