// The image renderer: the fast path (SIMD escape loop on every core, scan-order replay of the
// kernel state, whole rows written) and the plain path of one kernel call per sample.
#include "engine/render_image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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
constexpr std::size_t kMinTaskSamples = 1 << 10;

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
    if (s.writeFile && out.failed()) return;  // the file is lost: no point scanning on
  }
}

// What one task of the escape loop found out about its samples, for the scan-order replay.
struct TaskSummary {
  int maxEscape, minCount;  // as EscapeStats, over the task's samples
  bool reset;               // a row starting in the task resets the running maximum
  double tailMax;           // the running maximum at the task's end, counted from its last reset
                            // (from 0) or, without one, from -1
};

// Buffers of one band, kept by the rendering thread between renders so that a series of trials
// does not fault in fresh pages for each.
struct BandBuffers {
  std::vector<double> xs, ys;
  std::vector<std::uint8_t> reset;  // per row: its first sample resets the running maximum
  std::vector<int> count;
  std::vector<double> zr, zi, dist, startMax;
  std::vector<TaskSummary> tasks;
  std::vector<std::uint8_t> bytes[2];  // one band being coloured, the one before being written

  // Gives back memory beyond what a band of the usual size needs.
  void Trim(std::size_t keepSamples) {
    if (count.capacity() <= keepSamples) return;
    *this = BandBuffers{};
  }
};

// Colours samples [begin, end) of a band whose channels read geometry. m is the running maximum
// before sample begin; rows whose first sample resets it start again from 0.
void ColourWithGeometry(const ColourTable& table, const BandBuffers& b, std::size_t width,
                        std::size_t begin, std::size_t end, double m, std::uint8_t* bytes) {
  const bool readsX = table.ReadsGeometry(0), readsY = table.ReadsGeometry(1);
  const bool readsDist = table.ReadsGeometry(2);
  const int* count = b.count.data();
  const double *zr = b.zr.data(), *zi = b.zi.data(), *dist = b.dist.data(), *xs = b.xs.data();
  for (std::size_t k = begin; k < end;) {
    const std::size_t row = k / width, rowStart = row * width;
    const std::size_t rowEnd = std::min(end, rowStart + width);
    if (k == rowStart && b.reset[row]) m = 0.0;
    const double y0 = b.ys[row];
    for (; k < rowEnd; ++k) {
      int geoX = 0, geoY = 0, geoDist = 0;
      if (count[k] < kLimit) {
        if (dist[k] > m) m = dist[k];
        if (readsX) geoX = TruncateToRange((xs[k - rowStart] - zr[k]) / m * kLimitD, -256, 256);
        if (readsY) geoY = TruncateToRange((y0 - zi[k]) / m * kLimitD, -256, 256);
        if (readsDist) geoDist = TruncateToRange(dist[k] / m * kLimitD, -256, 256);
      }
      table.Colour(count[k], geoX, geoY, geoDist, &bytes[k * 3]);
    }
  }
}

// Statistics and the running maximum over samples [begin, end) of a band.
TaskSummary Summarise(const BandBuffers& b, std::size_t width, std::size_t begin, std::size_t end) {
  TaskSummary t{0, kLimit, false, -1.0};
  const int* count = b.count.data();
  const double* dist = b.dist.data();
  double m = -1.0;
  int maxEscape = 0, minCount = kLimit;
  for (std::size_t k = begin; k < end;) {
    const std::size_t row = k / width, rowStart = row * width;
    const std::size_t rowEnd = std::min(end, rowStart + width);
    if (k == rowStart && b.reset[row]) m = 0.0, t.reset = true;
    // Branch-free: a sample that does not escape has the distance -1, below any maximum.
    for (; k < rowEnd; ++k) {
      m = dist[k] > m ? dist[k] : m;
      const int escapeCount = count[k] < kLimit ? count[k] : 0;
      maxEscape = escapeCount > maxEscape ? escapeCount : maxEscape;
      minCount = count[k] < minCount ? count[k] : minCount;
    }
  }
  t.maxEscape = maxEscape;
  t.minCount = minCount;
  t.tailMax = m;
  return t;
}

