// SPDX-License-Identifier: GPL-3.0-or-later
#include "chart_export.h"

#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>

#include "chart_view.h"

namespace tarnevo5::gui {

namespace {
// A saved picture is sharper than the screen's: for documents and high-density screens.
constexpr int kImageScale = 2;

// Compares case-insensitively, so "chart.SVG" is saved as a drawing.
bool IsSvg(const QString& path) {
  return QFileInfo(path).suffix().compare(QStringLiteral("svg"), Qt::CaseInsensitive) == 0;
}
}  // namespace

QStringList ChartFileFilters() { return {QObject::tr("PNG image (*.png)"), QObject::tr("SVG drawing (*.svg)")}; }

QString ChartFilePath(const QString& typed, const QString& selectedFilter) {
  const QString suffix = QFileInfo(typed).suffix().toLower();
  // A typed ".png" or ".svg" in any case is kept; anything else gets the filter's extension, so
  // "pass" under the SVG filter becomes "pass.svg" and "pass.jpg" becomes "pass.jpg.png".
  if (suffix == QStringLiteral("png") || suffix == QStringLiteral("svg")) return typed;
  return typed + (selectedFilter.contains(QStringLiteral("*.svg")) ? QStringLiteral(".svg") : QStringLiteral(".png"));
}

std::optional<QString> SaveChart(const ChartView& chart, const QString& path) {
  // QSaveFile writes aside and replaces the target only on commit; each early return before it
  // leaves the old file as it was.
  QSaveFile file(path);
  const auto failed = [&](const QString& reason) {
    return std::optional<QString>(QObject::tr("%1: cannot save the chart: %2").arg(path, reason));
  };
  if (!file.open(QIODevice::WriteOnly)) return failed(file.errorString());
  if (IsSvg(path)) {
    QSvgGenerator svg;
    svg.setOutputDevice(&file);
    // At the CSS pixel's 96 per inch, a browser shows the drawing at the chart's size.
    svg.setResolution(96);
    svg.setSize(chart.size());
    svg.setViewBox(QRect(QPoint(0, 0), chart.size()));
    svg.setTitle(QObject::tr("TARNEVO-5 telemetry"));
    QPainter painter;
    if (!painter.begin(&svg)) return failed(QObject::tr("the drawing cannot be started"));
    chart.Render(painter);
    painter.end();
  } else {
    QImage image(chart.size() * kImageScale, QImage::Format_ARGB32_Premultiplied);
    // The pixel ratio lets Render draw in the chart's own coordinates while the image has twice as
    // many pixels each way: a 400×300 chart gives 800×600.
    image.setDevicePixelRatio(kImageScale);
    QPainter painter(&image);
    chart.Render(painter);
    // The painter is ended before the image is written, so that all of its drawing is in it.
    painter.end();
    QImageWriter writer(&file, "png");
    if (!writer.write(image)) return failed(writer.errorString());
  }
  if (!file.commit()) return failed(file.errorString());
  return std::nullopt;
}

}  // namespace tarnevo5::gui
