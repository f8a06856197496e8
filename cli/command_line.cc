// The options of kelvaro-render, read as texts with CLI11 and converted without the locale.
#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <bit>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/channel_funcs.h"

namespace kelvaro {
namespace {

constexpr const char* kProgram = "kelvaro-render";

// The channel functions by name, in the order of kChannelFuncs.
constexpr const char* kChannelNames[8] = {
    "count-red",    "count-green",    "count-blue",    "geometry-byte",
    "geometry-red", "geometry-green", "geometry-blue", "half-count",
};

// The options that take a number, and the options that take a level from 0 to 255.
struct NumberOption {
  const char* name;
  const char* type;
  const char* help;
  double RenderSettings::*field;
};
struct LevelOption {
  const char* name;
  const char* help;
  unsigned char RenderSettings::*field;
};
// Options that take a whole number from min to max.
struct WholeOption {
  const char* name;
  const char* type;
  const char* help;
  int RenderSettings::*field;
  int min, max;
};

// In the order of the help: the view, the Julia constant, the gamma exponent.
constexpr NumberOption kNumberOptions[] = {
    {"--x", "X", "real part of the view's centre (default 0)", &RenderSettings::x},
    {"--y", "Y", "imaginary part of the view's centre (default 0)", &RenderSettings::y},
    {"--zoom", "Z",
     "width of the view in plane units, not 0; a negative width turns the picture upside down "
     "and back to front (default 3)",
     &RenderSettings::zoom},
    {"--cr", "CR",
     "real part of the Julia constant (default -0.704493 in single precision, "
     "-0.70449298620224)",
     &RenderSettings::cr},
    {"--ci", "CI",
     "imaginary part of the Julia constant (default -0.258180 in single precision, "
     "-0.25817999243736267)",
     &RenderSettings::ci},
    {"--gamma", "G",
     "gamma exponent, 0 or more: above 1 darkens, below 1 lightens (default 2.17, as the dialog "
     "starts: (100 - 69) x 0.07)",
     &RenderSettings::gamma},
};
constexpr int kViewNumbers = 3, kSearchedNumbers = 5;  // x, y, zoom; and cr, ci
constexpr LevelOption kLevelOptions[] = {
    {"--luma", "grey of the points inside the set, 0-255 (default 204)", &RenderSettings::luma},
    {"--red", "weight of the red channel, 0-255 (default 255)", &RenderSettings::redLevel},
    {"--green", "weight of the green channel, 0-255 (default 255)", &RenderSettings::greenLevel},
    {"--blue", "weight of the blue channel, 0-255 (default 255)", &RenderSettings::blueLevel},
};
constexpr WholeOption kWholeOptions[] = {
    {"--iterations", "L",
     "iterations before a point counts as inside the set, 16-1000000 (default 256, as the "
     "dialog); the colours spread over L iterations instead of 256. Deep views need more; the "
     "points inside cost L iterations each",
     &RenderSettings::iterations, kMinIterations, kMaxIterations},
    {"--supersample", "N",
     "anti-aliasing: each pixel the average of N x N pixels of the same view rendered N times "
     "as wide and high, 1-8 (default 1); takes about N x N times as long",
     &RenderSettings::supersample, 1, kMaxSupersample},
};

// Shortest text that reads back as the same double.
std::string Shortest(double v) {
  char buffer[32];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
}

bool SameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The whole text as an integer of type T, decimal digits with an optional minus sign.
template <typename T>
bool ReadWhole(std::string_view text, T* value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc{} && ptr == end;
}

// The options as given, before they are converted.
struct OptionTexts {
  std::string number[6], level[4], whole[2];
  std::string size, colors, seed, output;
};

// Converts the texts of the options given into the request; false with a one-line message naming
// the option when one is not acceptable.
class Converter {
 public:
  Converter(const CLI::App& app, RenderRequest& request) : app_(app), r_(request) {}
  const std::string& error() const { return error_; }

