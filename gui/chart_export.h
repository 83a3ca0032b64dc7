// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Save Chart As…: what a chart shows, as a picture file.

#include <QString>
#include <QStringList>

#include <optional>

namespace tarnevo5::gui {

class ChartView;

/// The Save dialog's filters; the first is selected.
QStringList ChartFileFilters();

/// The file a chart goes to when the path typed has no known extension: the filter's
/// (".svg" for the SVG filter, else ".png") appended.
QString ChartFilePath(const QString& typed, const QString& selectedFilter);

/// Saves the chart as it is shown: an SVG drawing when the path ends in ".svg", else a
/// PNG image at twice the chart's size. The file is replaced whole or not at all; the
/// failure names it and says why.
std::optional<QString> SaveChart(const ChartView& chart, const QString& path);

}  // namespace tarnevo5::gui
