// Build tool: writes the application icon for the desktop's icon theme, as PNG files at the given
// sizes and as a scalable SVG: DIR/NxN/apps/kelvaro.png and DIR/scalable/apps/kelvaro.svg.
#include <QColor>
#include <QDir>
#include <QFile>
#include <QString>
#include <map>
#include <string>

#include "platform/qt/qt_icon.h"
#include "ui/app_icon.h"

namespace {

// The SVG draws the icon's pixels at this resolution, one path a colour, each run of equal
// pixels in a row one rectangle.
constexpr int kSvgCells = 64;

QByteArray IconSvg() {
  const QImage image = kelvaro::ToQImage(MakeAppIconImage(kSvgCells));
  std::map<QRgb, std::string> paths;
  for (int y = 0; y < kSvgCells; ++y) {
    for (int x = 0; x < kSvgCells;) {
      const QRgb colour = image.pixel(x, y);
      int end = x + 1;
      while (end < kSvgCells && image.pixel(end, y) == colour) ++end;
      paths[colour] += "M" + std::to_string(x) + " " + std::to_string(y) + "h" +
                       std::to_string(end - x) + "v1h-" + std::to_string(end - x) + "z";
      x = end;
    }
  }
  const std::string cells = std::to_string(kSvgCells);
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + cells + "\" height=\"" +
                    cells + "\" viewBox=\"0 0 " + cells + " " + cells +
                    "\" shape-rendering=\"crispEdges\">\n";
  for (const auto& [colour, path] : paths) {
    svg += "<path fill=\"" + QColor(colour).name().toStdString() + "\" d=\"" + path + "\"/>\n";
  }
  svg += "</svg>\n";
  return QByteArray::fromStdString(svg);
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const QDir dir(QString::fromLocal8Bit(argv[1]));
  for (int i = 2; i < argc; ++i) {
    const int size = std::stoi(argv[i]);
    const QString folder = QStringLiteral("%1x%1/apps").arg(size);
    if (!dir.mkpath(folder) || !kelvaro::ToQImage(MakeAppIconImage(size))
                                    .save(dir.filePath(folder + "/kelvaro.png"), "PNG")) {
      return 1;
    }
  }
  if (!dir.mkpath("scalable/apps")) return 1;
  return WriteFile(dir.filePath("scalable/apps/kelvaro.svg"), IconSvg()) ? 0 : 1;
}
