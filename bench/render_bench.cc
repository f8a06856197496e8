// Fast and plain render paths on the start-up view (written) and on random-search trials.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/escape_batch.h"
#include "engine/escape_kernels.h"
#include "engine/render_image.h"
#include "hwy/targets.h"

namespace {

struct View {
  bool writeFile;
  unsigned char julia;
  double x;
  int width, height;
  double zoom = 3.0, cr = static_cast<float>(-0.704493), ci = static_cast<float>(-0.258180);
};

const View kViews[] = {
    {true, 1, 0.0, 8064, 5376},  // 0: start-up view, largest size, written
    {true, 1, 0.0, 1152, 768},   // 1: start-up view, written
    {false, 1, 0.0, 360, 240},   // 2: trial of the start-up view
    {false, 0, -0.5, 360, 240},  // 3: trial of the Mandelbrot view
    // 4: a Siegel disk, where no orbit escapes or repeats: the escape loop's ceiling
    {false, 1, -0.2, 360, 240, 0.1, -0.390540870218399, -0.586787907346969},
};

// Iterations that a view costs, counted with the per-sample kernel once.
double IterationsOf(const View& v) {
  static double cached[std::size(kViews)] = {};
  const std::size_t i = static_cast<std::size_t>(&v - kViews);
  if (cached[i] > 0) return cached[i];
  const KernelState saved = v.julia ? g_juliaState : g_mandelbrotState;
  const double cr = v.cr, ci = v.ci;
  const double zoom = v.zoom, h = (v.height * zoom) / v.width;
  const double xmin = v.x - zoom * 0.5, ymin = 0.0 - h * 0.5;
  const double dx = ((xmin + zoom) - xmin) / v.width, dy = ((h + ymin) - ymin) / v.height;
  EscapeStats stats;
  double total = 0, ys = ymin;
  for (int r = 0; r < v.height; ++r, ys += dy) {
    double xs = xmin;
    for (int c = 0; c < v.width; ++c, xs += dx) {
      const int n = v.julia ? IterateJulia(xs, ys, cr, ci, 256.0, stats)
                            : IterateMandelbrot(xs, ys, cr, ci, 256.0, stats);
      total += n < 256 ? n + 1 : 256;
    }
  }
  (v.julia ? g_juliaState : g_mandelbrotState) = saved;
  return cached[i] = total;
}

void BM_Render(benchmark::State& state, RenderPath path) {
  const View& v = kViews[state.range(0)];
  const double iterations = IterationsOf(v);
  const std::string file = "/tmp/kelvaro-bench-" + std::to_string(getpid()) + ".bmp";
  for (auto _ : state) {
    const bool verdict = RenderImageVia(
        path, v.writeFile, v.x, 0.0, 3.0, static_cast<float>(-0.704493),
        static_cast<float>(-0.258180), CubeRedByCount, CubeGreenByCount, CubeBlueByCount, 0, 204,
        v.julia, 255, 255, 255, 0, 2.17, v.height, v.width, file.c_str());
    benchmark::DoNotOptimize(verdict);
  }
  std::remove(file.c_str());
  const double samples = static_cast<double>(v.width) * v.height;
  state.counters["samples/s"] =
      benchmark::Counter(samples * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["iterations/s"] =
      benchmark::Counter(iterations * state.iterations(), benchmark::Counter::kIsRate);
}

// The vectorised escape loop alone on one thread, over the samples of a trial view.
void BM_EscapeLoop(benchmark::State& state) {
  const View& v = kViews[state.range(0)];
  const double zoom = v.zoom, h = (v.height * zoom) / v.width;
  const double xmin = v.x - zoom * 0.5, ymin = 0.0 - h * 0.5;
  const double dx = ((xmin + zoom) - xmin) / v.width, dy = ((h + ymin) - ymin) / v.height;
  std::vector<double> xs(v.width), ys(v.height);
  for (int c = 0; c < v.width; ++c) xs[c] = c == 0 ? xmin : xs[c - 1] + dx;
  for (int r = 0; r < v.height; ++r) ys[r] = r == 0 ? ymin : ys[r - 1] + dy;
  const std::size_t n = xs.size() * ys.size();
  std::vector<int> count(n);
  std::vector<double> zr(n), zi(n), dist(n);
  for (auto _ : state) {
    EscapeSamples(v.julia, v.cr, v.ci, {xs.data(), ys.data(), xs.size()}, 0, n,
                  {count.data(), zr.data(), zi.data(), dist.data()});
    benchmark::DoNotOptimize(count.data());
  }
  state.counters["iterations/s"] =
      benchmark::Counter(IterationsOf(v) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EscapeLoop)->ArgName("view")->DenseRange(2, 4)->Unit(benchmark::kMillisecond);

// The large written view with the plain path takes tens of seconds: one run of it.
BENCHMARK_CAPTURE(BM_Render, fast, RenderPath::kFast)
    ->ArgName("view")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Render, plain, RenderPath::kPlain)
    ->ArgName("view")
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Render, plain, RenderPath::kPlain)
    ->ArgName("view")
    ->DenseRange(1, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Puts a do-nothing xdg-open first on PATH, so that opening each finished file costs only the
// spawn and no desktop program competes for the cores. Returns its folder, empty on failure.
std::string SilenceFileOpener() {
  char dir[] = "/tmp/kelvaro-bench-opener-XXXXXX";
  if (!mkdtemp(dir)) return "";
  const std::string opener = std::string(dir) + "/xdg-open";
  if (FILE* f = std::fopen(opener.c_str(), "w")) {
    std::fputs("#!/bin/sh\nexit 0\n", f);
    std::fclose(f);
    chmod(opener.c_str(), 0755);
    const char* path = std::getenv("PATH");
    setenv("PATH", (std::string(dir) + ":" + (path ? path : "")).c_str(), 1);
  }
  return dir;
}

}  // namespace

int main(int argc, char** argv) {
  // KELVARO_BENCH_AVX2=1 measures the AVX2 code on a machine that has AVX-512.
  if (const char* avx2 = std::getenv("KELVARO_BENCH_AVX2"); avx2 && *avx2 == '1') {
    hwy::SetSupportedTargetsForTest(HWY_AVX2);
  }
  const std::string openerDir = SilenceFileOpener();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!openerDir.empty()) std::filesystem::remove_all(openerDir);
  return 0;
}
