// The application icon: a small Mandelbrot figure in the 16-colour palette.
#pragma once

#include "platform/icon_image.h"

// size x size pixels (the window's icon: 32), 16-colour palette, no transparent pixels; each
// size draws the same view at its own resolution.
kelvaro::IconImage MakeAppIconImage(int size = 32);
