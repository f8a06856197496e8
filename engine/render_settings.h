// Every setting one render needs, as one value: the colouring, the view, the kernel and its
// constant, and the size. The defaults are the settings the dialog starts with.
#pragma once

#include "engine/channel_funcs.h"

namespace kelvaro {

// The range of RenderSettings::iterations and of RenderSettings::supersample.
inline constexpr int kMinIterations = 16;
inline constexpr int kMaxIterations = 1000000;
inline constexpr int kMaxSupersample = 8;
// The widest image that may be supersampled: the averaging holds the sums of one output row.
inline constexpr int kMaxSupersampledWidth = 1000000;

// The colouring of escaping samples, the grey of the others and the gamma curve.
struct ColourSettings {
  ChannelFunc redFunc = CubeRedByCount;
  ChannelFunc greenFunc = CubeGreenByCount;
  ChannelFunc blueFunc = CubeBlueByCount;
  unsigned char invert = 0;
  unsigned char luma = 204;
  unsigned char redLevel = 255;
  unsigned char greenLevel = 255;
  unsigned char blueLevel = 255;
  unsigned char bichrome = 0;
  double gamma = (100 - 69) * 0.07;

  bool operator==(const ColourSettings&) const = default;
};

struct RenderSettings : ColourSettings {
  // The view: its centre and its width in plane units.
  double x = 0.0;
  double y = 0.0;
  double zoom = 3.0;
  // The kernel: Julia with the constant (cr, ci), or Mandelbrot.
  unsigned char julia = 1;
  double cr = static_cast<float>(-0.704493);
  double ci = static_cast<float>(-0.258180);
  // The image size in pixels.
  int width = 1152;
  int height = 768;
  // Iterations a sample gets before it counts as inside; also the channel functions' scale. The
  // dialog always renders with 256; the command line may choose kMinIterations..kMaxIterations.
  int iterations = 256;
  // Each pixel the box average of supersample x supersample pixels of the same view rendered at
  // (width * supersample) x (height * supersample); 1 renders the pixels directly.
  int supersample = 1;

  bool operator==(const RenderSettings&) const = default;
};

}  // namespace kelvaro