// Bands of rows. Per band: the escape loop over every core, each task summing up its samples (and
// colouring them when the colours depend on the count alone) while the calling thread first writes
// the band before; then the kernel state replayed over the tasks' summaries in scan order; then,
// when the colours read geometry, the samples coloured over every core from the running maximum
// at each task's start.
void ScanFast(const Scan& s, const ColourSettings& colours, OutputFile& out, EscapeStats& stats) {
  if (s.height <= 0 || s.width <= 0) return;
  KernelState& state = s.julia ? g_juliaState : g_mandelbrotState;
  const std::size_t width = static_cast<std::size_t>(s.width);
  const std::size_t height = static_cast<std::size_t>(s.height);
  const std::size_t bandRows =
      std::min<std::size_t>(height, std::max<std::size_t>(1, kBandSamples / width));
  const std::size_t bandSamples = bandRows * width;
  // Small bands go in smaller tasks, so that both cores get a share to the end.
  const std::size_t taskSamples =
      std::clamp<std::size_t>(bandSamples / 16, kMinTaskSamples, kChunkSamples);

  thread_local BandBuffers buffers;
  BandBuffers& b = buffers;  // the tasks on other threads must see this thread's buffers
  b.xs.resize(width);
  b.ys.resize(bandRows);
  b.reset.resize(bandRows);
  b.count.resize(bandSamples);
  b.zr.resize(bandSamples);
  b.zi.resize(bandSamples);
  b.dist.resize(bandSamples);
  const std::size_t maxTasks = (bandSamples + taskSamples - 1) / taskSamples;
  b.tasks.resize(maxTasks);
  b.startMax.resize(maxTasks);
  for (std::vector<std::uint8_t>& bytes : b.bytes) bytes.resize(s.writeFile ? bandSamples * 3 : 0);

  // Every row's xs are the same: accumulated once.
  double x = s.xmin;
  for (double& v : b.xs) {
    v = x;
    x += s.dx;
  }
  std::optional<ColourTable> table;
  if (s.writeFile) table.emplace(colours);
  const bool byCount = s.writeFile && !table->ReadsAnyGeometry();
  const EscapeResults results{b.count.data(), b.zr.data(), b.zi.data(), b.dist.data()};
  const SampleGrid grid{b.xs.data(), b.ys.data(), width};

  const std::uint8_t* unwritten = nullptr;  // the coloured band not yet written
  std::size_t unwrittenSize = 0;
  int side = 0;  // which bytes buffer this band colours
  double y = s.ymin;
  for (std::size_t row0 = 0; row0 < height; row0 += bandRows, side ^= 1) {
    const std::size_t rows = std::min(bandRows, height - row0);
    // y0 is constant along a row, so only a row's first sample can reset the running maximum.
    for (std::size_t r = 0; r < rows; ++r) {
      b.ys[r] = y;
      b.reset[r] = y < state.prevY;
      state.prevY = y;
      y += s.dy;
    }
    const std::size_t samples = rows * width;
    const std::size_t tasks = (samples + taskSamples - 1) / taskSamples;
    std::uint8_t* bytes = b.bytes[side].data();
    ParallelFor(
        tasks,
        [&](std::size_t t) {
          const std::size_t begin = t * taskSamples, end = std::min(samples, begin + taskSamples);
          EscapeSamples(s.julia, s.cr, s.ci, grid, begin, end, results);
          b.tasks[t] = Summarise(b, width, begin, end);
          if (byCount) table->ColourByCount(&b.count[begin], end - begin, &bytes[begin * 3]);
        },
        [&] {
          if (unwritten) out.Write(unwritten, unwrittenSize);
        });

    // The kernel state in scan order, task by task.
    double m = state.maxDist;
    for (std::size_t t = 0; t < tasks; ++t) {
      const TaskSummary& sum = b.tasks[t];
      b.startMax[t] = m;
      m = sum.reset || sum.tailMax > m ? sum.tailMax : m;
      stats.maxEscape = std::max(stats.maxEscape, sum.maxEscape);
      stats.minCount = std::min(stats.minCount, sum.minCount);
    }
    state.maxDist = m;
    unwritten = nullptr;
    if (!s.writeFile) continue;
    if (out.failed()) break;  // the band before could not be written: the file is lost

    if (!byCount) {
      ParallelFor(tasks, [&](std::size_t t) {
        const std::size_t begin = t * taskSamples, end = std::min(samples, begin + taskSamples);
        ColourWithGeometry(*table, b, width, begin, end, b.startMax[t], bytes);
      });
    }
    unwritten = bytes;
    unwrittenSize = samples * 3;
  }
  if (unwritten) out.Write(unwritten, unwrittenSize);
  b.Trim(kBandSamples);
}

}  // namespace

ViewGeometry ComputeViewGeometry(double x, double y, double zoom, int height, int width) {
  ViewGeometry v;
  const double h = (height * zoom) / width;
  v.xmin = x - zoom * 0.5;
  v.ymin = y - h * 0.5;
  v.xmax = v.xmin + zoom;
  v.ymax = h + v.ymin;
  v.dx = (v.xmax - v.xmin) / width;
  v.dy = (v.ymax - v.ymin) / height;
  return v;
}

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

  const ViewGeometry v = ComputeViewGeometry(x, y, zoom, height, width);
  if (writeFile) WriteBmpHeader(out, height, width);

  const Scan scan{writeFile, julia != 0, cr, ci, v.xmin, v.ymin, v.dx, v.dy, height, width};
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
      ShellExecuteA(nullptr, "Open", out.open_name().c_str(), nullptr, out.open_directory(),
                    SW_SHOWDEFAULT);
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
