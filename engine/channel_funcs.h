// Channel colour functions, the shuffle table and the per-thread pseudo-random generator.
#pragma once

#include <cstdint>

// Turns an iteration count n or a geometry value d (scale m: the iteration limit, 256 unless chosen
// otherwise) into one colour byte.
using ChannelFunc = unsigned char (*)(int n, int d, int m);

// Colour-cube level of the count, per axis.
unsigned char CubeRedByCount(int n, int d, int m);
unsigned char CubeGreenByCount(int n, int d, int m);
unsigned char CubeBlueByCount(int n, int d, int m);
// Low byte of the geometry value.
unsigned char ByteOfGeometry(int n, int d, int m);
// Colour-cube level of the geometry value, per axis.
unsigned char CubeRedByGeometry(int n, int d, int m);
unsigned char CubeGreenByGeometry(int n, int d, int m);
unsigned char CubeBlueByGeometry(int n, int d, int m);
// Half the count.
unsigned char HalfCount(int n, int d, int m);

// Maps a draw's remainder by 12 to a channel function.
extern const ChannelFunc ShuffleTable[12];

// Sets the calling thread's generator state; other threads are not affected.
void SeedRandom(std::uint32_t seed);
// Advances the calling thread's generator (state starts at 1) and returns 0..32767.
int NextRandom();

namespace kelvaro {

// A channel function, the name the command line gives it and which of its inputs it reads.
struct NamedChannelFunc {
  ChannelFunc func;
  const char* name;
  bool readsGeometry;  // the geometry value d; otherwise the count n
};

// All eight channel functions, in the order of the shuffle table's first eight entries.
inline constexpr NamedChannelFunc kChannelFuncs[] = {
    {CubeRedByCount, "count-red", false},        {CubeGreenByCount, "count-green", false},
    {CubeBlueByCount, "count-blue", false},      {ByteOfGeometry, "geometry-byte", true},
    {CubeRedByGeometry, "geometry-red", true},   {CubeGreenByGeometry, "geometry-green", true},
    {CubeBlueByGeometry, "geometry-blue", true}, {HalfCount, "half-count", false},
};

// The entry of f in kChannelFuncs, or nullptr for a function not among them.
inline constexpr const NamedChannelFunc* FindChannelFunc(ChannelFunc f) {
  for (const NamedChannelFunc& named : kChannelFuncs) {
    if (named.func == f) return &named;
  }
  return nullptr;
}

}  // namespace kelvaro
