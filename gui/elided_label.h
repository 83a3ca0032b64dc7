// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A line of text in two parts: a head that gives up its middle when the room is short
// (a long host or sound card name, a long state) and a tail that is always shown whole
// (the counts). The whole line is its tool tip.

#include <QLabel>
#include <QString>

namespace tarnevo5::gui {

class ElidedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ElidedLabel(QWidget* parent = nullptr);

  /// Shows head and tail, the head cut in its middle where the line has too little room.
  void SetParts(const QString& head, const QString& tail);
  /// The whole line, as given.
  QString WholeText() const { return head_ + tail_; }

  /// Room for the whole line; at least the tail and a little of the head.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  /// The text shown: as much of the head as fits beside the tail.
  void Fit();
  int Margins() const;

  QString head_;
  QString tail_;
};

}  // namespace tarnevo5::gui
