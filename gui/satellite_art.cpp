// SPDX-License-Identifier: GPL-3.0-or-later
#include "satellite_art.h"

#include <QPainter>
#include <QSvgRenderer>

// The drawing lives in this static library's resources; a program linking the library
// only gets them when something refers to them.
static void LoadResources() { Q_INIT_RESOURCE(gui); }

namespace tarnevo5::gui {

namespace {

QString Picture() {
  static const bool loaded = (LoadResources(), true);
  Q_UNUSED(loaded);
  return QStringLiteral(":/tarnevo5/satellite.svg");
}

}  // namespace

QPixmap SatellitePicture(QSize size, double devicePixelRatio) {
  QSvgRenderer renderer(Picture());
  QPixmap pixmap(size * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  return pixmap;
}

void PaintSatelliteIcon(QPainter& painter, double side) {
  QSvgRenderer renderer(Picture());
  const QRectF bounds = renderer.boundsOnElement(QStringLiteral("satellite"));
  painter.setRenderHint(QPainter::Antialiasing);
  // Keep the drawing's proportions, centred in the square.
  const double scale = side / std::max(bounds.width(), bounds.height());
  const QSizeF drawn = bounds.size() * scale;
  renderer.render(&painter, QStringLiteral("satellite"),
                  QRectF(QPointF((side - drawn.width()) / 2, (side - drawn.height()) / 2), drawn));
}

QIcon SatelliteIcon() {
  QIcon icon;
  for (const int side : kIconSizes) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    PaintSatelliteIcon(painter, side);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace tarnevo5::gui
