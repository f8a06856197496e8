// Gradient palettes: colours around a loop, interpolated between their entries, from the built-in
// gradients or from the palette files of other fractal programs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaro {

// A colour of 16 bits a channel.
struct Colour16 {
  std::uint16_t r, g, b;
  bool operator==(const Colour16&) const = default;
};

// A colour of 0..1 a channel.
struct ColourF {
  double r, g, b;
  bool operator==(const ColourF&) const = default;
};

// How a segment's colour goes from its left to its right end, as GIMP's gradients have it.
enum class Blend { kLinear, kCurved, kSine, kSphereIncreasing, kSphereDecreasing, kStep };
// In which space it goes: red, green and blue each, or hue one way or the other round the circle.
enum class ColourSpace { kRgb, kHsvCounterClockwise, kHsvClockwise };

// One piece of a gradient, from position left to right (0 <= left <= right <= 1); at middle the
// colour is halfway.
struct GradientSegment {
  double left, middle, right;
  ColourF leftColour, rightColour;
  Blend blend = Blend::kLinear;
  ColourSpace space = ColourSpace::kRgb;
  bool operator==(const GradientSegment&) const = default;
};

// A gradient over positions 0..1, whose ends meet: a colour position t takes its fractional part.
// The segments cover 0..1 in order without gaps.
class Gradient {
 public:
  Gradient(std::string name, std::vector<GradientSegment> segments);
  // A loop through colours at equal steps, each blended linearly into the next and the last into
  // the first: the shape of a palette of entries.
  static Gradient Loop(std::string name, const std::vector<ColourF>& entries);

  // The colour at position t; any real t, taken modulo 1.
  ColourF At(double t) const;
  const std::string& name() const { return name_; }
  const std::vector<GradientSegment>& segments() const { return segments_; }
  bool operator==(const Gradient& o) const { return segments_ == o.segments_; }

 private:
  std::string name_;
  std::vector<GradientSegment> segments_;
};

// The built-in gradients by name; nullptr for a name that is none of them.
std::shared_ptr<const Gradient> BuiltInGradient(std::string_view name);
// Their names, the default first.
const std::vector<std::string>& BuiltInGradientNames();

// Reads a palette from the text of a file: a ".map" (lines of three whole numbers 0-255, red,
// green and blue, anything after them on the line ignored; at least one line, usually 256) or a
// GIMP gradient (".ggr", recognised by its first line "GIMP Gradient"). On a fault, nothing, and
// *error says which line and why ("line 3: ...").
std::optional<Gradient> ParsePalette(std::string_view text, const std::string& name,
                                     std::string* error);

}  // namespace kelvaro
