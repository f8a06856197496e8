// Colour of one sample: channel functions, inversion, weights or two-tone mode, and gamma; or a
// gradient; at the count or, smooth, at a continuous escape value; in 8 or 16 bits a channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/render_settings.h"

// Gamma curve on the low byte of v: trunc((b / 255) ^ gamma * 255), 0..255.
int ApplyGamma(int v, double gamma);

namespace kelvaro {

// Iterations per colour cycle of s (its period, or the default for its kind of colouring).
int ColourPeriod(const ColourSettings& s);

// Whether s colours as the dialog does: no smooth colouring, gradient or inside colour, 8 bits.
// The period may still differ from the limit.
bool ColoursAsDialog(const ColourSettings& s);

// Bytes a sample takes in a scan: blue, green and red, one byte each or, at 16 bits, two each
// with the high byte first.
inline std::size_t BytesPerSample(const ColourSettings& s) { return s.depth == 16 ? 6 : 3; }

// The escape bailout of a kernel under these settings: smooth colouring gives the Mandelbrot
// kernel kSmoothBailout; otherwise each kernel's own.
double BailoutFor(const ColourSettings& s, bool julia);

// The part of an escaping sample's continuous escape value past its count n, from its escape
// point z and log2 of the bailout: 1 - log2(log2 |z|^2 / log2 bailout), clamped to 0..1 (0 for
// a NaN). It is 1 where |z|^2 is the bailout, and 0 where |z|^2 is the square of the bailout, so
// n + fraction runs on without a step from one count to the next.
double EscapeFraction(double zr, double zi, double log2Bailout);

// The scale of the relief's slopes in a scan width samples wide: the relief strength per
// thousandth of the width, so that a view shows the same relief at any size or supersample.
double ReliefScale(const ColourSettings& s, int scanWidth);

// The light on a sample of the relief, from its smooth escape value v and those of its left and
// lower neighbours (NaN where a neighbour is inside or missing: no slope that way), the
// differences multiplied by scale: 1 where flat, up to 2 facing the upper-left light, down to 0
// facing away.
double ReliefLight(double v, double left, double below, double scale);

// The bytes (blue, green, red) of an escaping sample from its three channel values, before
// gamma; inversion and weights or two-tone mode applied.
void MixChannels(const ColourSettings& s, int vB, int vG, int vR, int* bgr);

// Colours one sample as the dialog does, by calling the channel functions and ApplyGamma for
// every byte; a count of limit is a sample that does not escape. Count-reading functions get the
// count modulo the period and the period as their scale, geometry-reading ones the count and the
// limit.
void ColourSample(const ColourSettings& s, int limit, int n, int geoX, int geoY, int geoDist,
                  std::uint8_t* bgr);

// The same colours from tables built once per render, and every other colouring: the channel
// functions (they are pure) and the gamma curve over every byte, or a gradient sampled at
// kGradientSteps positions a cycle. When no channel reads its geometry value, a sample's colour
// at its count is one lookup, from a table of limit + 1 colours. Otherwise each channel value comes
// from a table by count and one by geometry value, one of them all zero, as each of the eight
// functions reads only one of the two; so the tables grow with the limit, not with its square.
class ColourTable {
 public:
  // Positions of a gradient's table per cycle, between which its colours are interpolated.
  static constexpr int kGradientSteps = 1024;

  ColourTable(const ColourSettings& s, int limit);

  // Whether channel 0 (blue, geoX), 1 (green, geoY) or 2 (red, geoDist) reads its geometry.
  bool ReadsGeometry(int channel) const { return readsGeometry_[channel]; }
  bool ReadsAnyGeometry() const {
    return readsGeometry_[0] || readsGeometry_[1] || readsGeometry_[2];
  }
  // Whether a sample's colour needs its escape fraction (smooth colouring).
  bool Smooth() const { return smooth_; }
  // Whether the colours are lit by the relief (ReliefLight): smooth gradients with a relief.
  bool Relief() const { return relief_; }
  // Bytes a sample takes (BytesPerSample).
  std::size_t SampleBytes() const { return sampleBytes_; }
  // log2 of the bailout that EscapeFraction is given.
  double Log2Bailout() const { return log2Bailout_; }

