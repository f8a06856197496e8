// The image renderer: the fast path (SIMD escape loop on every core, scan-order replay of the
// kernel state, whole rows written) and the plain path of one kernel call per sample.
#include "engine/render_image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/bmp_writer.h"
#include "engine/escape_batch.h"
#include "engine/escape_kernels.h"
#include "engine/output_file.h"
#include "engine/parallel_for.h"
#include "engine/sample_colour.h"
#include "platform/shell_execute.h"

namespace {

constexpr double kInv255 = 1.0 / 255.0;  // the double nearest 1/255; 255 * kInv255 == 1.0
constexpr int kLimit = 256;
constexpr double kLimitD = kLimit;
// Samples per band of the fast path: its buffers take about 30 bytes a sample.
constexpr std::size_t kBandSamples = 1 << 18;
// Samples per task of the escape loop: enough to keep lanes full, small enough to share out.
constexpr std::size_t kChunkSamples = 1 << 13;

using Kernel = int (*)(double, double, double, double, double, EscapeStats&, int*, int*, int*);

// What a scan needs besides the colours: the sample grid and the kernel.
struct Scan {
  bool writeFile, julia;
  double cr, ci, xmin, ymin, dx, dy;
  int height, width;
};

// One kernel call per sample in scan order, each sample's bytes put as soon as they are known.
void ScanPlain(const Scan& s, const ColourSettings& colours, OutputFile& out, EscapeStats& stats) {
  const Kernel kernel = s.julia ? IterateJulia : IterateMandelbrot;
  double ys = s.ymin;
  for (int row = 0; row < s.height; ++row) {
    double xs = s.xmin;
    for (int col = 0; col < s.width; ++col) {
      int geoX = 0, geoY = 0, geoDist = 0;
      const int n = kernel(xs, ys, s.cr, s.ci, kLimitD, stats, &geoX, &geoY, &geoDist);
      if (s.writeFile) {
        std::uint8_t bgr[3];
        ColourSample(colours, n, geoX, geoY, geoDist, bgr);
        out.Put(bgr[0]);
        out.Put(bgr[1]);
        out.Put(bgr[2]);
      }
      xs += s.dx;
    }
    ys += s.dy;
  }
}

// Bands of rows: the escape loop over every core, then the kernel state replayed in scan order,
// then the rows coloured over every core and written in order.
void ScanFast(const Scan& s, const ColourSettings& colours, OutputFile& out, EscapeStats& stats) {
  if (s.height <= 0 || s.width <= 0) return;
  KernelState& state = s.julia ? g_juliaState : g_mandelbrotState;
  const std::size_t width = static_cast<std::size_t>(s.width);
  const std::size_t bandRows = std::min<std::size_t>(
      static_cast<std::size_t>(s.height), std::max<std::size_t>(1, kBandSamples / width));
  const std::size_t bandSamples = bandRows * width;

  // Every row's xs are the same: accumulated once.
  std::vector<double> xs(width);
  double x = s.xmin;
  for (double& v : xs) {
    v = x;
    x += s.dx;
  }
  std::vector<double> ys(bandRows), rowStartMax(bandRows);
  // Every element is written before it is read: no need to clear the band's buffers.
  const auto count = std::make_unique_for_overwrite<int[]>(bandSamples);
  const auto zr = std::make_unique_for_overwrite<double[]>(bandSamples);
  const auto zi = std::make_unique_for_overwrite<double[]>(bandSamples);
  const auto dist = std::make_unique_for_overwrite<double[]>(bandSamples);
  const auto bytes =
      std::make_unique_for_overwrite<std::uint8_t[]>(s.writeFile ? bandSamples * 3 : 0);
  std::optional<ColourTable> table;
  if (s.writeFile) table.emplace(colours);
  const EscapeResults results{count.get(), zr.get(), zi.get(), dist.get()};
  const SampleGrid grid{xs.data(), ys.data(), width};

  double y = s.ymin;
  for (std::size_t row0 = 0; row0 < static_cast<std::size_t>(s.height); row0 += bandRows) {
    const std::size_t rows = std::min(bandRows, static_cast<std::size_t>(s.height) - row0);
    for (std::size_t r = 0; r < rows; ++r) {
      ys[r] = y;
      y += s.dy;
    }
    const std::size_t samples = rows * width;
    const std::size_t chunks = (samples + kChunkSamples - 1) / kChunkSamples;
    ParallelFor(chunks, [&](std::size_t c) {
      EscapeSamples(s.julia, s.cr, s.ci, grid, c * kChunkSamples,
                    std::min(samples, (c + 1) * kChunkSamples), results);
    });

    // The kernel state in scan order: y0 is constant along a row, so only a row's first sample
    // can reset the running maximum.
    for (std::size_t r = 0; r < rows; ++r) {
      if (ys[r] < state.prevY) state.maxDist = 0.0;
      state.prevY = ys[r];
      rowStartMax[r] = state.maxDist;
      double m = state.maxDist;
      int maxEscape = stats.maxEscape, minCount = stats.minCount;
      const int* n = &count[r * width];
      const double* dr = &dist[r * width];
      // Branch-free: a sample that does not escape has the distance -1, below any maximum.
      for (std::size_t c = 0; c < width; ++c) {
        m = dr[c] > m ? dr[c] : m;
        const int escapeCount = n[c] < kLimit ? n[c] : 0;
        maxEscape = escapeCount > maxEscape ? escapeCount : maxEscape;
        minCount = n[c] < minCount ? n[c] : minCount;
      }
      stats.maxEscape = maxEscape;
      stats.minCount = minCount;
      state.maxDist = m;
    }
    if (!s.writeFile) continue;

    const bool readsX = table->ReadsGeometry(0), readsY = table->ReadsGeometry(1);
    const bool readsDist = table->ReadsGeometry(2);
    ParallelFor(rows, [&](std::size_t r) {
      double m = rowStartMax[r];
      const double y0 = ys[r];
      for (std::size_t c = 0, k = r * width; c < width; ++c, ++k) {
        int geoX = 0, geoY = 0, geoDist = 0;
        if (count[k] < kLimit) {
          if (dist[k] > m) m = dist[k];
          if (readsX) geoX = TruncateToRange((xs[c] - zr[k]) / m * kLimitD, -256, 256);
          if (readsY) geoY = TruncateToRange((y0 - zi[k]) / m * kLimitD, -256, 256);
          if (readsDist) geoDist = TruncateToRange(dist[k] / m * kLimitD, -256, 256);
        }
        table->Colour(count[k], geoX, geoY, geoDist, &bytes[k * 3]);
      }
    });
    out.Write(bytes.get(), samples * 3);
  }
}

}  // namespace

