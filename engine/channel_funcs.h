// Channel colour functions, the shuffle table and the per-thread pseudo-random generator.
#pragma once

#include <cstdint>

// Turns an iteration count n or a geometry value d (scale m, always 256) into one colour byte.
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

// All eight channel functions, in the order of the shuffle table's first eight entries.
inline constexpr ChannelFunc kChannelFuncs[8] = {
    CubeRedByCount,    CubeGreenByCount,    CubeBlueByCount,    ByteOfGeometry,
    CubeRedByGeometry, CubeGreenByGeometry, CubeBlueByGeometry, HalfCount,
};

}  // namespace kelvaro
