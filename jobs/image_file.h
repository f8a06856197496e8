// The one way a render becomes an image file, for every front end: the size limits of its
// format, the encoder, the safe file and its commit, and a message that says what went wrong.
#pragma once

#include <optional>
#include <string>

#include "engine/render_settings.h"
#include "engine/scan_view.h"
#include "platform/output_file.h"

namespace kelvaro {

enum class ImageFormat {
  kBmp,  // uncompressed 24-bit bottom-up bitmap
  kPng,  // RGB PNG, 8 or 16 bits a channel
};

// The format that a file name asks for by its ending, ".bmp" or ".png" in any case; none for
// another ending.
std::optional<ImageFormat> FormatOfName(const std::string& name);
// "BMP" or "PNG".
const char* FormatName(ImageFormat format);

// Why a width x height image cannot be written in format ("8064 x 999999 pixels is too large for a
// BMP: its file would pass 4 GiB"); empty when it can.
std::string SizeRefusal(ImageFormat format, long long width, long long height);

// One image file: created first, so that a target that cannot be written is known before any
// rendering, then written and put in place in one step.
class ImageFile {
 public:
  // Creates the new file for target name. False, with error() set, when it cannot.
  bool Create(const char* name, ImageFormat format);
  // Renders s into the file and puts it in the target's place. False, with error() set, when the
  // size is refused for the format or anything fails; an existing target then stays as it was.
  // *verdict, when given, receives the scan's verdict (of the part scanned, should it stop early).
  bool Write(const RenderSettings& s, bool* verdict = nullptr, const ScanOptions& options = {});

  // What failed and why, naming the file; empty while all is well.
  const std::string& error() const { return error_.empty() ? out_.error() : error_; }
  // The target as messages name it: the absolute path of the file written or replaced.
  const std::string& shown_path() const { return out_.shown_path(); }
  // How to hand the written file to a viewer (OutputFile::open_name, open_directory).
  const std::string& open_name() const { return out_.open_name(); }
  const char* open_directory() const { return out_.open_directory(); }

 private:
  bool WritePng(const RenderSettings& s, bool* verdict, const ScanOptions& options);
  bool Fail(const std::string& why);

  OutputFile out_;
  ImageFormat format_ = ImageFormat::kBmp;
  std::string error_;
};

// Hands a written file to the desktop's viewer, as the shell's "Open" does.
void OpenInViewer(const ImageFile& file);

}  // namespace kelvaro
