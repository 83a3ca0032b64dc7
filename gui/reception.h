// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Live reception in the window: frames from a KISS TNC over TCP, or heard by the
// demodulator on a sound card, handed to the same receiving session the command line
// uses, which saves them to the day's log, decodes them into the window's record table
// and keeps the report. Everything arrives on the event loop; a sound card is read there
// and demodulated on a thread of its own.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "input_hints.h"
#include "log_reader.h"
#include "receiving_session.h"
#include "report_session.h"
#include "retry_delay.h"

class QMediaDevices;
class QTcpSocket;
class QThread;

namespace tarnevo5::gui {

class SoundCardDemodulator;
class SoundCardReader;

/// What to receive from, and where the logs go.
struct ReceiveSource {
  enum class Kind { Tnc, SoundCard };
  Kind Type = Kind::Tnc;
  QString Host = QStringLiteral("127.0.0.1");  ///< the TNC's
  quint16 Port = 8001;                          ///< the common software TNC's TCP port
  int KissPort = 0;                             ///< the TNC's KISS port whose frames are read, 0..15
  QByteArray Device;                            ///< the sound card's id (QAudioDevice::id)
  QString DeviceName;                           ///< as the user knows it
  int Channel = 0;                              ///< of a stereo card: 1 left, 2 right; 0: mono
  QString Folder;                               ///< where a log a UTC day is kept
};

/// "127.0.0.1:8001", "[::1]:8001": a TNC as the command line names it.
QString TncName(const ReceiveSource& source);

class Reception : public QObject {
  Q_OBJECT

 public:
  /// The decoder (its host answering the report option) and its report session are the
  /// window's; they outlive this object.
  Reception(TelemetryDecoder& decoder, ReportSession& report, QObject* parent = nullptr);
  ~Reception() override;

  /// Starts receiving. report: keep the day log's report current. The failure when the
  /// day's log (or its report) cannot be opened; nothing was started then.
  MaybeFailure Start(const ReceiveSource& source, bool report);
  /// Stops and finishes the session: every frame received is in the log, whose report
  /// ends with the closing summary when summary is true. What went wrong, if anything did.
  ReceivingResult Stop(bool summary = true);

  /// Where reception times come from, in milliseconds since 1970 (UTC): the system clock
  /// unless a test sets its own (to cross midnight without waiting for it).
  void SetClock(std::function<qint64()> nowMs) { clock_ = std::move(nowMs); }

  bool Active() const { return session_ != nullptr; }
  const ReceiveSource& Source() const { return source_; }
  /// The log the frames go to now (today's, in UTC; made by its first frame).
  QString SaveLog() const;
  /// Every log of this reception, oldest first: more than one when it went on past
  /// midnight UTC. Kept after Stop, until the next Start.
  const QStringList& Logs() const { return logs_; }
  const ReadStats& Stats() const { return decoder_.Stats(); }
  /// "connected", "retrying in 8 s", "listening": the state of the source now.
  const QString& State() const { return state_; }

 Q_SIGNALS:
  /// The source's state changed (State()).
  void StateChanged();
  /// Frames arrived: the counts changed.
  void Received();
  /// The sound card's loudest sample since the last report, in dBFS (at most 10 a second).
  void Level(double peakDbfs, bool clipped);
  /// The input is not what was expected (a port that speaks another protocol), in the
  /// command line's words; told once. Reception goes on.
  void Hint(const QString& message);
  /// Reception stopped by itself (a sound card that went away, a log that cannot be
  /// written); the message says why. What was received is kept.
  void Failed(const QString& message);

 private:
  void SetState(const QString& state);
  void ConnectTnc();
  void TncLost(const QString& reason);
  /// The state while waiting to try the TNC again: the reason and the seconds left.
  void ShowRetry();
  void TncReadable();
  void HeardFrame(const QByteArray& frame, qint64 receivedMs);
  void CheckDevice();
  /// After input: the log and the report to the disk; a failure to save stops reception.
  void AfterInput();

  qint64 Now() const;

  TelemetryDecoder& decoder_;
  ReportSession& report_;
  std::function<qint64()> clock_;
  ReceiveSource source_;
  std::unique_ptr<ReceivingSession> session_;
  QStringList logs_;
  QString state_;

  // The TNC.
  QPointer<QTcpSocket> socket_;
  QTimer retry_;
  QTimer countdown_;
  QDeadlineTimer retryAt_;
  QString retryReason_;
  RetryDelay delay_;
  NoKissWatch noKiss_;
  // The sound card: read here, demodulated on a thread of its own.
  SoundCardReader* reader_ = nullptr;
  QThread* thread_ = nullptr;
  SoundCardDemodulator* demodulator_ = nullptr;
  QMediaDevices* devices_ = nullptr;
  QTimer deviceCheck_;
};

}  // namespace tarnevo5::gui
