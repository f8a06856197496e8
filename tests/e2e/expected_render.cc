// Writes the bitmaps that a sequence of GO! presses in a freshly started Kelvaro should produce,
// rendered by the test oracle one after another in this process, so that the kernels' running
// state carries from one render to the next as it does in the program.
// Usage: expected_render X Y ZOOM BICHROME FILE [X Y ZOOM BICHROME FILE]...
// X, Y and ZOOM are number-box texts, BICHROME is 0 or 1; every other setting is the dialog's
// start-up one.
#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/number_text.h"
#include "tests/support/reference_render.h"

int main(int argc, char** argv) {
  if (argc < 6 || (argc - 1) % 5 != 0) {
    std::fprintf(stderr, "usage: %s X Y ZOOM BICHROME FILE [X Y ZOOM BICHROME FILE]...\n", argv[0]);
    return 2;
  }
  for (int i = 1; i < argc; i += 5) {
    // Every other setting as the dialog starts: constant, sliders, colours and size.
    kelvaro::RenderSettings a;
    // As the number boxes store their texts: single precision, widened.
    a.x = kelvaro::NumberBoxValue(argv[i]);
    a.y = kelvaro::NumberBoxValue(argv[i + 1]);
    a.zoom = kelvaro::NumberBoxValue(argv[i + 2]);
    a.bichrome = std::strcmp(argv[i + 3], "1") == 0 ? 1 : 0;
    const ReferenceResult result = ReferenceRender(a);
    std::ofstream out(argv[i + 4], std::ios::binary);
    out.write(reinterpret_cast<const char*>(result.file.data()),
              static_cast<std::streamsize>(result.file.size()));
    if (!out.flush()) {
      std::perror(argv[i + 4]);
      return 1;
    }
  }
  return 0;
}
