// The options of kelvaro-render, read as texts with CLI11 and converted without the locale.
#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/channel_funcs.h"
#include "jobs/render_job.h"
#include "platform/shell_execute.h"
#include "platform/shell_word.h"

namespace kelvaro {
namespace {

constexpr const char* kProgram = "kelvaro-render";

// The options that take a number, and the options that take a level from 0 to 255.
struct NumberOption {
  const char* name;
  const char* type;
  const char* help;
  const char* group;
  double RenderSettings::*field;
  bool (*allowed)(double) = nullptr;  // nullptr: every finite number
  const char* rule = nullptr;         // the message when not allowed
};
struct LevelOption {
  const char* name;
  const char* help;
  unsigned char RenderSettings::*field;
};

// In the order of the help: the view, the Julia constant, the gamma exponent.
constexpr NumberOption kNumberOptions[] = {
    {"--x", "X", "real part of the view's centre (default 0)", "View", &RenderSettings::x},
    {"--y", "Y", "imaginary part of the view's centre (default 0)", "View", &RenderSettings::y},
    {"--zoom", "Z",
     "width of the view in plane units, not 0; a negative width turns the picture upside down "
     "and back to front (default 3)",
     "View", &RenderSettings::zoom, [](double v) { return v != 0.0; },
     "the width of the view must not be 0"},
    {"--cr", "CR",
     "real part of the Julia constant (default -0.704493 in single precision, "
     "-0.70449298620224)",
     "Kernel", &RenderSettings::cr},
    {"--ci", "CI",
     "imaginary part of the Julia constant (default -0.258180 in single precision, "
     "-0.25817999243736267)",
     "Kernel", &RenderSettings::ci},
    {"--gamma", "G",
     "gamma exponent, 0 or more: above 1 darkens, below 1 lightens (default 2.17, as the dialog "
     "starts: (100 - 69) x 0.07)",
     "Colours", &RenderSettings::gamma, [](double v) { return v >= 0.0; },
     "the exponent must be 0 or more"},
};
constexpr int kSearchedNumbers = 5;  // x, y, zoom, cr and ci: a search draws them
constexpr LevelOption kLevelOptions[] = {
    {"--luma", "grey of the points inside the set, 0-255 (default 204)", &RenderSettings::luma},
    {"--red", "weight of the red channel, 0-255 (default 255)", &RenderSettings::redLevel},
    {"--green", "weight of the green channel, 0-255 (default 255)", &RenderSettings::greenLevel},
    {"--blue", "weight of the blue channel, 0-255 (default 255)", &RenderSettings::blueLevel},
};
// Options that take a whole number from min to max.
struct WholeOption {
  const char* name;
  const char* type;
  const char* help;
  int RenderSettings::*field;
  int min, max;
};
constexpr WholeOption kWholeOptions[] = {
    {"--iterations", "L",
     "iterations before a point counts as inside the set, 16-1000000 (default 256, as the "
     "dialog); the colours spread over L iterations instead of 256. Deep views need more; the "
     "points inside cost L iterations each",
     &RenderSettings::iterations, kMinIterations, kMaxIterations},
    {"--supersample", "N",
     "anti-aliasing: each pixel the average of N x N pixels of the same view rendered N times "
     "as wide and high, 1-8 (default 1), for images up to 1000000 pixels wide; takes about N x "
     "N times as long",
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

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A value that is not acceptable: CLI11 reports it as "OPTION: message".
[[noreturn]] void Refuse(const std::string& option, const std::string& message) {
  throw CLI::ValidationError(option, message);
}

// The whole text as a finite double, read without the locale.
double ReadNumber(const NumberOption& o, const std::string& text) {
  std::string_view t = text;
  // A leading '+' as the "C" rules allow; from_chars takes only '-'.
  if (t.size() > 1 && t[0] == '+' && t[1] != '-') t.remove_prefix(1);
  double v = 0.0;
  const char* end = t.data() + t.size();
  const auto [ptr, ec] = std::from_chars(t.data(), end, v);
  if (ptr != end || t.empty() || (ec != std::errc{} && ec != std::errc::result_out_of_range)) {
    Refuse(o.name, Quoted(text) + " is not a number");
  }
  if (ec == std::errc::result_out_of_range) {
    Refuse(o.name, Quoted(text) + " is beyond the range of double precision");
  }
  if (!std::isfinite(v)) Refuse(o.name, Quoted(text) + " is not a finite number");
  if (o.allowed && !o.allowed(v)) Refuse(o.name, o.rule);
  return v;
}

unsigned char ReadLevel(const LevelOption& o, const std::string& text) {
  int v = -1;
  if (!ReadWhole(text, &v) || v < 0 || v > 255) {
    Refuse(o.name, Quoted(text) + " is not a whole number from 0 to 255");
  }
  return static_cast<unsigned char>(v);
}

int ReadWholeOption(const WholeOption& o, const std::string& text) {
  int v = 0;
  if (!ReadWhole(text, &v) || v < o.min || v > o.max) {
    Refuse(o.name, Quoted(text) + " is not a whole number from " + std::to_string(o.min) + " to " +
                       std::to_string(o.max));
  }
  return v;
}

// WxH as two whole numbers of at least 1; how large a file may be depends on its format.
void ReadSize(const std::string& text, long long* w, long long* h) {
  const std::size_t x = text.find('x');
  if (x == std::string::npos || !ReadWhole(std::string_view(text).substr(0, x), w) ||
      !ReadWhole(std::string_view(text).substr(x + 1), h)) {
    Refuse("--size", Quoted(text) + " is not WxH, two whole numbers such as 1152x768");
  }
  if (*w < 1 || *h < 1) Refuse("--size", "each side must be at least 1 pixel");
}

// "--name=" with nothing after it: CLI11 would take the next argument as the value (or, for a flag
// or --rando, none at all). Refused before parsing, as parsing cannot tell it from "--name".
void RefuseEmptyValues(const CLI::App& app, int argc, const char* const* argv) {
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    const std::string_view arg = argv[i];
    if (arg.size() < 4 || arg.rfind("--", 0) != 0 || arg.find('=') != arg.size() - 1) continue;
    const std::string name(arg.substr(0, arg.size() - 1));
    if (app.get_option_no_throw(name) != nullptr) Refuse(name, "the value after '=' is empty");
  }
}

std::vector<std::string> ChannelNames() {
  std::vector<std::string> names;
  for (const NamedChannelFunc& f : kChannelFuncs) names.push_back(f.name);
  return names;
}

std::string ChannelNameList() {
  std::string list;
  for (const NamedChannelFunc& f : kChannelFuncs)
    list += (list.empty() ? "" : ", ") + std::string(f.name);
  return list;
}

void ReadColors(const std::vector<std::string>& names, RenderSettings& s) {
  if (names.size() != 3) {
    Refuse("--colors",
           "give three channel functions (red, green, blue), not " + std::to_string(names.size()));
  }
  ChannelFunc RenderSettings::*const fields[3] = {
      &RenderSettings::redFunc, &RenderSettings::greenFunc, &RenderSettings::blueFunc};
  for (int c = 0; c < 3; ++c) {
    for (const NamedChannelFunc& f : kChannelFuncs) {
      if (names[c] == f.name) s.*fields[c] = f.func;  // one of them, checked by IsMember
    }
  }
}

std::uint32_t ReadSeed(const std::string& text) {
  std::uint32_t seed = 0;
  if (!ReadWhole(text, &seed)) {
    Refuse("--rando", Quoted(text) + " is not a seed, a whole number from 0 to 4294967295");
  }
  return seed;
}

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
  // "-o, --output" as GNU programs write it (help2man reads it so).
  std::string make_option_name(const CLI::Option* opt, bool positional) const override {
    std::string names = CLI::Formatter::make_option_name(opt, positional);
    for (std::size_t at = names.find(','); at != std::string::npos; at = names.find(',', at + 2)) {
      names.insert(at + 1, " ");
    }
    return names;
  }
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

const char* kDescription =
    "Renders a view of the Mandelbrot set or of a Julia set into a 24-bit BMP file or an 8-bit RGB "
    "PNG file, as the Kelvaro dialog does. Without options it renders the view the dialog starts "
    "with, into the same bytes.";

const char* kFooter =
    "Numbers are read in full double precision, with a point as the decimal separator in every\n"
    "locale. A value may follow its option after '=' (--zoom=0.5); a flag's value, as in\n"
    "--invert=false, is true, false, 1 or 0. The file is written aside and replaces FILE only\n"
    "once complete.\n"
    "\n"
    "Exit status: 0 the file was written; 1 it could not be (an existing FILE is left as it\n"
    "was); 2 bad input (nothing is written).\n"
    "\n"
    "Examples:\n"
    "  $ kelvaro-render -o julia.png\n"
    "  $ kelvaro-render --mandelbrot --x -0.7453 --y 0.1127 --zoom 0.0065 \\\n"
    "  > --size 2304x1536 --colors geometry-red,count-green,half-count \\\n"
    "  > --luma 0 -o seahorse.png\n"
    "  $ kelvaro-render --mandelbrot --x -0.7436438870371587 \\\n"
    "  > --y 0.13182590420531198 --zoom 1e-9 --iterations 4096 \\\n"
    "  > --supersample 4 -o deep.png\n"
    "  $ kelvaro-render --rando 1234 --size 3072x2048 -o found.bmp";

}  // namespace

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
  CLI::App app(kDescription, kProgram);
  app.formatter(std::make_shared<HelpFormatter>());
  app.footer(kFooter);
  RenderRequest r;
  RenderSettings& s = r.settings;

