// The image renderer: the plain scan of one kernel call per sample, the fast one, and the bitmap
// around a scan.
#include "engine/scan_view.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/bmp_writer.h"
#include "engine/box_average.h"
#include "engine/escape_kernels.h"
#include "engine/fast_scan.h"
#include "engine/sample_colour.h"

namespace kelvaro {
namespace {

using Kernel = int (*)(double, double, double, double, double, EscapeStats&, int*, int*, int*);

// Samples whose bytes the plain scan gathers before writing them: a row, or a piece of a wide one.
constexpr int kPlainPieceSamples = 1 << 12;

// One kernel call per sample in scan order, the bytes written a row or a piece of a row at a time.
void ScanPlain(const RenderSettings& s, const ViewGeometry& v, ByteSink* pixels,
               EscapeStats& stats) {
  const Kernel kernel = s.julia ? IterateJulia : IterateMandelbrot;
  const int pieceSamples = std::min(s.width, kPlainPieceSamples);
  std::vector<std::uint8_t> piece(pixels ? 3 * static_cast<std::size_t>(pieceSamples) : 0);
  double ys = v.ymin;
  for (int r = 0; r < s.height; ++r) {
    double xs = v.xmin;
    for (int col0 = 0; col0 < s.width; col0 += pieceSamples) {
      if (pixels && pixels->failed()) return;  // the rest could not be written either
      const int samples = std::min(pieceSamples, s.width - col0);
      for (int k = 0; k < samples; ++k) {
        int geoX = 0, geoY = 0, geoDist = 0;
        const int n = kernel(xs, ys, s.cr, s.ci, s.iterations, stats, &geoX, &geoY, &geoDist);
        if (pixels) {
          ColourSample(s, s.iterations, n, geoX, geoY, geoDist,
                       &piece[3 * static_cast<std::size_t>(k)]);
        }
        xs += v.dx;
      }
      if (pixels) pixels->Write(piece.data(), 3 * static_cast<std::size_t>(samples));
    }
    ys += v.dy;
  }
}

}  // namespace

bool ScanView(const RenderSettings& s, ByteSink* pixels, const ScanOptions& options) {
  if (s.supersample > 1) {
    // The larger view, its rows averaged in blocks on their way to the sink.
    RenderSettings large = s;
    large.width *= s.supersample, large.height *= s.supersample, large.supersample = 1;
    if (!pixels) return ScanView(large, nullptr, options);
    BoxAverage box(*pixels, s.width, s.supersample);
    return ScanView(large, &box, options);
  }
  const ViewGeometry view = ComputeViewGeometry(s);
  EscapeStats stats;
  stats.minCount = s.iterations;
  if (options.path == RenderPath::kPlain) {
    ScanPlain(s, view, pixels, stats);
  } else {
    std::optional<Scanner> own;
    (options.scanner ? *options.scanner : own.emplace()).Scan(s, view, pixels, stats);
  }
  return IsInteresting(stats);
}

bool WriteBmp(const RenderSettings& s, ByteSink& out, const ScanOptions& options) {
  WriteBmpHeader(out, s.height, s.width);
  PaddedRows rows(out, s.width);
  return ScanView(s, &rows, options);
}

}  // namespace kelvaro
