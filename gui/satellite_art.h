#pragma once
// The program's picture: a satellite drawn for it, shown in the Info window and,
// without its sky, as both windows' icon.

#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace tarnevo5::gui {

/// The whole picture stretched to size (device-independent pixels) at this pixel ratio.
QPixmap SatellitePicture(QSize size, double devicePixelRatio);

/// The satellite alone, at the usual icon sizes.
QIcon SatelliteIcon();

}  // namespace tarnevo5::gui
