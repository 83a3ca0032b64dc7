// SPDX-License-Identifier: GPL-3.0-or-later
#include "colours.h"

#include <QPalette>
#include <QWidget>

namespace tarnevo5::gui {

namespace {
constexpr QColor kStampBlue{0, 0, 192};
constexpr QColor kStampBlueOnDark{128, 160, 255};
constexpr QColor kPathGrey{128, 128, 128};

// Each channel is the mean, truncated: a face of (32,32,32) and white text give (143,143,143).
QColor Between(const QColor& a, const QColor& b) {
  return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
}
}  // namespace

// Only Base and Text change, on a copy of the widget's current palette, so its other roles keep
// the theme's colours.
void SetColours(QWidget* widget, const QColor& background, const QColor& text) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Base, background);
  palette.setColor(QPalette::Text, text);
  widget->setPalette(palette);
}

// The cut between the two themes: a lightness of exactly 0.5 counts as light.
bool IsDark(const QColor& colour) { return colour.lightnessF() < 0.5; }

QColor StampColour(const QColor& face) { return IsDark(face) ? kStampBlueOnDark : kStampBlue; }

QColor PathColour(const QColor& face, const QColor& faceText) {
  return IsDark(face) ? Between(face, faceText) : kPathGrey;
}

}  // namespace tarnevo5::gui
