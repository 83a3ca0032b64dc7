// SPDX-License-Identifier: GPL-3.0-or-later
#include "level_meter.h"

#include <QPainter>

#include <algorithm>

namespace tarnevo5::gui {

namespace {
// Levels at or below the floor draw an empty bar. Silence, at -120, lies below it.
constexpr double kFloorDbfs = -60.0;
constexpr double kSilenceDbfs = -120.0;
constexpr double kLoudDbfs = -6.0;  // above this the bar turns amber: close to clipping
// The clip mark stays on for 1.5 s after the last clipped report.
constexpr qint64 kClipHoldMs = 1500;
// A card reports its level ten times a second while samples come; this long without one,
// none come.
constexpr std::chrono::milliseconds kNoSignalAfter{1000};
}  // namespace

// The meter starts in the no-signal state, with its tooltip set.
LevelMeter::LevelMeter(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("LevelMeter"));
  silence_.setSingleShot(true);
  silence_.setInterval(kNoSignalAfter);
  connect(&silence_, &QTimer::timeout, this, &LevelMeter::NoSignal);
  NoSignal();
}

// The clip timer is invalidated so the red mark goes off at once with the signal.
void LevelMeter::NoSignal() {
  silence_.stop();
  signal_ = false;
  peak_ = kSilenceDbfs;
  sinceClip_.invalidate();
  setToolTip(tr("Input level: no signal"));
  update();
}

// Each report restarts the single-shot timer. One second without a report runs NoSignal.
void LevelMeter::SetLevel(double peakDbfs, bool clipped) {
  signal_ = true;
  silence_.start();
  peak_ = peakDbfs;
  if (clipped) sinceClip_.start();
  // The tooltip says "clipping" while the mark is held, even when this report did not clip.
  setToolTip(clipped || Clipping() ? tr("Input level: %1 dBFS, clipping").arg(peak_, 0, 'f', 1)
                                   : tr("Input level: %1 dBFS").arg(peak_, 0, 'f', 1));
  update();
}

bool LevelMeter::Clipping() const { return sinceClip_.isValid() && sinceClip_.elapsed() < kClipHoldMs; }

QSize LevelMeter::sizeHint() const { return {120, fontMetrics().height()}; }

void LevelMeter::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect frame = rect().adjusted(0, 2, -1, -3);
  const int clipWidth = 8;
  const QRect bar = frame.adjusted(0, 0, -clipWidth - 2, 0);
  painter.fillRect(frame, palette().color(QPalette::Base));
  // -30 dBFS gives (-30 + 60) / 60 = 0.5, so half the bar. -70 clamps to 0 and +3 clamps to 1.
  const double share = std::clamp((peak_ - kFloorDbfs) / -kFloorDbfs, 0.0, 1.0);
  QRect level = bar;
  level.setWidth(static_cast<int>(bar.width() * share));
  painter.fillRect(level, peak_ > kLoudDbfs ? QColor(230, 160, 0) : QColor(40, 170, 60));
  // The 8 px clip mark sits 2 px to the right of the bar, inside the frame.
  const QRect clip(bar.right() + 2, frame.top(), clipWidth, frame.height());
  painter.fillRect(clip, Clipping() ? QColor(220, 30, 30) : palette().color(QPalette::Mid));
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawRect(frame);
  if (!signal_) {
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    painter.drawText(bar, Qt::AlignCenter, tr("no signal"));
  }
}

}  // namespace tarnevo5::gui
