// RenderImage over the engine's scan and the image-file service.
#include "jobs/render_image.h"

#include "engine/scan_view.h"
#include "jobs/image_file.h"

namespace kelvaro {

bool RenderImageFile(const RenderSettings& s, const char* fileName, std::string* error,
                     const ScanOptions& options) {
  ImageFile file;
  bool verdict = true;
  const bool written = file.Create(fileName, ImageFormat::kBmp) && file.Write(s, &verdict, options);
  if (written) OpenInViewer(file);
  if (error) *error = written ? "" : file.error();
  return verdict;
}

}  // namespace kelvaro

bool RenderImage(bool writeFile, double x, double y, double zoom, double cr, double ci,
                 ChannelFunc redFunc, ChannelFunc greenFunc, ChannelFunc blueFunc,
                 unsigned char invert, unsigned char luma, unsigned char julia,
                 unsigned char redLevel, unsigned char greenLevel, unsigned char blueLevel,
                 unsigned char bichrome, double gamma, int height, int width, const char* fileName,
                 std::string* error) {
  kelvaro::RenderSettings s;
  s.x = x, s.y = y, s.zoom = zoom, s.julia = julia, s.cr = cr, s.ci = ci;
  s.redFunc = redFunc, s.greenFunc = greenFunc, s.blueFunc = blueFunc;
  s.invert = invert, s.luma = luma, s.redLevel = redLevel, s.greenLevel = greenLevel;
  s.blueLevel = blueLevel, s.bichrome = bichrome, s.gamma = gamma;
  s.width = width, s.height = height;
  if (!writeFile) {
    if (error) error->clear();
    return kelvaro::ScanView(s, nullptr);
  }
  // A missing name cannot be created, like any other.
  return kelvaro::RenderImageFile(s, fileName ? fileName : "", error);
}
