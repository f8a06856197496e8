// Build tool for the Windows program: writes the application icon as a Windows icon file, one
// 16-colour image per size, each drawn at its own resolution (app_icon.cc).
// Usage: write_ico FILE.ico
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ui/app_icon.h"

namespace {

// The sizes Windows asks for at 100 % to 200 % scaling, and the large one of Explorer's views.
constexpr int kSizes[] = {16, 20, 24, 32, 40, 48, 64, 256};

void Put16(std::string& out, unsigned value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// One image as the icon format keeps it: a BITMAPINFOHEADER of twice the height (the colour
// rows and the mask's rows), 16 palette entries, 4-bit colour rows bottom first, then the 1-bit
// transparency mask, all zero (every pixel shows). Rows padded to 4 bytes.
std::string IconImageBytes(const kelvaro::IconImage& icon) {
  const int size = icon.size;
  const int colourRow = (size * 4 + 31) / 32 * 4;
  const int maskRow = (size + 31) / 32 * 4;
  std::string out;
  Put32(out, 40);
  Put32(out, static_cast<std::uint32_t>(size));
  Put32(out, static_cast<std::uint32_t>(2 * size));
  Put16(out, 1);  // planes
  Put16(out, 4);  // bits per pixel
  Put32(out, 0);  // no compression
  Put32(out, static_cast<std::uint32_t>((colourRow + maskRow) * size));
  for (int i = 0; i < 4; ++i) Put32(out, 0);  // resolution, colours used and important
  for (std::size_t i = 0; i < 16; ++i) {
    const std::uint32_t argb = i < icon.palette.size() ? icon.palette[i] : 0;
    out += static_cast<char>(argb & 0xFF);          // blue
    out += static_cast<char>((argb >> 8) & 0xFF);   // green
    out += static_cast<char>((argb >> 16) & 0xFF);  // red
    out += '\0';
  }
  for (int y = size - 1; y >= 0; --y) {
    std::string row(static_cast<std::size_t>(colourRow), '\0');
    for (int x = 0; x < size; ++x) {
      const unsigned index = icon.pixels[static_cast<std::size_t>(y * size + x)] & 0x0F;
      row[static_cast<std::size_t>(x / 2)] |= static_cast<char>(x % 2 == 0 ? index << 4 : index);
    }
    out += row;
  }
  out.append(static_cast<std::size_t>(maskRow * size), '\0');
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::vector<std::string> images;
  for (int size : kSizes) images.push_back(IconImageBytes(MakeAppIconImage(size)));
  // ICONDIR, then one ICONDIRENTRY an image (a width or height of 256 is written 0).
  std::string out;
  Put16(out, 0);
  Put16(out, 1);
  Put16(out, static_cast<unsigned>(images.size()));
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    const int size = kSizes[i];
    out += static_cast<char>(size % 256);
    out += static_cast<char>(size % 256);
    out += static_cast<char>(16);  // colours
    out += '\0';
    Put16(out, 1);  // planes
    Put16(out, 4);  // bits per pixel
    Put32(out, static_cast<std::uint32_t>(images[i].size()));
    Put32(out, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const std::string& image : images) out += image;
  std::FILE* file = std::fopen(argv[1], "wb");
  if (!file) return 1;
  const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  return std::fclose(file) == 0 && written ? 0 : 1;
}
