// Colouring of samples, per call or through tables built once per render, and the gamma curve.
#include "engine/sample_colour.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "engine/escape_kernels.h"

int ApplyGamma(int v, double gamma) {
  constexpr double kInv255 = 1.0 / 255.0;  // the double nearest 1/255; 255 * kInv255 == 1.0
  const double t = static_cast<double>(v & 0xFF) * kInv255;
  const double r = std::pow(t, gamma) * 255.0;
  return kelvaro::TruncateToRange(r, 0, 255);
}

namespace kelvaro {

void MixChannels(const ColourSettings& s, int vB, int vG, int vR, int* bgr) {
  if (s.invert) {
    vB = 255 - vB;
    vG = 255 - vG;
    vR = 255 - vR;
  }
  if (s.bichrome) {
    const int q = (vB + vG + vR) / 3;
    bgr[0] = (s.blueLevel * q) / 255;
    bgr[1] = (s.greenLevel * q) / 255;
    bgr[2] = (s.redLevel * q) / 255;
  } else {
    bgr[0] = (vB * s.blueLevel) / 256;
    bgr[1] = (vG * s.greenLevel) / 256;
    bgr[2] = (vR * s.redLevel) / 256;
  }
}

void ColourSample(const ColourSettings& s, int limit, int n, int geoX, int geoY, int geoDist,
                  std::uint8_t* bgr) {
  if (n >= limit) {
    bgr[0] = bgr[1] = bgr[2] = static_cast<std::uint8_t>(ApplyGamma(s.luma, s.gamma));
    return;
  }
  int mixed[3];
  MixChannels(s, s.blueFunc(n, geoX, limit), s.greenFunc(n, geoY, limit),
              s.redFunc(n, geoDist, limit), mixed);
  for (int i = 0; i < 3; ++i) bgr[i] = static_cast<std::uint8_t>(ApplyGamma(mixed[i], s.gamma));
}

ColourTable::ColourTable(const ColourSettings& s, int limit)
    : colours_(s),
      limit_(limit),
      range_(GeometryRange(limit)),
      funcs_{s.blueFunc, s.greenFunc, s.redFunc} {
  for (int v = 0; v < 256; ++v) gamma_[v] = static_cast<std::uint8_t>(ApplyGamma(v, s.gamma));
  for (int c = 0; c < 3; ++c) {
    const NamedChannelFunc* known = FindChannelFunc(funcs_[c]);
    tabled_[c] = known != nullptr;
    readsGeometry_[c] = !known || known->readsGeometry;
  }
  if (!ReadsAnyGeometry()) {
    byCount_.assign(4 * (static_cast<std::size_t>(limit) + 1), 0);
    for (int n = 0; n < limit; ++n) {
      int mixed[3];
      MixChannels(s, funcs_[0](n, 0, limit), funcs_[1](n, 0, limit), funcs_[2](n, 0, limit), mixed);
      for (int i = 0; i < 3; ++i)
        byCount_[4 * static_cast<std::size_t>(n) + i] = gamma_[mixed[i] & 0xFF];
    }
    for (int i = 0; i < 3; ++i) byCount_[4 * static_cast<std::size_t>(limit) + i] = gamma_[s.luma];
    return;
  }
  for (int c = 0; c < 3; ++c) {
    if (!tabled_[c]) continue;
    valueByCount_[c].assign(static_cast<std::size_t>(limit), 0);
    valueByGeometry_[c].assign(2 * static_cast<std::size_t>(range_) + 1, 0);
    if (readsGeometry_[c]) {
      for (int d = -range_; d <= range_; ++d)
        valueByGeometry_[c][d + range_] = funcs_[c](0, d, limit);
    } else {
      for (int n = 0; n < limit; ++n) valueByCount_[c][n] = funcs_[c](n, 0, limit);
    }
  }
}

void ColourTable::ColourByCount(const int* n, std::size_t count, std::uint8_t* bgr) const {
  if (count == 0) return;
  const std::uint8_t* byCount = byCount_.data();  // local, so the stores do not reload it
  // One four-byte copy a sample, whose last byte the next sample's copy overwrites; the last
  // sample gets three, so that nothing past the run is touched.
  for (std::size_t k = 0; k + 1 < count; ++k) {
    std::memcpy(bgr + 3 * k, &byCount[4 * static_cast<std::size_t>(n[k])], 4);
  }
  std::memcpy(bgr + 3 * (count - 1), &byCount[4 * static_cast<std::size_t>(n[count - 1])], 3);
}

}  // namespace kelvaro
