// Gradients: segments blended as GIMP's gradients are, the built-in loops, palette files.
#include "engine/gradient.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <utility>

namespace kelvaro {
namespace {

// Positions closer than this count as one.
constexpr double kEpsilon = 1e-10;

double LinearFactor(double pos, double middle) {
  if (pos <= middle) return middle < kEpsilon ? 0.0 : 0.5 * pos / middle;
  const double rest = 1.0 - middle;
  return rest < kEpsilon ? 1.0 : 0.5 + 0.5 * (pos - middle) / rest;
}

// How far from the left colour to the right one at pos (0..1 in the segment).
double BlendFactor(Blend blend, double pos, double middle) {
  switch (blend) {
    case Blend::kLinear:
      return LinearFactor(pos, middle);
    case Blend::kCurved:
      if (middle < kEpsilon) return 1.0;
      if (1.0 - middle < kEpsilon) return 0.0;
      return std::pow(pos, std::log(0.5) / std::log(middle));
    case Blend::kSine:
      return (std::sin(-std::numbers::pi / 2 + std::numbers::pi * LinearFactor(pos, middle)) +
              1.0) /
             2.0;
    case Blend::kSphereIncreasing: {
      const double p = LinearFactor(pos, middle) - 1.0;
      return std::sqrt(std::max(0.0, 1.0 - p * p));
    }
    case Blend::kSphereDecreasing: {
      const double p = LinearFactor(pos, middle);
      return 1.0 - std::sqrt(std::max(0.0, 1.0 - p * p));
    }
    case Blend::kStep:
      return pos >= middle ? 1.0 : 0.0;
  }
  return pos;
}

struct Hsv {
  double h, s, v;  // each 0..1
};

Hsv ToHsv(const ColourF& c) {
  const double max = std::max({c.r, c.g, c.b});
  const double min = std::min({c.r, c.g, c.b});
  const double delta = max - min;
  Hsv hsv{0.0, max > 0.0 ? delta / max : 0.0, max};
  if (delta <= 0.0) return hsv;
  double h = c.r == max   ? (c.g - c.b) / delta
             : c.g == max ? 2.0 + (c.b - c.r) / delta
                          : 4.0 + (c.r - c.g) / delta;
  h /= 6.0;
  hsv.h = h < 0.0 ? h + 1.0 : h;
  return hsv;
}

ColourF FromHsv(const Hsv& hsv) {
  const double h = (hsv.h - std::floor(hsv.h)) * 6.0;
  const int sector = std::min(5, static_cast<int>(h));
  const double f = h - sector;
  const double p = hsv.v * (1.0 - hsv.s);
  const double q = hsv.v * (1.0 - hsv.s * f);
  const double t = hsv.v * (1.0 - hsv.s * (1.0 - f));
  switch (sector) {
    case 0:
      return {hsv.v, t, p};
    case 1:
      return {q, hsv.v, p};
    case 2:
      return {p, hsv.v, t};
    case 3:
      return {p, q, hsv.v};
    case 4:
      return {t, p, hsv.v};
    default:
      return {hsv.v, p, q};
  }
}

ColourF Mix(const GradientSegment& s, double f) {
  const ColourF& a = s.leftColour;
  const ColourF& b = s.rightColour;
  if (s.space == ColourSpace::kRgb) {
    return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
  }
  const Hsv x = ToHsv(a);
  const Hsv y = ToHsv(b);
  double dh = y.h - x.h;  // counter-clockwise: the hue grows, clockwise it shrinks
  if (s.space == ColourSpace::kHsvCounterClockwise && dh < 0.0) dh += 1.0;
  if (s.space == ColourSpace::kHsvClockwise && dh > 0.0) dh -= 1.0;
  return FromHsv({x.h + dh * f, x.s + (y.s - x.s) * f, x.v + (y.v - x.v) * f});
}

ColourF Rgb8(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }

// A loop through colours at the given positions, each blended linearly into the next.
Gradient LoopAt(std::string name, const std::vector<std::pair<double, ColourF>>& stops) {
  std::vector<GradientSegment> segments;
  if (stops.front().first > 0.0) {
    // From 0 to the first stop: the end of the last stop's blend into the first.
    const auto& last = stops.back();
    const double span = 1.0 - last.first + stops.front().first;
    const double f = (1.0 - last.first) / span;
    const ColourF start = {last.second.r + (stops.front().second.r - last.second.r) * f,
                           last.second.g + (stops.front().second.g - last.second.g) * f,
                           last.second.b + (stops.front().second.b - last.second.b) * f};
    segments.push_back(
        {0.0, stops.front().first / 2, stops.front().first, start, stops.front().second});
    for (std::size_t i = 0; i < stops.size(); ++i) {
      const double left = stops[i].first;
      const double right = i + 1 < stops.size() ? stops[i + 1].first : 1.0;
      const ColourF to = i + 1 < stops.size() ? stops[i + 1].second : start;
      segments.push_back({left, (left + right) / 2, right, stops[i].second, to});
    }
  } else {
    for (std::size_t i = 0; i < stops.size(); ++i) {
      const double left = stops[i].first;
      const double right = i + 1 < stops.size() ? stops[i + 1].first : 1.0;
      const ColourF to = stops[(i + 1) % stops.size()].second;
      segments.push_back({left, (left + right) / 2, right, stops[i].second, to});
    }
  }
  return Gradient(std::move(name), std::move(segments));
}

std::string Line(int n) { return "line " + std::to_string(n) + ": "; }

// The next whitespace-separated word of text from at on, and where it ends.
std::string_view Word(std::string_view text, std::size_t* at) {
  while (*at < text.size() && (text[*at] == ' ' || text[*at] == '\t' || text[*at] == '\r')) ++*at;
  const std::size_t start = *at;
  while (*at < text.size() && text[*at] != ' ' && text[*at] != '\t' && text[*at] != '\r') ++*at;
  return text.substr(start, *at - start);
}

template <typename T>
bool ReadWord(std::string_view word, T* value) {
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), *value);
  return ec == std::errc{} && end == word.data() + word.size();
}

