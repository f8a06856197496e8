// The image renderer: one kernel call per sample in scan order, bytes streamed to the file.
#include "engine/render_image.h"

#include <cmath>
#include <cstdint>

#include "engine/bmp_writer.h"
#include "engine/escape_kernels.h"
#include "engine/output_file.h"
#include "platform/shell_execute.h"

namespace {

constexpr double kInv255 = 1.0 / 255.0;  // the double nearest 1/255; 255 * kInv255 == 1.0
constexpr int kLimit = 256;

using Kernel = int (*)(double, double, double, double, double, EscapeStats&, int*, int*, int*);

// The three bytes (blue, green, red) of one sample.
struct Colourer {
  ChannelFunc redFunc, greenFunc, blueFunc;
  unsigned char invert, luma, redLevel, greenLevel, blueLevel, bichrome;
  double gamma;

  void Colour(int n, int geoX, int geoY, int geoDist, std::uint8_t* bgr) const {
    if (n >= kLimit) {
      const auto grey = static_cast<std::uint8_t>(ApplyGamma(luma, gamma));
      bgr[0] = bgr[1] = bgr[2] = grey;
      return;
    }
    int vB = blueFunc(n, geoX, kLimit);
    int vG = greenFunc(n, geoY, kLimit);
    int vR = redFunc(n, geoDist, kLimit);
    if (invert) {
      vB = 255 - vB;
      vG = 255 - vG;
      vR = 255 - vR;
    }
    if (bichrome) {
      const int q = (vB + vG + vR) / 3;
      bgr[0] = static_cast<std::uint8_t>(ApplyGamma((blueLevel * q) / 255, gamma));
      bgr[1] = static_cast<std::uint8_t>(ApplyGamma((greenLevel * q) / 255, gamma));
      bgr[2] = static_cast<std::uint8_t>(ApplyGamma((redLevel * q) / 255, gamma));
    } else {
      bgr[0] = static_cast<std::uint8_t>(ApplyGamma((vB * blueLevel) / 256, gamma));
      bgr[1] = static_cast<std::uint8_t>(ApplyGamma((vG * greenLevel) / 256, gamma));
      bgr[2] = static_cast<std::uint8_t>(ApplyGamma((vR * redLevel) / 256, gamma));
    }
  }
};

}  // namespace

int ApplyGamma(int v, double gamma) {
  const double t = static_cast<double>(v & 0xFF) * kInv255;
  const double r = std::pow(t, gamma) * 255.0;
  return TruncateToRange(r, 0, 255);
}

bool RenderImage(bool writeFile, double x, double y, double zoom, double cr, double ci,
                 ChannelFunc redFunc, ChannelFunc greenFunc, ChannelFunc blueFunc,
                 unsigned char invert, unsigned char luma, unsigned char julia,
                 unsigned char redLevel, unsigned char greenLevel, unsigned char blueLevel,
                 unsigned char bichrome, double gamma, int height, int width, const char* fileName,
                 std::string* error) {
  if (error) error->clear();
  OutputFile out;
  if (writeFile && !out.Create(fileName)) {
    if (error) *error = out.error();
    return true;
  }

  const double h = (height * zoom) / width;
  const double xmin = x - zoom * 0.5;
  const double ymin = y - h * 0.5;
  const double xmax = xmin + zoom;
  const double ymax = h + ymin;
  const double dx = (xmax - xmin) / width;
  const double dy = (ymax - ymin) / height;

  if (writeFile) WriteBmpHeader(out, height, width);

  const Kernel kernel = julia ? IterateJulia : IterateMandelbrot;
  const Colourer colourer{redFunc,  greenFunc,  blueFunc,  invert,   luma,
                          redLevel, greenLevel, blueLevel, bichrome, gamma};
  EscapeStats stats;
  double ys = ymin;
  for (int row = 0; row < height; ++row) {
    double xs = xmin;
    for (int col = 0; col < width; ++col) {
      int geoX = 0, geoY = 0, geoDist = 0;
      const int n = kernel(xs, ys, cr, ci, kLimit, stats, &geoX, &geoY, &geoDist);
      if (writeFile) {
        std::uint8_t bgr[3];
        colourer.Colour(n, geoX, geoY, geoDist, bgr);
        out.Put(bgr[0]);
        out.Put(bgr[1]);
        out.Put(bgr[2]);
      }
      xs += dx;
    }
    ys += dy;
  }

  if (writeFile) {
    if (out.Commit()) {
      ShellExecuteA(nullptr, "Open", out.absolute_path().c_str(), nullptr, nullptr, SW_SHOWDEFAULT);
    } else if (error) {
      *error = out.error();
    }
  }
  return stats.maxEscape >= 160 && stats.minCount <= 80;
}
