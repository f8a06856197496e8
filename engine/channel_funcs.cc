// Channel colour functions and the per-thread generator.
#include "engine/channel_funcs.h"

namespace {

// A cube level becomes the byte 42 * level + 3, wrapped to 8 bits (negative levels wrap too).
unsigned char LevelByte(int level) { return static_cast<unsigned char>(42 * level + 3); }

int CubeIndex(int v, int m) { return (216 * v) / m; }

int RedLevel(int q) { return q / 36; }
int GreenLevel(int q) { return (q % 36) / 6; }
int BlueLevel(int q) { return q % 6; }

thread_local std::uint32_t t_randomState = 1;

}  // namespace

unsigned char CubeRedByCount(int n, int, int m) { return LevelByte(RedLevel(CubeIndex(n, m))); }
unsigned char CubeGreenByCount(int n, int, int m) { return LevelByte(GreenLevel(CubeIndex(n, m))); }
unsigned char CubeBlueByCount(int n, int, int m) { return LevelByte(BlueLevel(CubeIndex(n, m))); }

unsigned char ByteOfGeometry(int, int d, int m) {
  return static_cast<unsigned char>((d * 256) / m);
}

unsigned char CubeRedByGeometry(int, int d, int m) { return LevelByte(RedLevel(CubeIndex(d, m))); }
unsigned char CubeGreenByGeometry(int, int d, int m) {
  return LevelByte(GreenLevel(CubeIndex(d, m)));
}
unsigned char CubeBlueByGeometry(int, int d, int m) {
  return LevelByte(BlueLevel(CubeIndex(d, m)));
}

unsigned char HalfCount(int n, int, int m) {
  return static_cast<unsigned char>(((n * 256) / m) / 2);
}

const ChannelFunc ShuffleTable[12] = {
    CubeRedByCount,    CubeGreenByCount,    CubeBlueByCount,    ByteOfGeometry,
    CubeRedByGeometry, CubeGreenByGeometry, CubeBlueByGeometry, HalfCount,
    ByteOfGeometry,    ByteOfGeometry,      HalfCount,          HalfCount,
};

void SeedRandom(std::uint32_t seed) { t_randomState = seed; }

int NextRandom() {
  t_randomState = t_randomState * 214013u + 2531011u;
  return static_cast<int>((t_randomState >> 16) & 32767u);
}