  // A flag may be given a value: --invert=false is as good as no --invert. Only true, false, 1 and
  // 0 are values (CLI11 alone would also read yes, on, 2, -1 and more).
  const CLI::Validator flagValue(
      [](std::string& text) {
        return text == "true" || text == "false" || text == "1" || text == "0"
                   ? std::string()
                   : Quoted(text) + " is not a flag's value: give true, false, 1 or 0";
      },
      "");
  const auto flag = [&app, &flagValue](const char* name, bool& value, const char* help,
                                       const char* group) {
    return app.add_flag(name, value, help)->check(flagValue)->group(group);
  };
  const auto number = [&app, &s](const NumberOption& o) {
    return app
        .add_option_function<std::string>(
            o.name, [&s, &o](const std::string& text) { s.*o.field = ReadNumber(o, text); }, o.help)
        ->type_name(o.type)
        ->group(o.group);
  };
  std::vector<CLI::Option*> searched;  // the numbers that a search draws
  for (int i = 0; i < 3; ++i) searched.push_back(number(kNumberOptions[i]));
  long long width = s.width, height = s.height;
  app.add_option_function<std::string>(
         "--size", [&width, &height](const std::string& text) { ReadSize(text, &width, &height); },
         "image size in pixels (default 1152x768). A BMP file must stay below 4 GiB: 54 bytes "
         "and H rows of 3 x W bytes, each padded with zero bytes to a multiple of 4. A PNG may be "
         "at most 1000000 pixels wide and high")
      ->type_name("WxH")
      ->group("View");
  for (const WholeOption& o : kWholeOptions) {
    app.add_option_function<std::string>(
           o.name, [&s, &o](const std::string& text) { s.*o.field = ReadWholeOption(o, text); },
           o.help)
        ->type_name(o.type)
        ->group("Detail");
  }