  bool Number(const NumberOption& o, const std::string& text) {
    if (!Given(o.name)) return true;
    std::string_view t = text;
    // A leading '+' as the "C" rules allow; from_chars takes only '-'.
    if (t.size() > 1 && t[0] == '+' && t[1] != '-') t.remove_prefix(1);
    double v = 0.0;
    const char* end = t.data() + t.size();
    const auto [ptr, ec] = std::from_chars(t.data(), end, v);
    if (ptr != end || t.empty() || (ec != std::errc{} && ec != std::errc::result_out_of_range)) {
      return Fail(o.name, Quoted(text) + " is not a number");
    }
    if (ec == std::errc::result_out_of_range) {
      return Fail(o.name, Quoted(text) + " is beyond the range of double precision");
    }
    if (!std::isfinite(v)) return Fail(o.name, Quoted(text) + " is not a finite number");
    r_.settings.*o.field = v;
    return true;
  }

  bool Level(const LevelOption& o, const std::string& text) {
    if (!Given(o.name)) return true;
    int v = -1;
    if (!ReadWhole(text, &v) || v < 0 || v > 255) {
      return Fail(o.name, Quoted(text) + " is not a whole number from 0 to 255");
    }
    r_.settings.*o.field = static_cast<unsigned char>(v);
    return true;
  }

  bool Whole(const WholeOption& o, const std::string& text) {
    if (!Given(o.name)) return true;
    int v = 0;
    if (!ReadWhole(text, &v) || v < o.min || v > o.max) {
      return Fail(o.name, Quoted(text) + " is not a whole number from " + std::to_string(o.min) +
                              " to " + std::to_string(o.max));
    }
    r_.settings.*o.field = v;
    return true;
  }

  // The view is rendered at N times the size before it is averaged: that size must fit an int.
  bool SupersampledSize() {
    const int n = r_.settings.supersample;
    if (r_.settings.width > INT_MAX / n || r_.settings.height > INT_MAX / n) {
      return Fail("--supersample",
                  "the size times " + std::to_string(n) + " would pass 2147483647 pixels a side");
    }
    return true;
  }

  bool Size(const std::string& text) {
    if (!Given("--size")) return true;
    const std::size_t x = text.find('x');
    long long w = 0, h = 0;
    if (x == std::string::npos || !ReadWhole(std::string_view(text).substr(0, x), &w) ||
        !ReadWhole(std::string_view(text).substr(x + 1), &h)) {
      return Fail("--size", Quoted(text) + " is not WxH, two whole numbers such as 1152x768");
    }
    if (w < 1 || h < 1) return Fail("--size", "each side must be at least 1 pixel");
    // The BMP's size field: 3 x W x H + 54 must fit in 32 bits.
    constexpr long long kMaxPixels = (0xFFFFFFFFLL - 54) / 3;
    if (w > kMaxPixels / h) {
      return Fail("--size", text + " is too large: a BMP file of it would pass 4 GiB");
    }
    r_.settings.width = static_cast<int>(w);
    r_.settings.height = static_cast<int>(h);
    return true;
  }

