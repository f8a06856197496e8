// The fast renderer against the plain per-sample oracle: sizes, kernels, colourings, odd views,
// kernel state carried between renders, and every SIMD target the processor runs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "hwy/targets.h"
#include "tests/support/fake_opener.h"
#include "tests/support/oracle_check.h"

namespace fs = std::filesystem;

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const ChannelFunc kFuncs[] = {CubeRedByCount,     CubeGreenByCount,  CubeBlueByCount,
                              ByteOfGeometry,     CubeRedByGeometry, CubeGreenByGeometry,
                              CubeBlueByGeometry, HalfCount};

class FastRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SharedOpener().Clear();
    char tmpl[] = "/tmp/kelvaro-fast-XXXXXX";
    dir_ = mkdtemp(tmpl);
    g_mandelbrotState = KernelState{};
    g_juliaState = KernelState{};
  }
  void TearDown() override {
    // Each render's opener runs in the background: wait for them all, so that none lands in a
    // later test's record.
    EXPECT_EQ(SharedOpener().Calls(opened_).size(), opened_);
    SharedOpener().Clear();
    fs::remove_all(dir_);
  }
  // The oracle check, counting the open that its render causes.
  void ExpectMatches(const RenderArgs& a) {
    ExpectMatchesOracle(a, dir_ + "/out.bmp");
    ++opened_;
  }

  std::string dir_;
  std::size_t opened_ = 0;
};

// The start-up Julia view or the Mandelbrot view, at a size.
RenderArgs View(bool julia, int width, int height) {
  RenderArgs a;
  a.cr = static_cast<float>(-0.704493);
  a.ci = static_cast<float>(-0.258180);
  a.julia = julia;
  a.x = julia ? 0.0 : -0.5;
  a.width = width, a.height = height;
  return a;
}

// Geometry on every channel, so that the running maximum shows in the bytes.
RenderArgs ByGeometry(RenderArgs a) {
  a.redFunc = CubeRedByGeometry, a.greenFunc = ByteOfGeometry, a.blueFunc = CubeBlueByGeometry;
  return a;
}

TEST_F(FastRenderTest, MatchesThePlainLoopOnSizesKernelsAndColourings) {
  const int sizes[][2] = {{1, 1}, {3, 5}, {385, 7}, {1152, 768}};
  const double gammas[] = {0.0, 0.5, 2.17, 7.0};
  // Case k puts function k on red, k + 3 on green and k + 5 on blue, so that over the eight cases
  // every function serves on every channel; invert and two-tone run through all four pairings.
  for (int k = 0; k < 8; ++k) {
    RenderArgs a = View(k % 2, sizes[k / 2][0], sizes[k / 2][1]);
    a.redFunc = kFuncs[k], a.greenFunc = kFuncs[(k + 3) % 8], a.blueFunc = kFuncs[(k + 5) % 8];
    a.invert = (k / 2) % 2, a.bichrome = k % 4 == 1 || k % 4 == 2;
    a.gamma = gammas[k % 4];
    a.redLevel = 255, a.greenLevel = static_cast<unsigned char>(40 * k), a.blueLevel = 199;
    SCOPED_TRACE(testing::Message() << "case " << k << ": " << a.width << " x " << a.height
                                    << (a.julia ? " Julia" : " Mandelbrot"));
    ExpectMatches(a);
  }
}

