// Colour of one sample: channel functions, inversion, weights or two-tone mode, and gamma.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/render_settings.h"

// Gamma curve on the low byte of v: trunc((b / 255) ^ gamma * 255), 0..255.
int ApplyGamma(int v, double gamma);

namespace kelvaro {

// The bytes (blue, green, red) of an escaping sample from its three channel values, before
// gamma; inversion and weights or two-tone mode applied.
void MixChannels(const ColourSettings& s, int vB, int vG, int vR, int* bgr);

// Colours one sample by calling the channel functions and ApplyGamma for every byte.
void ColourSample(const ColourSettings& s, int n, int geoX, int geoY, int geoDist,
                  std::uint8_t* bgr);

// The same colours from tables built once per render: the channel functions over every count
// and geometry value (they are pure) and the gamma curve over every byte. When no channel reads
// its geometry value, a sample's colour is one lookup by its count.
class ColourTable {
 public:
  explicit ColourTable(const ColourSettings& s);

  // Whether channel 0 (blue, geoX), 1 (green, geoY) or 2 (red, geoDist) reads its geometry.
  bool ReadsGeometry(int channel) const { return readsGeometry_[channel]; }
  bool ReadsAnyGeometry() const {
    return readsGeometry_[0] || readsGeometry_[1] || readsGeometry_[2];
  }
  // As ColourSample. Geometry values of channels that do not read them may be anything in range.
  void Colour(int n, int geoX, int geoY, int geoDist, std::uint8_t* bgr) const {
    if (n >= kCounts || !ReadsAnyGeometry()) {
      const std::uint8_t* c = &byCount_[4 * static_cast<std::size_t>(n)];
      bgr[0] = c[0], bgr[1] = c[1], bgr[2] = c[2];
      return;
    }
    int mixed[3];
    MixChannels(colours_, Value(0, n, geoX), Value(1, n, geoY), Value(2, n, geoDist), mixed);
    for (int i = 0; i < 3; ++i) bgr[i] = gamma_[mixed[i] & 0xFF];
  }

  // Colours of count samples from their counts alone; for when no channel reads its geometry.
  void ColourByCount(const int* n, std::size_t count, std::uint8_t* bgr) const;

  // Whether the table serves the colour settings of s.
  bool Serves(const ColourSettings& s) const { return s == colours_; }

 private:
  static constexpr int kCounts = 256;    // counts of escaping samples
  static constexpr int kGeometry = 513;  // geometry values -256..256
  int Value(int channel, int n, int geo) const {
    return values_[channel][static_cast<std::size_t>(n) * kGeometry + (geo + 256)];
  }

  ColourSettings colours_;
  std::uint8_t gamma_[256];
  bool readsGeometry_[3];
  std::vector<std::uint8_t> values_[3];  // channel function value by count and geometry
  // Whole colour by count, 0..256 (256: not escaped), in four bytes each: blue, green, red, 0.
  std::vector<std::uint8_t> byCount_;
};

}  // namespace kelvaro
