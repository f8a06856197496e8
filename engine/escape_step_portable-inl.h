// The escape loop's step in portable SIMD operations, for the instruction sets older than AVX2
// (and any other architecture). Included by engine/escape_batch.cc once per target; the AVX2
// and AVX-512 passes take their own steps instead.
#if defined(KELVARO_ENGINE_ESCAPE_STEP_PORTABLE_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef KELVARO_ENGINE_ESCAPE_STEP_PORTABLE_INL_H_
#undef KELVARO_ENGINE_ESCAPE_STEP_PORTABLE_INL_H_
#else
#define KELVARO_ENGINE_ESCAPE_STEP_PORTABLE_INL_H_
#endif

#include <cstddef>
#include <cstdint>

#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace kelvaro {
namespace HWY_NAMESPACE {
#if HWY_TARGET > HWY_AVX2
namespace escape_step {

namespace hn = hwy::HWY_NAMESPACE;
using D = hn::ScalableTag<double>;
using V = hn::Vec<D>;
using M = hn::Mask<D>;

// Vectors in flight, to hide one step's latency.
constexpr std::size_t kGroups = 4;
// The point is tested before each step, so the inside bits of the point after k steps of a round
// are in byte k (k - 1 + kBitsAt).
constexpr int kBitsAt = 1;

// Whether zr^2 + zi^2 < bailout or is NaN (a NaN sum stays inside, as in the kernels).
HWY_INLINE M Inside(V a, V b, V bailout) { return hn::Not(hn::Ge(hn::Add(a, b), bailout)); }

// The orbit of one vector of lanes during a round.
struct Orbit {
  V zr, zi;

  // Takes up a vector of lanes at the start of a round.
  HWY_INLINE void Start(V zr0, V zi0, M) { zr = zr0, zi = zi0; }

  // The first step of a sample's first round: its start point is not tested, so that a start
  // point outside the disc still takes one step.
  HWY_INLINE void First(V cRe, V cIm, V, std::uint8_t*) {
    const V t = hn::Mul(zr, zi);
    const V nextZr = hn::Add(hn::Sub(hn::Mul(zr, zr), hn::Mul(zi, zi)), cRe);
    zi = hn::Add(hn::Add(t, t), cIm);
    zr = nextZr;
  }

  // Tests the point and records the lanes inside in *bits; those move to
  // zi' = 2 (zr zi) + c_im, zr' = (zr^2 - zi^2) + c_re, the others keep their point.
  HWY_INLINE void Step(V cRe, V cIm, V bailout, std::uint8_t* bits) {
    const V a = hn::Mul(zr, zr), b = hn::Mul(zi, zi), t = hn::Mul(zr, zi);
    const M in = Inside(a, b, bailout);
    hn::StoreMaskBits(D(), in, bits);
    zr = hn::IfThenElse(in, hn::Add(hn::Sub(a, b), cRe), zr);
    zi = hn::IfThenElse(in, hn::Add(hn::Add(t, t), cIm), zi);
  }

  // The lanes of `valid` still inside after the round; their bits for its last point to *bits.
  HWY_INLINE M Finish(V bailout, M valid, std::uint8_t* bits) {
    const M in = hn::And(Inside(hn::Mul(zr, zr), hn::Mul(zi, zi), bailout), valid);
    hn::StoreMaskBits(D(), in, bits);
    return in;
  }
};

// The lanes of v where m is set, moved to the front.
HWY_INLINE V Pack(V v, M m) { return hn::Compress(v, m); }

}  // namespace escape_step
#endif  // HWY_TARGET > HWY_AVX2
}  // namespace HWY_NAMESPACE
}  // namespace kelvaro
HWY_AFTER_NAMESPACE();

#endif  // include guard
