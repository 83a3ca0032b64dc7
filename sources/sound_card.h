// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's sound card as a source (Qt Multimedia): read on the event loop, where the
// sound system tells at once that it failed, demodulated on a thread of its own. Frames
// and levels come from that thread, the card's news from the event loop: a listener takes
// both (the window's bridge does).

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

#include "source.h"

class QMediaDevices;
class QThread;

namespace tarnevo5::sources {

class SoundCardReader;
class SoundCardDemodulator;

class SoundCard : public QObject, public Source {
  Q_OBJECT

 public:
  /// deviceId: QAudioDevice::id; channel of a stereo card: 1 left, 2 right; 0: mono, the
  /// channels mixed.
  SoundCard(QByteArray deviceId, QString deviceName, int channel, QObject* parent = nullptr);
  ~SoundCard() override;

  std::string Name() const override { return name_.toStdString(); }
  SourceKind Kind() const override { return SourceKind::SoundCard; }
  /// On the event loop's thread. Opened "listening to NAME", or CannotOpen and Ended.
  void Start(SourceListener& listener) override;
  /// At once, on the event loop's thread: the samples the card still holds are
  /// demodulated and the frames held back handed over before Ended.
  void Stop() override;

 private:
  /// The card went away or failed: told, and the source ends.
  void Gone(const QString& message);
  void CheckDevice();
  void End(SourceEnd end);

  QByteArray id_;
  QString name_;
  int channel_;
  SourceListener* listener_ = nullptr;
  SoundCardReader* reader_ = nullptr;
  QThread* thread_ = nullptr;
  SoundCardDemodulator* demodulator_ = nullptr;
  QMediaDevices* devices_ = nullptr;
  QTimer deviceCheck_;
  bool ended_ = false;
};

}  // namespace tarnevo5::sources
