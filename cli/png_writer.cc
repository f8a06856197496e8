// PNG output through libpng, its rows read back top first from the spooled scan.
#include "cli/png_writer.h"

#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cli/pixel_spool.h"
#include "engine/render_image.h"

namespace kelvaro {
namespace {

// Bytes of pixel rows read back from the spool at a time (at least one row).
constexpr std::size_t kBandBytes = std::size_t{4} << 20;

// The image's rows top first, as RGB, from a spool that holds them bottom first, as BGR.
class TopDownRows {
 public:
  TopDownRows(PixelSpool& spool, int width, int height)
      : spool_(spool),
        rowBytes_(3 * static_cast<std::size_t>(width)),
        bandRows_(std::max<std::size_t>(1, kBandBytes / rowBytes_)),
        below_(static_cast<std::size_t>(height)),
        band_(std::min(bandRows_, below_) * rowBytes_) {}

  // The next row down, or nullptr when it could not be read.
  const std::uint8_t* Next() {
    if (loaded_ == 0) {
      const std::size_t rows = std::min(bandRows_, below_);
      below_ -= rows;
      if (!spool_.ReadAt(below_ * rowBytes_, band_.data(), rows * rowBytes_)) return nullptr;
      for (std::size_t i = 0; i < rows * rowBytes_; i += 3) std::swap(band_[i], band_[i + 2]);
      loaded_ = rows;
    }
    --loaded_;
    return band_.data() + loaded_ * rowBytes_;
  }

 private:
  PixelSpool& spool_;
  const std::size_t rowBytes_, bandRows_;
  std::size_t below_;       // rows not yet read, all below the band
  std::size_t loaded_ = 0;  // rows of the band not yet given, the lowest first in the band
  std::vector<std::uint8_t> band_;
};

bool OutOfRoom(int err) { return err == ENOSPC || err == EDQUOT; }

void OnPngError(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void WriteToFile(png_structp png, png_bytep data, png_size_t n) {
  static_cast<OutputFile*>(png_get_io_ptr(png))->Write(data, n);
}

// Header, rows and end. False when libpng reported an error, a row could not be read or the file
// has failed. libpng's errors come back here by longjmp, so nothing here needs a destructor.
bool EncodeRows(png_structp png, png_infop info, int width, int height, TopDownRows& rows,
                const ByteSink& file) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int r = 0; r < height; ++r) {
    const std::uint8_t* row = rows.Next();
    if (row == nullptr || file.failed()) return false;
    png_write_row(png, row);
  }
  png_write_end(png, info);
  return !file.failed();
}

}  // namespace

bool WritePng(const RenderSettings& s, OutputFile& out, std::string* error) {
  const auto fail = [&out, error](const std::string& why) {
    *error = out.failed() ? out.error() : "Could not write \"" + out.shown_path() + "\": " + why;
    return false;
  };
  PixelSpool spool;
  if (!spool.Open(out.folder())) return fail(spool.error());
  ScanView(s, &spool);
  if (spool.failed()) return fail(spool.error());

  std::string pngError;
  for (bool retried = false;; retried = true) {
    TopDownRows rows(spool, s.width, s.height);
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &pngError, OnPngError, OnPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
      png_destroy_write_struct(&png, nullptr);
      return fail(std::strerror(ENOMEM));
    }
    png_set_write_fn(png, &out, WriteToFile, nullptr);
    const bool encoded = EncodeRows(png, info, s.width, s.height, rows, out);
    png_destroy_write_struct(&png, &info);
    if (encoded) return true;
    if (spool.failed()) return fail(spool.error());
    // The rows and the file together did not fit on the target's disk: the rows move off it and
    // the file starts again, so that any file that fits alone is written.
    if (retried || !OutOfRoom(out.error_number())) break;
    struct stat st;
    if (fstat(out.fd(), &st) != 0 || !spool.LeaveDevice(st.st_dev) || !out.Rewind()) break;
  }
  return fail("libpng: " + pngError);
}

}  // namespace kelvaro
