// RenderImage: a view scanned for its verdict, or rendered into a bitmap file that then opens in
// the viewer.
#pragma once

#include <string>

#include "engine/channel_funcs.h"
#include "engine/render_settings.h"
#include "engine/scan_view.h"

// Renders a width x height view centred on (x, y), zoom plane units wide. With writeFile it writes
// the bitmap to fileName and opens it; the result is the interest verdict (some escaping count
// >= 160 and some count <= 80), or true at once when the file cannot be created. When error is
// given it receives why the file could not be written (empty on success).
bool RenderImage(bool writeFile, double x, double y, double zoom, double cr, double ci,
                 ChannelFunc redFunc, ChannelFunc greenFunc, ChannelFunc blueFunc,
                 unsigned char invert, unsigned char luma, unsigned char julia,
                 unsigned char redLevel, unsigned char greenLevel, unsigned char blueLevel,
                 unsigned char bichrome, double gamma, int height, int width, const char* fileName,
                 std::string* error = nullptr);

namespace kelvaro {

// RenderImage with writing on, from a settings value: the bitmap replaces fileName only once
// whole and is then opened. The verdict, or true when the file could not be created or its size is
// refused; *error, when given, says why the file could not be written (empty on success).
bool RenderImageFile(const RenderSettings& s, const char* fileName, std::string* error = nullptr,
                     const ScanOptions& options = {});

}  // namespace kelvaro
