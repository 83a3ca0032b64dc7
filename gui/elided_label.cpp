// SPDX-License-Identifier: GPL-3.0-or-later
#include "elided_label.h"

#include <QResizeEvent>

namespace tarnevo5::gui {

namespace {
// So much of the head stays however short the room: enough to tell a TNC from a sound card.
constexpr int kShortestHead = 3;
}  // namespace

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setContentsMargins(0, 0, 4, 0);  // the last letter off the window's edge
}

void ElidedLabel::SetParts(const QString& head, const QString& tail) {
  if (head == head_ && tail == tail_) return;
  const QSize before = sizeHint();
  head_ = head;
  tail_ = tail;
  setToolTip(WholeText());
  Fit();
  if (sizeHint() != before) updateGeometry();
}

int ElidedLabel::Margins() const {
  const QMargins m = contentsMargins();
  return m.left() + m.right() + 2 * margin();
}

QSize ElidedLabel::sizeHint() const {
  return {fontMetrics().horizontalAdvance(WholeText()) + Margins(), QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
  const QString shortest = head_.left(kShortestHead) + QStringLiteral("\u2026") + tail_;
  return {fontMetrics().horizontalAdvance(shortest) + Margins(), QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Fit();
}

void ElidedLabel::Fit() {
  const int room = contentsRect().width() - 2 * margin();
  // Measured whole first: the parts measured apart can be a pixel wider than together.
  if (fontMetrics().horizontalAdvance(WholeText()) <= room) {
    setText(WholeText());
    return;
  }
  const int headRoom = room - fontMetrics().horizontalAdvance(tail_);
  setText(fontMetrics().elidedText(head_, Qt::ElideMiddle, std::max(0, headRoom)) + tail_);
}

}  // namespace tarnevo5::gui