  bool julia = false, mandelbrot = false;
  flag("--julia", julia, "the Julia set of the constant CR + CI i (default)", "Kernel");
  flag("--mandelbrot", mandelbrot, "the Mandelbrot set", "Kernel");
  for (int i = 3; i < kSearchedNumbers; ++i) searched.push_back(number(kNumberOptions[i]));

  for (const LevelOption& o : kLevelOptions) {
    app.add_option_function<std::string>(
           o.name, [&s, &o](const std::string& text) { s.*o.field = ReadLevel(o, text); }, o.help)
        ->type_name("N")
        ->group("Colours");
  }
  number(kNumberOptions[kSearchedNumbers]);  // gamma
  bool bichrome = false, invert = false;
  flag("--bichrome", bichrome, "two-tone: shades of the one colour that the weights give",
       "Colours");
  app.add_option_function<std::vector<std::string>>(
         "--colors", [&s](const std::vector<std::string>& names) { ReadColors(names, s); },
         "channel functions of red, green and blue, from: " + ChannelNameList() +
             " (default count-red,count-green,count-blue)")
      ->delimiter(',')
      ->expected(1, CLI::detail::expected_max_vector_size)
      ->allow_extra_args(false)  // the three names in one word
      ->check(CLI::IsMember(ChannelNames()).description(""))
      ->type_name("R,G,B")
      ->group("Colours");
  flag("--invert", invert, "invert the channel values (v becomes 255 - v)", "Colours");

