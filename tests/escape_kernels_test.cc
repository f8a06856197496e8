// Escape-time kernels: counts, bailout edges, NaN orbits, statistics and the running state.
#include "engine/escape_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

class Kernels : public ::testing::Test {
 protected:
  void SetUp() override {
    g_mandelbrotState = KernelState{};
    g_juliaState = KernelState{};
  }
  EscapeStats stats_;
  int gx_ = 999, gy_ = 999, gd_ = 999;
};

TEST_F(Kernels, MandelbrotEscapesAtExactlyTheBailout) {
  EXPECT_EQ(IterateMandelbrot(-2.0, 0.0, 5.0, 5.0, 256.0, stats_, &gx_, &gy_, &gd_), 0);
  EXPECT_EQ(g_mandelbrotState.maxDist, 4.0);
  EXPECT_EQ(gx_, -256);
  EXPECT_EQ(gy_, 0);
  EXPECT_EQ(gd_, 256);
  EXPECT_EQ(stats_.maxEscape, 0);
  EXPECT_EQ(stats_.minCount, 0);
}

TEST_F(Kernels, JuliaEscapesAtExactlyTheBailout) {
  EXPECT_EQ(IterateJulia(7.0, 0.0, 1.0, 0.0, 256.0, stats_, &gx_, &gy_, &gd_), 0);
  EXPECT_EQ(g_juliaState.maxDist, 43.0);
  EXPECT_EQ(IterateJulia(7.0, 0.0, 0.5, 0.0, 256.0, stats_), 1);  // 49.5^2 = 2450.25 stays
}

TEST_F(Kernels, CountsAndStatistics) {
  struct Row {
    double x0;
    int count, maxEscape, minCount;
  };
  // Each row continues the statistics of the rows before it.
  const Row rows[] = {
      {0.5, 3, 3, 3},     // 0.75, 1.0625, 1.62890625 stay; 3.1533... leaves
      {0.0, 256, 3, 3},   // never escapes: maxEscape unchanged
      {0.25, 256, 3, 3},  // the cusp never escapes either
      {0.3, 10, 10, 3},   // a slower escape raises maxEscape
      {-2.0, 0, 10, 0},   // a faster one lowers minCount
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.x0);
    EXPECT_EQ(IterateMandelbrot(r.x0, 0.0, 0.0, 0.0, 256.0, stats_, &gx_, &gy_, &gd_), r.count);
    EXPECT_EQ(stats_.maxEscape, r.maxEscape);
    EXPECT_EQ(stats_.minCount, r.minCount);
  }
}

TEST_F(Kernels, NoEscapeLeavesStatsAndMaxDistAlone) {
  EXPECT_EQ(IterateMandelbrot(0.0, 0.0, 0.0, 0.0, 256.0, stats_, &gx_, &gy_, &gd_), 256);
  EXPECT_EQ(IterateMandelbrot(0.25, 0.0, 0.0, 0.0, 256.0, stats_), 256);
  EXPECT_EQ(stats_.maxEscape, 0);
  EXPECT_EQ(stats_.minCount, 256);
  EXPECT_EQ(g_mandelbrotState.maxDist, 0.0);
}

TEST_F(Kernels, NanOrbitNeverEscapes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(IterateMandelbrot(nan, 0.0, 0.0, 0.0, 256.0, stats_, &gx_, &gy_, &gd_), 256);
  EXPECT_EQ(IterateJulia(0.0, 0.0, nan, 0.0, 256.0, stats_, &gx_, &gy_, &gd_), 256);
  EXPECT_EQ(stats_.maxEscape, 0);
  EXPECT_EQ(IterateMandelbrot(inf, 0.0, 0.0, 0.0, 256.0, stats_), 256);  // inf * 0 is NaN
  // A point whose first square overflows escapes at once with an infinite distance; its
  // geometry (inf / inf) still lands in range.
  EXPECT_EQ(IterateMandelbrot(1e200, 0.0, 0.0, 0.0, 256.0, stats_, &gx_, &gy_, &gd_), 0);
  EXPECT_EQ(g_mandelbrotState.maxDist, inf);
  EXPECT_GE(gx_, -256);
  EXPECT_LE(gx_, 256);
  EXPECT_GE(gd_, 0);
  EXPECT_LE(gd_, 256);
}

