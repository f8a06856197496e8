// The fast scan of a view: SIMD escape loop on every core, kernel state replayed in scan order.
#pragma once

#include <cstddef>

#include "engine/byte_sink.h"
#include "engine/escape_kernels.h"
#include "engine/render_image.h"
#include "engine/render_settings.h"

namespace kelvaro {

// Samples in one band of the fast scan: whole rows while a row fits, else pieces of a row. Large
// enough that the cores seldom wait for each other at a band's end; about 16 MiB of buffers.
inline constexpr std::size_t kBandSamples = 1 << 19;

// Scans the view as one kernel call per sample in scan order would: the same counts, kernel state,
// statistics and, given a sink, the same bytes. Stops early once the sink has failed.
void ScanFast(const RenderSettings& s, const ViewGeometry& view, ByteSink* pixels,
              EscapeStats& stats);

}  // namespace kelvaro
