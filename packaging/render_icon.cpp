// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the window's icon for an icon theme: OUTDIR/SIZE/tarnevo5-tlm.png for every
// size, and OUTDIR/scalable/tarnevo5-tlm.svg.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include <cstdio>

#include "satellite_art.h"

// There is nothing to write without exactly one OUTDIR argument, so any other count prints the
// usage and exits with 2 before a file is touched.
int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: tarnevo5-render-icon OUTDIR\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  // Each size gets its own raster, painted onto a fully transparent premultiplied ARGB image so
  // that only the icon's own pixels are opaque.
  for (const int size : tarnevo5::gui::kIconSizes) {
    const QString folder = QString::number(size);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    tarnevo5::gui::PaintSatelliteIcon(painter, size);
    // The painter is ended before the save so that all its drawing is in the image.
    painter.end();
    // A folder or file that cannot be written exits at once with 1, leaving the sizes already
    // written in place.
    if (!out.mkpath(folder) || !image.save(out.filePath(folder + QStringLiteral("/tarnevo5-tlm.png")))) return 1;
  }
  if (!out.mkpath(QStringLiteral("scalable"))) return 1;
  QSvgGenerator svg;
  svg.setFileName(out.filePath(QStringLiteral("scalable/tarnevo5-tlm.svg")));
  // Size and view box match the 256-pixel raster, so the SVG uses the same coordinates.
  svg.setSize(QSize(256, 256));
  svg.setViewBox(QRect(0, 0, 256, 256));
  svg.setTitle(QStringLiteral("TARNEVO-5 AFSK Telemetry Decoder"));
  QPainter painter(&svg);
  tarnevo5::gui::PaintSatelliteIcon(painter, 256);
  // Ending the painter completes the SVG, and that result sets the exit status.
  return painter.end() ? 0 : 1;
}
