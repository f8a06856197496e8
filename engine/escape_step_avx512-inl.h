// The escape loop's step on AVX-512 and newer: eight lanes per vector, 32 vector registers and
// mask registers. Included by engine/escape_batch.cc once per target; only those passes define
// anything.
#if defined(KELVARO_ENGINE_ESCAPE_STEP_AVX512_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef KELVARO_ENGINE_ESCAPE_STEP_AVX512_INL_H_
#undef KELVARO_ENGINE_ESCAPE_STEP_AVX512_INL_H_
#else
#define KELVARO_ENGINE_ESCAPE_STEP_AVX512_INL_H_
#endif

#include <cstddef>
#include <cstdint>

#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace kelvaro {
namespace HWY_NAMESPACE {
#if HWY_TARGET <= HWY_AVX3
namespace escape_step {

using V = hwy::HWY_NAMESPACE::Vec512<double>;
using M = hwy::HWY_NAMESPACE::Mask512<double>;

// Vectors in flight: enough to hide the latency of one step (the mask of one step feeds the
// masked updates of the next) without spilling registers.
constexpr std::size_t kGroups = 6;
// The point is tested after each step: the inside bits of the point after k steps of a round are
// in byte k - 1 (k - 1 + kBitsAt).
constexpr int kBitsAt = 0;

// The orbit of one vector of lanes during a round: the point, zr^2 - zi^2 carried from the step
// before, and the mask of the lanes still inside, which a lane leaves when it escapes.
struct Orbit {
  V zr, zi, dd;
  M inside;

  // Takes up a vector of lanes at the start of a round; only the valid lanes are inside.
  HWY_INLINE void Start(V zr0, V zi0, M valid) {
    zr = zr0, zi = zi0, inside = valid;
    dd = hwy::HWY_NAMESPACE::Sub(hwy::HWY_NAMESPACE::Mul(zr, zr), hwy::HWY_NAMESPACE::Mul(zi, zi));
  }

  // The start points are not tested: the first step is like any other.
  HWY_INLINE void First(V cRe, V cIm, V bailout, std::uint8_t* bits) {
    Step(cRe, cIm, bailout, bits);
  }

  // One step of the lanes inside: zi' = 2 (zr zi) + c_im, zr' = dd + c_re; then the lanes whose
  // new sum is >= the bailout leave the mask (a NaN sum stays inside, as in the kernels), which
  // is stored to *bits.
  HWY_INLINE void Step(V cRe, V cIm, V bailout, std::uint8_t* bits) {
    // Written out: the compiler's version shuffles the masks through general registers and runs
    // about a tenth slower. The compare takes the old mask as its write mask and writes the new
    // one to a register of the compiler's choosing, so that GCC need not copy masks between
    // registers from one step to the next (a copy lies on the path of every step).
    __m512d t, u;
    __mmask8 next;
    asm("vmulpd %[zi], %[zr], %[t]\n\t"
        "vaddpd %[t], %[t], %[t]\n\t"
        "vaddpd %[cim], %[t], %[zi]%{%[in]%}\n\t"
        "vaddpd %[cre], %[dd], %[zr]%{%[in]%}\n\t"
        "vmulpd %[zr], %[zr], %[t]\n\t"
        "vmulpd %[zi], %[zi], %[u]\n\t"
        "vsubpd %[u], %[t], %[dd]\n\t"
        "vaddpd %[u], %[t], %[t]\n\t"
        "vcmppd $0x19, %[bail], %[t], %[next]%{%[in]%}\n\t"  // not greater or equal, or unordered
        "kmovb %[next], %[bits]"
        : [zr] "+v"(zr.raw), [zi] "+v"(zi.raw), [dd] "+v"(dd.raw), [next] "=Yk"(next), [t] "=&v"(t),
          [u] "=&v"(u), [bits] "=m"(*bits)
        : [cre] "v"(cRe.raw), [cim] "v"(cIm.raw), [bail] "v"(bailout.raw), [in] "Yk"(inside.raw));
    inside.raw = next;
  }

  // The lanes still inside after the round (only valid lanes ever were).
  HWY_INLINE M Finish(V, M, std::uint8_t*) const { return inside; }
};

// The lanes of v where m is set, moved to the front.
HWY_INLINE V Pack(V v, M m) { return V{_mm512_maskz_compress_pd(m.raw, v.raw)}; }

}  // namespace escape_step
#endif  // HWY_TARGET <= HWY_AVX3
}  // namespace HWY_NAMESPACE
}  // namespace kelvaro
HWY_AFTER_NAMESPACE();

#endif  // include guard
