// Fuzzes the file-name box: any text gives a stored name that fits the record, ends in ".bmp" and
// starts with the text read from the box, never overflowing a buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "jobs/box_text.h"
#include "jobs/render_job.h"
#include "platform/text_cut.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Read as the dialog reads the box, then named as the box's handler names it.
  char text[kelvaro::kFileNameBoxBuffer];
  const int read =
      kelvaro::CopyTextCut(reinterpret_cast<const char*>(data), size, text, sizeof text);
  const std::string name = kelvaro::FileNameOfBox(text);
  const std::size_t n = name.size();
  if (n < 4 || n + 1 > sizeof RenderJob::fileName || name.compare(n - 4, 4, ".bmp") != 0) {
    std::abort();
  }
  // The name starts with what was read, up to its first NUL, as a C string ends there.
  const std::size_t stored = n - 4;
  if (stored > static_cast<std::size_t>(read) || std::memcmp(name.data(), data, stored) != 0) {
    std::abort();
  }
  return 0;
}
