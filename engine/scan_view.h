// The image renderer: scans a view, colours the samples and streams their bytes.
#pragma once

#include "engine/byte_sink.h"
#include "engine/channel_funcs.h"
#include "engine/render_settings.h"
#include "engine/view_geometry.h"

namespace kelvaro {

class Scanner;

// Which way a view is scanned; both give the same bytes, verdict and kernel state.
enum class RenderPath {
  kFast,   // escape loop over SIMD lanes on every core, replay in scan order, bands written
  kPlain,  // one kernel call per sample and one gamma evaluation per byte: the baseline
};

struct ScanOptions {
  RenderPath path = RenderPath::kFast;
  // The fast path's scanner: one kept over a series of scans (a search's trials) spares them the
  // setting up. Null: a scanner for this scan alone.
  Scanner* scanner = nullptr;
};

// Runs the kernel over every sample of the view, leaving the kernel state as a render does, and
// returns the verdict. Given a sink, it also writes every sample's bytes (blue, green, red, each
// a byte or, at depth 16, two bytes high first; rows bottom-up, each from left to right) and stops
// early once the sink has failed. With a supersample
// n above 1 the scan is of the view at n times the size, and the sink gets its n x n blocks
// averaged; the caller sees to it that the larger size fits an int.
bool ScanView(const RenderSettings& s, ByteSink* pixels, const ScanOptions& options = {});

// Writes the bitmap file of the view to a new, empty file: the header, then the scan's rows, each
// padded with zero bytes to a multiple of 4 bytes. Returns the verdict. The file must be at most
// kBmpMaxFileSize bytes (BmpFileSize, bmp_writer.h).
bool WriteBmp(const RenderSettings& s, ByteSink& out, const ScanOptions& options = {});

}  // namespace kelvaro