TEST_F(Kernels, MandelbrotIgnoresTheJuliaConstant) {
  EscapeStats other;
  int ox, oy, od;
  IterateMandelbrot(0.3, 0.4, 0.0, 0.0, 256.0, stats_, &gx_, &gy_, &gd_);
  g_mandelbrotState = KernelState{};
  const int n = IterateMandelbrot(0.3, 0.4, -1.7, 3.3, 256.0, other, &ox, &oy, &od);
  EXPECT_EQ(n, stats_.minCount);
  EXPECT_EQ(ox, gx_);
  EXPECT_EQ(oy, gy_);
  EXPECT_EQ(od, gd_);
}

TEST_F(Kernels, ResetRuleFollowsThePreviousY) {
  g_juliaState.prevY = 0.5;
  g_juliaState.maxDist = 10.0;
  IterateJulia(0.0, 0.3, 0.0, 0.0, 256.0, stats_);  // lower: resets, then does not escape
  EXPECT_EQ(g_juliaState.maxDist, 0.0);
  EXPECT_EQ(g_juliaState.prevY, 0.3);
  g_juliaState.maxDist = 10.0;
  IterateJulia(0.0, 0.3, 0.0, 0.0, 256.0, stats_);  // equal: no reset
  EXPECT_EQ(g_juliaState.maxDist, 10.0);
  IterateJulia(0.0, 0.7, 0.0, 0.0, 256.0, stats_);  // higher: no reset
  EXPECT_EQ(g_juliaState.maxDist, 10.0);
  EXPECT_EQ(g_juliaState.prevY, 0.7);
}

TEST_F(Kernels, EqualDistanceKeepsMaxLargerRaisesItFirst) {
  // Julia c = 1: the sample 7 escapes with d = 43.
  g_juliaState.prevY = 0.0;
  g_juliaState.maxDist = 86.0;
  IterateJulia(7.0, 0.0, 1.0, 0.0, 256.0, stats_, &gx_, &gy_, &gd_);
  EXPECT_EQ(g_juliaState.maxDist, 86.0);
  EXPECT_EQ(gd_, 128);  // normalised by the larger maximum
  g_juliaState.maxDist = 43.0;
  IterateJulia(7.0, 0.0, 1.0, 0.0, 256.0, stats_, &gx_, &gy_, &gd_);
  EXPECT_EQ(g_juliaState.maxDist, 43.0);
  EXPECT_EQ(gd_, 256);
  g_juliaState.maxDist = 20.0;
  IterateJulia(7.0, 0.0, 1.0, 0.0, 256.0, stats_, &gx_, &gy_, &gd_);
  EXPECT_EQ(g_juliaState.maxDist, 43.0);  // raised before its own geometry
  EXPECT_EQ(gd_, 256);
  EXPECT_EQ(gx_, -256);
}

TEST_F(Kernels, EachKernelKeepsItsOwnState) {
  g_mandelbrotState = {0.25, 3.0};
  IterateJulia(7.0, -1.0, 1.0, 0.0, 256.0, stats_);  // resets and raises only its own state
  EXPECT_EQ(g_mandelbrotState.prevY, 0.25);
  EXPECT_EQ(g_mandelbrotState.maxDist, 3.0);
  const KernelState julia = g_juliaState;
  IterateMandelbrot(-2.0, -5.0, 0.0, 0.0, 256.0, stats_);
  EXPECT_EQ(g_juliaState.prevY, julia.prevY);
  EXPECT_EQ(g_juliaState.maxDist, julia.maxDist);
}

TEST_F(Kernels, ZeroOverZeroGeometryStaysInRange) {
  // The first point outside is the sample itself (50^2 - 2450 = 50), so d and maxDist are 0.
  EXPECT_EQ(IterateJulia(50.0, 0.0, -2450.0, 0.0, 256.0, stats_, &gx_, &gy_, &gd_), 0);
  EXPECT_EQ(g_juliaState.maxDist, 0.0);
  for (int v : {gx_, gy_, gd_}) {
    EXPECT_GE(v, -256);
    EXPECT_LE(v, 256);
  }
}

}  // namespace