  CLI::Option* rando =
      app.add_option_function<std::string>(
             "--rando",
             [&r](const std::string& text) {
               if (!text.empty()) r.seed = ReadSeed(text);  // no seed: from the clock
             },
             "search for a view as the dialog's Rando does: random views tried at 360x240 "
             "until one has enough detail (at 256 iterations, without supersampling), then "
             "that view rendered at --size with the colours, --iterations and --supersample "
             "given. SEED is 0-4294967295; without it the seed comes from the "
             "clock as in the dialog (minute x second). The view is drawn, so --x, --y, "
             "--zoom, --cr and --ci do not go with it")
          ->expected(0, 1)
          ->type_name("[SEED]")
          ->group("Search");
  for (CLI::Option* o : searched) rando->excludes(o);

  r.output = kDefaultFileName;
  app.add_option("-o,--output", r.output,
                 "the file to write: FILE.bmp a 24-bit BMP, FILE.png an 8-bit RGB PNG")
      ->type_name("FILE")
      ->group("Output");
  const std::string openHelp =
      std::string("open the finished file in the desktop's viewer (") + OpenerName() + ")";
  flag("--open", r.open, openHelp.c_str(), "Output");
  app.set_help_flag("-h,--help", "show this help and exit")->group("Other");
  app.set_version_flag("--version", std::string(kProgram) + " " + KELVARO_VERSION,
                       "show the version and exit")
      ->group("Other");

  ParsedCommandLine parsed;
  try {
    RefuseEmptyValues(app, argc, argv);
    app.parse(argc, argv);
    if (julia && mandelbrot) Refuse("--mandelbrot", "draws the other set than --julia");
    const std::optional<ImageFormat> format = FormatOfName(r.output);
    if (!format) Refuse("-o", Quoted(r.output) + " must end in .bmp or .png");
    r.format = *format;
    if (const std::string refusal = SizeRefusal(r.format, width, height); !refusal.empty()) {
      Refuse("--size", refusal);
    }
    // The view is rendered at N times the size before it is averaged: that size must fit an int.
    if (const int n = s.supersample; width > INT_MAX / n || height > INT_MAX / n) {
      Refuse("--supersample",
             "the size times " + std::to_string(n) + " would pass 2147483647 pixels a side");
    }
    if (s.supersample > 1 && width > kMaxSupersampledWidth) {
      Refuse("--supersample", "an image more than " + std::to_string(kMaxSupersampledWidth) +
                                  " pixels wide cannot be supersampled");
    }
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
  s.width = static_cast<int>(width);
  s.height = static_cast<int>(height);
  s.julia = mandelbrot ? 0 : 1;
  s.bichrome = bichrome ? 1 : 0;
  s.invert = invert ? 1 : 0;
  r.search = rando->count() > 0;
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
      const NamedChannelFunc* named = FindChannelFunc(f);
      names += (names.empty() ? "" : ",") + std::string(named ? named->name : "half-count");
    }
    line += " --colors " + names;
  }
  if (s.invert) line += " --invert";
  // A name that starts with '-' would be read as an option.
  return line + " -o " + ShellWord(output[0] == '-' ? "./" + output : output);
}

}  // namespace kelvaro
