// Channel functions, shuffle table, generator and the colour-mapping operations of the record.
#include "engine/channel_funcs.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "jobs/render_job.h"

namespace {

struct CountRow {
  int n, red, green, blue, half;
};

TEST(ChannelFuncs, CountFunctionsTellingValues) {
  const CountRow rows[] = {
      {0, 3, 3, 3, 0},         {1, 3, 3, 3, 0},           {2, 3, 3, 45, 1},
      {7, 3, 3, 213, 3},       {8, 3, 45, 3, 4},          {42, 3, 213, 213, 21},
      {43, 45, 3, 3, 21},      {64, 45, 129, 3, 32},      {128, 129, 3, 3, 64},
      {200, 171, 171, 3, 100}, {255, 213, 213, 213, 127},
  };
  for (const CountRow& r : rows) {
    SCOPED_TRACE(r.n);
    // The geometry argument must be ignored: pass something that would change the result.
    EXPECT_EQ(CubeRedByCount(r.n, 77, 256), r.red);
    EXPECT_EQ(CubeGreenByCount(r.n, -9, 256), r.green);
    EXPECT_EQ(CubeBlueByCount(r.n, 200, 256), r.blue);
    EXPECT_EQ(HalfCount(r.n, -256, 256), r.half);
  }
}

struct GeoRow {
  int d, byte, red, green, blue;
};

TEST(ChannelFuncs, GeometryFunctionsTellingValues) {
  const GeoRow rows[] = {
      {-256, 0, 7, 3, 3},    {-255, 1, 49, 49, 49},     {-43, 213, 217, 3, 3}, {-8, 248, 3, 217, 3},
      {-2, 254, 3, 3, 217},  {-1, 255, 3, 3, 3},        {0, 0, 3, 3, 3},       {2, 2, 3, 3, 45},
      {100, 100, 87, 87, 3}, {255, 255, 213, 213, 213}, {256, 0, 255, 3, 3},
  };
  for (const GeoRow& r : rows) {
    SCOPED_TRACE(r.d);
    EXPECT_EQ(ByteOfGeometry(99, r.d, 256), r.byte);
    EXPECT_EQ(CubeRedByGeometry(5, r.d, 256), r.red);
    EXPECT_EQ(CubeGreenByGeometry(250, r.d, 256), r.green);
    EXPECT_EQ(CubeBlueByGeometry(0, r.d, 256), r.blue);
  }
}

TEST(ChannelFuncs, DefaultMappingCoversTheCubeAndNever255) {
  std::set<int> colours;
  for (int n = 0; n < 256; ++n) {
    const int r = CubeRedByCount(n, 0, 256), g = CubeGreenByCount(n, 0, 256),
              b = CubeBlueByCount(n, 0, 256);
    EXPECT_NE(r, 255);
    EXPECT_NE(g, 255);
    EXPECT_NE(b, 255);
    colours.insert(r << 16 | g << 8 | b);
  }
  EXPECT_EQ(colours.size(), 216u);
  // Across every geometry value that occurs, only the red cube function at 256 reaches 255.
  for (int d = -256; d <= 256; ++d) {
    EXPECT_EQ(CubeRedByGeometry(0, d, 256) == 255, d == 256);
    EXPECT_NE(CubeGreenByGeometry(0, d, 256), 255);
    EXPECT_NE(CubeBlueByGeometry(0, d, 256), 255);
  }
}

TEST(ChannelFuncs, ShuffleTableEntries) {
  const ChannelFunc expected[12] = {CubeRedByCount,     CubeGreenByCount,  CubeBlueByCount,
                                    ByteOfGeometry,     CubeRedByGeometry, CubeGreenByGeometry,
                                    CubeBlueByGeometry, HalfCount,         ByteOfGeometry,
                                    ByteOfGeometry,     HalfCount,         HalfCount};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(ShuffleTable[i], expected[i]) << i;
}

// Runs fn on a fresh thread, whose generator starts at state 1.
template <typename Fn>
void OnFreshThread(Fn fn) {
  std::thread(fn).join();
}

TEST(Random, RuleFromStateOneAndFromSeedZero) {
  OnFreshThread([] {
    const int fromOne[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
    for (int v : fromOne) EXPECT_EQ(NextRandom(), v);
    SeedRandom(0);
    const int fromZero[] = {38,    7719, 21238, 2437, 8855, 11797, 8365,  32285, 10450,
                            30612, 5853, 28100, 1142, 281,  20537, 15921, 8945};
    for (int v : fromZero) EXPECT_EQ(NextRandom(), v);
  });
}

TEST(Random, EachThreadHasItsOwnState) {
  OnFreshThread([] {
    SeedRandom(1234);
    const int mine = NextRandom();
    OnFreshThread([] { EXPECT_EQ(NextRandom(), 41); });  // untouched by the seed above
    SeedRandom(1234);
    EXPECT_EQ(NextRandom(), mine);
  });
}

struct ShuffleRow {
  ChannelFunc red, green, blue;
  unsigned char invert;
};

void ExpectChoice(const RenderJob& job, const ShuffleRow& row) {
  EXPECT_EQ(job.redFunc, row.red);
  EXPECT_EQ(job.greenFunc, row.green);
  EXPECT_EQ(job.blueFunc, row.blue);
  EXPECT_EQ(job.invert, row.invert);
}

const ShuffleRow kFirstShuffles[] = {
    {CubeGreenByGeometry, HalfCount, HalfCount, 1},
    {CubeGreenByGeometry, CubeRedByGeometry, CubeBlueByGeometry, 1},
    {HalfCount, ByteOfGeometry, CubeGreenByGeometry, 0},
};

TEST(RenderJobColours, FirstThreeShufflesOfARun) {
  OnFreshThread([] {
    RenderJob job;
    for (const ShuffleRow& row : kFirstShuffles) {
      job.ShuffleColors();
      ExpectChoice(job, row);
    }
  });
}

TEST(RenderJobColours, ResetDoesNotRewindTheGenerator) {
  OnFreshThread([] {
    RenderJob job;
    job.x = 1.5;
    job.gamma = 2.17;
    job.luma = 9;
    job.ShuffleColors();
    ExpectChoice(job, kFirstShuffles[0]);
    job.ResetColors();
    ExpectChoice(job, {CubeRedByCount, CubeGreenByCount, CubeBlueByCount, 0});
    EXPECT_EQ(job.x, 1.5);
    EXPECT_EQ(job.gamma, 2.17);
    EXPECT_EQ(job.luma, 9);
    job.ShuffleColors();
    ExpectChoice(job, kFirstShuffles[1]);
  });
}

TEST(RenderJobColours, Defaults) {
  RenderJob job;
  EXPECT_STREQ(job.fileName, "fractal.bmp");
  EXPECT_EQ(job.zoom, 5.0);
  EXPECT_EQ(job.julia, 1);
  EXPECT_EQ(job.busy.load(), 0);
  EXPECT_EQ(job.redLevel, 64);
  EXPECT_EQ(job.width, 384);
  EXPECT_EQ(job.height, 256);
  EXPECT_EQ(job.gamma, 0.0);
  ExpectChoice(job, {CubeRedByCount, CubeGreenByCount, CubeBlueByCount, 0});
}

}  // namespace
