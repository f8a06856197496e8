// Build tool: writes the application icon as a PNG for the desktop entry.
#include <QString>

#include "ui/app_icon.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  return MakeAppIconImage().save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