  bool Colors(const std::string& text) {
    if (!Given("--colors")) return true;
    std::vector<std::string> names;
    for (std::size_t start = 0;;) {
      const std::size_t comma = text.find(',', start);
      names.push_back(text.substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    if (names.size() != 3) {
      return Fail("--colors", "give three channel functions (red, green, blue), not " +
                                  std::to_string(names.size()));
    }
    ChannelFunc RenderSettings::*const fields[3] = {
        &RenderSettings::redFunc, &RenderSettings::greenFunc, &RenderSettings::blueFunc};
    for (int c = 0; c < 3; ++c) {
      int k = 0;
      while (k < 8 && names[c] != kChannelNames[k]) ++k;
      if (k == 8) {
        return Fail("--colors",
                    Quoted(names[c]) + " is not a channel function; they are " + ChannelNameList());
      }
      r_.settings.*fields[c] = kChannelFuncs[k];
    }
    return true;
  }

  bool Seed(const std::string& text) {
    if (!Given("--rando")) return true;
    r_.search = true;
    if (text.empty()) return true;  // no seed: from the clock
    std::uint32_t seed = 0;
    if (!ReadWhole(text, &seed)) {
      return Fail("--rando", Quoted(text) + " is not a seed, a whole number from 0 to 4294967295");
    }
    r_.seed = seed;
    return true;
  }

  bool Output(const std::string& text) {
    // Checked here rather than by the parser, so that an unknown option is reported first.
    if (app_.count("--output") == 0)
      return Fail("-o", "the file to write (-o FILE or --output FILE) is required");
    const auto endsWith = [&text](const char* ext) {
      return text.size() >= 4 && strcasecmp(text.c_str() + text.size() - 4, ext) == 0;
    };
    r_.png = endsWith(".png");
    if (!r_.png && !endsWith(".bmp")) {
      return Fail("-o", Quoted(text) + " must end in .bmp or .png");
    }
    r_.output = text;
    return true;
  }

  bool PngSize() {
    if (r_.png && (r_.settings.width > kPngMaxSide || r_.settings.height > kPngMaxSide)) {
      return Fail("--size", "a PNG may be at most " + std::to_string(kPngMaxSide) +
                                " pixels wide and high; a BMP may be larger");
    }
    return true;
  }

  bool Zoom() {
    if (r_.settings.zoom == 0.0) return Fail("--zoom", "the width of the view must not be 0");
    return true;
  }

  bool Gamma() {
    if (r_.settings.gamma < 0.0) return Fail("--gamma", "the exponent must be 0 or more");
    return true;
  }

  static std::string ChannelNameList() {
    std::string list;
    for (const char* name : kChannelNames) list += (list.empty() ? "" : ", ") + std::string(name);
    return list;
  }

 private:
  bool Given(const char* name) const { return app_.get_option(name)->count() > 0; }
  static std::string Quoted(const std::string& text) { return "\"" + text + "\""; }
  bool Fail(const char* option, const std::string& message) {
    error_ = std::string(option) + ": " + message;
    return false;
  }

  const CLI::App& app_;
  RenderRequest& r_;
  std::string error_;
};

// The help: an option's value name alone beside it (its rules are in its description), the
// descriptions wrapped to the width of a terminal.
class HelpFormatter : public CLI::Formatter {
 public:
  static constexpr std::size_t kNameWidth = 24, kTextWidth = 74;

  HelpFormatter() { column_width(kNameWidth); }
  std::string make_description(const CLI::App* app) const override {
    return "Usage: kelvaro-render [OPTIONS] -o FILE\n\n" +
           Wrap(app->get_description(), kNameWidth + kTextWidth) + "\n";
  }
  std::string make_usage(const CLI::App*, std::string) const override { return "\n"; }
  std::string make_option_opts(const CLI::Option* opt) const override {
    return opt->get_type_size() == 0 ? "" : " " + opt->get_type_name();
  }
  std::string make_option_desc(const CLI::Option* opt) const override {
    return Wrap(opt->get_description(), kTextWidth);
  }

 private:
  // Breaks text into lines of at most width characters at spaces.
  static std::string Wrap(const std::string& text, std::size_t width) {
    std::string out;
    std::size_t lineStart = 0;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find(' ', start);
      if (end == std::string::npos) end = text.size();
      if (out.size() > lineStart && out.size() - lineStart + 1 + (end - start) > width) {
        out += '\n';
        lineStart = out.size();
      } else if (out.size() > lineStart) {
        out += ' ';
      }
      out.append(text, start, end - start);
      start = end + 1;
    }
    return out;
  }
};

// A file name as one shell word.
std::string ShellWord(const std::string& text) {
  const bool plain = !text.empty() && text.find_first_not_of(
                                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789_./+-:,@%=") == std::string::npos;
  if (plain && text[0] != '-') return text;
  std::string word = "'";
  for (char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

const char* kDescription =
    "Renders a view of the Mandelbrot set or of a Julia set into a 24-bit BMP file or an 8-bit RGB "
    "PNG file, as the Kelvaro dialog does. Without options it renders the view the dialog starts "
    "with, into the same bytes.";

const char* kFooter =
    "Numbers are read in full double precision, with a point as the decimal separator in every\n"
    "locale. The file is written aside and replaces FILE only once complete.\n"
    "\n"
    "Exit status: 0 the file was written; 1 it could not be (an existing FILE is left as it\n"
    "was); 2 bad input (nothing is written).\n"
    "\n"
    "Examples:\n"
    "  kelvaro-render -o julia.png\n"
    "  kelvaro-render --mandelbrot --x -0.7453 --y 0.1127 --zoom 0.0065 --size 2304x1536 \\\n"
    "      --colors geometry-red,count-green,half-count --luma 0 -o seahorse.png\n"
    "  kelvaro-render --mandelbrot --x -0.7436438870371587 --y 0.13182590420531198 \\\n"
    "      --zoom 1e-9 --iterations 4096 --supersample 4 -o deep.png\n"
    "  kelvaro-render --rando 1234 --size 3072x2048 -o found.bmp";

}  // namespace

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
  CLI::App app(kDescription, kProgram);
  app.formatter(std::make_shared<HelpFormatter>());
  app.footer(kFooter);
  OptionTexts texts;

  const auto addNumber = [&app, &texts](int i, const char* group) {
    const NumberOption& o = kNumberOptions[i];
    return app.add_option(o.name, texts.number[i], o.help)->type_name(o.type)->group(group);
  };
  const auto flag = [&app](const char* name, const char* help, const char* group) {
    const std::string description = help;
    return app.add_flag(name, description)->group(group);
  };
  std::vector<CLI::Option*> searched;  // the numbers that a search draws
  for (int i = 0; i < kViewNumbers; ++i) searched.push_back(addNumber(i, "View"));
  app.add_option(
         "--size", texts.size,
         "image size in pixels (default 1152x768); a BMP must stay below 4 GiB, a PNG at most "
         "1000000 pixels a side")
      ->type_name("WxH")
      ->group("View");

  for (int i = 0; i < 2; ++i) {
    app.add_option(kWholeOptions[i].name, texts.whole[i], kWholeOptions[i].help)
        ->type_name(kWholeOptions[i].type)
        ->group("Detail");
  }

  CLI::Option* julia =
      flag("--julia", "the Julia set of the constant CR + CI i (default)", "Kernel");
  CLI::Option* mandelbrot = flag("--mandelbrot", "the Mandelbrot set", "Kernel");
  julia->excludes(mandelbrot);
  for (int i = kViewNumbers; i < kSearchedNumbers; ++i) searched.push_back(addNumber(i, "Kernel"));

  for (int i = 0; i < 4; ++i) {
    app.add_option(kLevelOptions[i].name, texts.level[i], kLevelOptions[i].help)
        ->type_name("N")
        ->group("Colours");
  }
  addNumber(kSearchedNumbers, "Colours");  // gamma
  CLI::Option* bichrome =
      flag("--bichrome", "two-tone: shades of the one colour that the weights give", "Colours");
  app.add_option("--colors", texts.colors,
                 "channel functions of red, green and blue, from: " + Converter::ChannelNameList() +
                     " (default count-red,count-green,count-blue)")
      ->type_name("R,G,B")
      ->group("Colours");
  CLI::Option* invert =
      flag("--invert", "invert the channel values (v becomes 255 - v)", "Colours");

  CLI::Option* rando =
      app.add_option(
             "--rando", texts.seed,
             "search for a view as the dialog's Rando does: random views tried at 360x240 "
             "until one has enough detail (at 256 iterations, without supersampling), "
             "then that view rendered at --size with the colours, --iterations and "
             "--supersample given. SEED is 0-4294967295; without it the seed comes from the "
             "clock as in the dialog (minute x second). The view is drawn, so --x, --y, "
             "--zoom, --cr and --ci do not go with it")
          ->expected(0, 1)
          ->type_name("[SEED]")
          ->group("Search");
  for (CLI::Option* o : searched) rando->excludes(o);

  app.add_option("-o,--output", texts.output,
                 "the file to write: FILE.bmp a 24-bit BMP, FILE.png an 8-bit RGB PNG")
      ->type_name("FILE")
      ->group("Output");
  CLI::Option* open =
      flag("--open", "open the finished file in the desktop's viewer (xdg-open)", "Output");
  app.set_help_flag("-h,--help", "show this help and exit")->group("Other");
  app.set_version_flag("--version", std::string(kProgram) + " " + KELVARO_VERSION,
                       "show the version and exit")
      ->group("Other");

  ParsedCommandLine parsed;
  // CLI11 takes the word after an option as its value whatever it is, so that negative numbers
  // pass; a word that is clearly an option means that the value is missing.
  for (int i = 1; i + 1 < argc; ++i) {
    const CLI::Option* o = app.get_option_no_throw(argv[i]);
    const char* next = argv[i + 1];
    if (o && o->get_expected_min() == 1 && next[0] == '-' &&
        (next[1] == '-' || std::isalpha(static_cast<unsigned char>(next[1])))) {
      parsed.exitStatus = 2;
      parsed.text = std::string(argv[i]) + ": the value is missing before " + next;
      return parsed;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    parsed.text = app.help();
    return parsed;
  } catch (const CLI::CallForVersion& e) {
    parsed.text = std::string(e.what()) + "\n";
    return parsed;
  } catch (const CLI::ParseError& e) {
    parsed.exitStatus = 2;
    parsed.text = e.what();
    return parsed;
  }

  RenderRequest r;
  r.settings.julia = mandelbrot->count() > 0 ? 0 : 1;
  r.settings.bichrome = bichrome->count() > 0 ? 1 : 0;
  r.settings.invert = invert->count() > 0 ? 1 : 0;
  r.open = open->count() > 0;
  Converter c(app, r);
  bool ok = true;
  for (int i = 0; i < 6 && ok; ++i) ok = c.Number(kNumberOptions[i], texts.number[i]);
  for (int i = 0; i < 4 && ok; ++i) ok = c.Level(kLevelOptions[i], texts.level[i]);
  for (int i = 0; i < 2 && ok; ++i) ok = c.Whole(kWholeOptions[i], texts.whole[i]);
  ok = ok && c.Size(texts.size) && c.Colors(texts.colors) && c.Seed(texts.seed) &&
       c.Output(texts.output) && c.PngSize() && c.SupersampledSize() && c.Zoom() && c.Gamma();
  if (!ok) {
    parsed.exitStatus = 2;
    parsed.text = c.error();
    return parsed;
  }
  parsed.request = r;
  return parsed;
}

std::string CommandLineFor(const RenderSettings& s, const std::string& output) {
  const RenderSettings d;
  std::string line = kProgram;
  if (!s.julia) line += " --mandelbrot";
  for (const NumberOption& o : kNumberOptions) {
    if (!SameBits(s.*o.field, d.*o.field)) {
      line += std::string(" ") + o.name + " " + Shortest(s.*o.field);
    }
  }
  if (s.width != d.width || s.height != d.height) {
    line += " --size " + std::to_string(s.width) + "x" + std::to_string(s.height);
  }
  for (const WholeOption& o : kWholeOptions) {
    if (s.*o.field != d.*o.field)
      line += std::string(" ") + o.name + " " + std::to_string(s.*o.field);
  }
  for (const LevelOption& o : kLevelOptions) {
    if (s.*o.field != d.*o.field)
      line += std::string(" ") + o.name + " " + std::to_string(s.*o.field);
  }
  if (s.bichrome) line += " --bichrome";
  if (s.redFunc != d.redFunc || s.greenFunc != d.greenFunc || s.blueFunc != d.blueFunc) {
    std::string names;
    for (ChannelFunc f : {s.redFunc, s.greenFunc, s.blueFunc}) {
      int k = 0;
      while (k < 7 && kChannelFuncs[k] != f) ++k;
      names += (names.empty() ? "" : ",") + std::string(kChannelNames[k]);
    }
    line += " --colors " + names;
  }
  if (s.invert) line += " --invert";
  return line + " -o " + ShellWord(output);
}

}  // namespace kelvaro
