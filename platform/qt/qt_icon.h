// The program's icon drawing as a Qt image.
#pragma once

#include <QImage>

#include "platform/icon_image.h"

namespace kelvaro {

// An indexed image with the drawing's palette and pixels.
QImage ToQImage(const IconImage& icon);

}  // namespace kelvaro
