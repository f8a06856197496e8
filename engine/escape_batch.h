// The escape loop for many samples at once, vectorised and dispatched to the widest SIMD unit.
#pragma once

#include <cstddef>

namespace kelvaro {

// A band of rows of a view: every row shares the xs of its samples; row r lies at ys[r]. Sample k
// of the band is column k % width of row k / width.
struct SampleGrid {
  const double* xs;
  const double* ys;
  std::size_t width;
};

// Results per sample of a band, indexed like the grid's samples.
struct EscapeResults {
  int* count;  // iterations survived, 256 for a sample that does not escape
  double* zr;  // first orbit point outside the disc; set for escaping samples only
  double* zi;
  double* dist;  // its distance from the sample point; -1.0 for a sample that does not escape
};

// Runs the Mandelbrot (julia false) or Julia escape loop, with c = (cr, ci), on samples
// [begin, end) of grid, with the same IEEE operations in the same order as the per-sample
// kernels. Touches no kernel state.
void EscapeSamples(bool julia, double cr, double ci, const SampleGrid& grid, std::size_t begin,
                   std::size_t end, const EscapeResults& out);

}  // namespace kelvaro
