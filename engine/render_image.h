// The image renderer: scans a view, colours the samples and streams a bitmap file.
#pragma once

#include <string>

#include "engine/byte_sink.h"
#include "engine/channel_funcs.h"
#include "engine/render_settings.h"
#include "engine/view_geometry.h"

// Renders a width x height view centred on (x, y), zoom plane units wide. With writeFile it writes
// the bitmap to fileName and opens it; the result is the interest verdict (some escaping count
// >= 160 and some count <= 80), or true at once when the file cannot be created. When error is
// given it receives why the file could not be written (empty on success).
bool RenderImage(bool writeFile, double x, double y, double zoom, double cr, double ci,
                 ChannelFunc redFunc, ChannelFunc greenFunc, ChannelFunc blueFunc,
                 unsigned char invert, unsigned char luma, unsigned char julia,
                 unsigned char redLevel, unsigned char greenLevel, unsigned char blueLevel,
                 unsigned char bichrome, double gamma, int height, int width, const char* fileName,
                 std::string* error = nullptr);

namespace kelvaro {

class Scanner;

// Which way a view is scanned; both give the same bytes, verdict and kernel state.
enum class RenderPath {
  kFast,   // escape loop over SIMD lanes on every core, replay in scan order, bands written
  kPlain,  // one kernel call per sample and one gamma evaluation per byte: the baseline
};

// Runs the kernel over every sample of the view, leaving the kernel state as a render does, and
// returns the verdict. Given a sink, it also writes every sample's bytes (blue, green, red; rows
// bottom-up, each from left to right) and stops early once the sink has failed. The fast path
// scans with scanner, or with one of its own when none is given. With a supersample n above 1 the
// scan is of the view at n times the size, and the sink gets its n x n blocks averaged; the
// caller sees to it that the larger size fits an int.
bool ScanView(const RenderSettings& s, ByteSink* pixels, RenderPath path = RenderPath::kFast,
              Scanner* scanner = nullptr);

// Writes the bitmap file of the view to a new, empty file: the header, then the scan's rows, each
// padded with zero bytes to a multiple of 4 bytes. Returns the verdict. The file must be at most
// kBmpMaxFileSize bytes (BmpFileSize, bmp_writer.h).
bool WriteBmp(const RenderSettings& s, ByteSink& out, RenderPath path = RenderPath::kFast,
              Scanner* scanner = nullptr);

struct RenderOptions {
  RenderPath path = RenderPath::kFast;
  bool open = true;  // hand the finished file to the desktop's viewer
  // The fast path's scanner: one kept over a series of renders (a search's trials) spares them
  // the setting up. Null: a scanner for this render alone.
  Scanner* scanner = nullptr;
};

// RenderImage on a settings record. A null fileName is a trial that touches no file. Otherwise the
// bitmap replaces fileName only once whole; the result is the verdict, or true at once when the
// file cannot be created or would be too large for the format, and *error (when given) says why
// the file could not be written.
bool Render(const RenderSettings& s, const char* fileName, std::string* error = nullptr,
            const RenderOptions& options = {});

}  // namespace kelvaro
