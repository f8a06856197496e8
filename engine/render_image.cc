// The image renderer: the plain scan of one kernel call per sample, the file
// around a scan, and RenderImage itself.
#include "engine/render_image.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/bmp_writer.h"
#include "engine/box_average.h"
#include "engine/escape_kernels.h"
#include "engine/fast_scan.h"
#include "engine/output_file.h"
#include "engine/sample_colour.h"
#include "platform/shell_execute.h"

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

bool ScanView(const RenderSettings& s, ByteSink* pixels, RenderPath path, Scanner* scanner) {
  if (s.supersample > 1) {
    // The larger view, its rows averaged in blocks on their way to the sink.
    RenderSettings large = s;
    large.width *= s.supersample, large.height *= s.supersample, large.supersample = 1;
    if (!pixels) return ScanView(large, nullptr, path, scanner);
    BoxAverage box(*pixels, s.width, s.supersample);
    return ScanView(large, &box, path, scanner);
  }
  const ViewGeometry view = ComputeViewGeometry(s);
  EscapeStats stats;
  stats.minCount = s.iterations;
  if (path == RenderPath::kPlain) {
    ScanPlain(s, view, pixels, stats);
  } else {
    std::optional<Scanner> own;
    (scanner ? *scanner : own.emplace()).Scan(s, view, pixels, stats);
  }
  return IsInteresting(stats);
}

bool WriteBmp(const RenderSettings& s, ByteSink& out, RenderPath path, Scanner* scanner) {
  WriteBmpHeader(out, s.height, s.width);
  PaddedRows rows(out, s.width);
  return ScanView(s, &rows, path, scanner);
}

bool Render(const RenderSettings& s, const char* fileName, std::string* error,
            const RenderOptions& options) {
  if (error) error->clear();
  if (fileName == nullptr) return ScanView(s, nullptr, options.path, options.scanner);
  OutputFile out;
  if (!out.Create(fileName)) {
    if (error) *error = out.error();
    return true;
  }
  if (BmpFileSize(s.height, s.width) > kBmpMaxFileSize) {
    out.Abandon();
    if (error) {
      *error = "Could not write \"" + out.shown_path() + "\": a BMP file of " +
               std::to_string(s.width) + " x " + std::to_string(s.height) +
               " pixels would pass 4 GiB";
    }
    return true;
  }
  const bool verdict = WriteBmp(s, out, options.path, options.scanner);
  if (!out.Commit()) {
    if (error) *error = out.error();
  } else if (options.open) {
    ShellExecuteA(nullptr, "Open", out.open_name().c_str(), nullptr, out.open_directory(),
                  SW_SHOWDEFAULT);
  }
  return verdict;
}

}  // namespace kelvaro

bool RenderImage(bool writeFile, double x, double y, double zoom, double cr, double ci,
                 ChannelFunc redFunc, ChannelFunc greenFunc, ChannelFunc blueFunc,
                 unsigned char invert, unsigned char luma, unsigned char julia,
                 unsigned char redLevel, unsigned char greenLevel, unsigned char blueLevel,
                 unsigned char bichrome, double gamma, int height, int width, const char* fileName,
                 std::string* error) {
  kelvaro::RenderSettings s;
  s.x = x, s.y = y, s.zoom = zoom, s.julia = julia, s.cr = cr, s.ci = ci;
  s.redFunc = redFunc, s.greenFunc = greenFunc, s.blueFunc = blueFunc;
  s.invert = invert, s.luma = luma, s.redLevel = redLevel, s.greenLevel = greenLevel;
  s.blueLevel = blueLevel, s.bichrome = bichrome, s.gamma = gamma;
  s.width = width, s.height = height;
  // A missing name cannot be created, like any other.
  return kelvaro::Render(s, writeFile ? (fileName ? fileName : "") : nullptr, error);
}
