// The 54-byte header of an uncompressed 24-bit bottom-up bitmap file.
#pragma once

#include <cstdint>

#include "engine/byte_sink.h"

namespace kelvaro {

// Size in bytes of the header that WriteBmpHeader writes.
inline constexpr int kBmpHeaderSize = 54;

// Fills out[0..53] with the header of a width x height image.
void FormatBmpHeader(std::uint8_t* out, int height, int width);

}  // namespace kelvaro

// Writes the header of a width x height image to the start of a new, empty file.
void WriteBmpHeader(kelvaro::ByteSink& out, int height, int width);
