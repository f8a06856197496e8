// A view rendered as a PNG file: 8-bit RGB, the same pixels as the bitmap.
#pragma once

#include <string>

#include "engine/output_file.h"
#include "engine/render_settings.h"

namespace kelvaro {

// Renders s and writes it as a PNG into out, which the caller has created and commits. The scan
// gives the rows bottom first and a PNG holds them top first, so they wait in an unlinked file
// (in out's folder, else in $TMPDIR) and go to libpng band by band from its end: memory stays
// bounded at every size. When the file finds no room beside the rows, they move to the other place
// and the file is written again from its start. False, with *error naming out's file and the
// reason, on any failure.
bool WritePng(const RenderSettings& s, OutputFile& out, std::string* error);

}  // namespace kelvaro
