// Fuzzes the renderer with any settings: it must never crash, and every file it writes must be as
// long as its header says.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/render_job.h"

namespace {

std::string g_file;

// Reads raw bytes as a value, so NaNs, infinities and subnormals all occur.
template <typename T>
T Take(const std::uint8_t*& data, std::size_t& size) {
  T v{};
  const std::size_t n = size < sizeof v ? size : sizeof v;
  std::memcpy(&v, data, n);
  data += n;
  size -= n;
  return v;
}

const ChannelFunc kFuncs[8] = {CubeRedByCount,     CubeGreenByCount,  CubeBlueByCount,
                               ByteOfGeometry,     CubeRedByGeometry, CubeGreenByGeometry,
                               CubeBlueByGeometry, HalfCount};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/kelvaro-fuzz-XXXXXX";
  if (mkdtemp(dir) == nullptr) std::abort();
  g_file = std::string(dir) + "/out.bmp";
  // No opener on PATH: a finished file is not handed to any program.
  setenv("PATH", dir, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto x = Take<double>(data, size), y = Take<double>(data, size);
  const auto zoom = Take<double>(data, size), cr = Take<double>(data, size);
  const auto ci = Take<double>(data, size), gamma = Take<double>(data, size);
  const auto flags = Take<std::uint8_t>(data, size);
  const auto funcs = Take<std::uint16_t>(data, size);
  const auto luma = Take<std::uint8_t>(data, size), red = Take<std::uint8_t>(data, size);
  const auto green = Take<std::uint8_t>(data, size), blue = Take<std::uint8_t>(data, size);
  const int width = 1 + Take<std::uint8_t>(data, size) % 64;
  const int height = 1 + Take<std::uint8_t>(data, size) % 64;
  const bool writeFile = flags & 1;

  std::string error;
  RenderImage(writeFile, x, y, zoom, cr, ci, kFuncs[funcs & 7], kFuncs[(funcs >> 3) & 7],
              kFuncs[(funcs >> 6) & 7], (flags >> 1) & 1, luma, (flags >> 2) & 1, red, green, blue,
              (flags >> 3) & 1, gamma, height, width, g_file.c_str(), &error);
  if (writeFile) {
    if (!error.empty()) std::abort();
    unsigned char header[kBmpHeaderSize];
    FILE* f = std::fopen(g_file.c_str(), "rb");
    if (f == nullptr || std::fread(header, 1, sizeof header, f) != sizeof header) std::abort();
    std::fclose(f);
    const std::uint32_t sizeField =
        header[2] | header[3] << 8 | header[4] << 16 | static_cast<std::uint32_t>(header[5]) << 24;
    struct stat st;
    if (stat(g_file.c_str(), &st) != 0 || static_cast<std::uint32_t>(st.st_size) != sizeField ||
        sizeField != 54u + 3u * static_cast<std::uint32_t>(width * height)) {
      std::abort();
    }
  }
  return 0;
}
