// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The input level of a sound card: a bar of its loudest sample, -60 to 0 dBFS, and a red
// mark while the input clips; "no signal" when the card delivers no samples.

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace tarnevo5::gui {

class LevelMeter : public QWidget {
  Q_OBJECT

 public:
  explicit LevelMeter(QWidget* parent = nullptr);

  /// The loudest sample heard lately, in dBFS; clipped: a sample reached full scale. A
  /// second without a level falls to silence and says "no signal".
  void SetLevel(double peakDbfs, bool clipped);
  /// No samples (yet): silence, "no signal".
  void NoSignal();
  double PeakDbfs() const { return peak_; }
  bool HasSignal() const { return signal_; }
  /// Whether the clip mark shows (it stays a while after the last clipped sample).
  bool Clipping() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double peak_ = -120.0;
  bool signal_ = false;
  QElapsedTimer sinceClip_;
  QTimer silence_;  // runs out when no level came for a while
};

}  // namespace tarnevo5::gui
