// The application icon: a small Mandelbrot figure in the 16-colour palette.
#pragma once

#include <QIcon>
#include <QImage>

// 32 x 32 pixels, 16-colour palette, no transparent pixels.
QImage MakeAppIconImage();
QIcon AppIcon();