TEST_F(FastRenderTest, MatchesThePlainLoopOnOddViews) {
  struct Case {
    const char* name;
    RenderArgs a;
  };
  RenderArgs deep = ByGeometry(View(false, 385, 7));  // adding dx no longer moves xs
  deep.x = -0.743643887037151, deep.y = 0.13182590420533, deep.zoom = 1e-17;
  RenderArgs flat = ByGeometry(View(true, 40, 9));  // nor dy ys, far from the origin
  flat.x = 0.1, flat.y = 1e6, flat.zoom = 1e-12;
  RenderArgs nanCentre = View(true, 37, 5);
  nanCentre.x = kNan;
  RenderArgs nanY = View(false, 37, 5);
  nanY.y = kNan;
  RenderArgs nanZoom = View(false, 37, 5);
  nanZoom.zoom = kNan;
  RenderArgs infCentre = ByGeometry(View(true, 37, 5));
  infCentre.y = kInf;
  RenderArgs nanConstant = View(true, 37, 5);
  nanConstant.ci = kNan;
  RenderArgs flipped = ByGeometry(View(true, 64, 48));  // rows run downward: a reset each row
  flipped.zoom = -3.0;
  // Resets in mid-task: rows do not line up with the tasks of the escape loop.
  RenderArgs flippedWide = ByGeometry(View(false, 385, 61));
  flippedWide.zoom = -3.0;
  // Colours by count alone, over several bands: each band is coloured inside the escape loop
  // while the band before it is written.
  RenderArgs byCountBands = View(true, 1000, 700);
  // Samples whose first orbit point lands exactly on the bailout: (7, 0) with c = 1 for Julia
  // (50 + 0i), and (-2, 0) for Mandelbrot (2 + 0i).
  RenderArgs juliaOnBailout = ByGeometry(View(true, 3, 1));
  juliaOnBailout.x = 8.5, juliaOnBailout.y = 0.5, juliaOnBailout.cr = 1.0, juliaOnBailout.ci = 0.0;
  RenderArgs mandelOnBailout = ByGeometry(View(false, 3, 1));
  mandelOnBailout.x = -0.5, mandelOnBailout.y = 0.5;
  RenderArgs column = ByGeometry(View(false, 1, 300));
  RenderArgs row = ByGeometry(View(true, 3001, 1));
  const Case cases[] = {{"deep zoom", deep},
                        {"flat", flat},
                        {"NaN centre", nanCentre},
                        {"NaN y", nanY},
                        {"NaN zoom", nanZoom},
                        {"infinite centre", infCentre},
                        {"NaN constant", nanConstant},
                        {"negative zoom", flipped},
                        {"negative zoom, resets in mid-task", flippedWide},
                        {"colours by count over several bands", byCountBands},
                        {"Julia on the bailout", juliaOnBailout},
                        {"Mandelbrot on the bailout", mandelOnBailout},
                        {"one column", column},
                        {"one row", row}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectMatches(c.a);
  }
}

TEST_F(FastRenderTest, KernelStateCarriesAcrossSeveralRenders) {
  // Each render starts from the state the one before left; the second view lies wholly above the
  // first, so it keeps the first's running maximum.
  RenderArgs low = ByGeometry(View(true, 120, 40));
  low.y = -1.0, low.zoom = 1.5;
  RenderArgs high = low;
  high.y = 1.0;
  RenderArgs mandel = ByGeometry(View(false, 90, 60));
  RenderArgs trialSized = ByGeometry(View(true, 360, 240));
  const RenderArgs sequence[] = {low, high, mandel, high, trialSized, mandel, low};
  double lowMax = 0.0;
  for (std::size_t i = 0; i < std::size(sequence); ++i) {
    SCOPED_TRACE(testing::Message() << "render " << i);
    ExpectMatches(sequence[i]);
    if (i == 0) {
      lowMax = g_juliaState.maxDist;
      ASSERT_GT(lowMax, 0.0);
    } else if (i == 1) {
      EXPECT_GE(g_juliaState.maxDist, lowMax);  // not reset
    }
  }
}

TEST_F(FastRenderTest, EverySimdTargetMatchesThePlainLoop) {
  RenderArgs bichrome = View(false, 385, 7);
  bichrome.bichrome = 1, bichrome.gamma = 0.5;
  RenderArgs nanView = View(true, 37, 5);
  nanView.x = kNan;
  const RenderArgs views[] = {ByGeometry(View(true, 385, 7)), bichrome, nanView};
  for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(target);
    SCOPED_TRACE(hwy::TargetName(target));
    for (const RenderArgs& a : views) ExpectMatches(a);
  }
  hwy::SetSupportedTargetsForTest(0);
}

}  // namespace
