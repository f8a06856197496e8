// The test oracle: a plain loop that calls the kernel once per sample and colours it directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/channel_funcs.h"
#include "engine/render_image.h"

// Every argument of RenderImage but the file.
struct RenderArgs {
  double x = 0.0, y = 0.0, zoom = 3.0;
  double cr = -0.704493, ci = -0.258180;
  ChannelFunc redFunc = CubeRedByCount, greenFunc = CubeGreenByCount, blueFunc = CubeBlueByCount;
  unsigned char invert = 0, luma = 204, julia = 1;
  unsigned char redLevel = 255, greenLevel = 255, blueLevel = 255;
  unsigned char bichrome = 0;
  double gamma = 2.17;
  int height = 256, width = 384;
};

struct ReferenceResult {
  std::vector<std::uint8_t> file;  // header and pixels, as the file should hold them
  bool verdict = false;
};

// Renders with one kernel call per sample, leaving the kernel state as a render would.
ReferenceResult ReferenceRender(const RenderArgs& a);

// Calls RenderImage with these arguments, by the given path.
bool Render(bool writeFile, const RenderArgs& a, const std::string& fileName,
            std::string* error = nullptr, RenderPath path = RenderPath::kFast);

// The whole content of a file; empty when it cannot be read.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path);

// How many rows of a height x width view the last render with the julia or Mandelbrot kernel
// scanned, read from the last row that kernel saw; 0 when that row is not one of the view's.
int RowsScanned(bool julia, double x, double y, double zoom, int height, int width);
