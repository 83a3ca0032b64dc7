// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's picture: a satellite drawn for it, shown in the Info window and,
// without its sky, as both windows' icon.

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSize>

namespace tarnevo5::gui {

/// The whole picture stretched to size (device-independent pixels) at this pixel ratio.
QPixmap SatellitePicture(QSize size, double devicePixelRatio);

/// Icon sizes in pixels, as icon themes expect them.
inline constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

/// Paints the satellite alone, centred in a square of side pixels from the painter's origin.
void PaintSatelliteIcon(QPainter& painter, double side);

/// The satellite alone, at the usual icon sizes.
QIcon SatelliteIcon();

}  // namespace tarnevo5::gui
