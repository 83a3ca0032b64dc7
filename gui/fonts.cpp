// SPDX-License-Identifier: GPL-3.0-or-later
#include "fonts.h"

#include <QStringList>

namespace tarnevo5::gui {

QFont WindowFont(double pointSize, bool bold) {
  QFont font;
  // Families are tried in order; the SansSerif hint picks some sans when none of them is
  // installed.
  font.setFamilies({"Liberation Sans", "Arimo", "Nimbus Sans", "Arial", "Helvetica"});
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(pointSize);
  font.setBold(bold);
  return font;
}

}  // namespace tarnevo5::gui