// Lines end in "\n", "\r\n" or a lone "\r" (old Mac files), so every system's files read alike.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find_first_of("\r\n");
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
    text.remove_prefix(end + (crlf ? 2 : 1));
  }
  return lines;
}

bool Blank(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

std::optional<Gradient> ParseMap(const std::vector<std::string_view>& lines,
                                 const std::string& name, std::string* error) {
  std::vector<ColourF> entries;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (Blank(lines[i])) continue;
    std::size_t at = 0;
    int rgb[3];
    for (int& v : rgb) {
      if (!ReadWord(Word(lines[i], &at), &v) || v < 0 || v > 255) {
        *error = Line(static_cast<int>(i) + 1) +
                 "expected three whole numbers from 0 to 255 (red, green, blue)";
        return std::nullopt;
      }
    }
    entries.push_back(Rgb8(rgb[0], rgb[1], rgb[2]));
  }
  if (entries.empty()) {
    *error = "no colours: a palette has lines of red, green and blue";
    return std::nullopt;
  }
  return Gradient::Loop(name, entries);
}

std::optional<Gradient> ParseGgr(const std::vector<std::string_view>& lines,
                                 const std::string& fallbackName, std::string* error) {
  std::size_t next = 1;
  std::string name = fallbackName;
  if (next < lines.size() && lines[next].substr(0, 5) == "Name:") {
    std::string_view n = lines[next].substr(5);
    while (!n.empty() && (n.front() == ' ' || n.front() == '\t')) n.remove_prefix(1);
    while (!n.empty() && (n.back() == '\r' || n.back() == ' ')) n.remove_suffix(1);
    if (!n.empty()) name = std::string(n);
    ++next;
  }
  int count = 0;
  {
    std::size_t at = 0;
    const std::string_view line = next < lines.size() ? lines[next] : std::string_view();
    if (!ReadWord(Word(line, &at), &count) || count < 1 || count > 100000) {
      *error = Line(static_cast<int>(next) + 1) + "expected the number of segments";
      return std::nullopt;
    }
    ++next;
  }
  std::vector<GradientSegment> segments;
  for (int k = 0; k < count; ++k, ++next) {
    const std::string lineNo = Line(static_cast<int>(next) + 1);
    if (next >= lines.size()) {
      *error = lineNo + "the file ends before its " + std::to_string(count) + " segments do";
      return std::nullopt;
    }
    std::size_t at = 0;
    double v[11];
    for (double& x : v) {
      if (!ReadWord(Word(lines[next], &at), &x) || !std::isfinite(x)) {
        *error = lineNo +
                 "expected a segment: left, middle and right positions, two colours as "
                 "red, green, blue and alpha, blending and colouring";
        return std::nullopt;
      }
    }
    int types[2] = {0, 0};
    for (int& t : types) {
      if (!ReadWord(Word(lines[next], &at), &t)) {
        *error = lineNo + "expected the segment's blending (0-5) and colouring (0-2)";
        return std::nullopt;
      }
    }
    const bool inRange = v[0] >= 0.0 && v[0] <= v[1] && v[1] <= v[2] && v[2] <= 1.0 &&
                         std::all_of(v + 3, v + 11, [](double c) { return c >= 0 && c <= 1; });
    if (!inRange || types[0] < 0 || types[0] > 5 || types[1] < 0 || types[1] > 2) {
      *error = lineNo + "a position, colour or type is out of its range";
      return std::nullopt;
    }
    const double previous = segments.empty() ? 0.0 : segments.back().right;
    if (std::abs(v[0] - previous) > 1e-6) {
      *error = lineNo + "the segment does not start where the last one ended";
      return std::nullopt;
    }
    // The alpha of the colours is left out: the image has none.
    segments.push_back({previous,
                        v[1],
                        v[2],
                        {v[3], v[4], v[5]},
                        {v[7], v[8], v[9]},
                        static_cast<Blend>(types[0]),
                        static_cast<ColourSpace>(types[1])});
  }
  if (std::abs(segments.back().right - 1.0) > 1e-6) {
    *error = Line(static_cast<int>(next)) + "the segments end before position 1";
    return std::nullopt;
  }
  segments.back().right = 1.0;
  return Gradient(name, std::move(segments));
}

}  // namespace

