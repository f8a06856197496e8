// Fuzzes the file-name handling: any box text gives a stored name that fits the record, ends in
// ".bmp" and never overflows a buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/render_job.h"
#include "platform/number_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // As the file-name handler does: read at most 249 bytes, append ".bmp", copy into the record.
  char name[250 + 4];
  CopyTextCut(reinterpret_cast<const char*>(data), size, name, 250);
  std::strcat(name, ".bmp");
  static RenderJob job;
  std::strncpy(job.fileName, name, sizeof job.fileName - 1);
  const std::size_t n = std::strlen(job.fileName);
  if (n < 4 || n > 253 || std::strcmp(job.fileName + n - 4, ".bmp") != 0) std::abort();
  if (std::memcmp(job.fileName, data, n - 4) != 0) std::abort();  // a prefix of the text
  return 0;
}