  // The bytes of one sample with count n, escape fraction (read when smooth) and geometry values
  // (read by the channels that read them; others may be anything in range); a gradient's colour
  // lit by light (ReliefLight) when Relief().
  void Colour(int n, double fraction, int geoX, int geoY, int geoDist, std::uint8_t* out,
              double light = 1.0) const {
    if (dialogs_) {
      DialogColour(n, geoX, geoY, geoDist, out);
    } else {
      OtherColour(n, fraction, geoX, geoY, geoDist, light, out);
    }
  }

  // A gradient's bytes at the smooth escape value v, a count plus its fraction (NaN: a sample
  // that does not escape), lit by light (when Relief()). Colour gives the same bytes for the
  // count and fraction that v was summed from.
  void GradientColour(double v, double light, std::uint8_t* out) const;

  // Colours of count samples from their counts alone, as the dialog colours; for when no channel
  // reads its geometry and ColoursAsDialog holds.
  void ColourByCount(const int* n, std::size_t count, std::uint8_t* bgr) const;

  // Whether the table serves the colour settings of s at this limit.
  bool Serves(const ColourSettings& s, int limit) const { return s == colours_ && limit == limit_; }

 private:
  void DialogColour(int n, int geoX, int geoY, int geoDist, std::uint8_t* bgr) const {
    if (n >= limit_) {
      bgr[0] = bgr[1] = bgr[2] = gamma_[colours_.luma];
      return;
    }
    NodeColour(n, geoX, geoY, geoDist, bgr);
  }
  void OtherColour(int n, double fraction, int geoX, int geoY, int geoDist, double light,
                   std::uint8_t* out) const;
  // The colour of the channel functions at count n, 0..limit (the limit: as a count, not inside).
  void NodeColour(int n, int geoX, int geoY, int geoDist, std::uint8_t* bgr) const {
    if (!ReadsAnyGeometry()) {
      const std::uint8_t* c = n < limit_ ? &byCount_[4 * static_cast<std::size_t>(n)] : atLimit_;
      bgr[0] = c[0], bgr[1] = c[1], bgr[2] = c[2];
      return;
    }
    int mixed[3];
    MixChannels(colours_, Value(0, n, geoX), Value(1, n, geoY), Value(2, n, geoDist), mixed);
    for (int i = 0; i < 3; ++i) bgr[i] = gamma_[mixed[i] & 0xFF];
  }
  // A channel value of an escaping sample.
  int Value(int channel, int n, int geo) const;

  ColourSettings colours_;
  int limit_;
  int period_;
  int range_;  // geometry values run from -range_ to range_
  bool dialogs_;  // ColoursAsDialog
  bool smooth_;
  bool relief_;
  std::size_t sampleBytes_;
  double log2Bailout_;
  std::uint8_t gamma_[256];
  ChannelFunc funcs_[3];  // blue, green, red
  bool readsGeometry_[3];
  bool tabled_[3];  // the channel is one of the eight functions, whose values are in the tables
  std::vector<std::uint8_t> valueByCount_[3], valueByGeometry_[3];
  // Whole colour by count, 0..limit (limit: not escaped), in four bytes each: blue, green, red, 0.
  std::vector<std::uint8_t> byCount_;
  std::uint8_t atLimit_[4] = {};  // the channel functions' colour at the count limit
  std::uint8_t inside_[6] = {};   // the bytes of a sample that does not escape
  // A gradient's colours at kGradientSteps + 1 positions of a cycle, gamma applied; the last is
  // the first again. Empty without a gradient.
  std::vector<ColourF> ramp_;
};

}  // namespace kelvaro
