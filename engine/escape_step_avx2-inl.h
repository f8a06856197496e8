// The escape loop's step on AVX2: four lanes per vector, 16 vector registers.
// Included by engine/escape_batch.cc once per target; only the AVX2 pass defines anything.
#if defined(KELVARO_ENGINE_ESCAPE_STEP_AVX2_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef KELVARO_ENGINE_ESCAPE_STEP_AVX2_INL_H_
#undef KELVARO_ENGINE_ESCAPE_STEP_AVX2_INL_H_
#else
#define KELVARO_ENGINE_ESCAPE_STEP_AVX2_INL_H_
#endif

#include <cstddef>
#include <cstdint>

#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace kelvaro {
namespace HWY_NAMESPACE {
#if HWY_TARGET == HWY_AVX2
namespace escape_step {

using V = hwy::HWY_NAMESPACE::Vec256<double>;
using M = hwy::HWY_NAMESPACE::Mask256<double>;

// Vectors in flight: enough to hide one step's latency, few enough that zr and zi of each and the
// constants stay in registers.
constexpr std::size_t kGroups = 4;
// The point is tested before each step, so the inside bits of the point after k steps of a round
// are in byte k (k - 1 + kBitsAt).
constexpr int kBitsAt = 1;

// Whether zr^2 + zi^2 < bailout or is NaN (a NaN sum stays inside, as in the kernels).
HWY_INLINE __m256d Inside(__m256d a, __m256d b, __m256d bailout) {
  return _mm256_cmp_pd(_mm256_add_pd(a, b), bailout, _CMP_NGE_UQ);
}

// b where mask is set, else a. Written out: GCC turns the blend's mask into "mask < 0" and forms
// that with an integer compare on the critical path of every step.
HWY_INLINE __m256d Blend(__m256d a, __m256d b, __m256d mask) {
  asm("vblendvpd %[m], %[b], %[a], %[a]" : [a] "+x"(a) : [b] "x"(b), [m] "x"(mask));
  return a;
}

// The orbit of one vector of lanes during a round. Only zr and zi live from step to step.
struct Orbit {
  V zr, zi;

  // Takes up a vector of lanes at the start of a round.
  HWY_INLINE void Start(V zr0, V zi0, M) { zr = zr0, zi = zi0; }

  // The first step of a sample's first round: its start point is not tested, so that a start
  // point outside the disc still takes one step.
  HWY_INLINE void First(V cRe, V cIm, V, std::uint8_t*) {
    const __m256d t = _mm256_mul_pd(zr.raw, zi.raw);
    const __m256d a = _mm256_mul_pd(zr.raw, zr.raw);
    const __m256d b = _mm256_mul_pd(zi.raw, zi.raw);
    zr.raw = _mm256_add_pd(_mm256_sub_pd(a, b), cRe.raw);
    zi.raw = _mm256_add_pd(_mm256_add_pd(t, t), cIm.raw);
  }

  // Tests the point, from the squares the step needs anyway, and records the lanes inside in
  // *bits; those move to zi' = 2 (zr zi) + c_im, zr' = (zr^2 - zi^2) + c_re. A lane outside keeps
  // its point, so it stays outside. Intrinsics: the compare that is true for NaN and the movemask
  // come out as one instruction each.
  HWY_INLINE void Step(V cRe, V cIm, V bailout, std::uint8_t* bits) {
    const __m256d a = _mm256_mul_pd(zr.raw, zr.raw);
    const __m256d b = _mm256_mul_pd(zi.raw, zi.raw);
    const __m256d t = _mm256_mul_pd(zr.raw, zi.raw);
    const __m256d in = Inside(a, b, bailout.raw);
    *bits = static_cast<std::uint8_t>(_mm256_movemask_pd(in));
    const __m256d nextZr = _mm256_add_pd(_mm256_sub_pd(a, b), cRe.raw);
    const __m256d nextZi = _mm256_add_pd(_mm256_add_pd(t, t), cIm.raw);
    zr.raw = Blend(zr.raw, nextZr, in);
    zi.raw = Blend(zi.raw, nextZi, in);
  }

  // The lanes of `valid` still inside after the round; their bits for its last point to *bits.
  HWY_INLINE M Finish(V bailout, M valid, std::uint8_t* bits) {
    const __m256d in = _mm256_and_pd(
        Inside(_mm256_mul_pd(zr.raw, zr.raw), _mm256_mul_pd(zi.raw, zi.raw), bailout.raw),
        valid.raw);
    *bits = static_cast<std::uint8_t>(_mm256_movemask_pd(in));
    return M{in};
  }
};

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

// The lanes of v where m is set, moved to the front. Highway's own Compress of 64-bit lanes
// copies a table onto the stack at every call; this does the same without the copy.
HWY_INLINE V Pack(V v, M m) {
  static constexpr PackTable kTable;
  const __m256i idx =
      _mm256_load_si256(reinterpret_cast<const __m256i*>(kTable.idx[_mm256_movemask_pd(m.raw)]));
  return V{_mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(v.raw), idx))};
}

}  // namespace escape_step
#endif  // HWY_TARGET == HWY_AVX2
}  // namespace HWY_NAMESPACE
}  // namespace kelvaro
HWY_AFTER_NAMESPACE();

#endif  // include guard
