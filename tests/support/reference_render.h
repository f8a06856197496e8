// The test oracle: a plain loop that calls the kernel once per sample and colours it directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/render_settings.h"
#include "engine/scan_view.h"

// The start-up view at the smallest size the dialog offers, 384 x 256: quick to render.
kelvaro::RenderSettings SmallView();

struct ReferenceResult {
  std::vector<std::uint8_t> file;    // header and pixels, as the bitmap file should hold them
  std::vector<std::uint8_t> pixels;  // the scan's bytes, as ScanView gives them to its sink
  bool verdict = false;
};

// Renders with one kernel call per sample, leaving the kernel state as a render would; with a
// supersample n above 1, renders the view at n times the size and averages its n x n blocks.
ReferenceResult ReferenceRender(const kelvaro::RenderSettings& s);
// The same without the bitmap (file stays empty): for any depth.
ReferenceResult ReferenceScan(const kelvaro::RenderSettings& s);

// The width x height image whose channels are the rounded means of the n x n blocks of pixels, a
// (width * n) x (height * n) image of three channels a pixel, each of channelBytes bytes (two: high
// byte first).
std::vector<std::uint8_t> BoxAveraged(const std::vector<std::uint8_t>& pixels, int width,
                                      int height, int n, int channelBytes = 1);

// Calls RenderImage, the renderer's public entry, with these settings as its twenty arguments.
bool RenderImageWith(bool writeFile, const kelvaro::RenderSettings& s, const std::string& fileName,
                     std::string* error = nullptr);

// Writes the view as a BMP file to path through the image-file service, and opens nothing. Returns
// the verdict; *error, when given, gets why the file could not be written (empty on success).
bool WriteBmpFile(const kelvaro::RenderSettings& s, const std::string& path,
                  std::string* error = nullptr, const kelvaro::ScanOptions& options = {});

// The whole content of a file; empty when it cannot be read.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path);

// How many rows of a height x width view the last render with the julia or Mandelbrot kernel
// scanned, read from the last row that kernel saw; 0 when that row is not one of the view's.
int RowsScanned(const kelvaro::RenderSettings& s);
