// The application icon: a small Mandelbrot figure in the 16-colour palette.
#pragma once

#include <QIcon>
#include <QImage>

// size x size pixels (the window's icon: 32), 16-colour palette, no transparent pixels; each
// size draws the same view at its own resolution.
QImage MakeAppIconImage(int size = 32);
QIcon AppIcon();