int ApplyGamma(int v, double gamma) {
  const double t = static_cast<double>(v & 0xFF) * kInv255;
  const double r = std::pow(t, gamma) * 255.0;
  return TruncateToRange(r, 0, 255);
}

bool RenderImageVia(RenderPath path, bool writeFile, double x, double y, double zoom, double cr,
                    double ci, ChannelFunc redFunc, ChannelFunc greenFunc, ChannelFunc blueFunc,
                    unsigned char invert, unsigned char luma, unsigned char julia,
                    unsigned char redLevel, unsigned char greenLevel, unsigned char blueLevel,
                    unsigned char bichrome, double gamma, int height, int width,
                    const char* fileName, std::string* error) {
  if (error) error->clear();
  OutputFile out;
  if (writeFile && !out.Create(fileName)) {
    if (error) *error = out.error();
    return true;
  }

  const double h = (height * zoom) / width;
  const double xmin = x - zoom * 0.5;
  const double ymin = y - h * 0.5;
  const double xmax = xmin + zoom;
  const double ymax = h + ymin;
  const double dx = (xmax - xmin) / width;
  const double dy = (ymax - ymin) / height;

  if (writeFile) WriteBmpHeader(out, height, width);

  const Scan scan{writeFile, julia != 0, cr, ci, xmin, ymin, dx, dy, height, width};
  EscapeStats stats;
  const ColourSettings colours{redFunc,  greenFunc,  blueFunc,  invert,   luma,
                               redLevel, greenLevel, blueLevel, bichrome, gamma};
  if (path == RenderPath::kPlain) {
    ScanPlain(scan, colours, out, stats);
  } else {
    ScanFast(scan, colours, out, stats);
  }

  if (writeFile) {
    if (out.Commit()) {
      ShellExecuteA(nullptr, "Open", out.absolute_path().c_str(), nullptr, nullptr, SW_SHOWDEFAULT);
    } else if (error) {
      *error = out.error();
    }
  }
  return stats.maxEscape >= 160 && stats.minCount <= 80;
}

bool RenderImage(bool writeFile, double x, double y, double zoom, double cr, double ci,
                 ChannelFunc redFunc, ChannelFunc greenFunc, ChannelFunc blueFunc,
                 unsigned char invert, unsigned char luma, unsigned char julia,
                 unsigned char redLevel, unsigned char greenLevel, unsigned char blueLevel,
                 unsigned char bichrome, double gamma, int height, int width, const char* fileName,
                 std::string* error) {
  return RenderImageVia(RenderPath::kFast, writeFile, x, y, zoom, cr, ci, redFunc, greenFunc,
                        blueFunc, invert, luma, julia, redLevel, greenLevel, blueLevel, bichrome,
                        gamma, height, width, fileName, error);
}
