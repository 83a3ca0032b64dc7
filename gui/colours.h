// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The colours the window forces on its boxes, each with the one it is read against, for
// the desktop's light or dark theme.

#include <QColor>

class QWidget;

namespace tarnevo5::gui {

inline constexpr QColor kWhite{255, 255, 255};
inline constexpr QColor kLightYellow{255, 255, 192};
inline constexpr QColor kBlack{0, 0, 0};

/// A box's background and text always together: a theme's text colour on a forced
/// background (or the other way round) can be unreadable.
void SetColours(QWidget* widget, const QColor& background, const QColor& text);

bool IsDark(const QColor& colour);

/// The stamp's blue on the button face, made lighter on a dark face.
QColor StampColour(const QColor& face);
/// The path line's dim grey on the button face (between the face and its text on a dark face).
QColor PathColour(const QColor& face, const QColor& faceText);

}  // namespace tarnevo5::gui
