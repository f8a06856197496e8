// Smooth escape values and gradient colours of many samples at once, vectorised and dispatched
// to the widest SIMD unit: the same bits as the per-sample functions of sample_colour.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/sample_colour.h"

namespace kelvaro {

// The escape values of n samples: count + EscapeFraction(zr, zi) when smooth, else the count;
// NaN for a count of limit (a sample that does not escape). zr and zi are read only when smooth.
void EscapeValues(const int* count, const double* zr, const double* zi, std::size_t n, int limit,
                  bool smooth, double* v);

// The bytes of n neighbouring samples of one row from their escape values v[0..n) through the
// table's gradient (GradientColour), each lit by the relief (ReliefLight with scale) from the
// sample before it (for the first, left) and below[0..n), when the table has a relief.
void GradientColours(const ColourTable& table, const double* v, double left, const double* below,
                     std::size_t n, double scale, std::uint8_t* out);

}  // namespace kelvaro
