// The oracle renderer, written straight from the rules of the renderer.
#include "tests/support/reference_render.h"

#include <cmath>
#include <fstream>
#include <iterator>

#include "engine/escape_kernels.h"
#include "engine/render_image.h"

namespace {

int Gamma(int v, double gamma) {
  const double r = std::pow((v & 0xFF) * (1.0 / 255.0), gamma) * 255.0;
  if (!(r >= 0.0)) return 0;
  return r >= 255.0 ? 255 : static_cast<int>(r);
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

kelvaro::RenderSettings SmallView() {
  kelvaro::RenderSettings s;
  s.width = 384, s.height = 256;
  return s;
}

ReferenceResult ReferenceRender(const kelvaro::RenderSettings& a) {
  ReferenceResult result;
  std::vector<std::uint8_t>& f = result.file;
  // Each row padded with zero bytes to a multiple of 4 bytes.
  const std::uint32_t padding = (4 - 3u * static_cast<std::uint32_t>(a.width) % 4) % 4;
  const std::uint32_t pixels =
      (3u * static_cast<std::uint32_t>(a.width) + padding) * static_cast<std::uint32_t>(a.height);
  f = {'B', 'M'};
  Put32(f, pixels + 54);
  Put32(f, 0);
  Put32(f, 54);
  Put32(f, 40);
  Put32(f, static_cast<std::uint32_t>(a.width));
  Put32(f, static_cast<std::uint32_t>(a.height));
  f.push_back(1), f.push_back(0), f.push_back(24), f.push_back(0);
  Put32(f, 0);
  Put32(f, pixels);
  for (int i = 0; i < 4; ++i) Put32(f, 0);

  const double h = (a.height * a.zoom) / a.width;
  const double xmin = a.x - a.zoom * 0.5;
  const double ymin = a.y - h * 0.5;
  const double xmax = xmin + a.zoom;
  const double ymax = h + ymin;
  const double dx = (xmax - xmin) / a.width;
  const double dy = (ymax - ymin) / a.height;
  EscapeStats stats;
  double ys = ymin;
  for (int row = 0; row < a.height; ++row) {
    double xs = xmin;
    for (int col = 0; col < a.width; ++col) {
      int gx = 0, gy = 0, gd = 0;
      const int n = a.julia ? IterateJulia(xs, ys, a.cr, a.ci, 256.0, stats, &gx, &gy, &gd)
                            : IterateMandelbrot(xs, ys, a.cr, a.ci, 256.0, stats, &gx, &gy, &gd);
      int b, g, r;
      if (n == 256) {
        b = g = r = Gamma(a.luma, a.gamma);
      } else {
        int vb = a.blueFunc(n, gx, 256), vg = a.greenFunc(n, gy, 256), vr = a.redFunc(n, gd, 256);
        if (a.invert) vb = 255 - vb, vg = 255 - vg, vr = 255 - vr;
        if (a.bichrome) {
          const int q = (vb + vg + vr) / 3;
          b = Gamma(a.blueLevel * q / 255, a.gamma);
          g = Gamma(a.greenLevel * q / 255, a.gamma);
          r = Gamma(a.redLevel * q / 255, a.gamma);
        } else {
          b = Gamma(vb * a.blueLevel / 256, a.gamma);
          g = Gamma(vg * a.greenLevel / 256, a.gamma);
          r = Gamma(vr * a.redLevel / 256, a.gamma);
        }
      }
      f.push_back(static_cast<std::uint8_t>(b));
      f.push_back(static_cast<std::uint8_t>(g));
      f.push_back(static_cast<std::uint8_t>(r));
      xs += dx;
    }
    f.insert(f.end(), padding, 0);
    ys += dy;
  }
  result.verdict = stats.maxEscape >= 160 && stats.minCount <= 80;
  return result;
}

bool RenderImageWith(bool writeFile, const kelvaro::RenderSettings& a, const std::string& fileName,
                     std::string* error) {
  return RenderImage(writeFile, a.x, a.y, a.zoom, a.cr, a.ci, a.redFunc, a.greenFunc, a.blueFunc,
                     a.invert, a.luma, a.julia, a.redLevel, a.greenLevel, a.blueLevel, a.bichrome,
                     a.gamma, a.height, a.width, fileName.c_str(), error);
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int RowsScanned(const kelvaro::RenderSettings& s) {
  const double lastY = (s.julia ? g_juliaState : g_mandelbrotState).prevY;
  const kelvaro::ViewGeometry v = kelvaro::ComputeViewGeometry(s);
  double rowY = v.ymin;
  for (int row = 0; row < s.height; ++row, rowY += v.dy) {
    if (rowY == lastY) return row + 1;
  }
  return 0;
}
