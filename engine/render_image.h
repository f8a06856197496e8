// The image renderer: scans a view, colours the samples and streams a bitmap file.
#pragma once

#include <string>

#include "engine/channel_funcs.h"

// The sample grid of a view: its edges and the steps between samples.
struct ViewGeometry {
  double xmin, ymin, xmax, ymax, dx, dy;
};
// The grid of a width x height image of the view centred on (x, y), zoom plane units wide,
// computed in the order the renderer relies on.
ViewGeometry ComputeViewGeometry(double x, double y, double zoom, int height, int width);

// Gamma curve on the low byte of v: trunc((b / 255) ^ gamma * 255), 0..255.
int ApplyGamma(int v, double gamma);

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

// Which way RenderImage scans a view; both give the same bytes, verdict and kernel state.
enum class RenderPath {
  kFast,   // escape loop over SIMD lanes on every core, replay in scan order, whole rows written
  kPlain,  // one kernel call per sample and one gamma evaluation per byte: the baseline
};

// RenderImage by the given path.
bool RenderImageVia(RenderPath path, bool writeFile, double x, double y, double zoom, double cr,
                    double ci, ChannelFunc redFunc, ChannelFunc greenFunc, ChannelFunc blueFunc,
                    unsigned char invert, unsigned char luma, unsigned char julia,
                    unsigned char redLevel, unsigned char greenLevel, unsigned char blueLevel,
                    unsigned char bichrome, double gamma, int height, int width,
                    const char* fileName, std::string* error = nullptr);
