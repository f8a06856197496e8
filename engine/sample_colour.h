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

// Colours one sample by calling the channel functions (with scale limit) and ApplyGamma for every
// byte; a count of limit is a sample that does not escape.
void ColourSample(const ColourSettings& s, int limit, int n, int geoX, int geoY, int geoDist,
                  std::uint8_t* bgr);

// The same colours from tables built once per render: the channel functions (they are pure) and
// the gamma curve over every byte. When no channel reads its geometry value, a sample's colour is
// one lookup by its count, from a table of limit + 1 colours. Otherwise each channel value comes
// from a table by count and one by geometry value, one of them all zero, as each of the eight
// functions reads only one of the two; so the tables grow with the limit, not with its square.
class ColourTable {
 public:
  ColourTable(const ColourSettings& s, int limit);

  // Whether channel 0 (blue, geoX), 1 (green, geoY) or 2 (red, geoDist) reads its geometry.
  bool ReadsGeometry(int channel) const { return readsGeometry_[channel]; }
  bool ReadsAnyGeometry() const {
    return readsGeometry_[0] || readsGeometry_[1] || readsGeometry_[2];
  }
  // As ColourSample. Geometry values of channels that do not read them may be anything in range.
  void Colour(int n, int geoX, int geoY, int geoDist, std::uint8_t* bgr) const {
    if (n >= limit_) {
      bgr[0] = bgr[1] = bgr[2] = gamma_[colours_.luma];
      return;
    }
    if (!ReadsAnyGeometry()) {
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

  // Whether the table serves the colour settings of s at this limit.
  bool Serves(const ColourSettings& s, int limit) const { return s == colours_ && limit == limit_; }

 private:
  // A channel value of an escaping sample.
  int Value(int channel, int n, int geo) const {
    const ChannelFunc f = funcs_[channel];
    if (!tabled_[channel]) return f(n, geo, limit_);
    return valueByCount_[channel][static_cast<std::size_t>(n)] +
           valueByGeometry_[channel][static_cast<std::size_t>(geo + range_)];
  }

  ColourSettings colours_;
  int limit_;
  int range_;  // geometry values run from -range_ to range_
  std::uint8_t gamma_[256];
  ChannelFunc funcs_[3];  // blue, green, red
  bool readsGeometry_[3];
  bool tabled_[3];  // the channel is one of the eight functions, whose values are in the tables
  std::vector<std::uint8_t> valueByCount_[3], valueByGeometry_[3];
  // Whole colour by count, 0..limit (limit: not escaped), in four bytes each: blue, green, red, 0.
  std::vector<std::uint8_t> byCount_;
};

}  // namespace kelvaro