Gradient::Gradient(std::string name, std::vector<GradientSegment> segments)
    : name_(std::move(name)), segments_(std::move(segments)) {}

Gradient Gradient::Loop(std::string name, const std::vector<ColourF>& entries) {
  std::vector<std::pair<double, ColourF>> stops;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    stops.emplace_back(static_cast<double>(i) / static_cast<double>(entries.size()), entries[i]);
  }
  return LoopAt(std::move(name), stops);
}

ColourF Gradient::At(double t) const {
  t -= std::floor(t);
  if (!(t >= 0.0 && t < 1.0)) t = 0.0;  // NaN, or a t so large that nothing is left
  // The last segment whose left end is at or before t.
  auto it = std::upper_bound(segments_.begin(), segments_.end(), t,
                             [](double x, const GradientSegment& s) { return x < s.left; });
  const GradientSegment& s = *(it == segments_.begin() ? it : it - 1);
  const double width = s.right - s.left;
  if (width < kEpsilon) return s.rightColour;
  const double pos = std::clamp((t - s.left) / width, 0.0, 1.0);
  const double middle = (s.middle - s.left) / width;
  return Mix(s, BlendFactor(s.blend, pos, middle));
}

std::shared_ptr<const Gradient> BuiltInGradient(std::string_view name) {
  static const auto* const kGradients = new std::vector<std::shared_ptr<const Gradient>>{
      // Deep blue through white to gold and a dark end: the default of smooth colouring.
      std::make_shared<const Gradient>(LoopAt("classic", {{0.0, Rgb8(0, 7, 100)},
                                                          {0.16, Rgb8(32, 107, 203)},
                                                          {0.42, Rgb8(237, 255, 255)},
                                                          {0.6425, Rgb8(255, 170, 0)},
                                                          {0.8575, Rgb8(0, 2, 0)}})),
      std::make_shared<const Gradient>(LoopAt("fire", {{0.0, Rgb8(0, 0, 0)},
                                                       {0.25, Rgb8(128, 0, 0)},
                                                       {0.5, Rgb8(255, 96, 0)},
                                                       {0.75, Rgb8(255, 224, 64)},
                                                       {0.9, Rgb8(255, 255, 224)}})),
      std::make_shared<const Gradient>(LoopAt("ocean", {{0.0, Rgb8(0, 8, 32)},
                                                        {0.3, Rgb8(0, 64, 128)},
                                                        {0.6, Rgb8(64, 192, 224)},
                                                        {0.8, Rgb8(224, 255, 255)}})),
      std::make_shared<const Gradient>(LoopAt("rainbow", {{0.0, Rgb8(255, 0, 0)},
                                                          {1.0 / 6, Rgb8(255, 255, 0)},
                                                          {2.0 / 6, Rgb8(0, 255, 0)},
                                                          {3.0 / 6, Rgb8(0, 255, 255)},
                                                          {4.0 / 6, Rgb8(0, 0, 255)},
                                                          {5.0 / 6, Rgb8(255, 0, 255)}})),
      std::make_shared<const Gradient>(
          LoopAt("grey", {{0.0, Rgb8(0, 0, 0)}, {0.5, Rgb8(255, 255, 255)}})),
  };
  for (const auto& g : *kGradients) {
    if (g->name() == name) return g;
  }
  return nullptr;
}

const std::vector<std::string>& BuiltInGradientNames() {
  static const auto* const kNames =
      new std::vector<std::string>{"classic", "fire", "ocean", "rainbow", "grey"};
  return *kNames;
}

std::optional<Gradient> ParsePalette(std::string_view text, const std::string& name,
                                     std::string* error) {
  error->clear();
  // A byte-order mark, which some editors write at the start of UTF-8 text, is no part of line 1.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }
  const std::vector<std::string_view> lines = Lines(text);
  if (!lines.empty() && lines[0].substr(0, 13) == "GIMP Gradient") {
    return ParseGgr(lines, name, error);
  }
  return ParseMap(lines, name, error);
}

}  // namespace kelvaro
