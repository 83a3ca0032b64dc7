// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Live reception in the window: frames from a KISS TNC over TCP or on a serial line, or
// heard by the demodulator on a sound card, handed to the same receiving session the
// command line uses, which saves them to the day's log, decodes them into the window's
// record table and keeps the report. The sources are the command line's own (sources/):
// the TNCs run on a loop of their own thread, the sound card on this event loop with its
// demodulator on a thread of its own; everything they tell arrives here on the event loop.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "kiss_intake.h"
#include "log_reader.h"
#include "receiving_session.h"
#include "report_session.h"
#include "source.h"
#include "source_bridge.h"

namespace tarnevo5::gui {

/// What to receive from, and where the logs go.
struct ReceiveSource {
  enum class Kind { Tnc, SoundCard, SerialTnc };
  Kind Type = Kind::Tnc;
  QString Host = QStringLiteral("127.0.0.1");  ///< the TNC's
  quint16 Port = 8001;                         ///< the common software TNC's TCP port
  int KissPort = 0;                            ///< the TNC's KISS port whose frames are read, 0..15
  QString SerialDevice;                        ///< a serial TNC's device (/dev/ttyUSB0)
  int Baud = 9600;                             ///< its rate, one of sources::kSerialRates
  QByteArray Device;                           ///< the sound card's id (QAudioDevice::id)
  QString DeviceName;                          ///< as the user knows it
  int Channel = 0;                             ///< of a stereo card: 1 left, 2 right; 0: mono
  QString Folder;                              ///< where a log a UTC day is kept
};

/// "127.0.0.1:8001", "[::1]:8001": a TNC as the command line names it.
QString TncName(const ReceiveSource& source);

class Reception : public QObject, private SourceBridge::Receiver {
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
  /// Reception stopped by itself (a sound card that went away, a serial port another
  /// program reads, a log that cannot be written, a recording sent as KISS); the message
  /// says why. What was received is kept.
  void Failed(const QString& message);

 private:
  // The source's news, on the event loop.
  void TakeKiss(std::span<const std::uint8_t> bytes, std::uint64_t arrivedMs) override;
  void TakeHeard(std::span<const std::uint8_t> frame, std::uint64_t receivedMs) override;
  void TakeEvent(const sources::SourceEvent& event) override;

  void SetState(const QString& state);
  /// The state while waiting to try the source again: the reason and the seconds left.
  void ShowRetry();
  /// The stream broke off: what the intake held back is taken first, and input that was
  /// no KISS named.
  void StreamLost();
  /// After input: the log and the report to the disk; a failure to save stops reception.
  void AfterInput();
  /// The source's name, as the command line's messages name it.
  std::string SourceName() const;
  /// A time by the system clock as the window's clock has it.
  std::uint64_t OnOurClock(std::uint64_t systemMs) const;

  TelemetryDecoder& decoder_;
  ReportSession& report_;
  std::function<qint64()> clock_;
  ReceiveSource source_;
  std::unique_ptr<ReceivingSession> session_;
  QStringList logs_;
  QString state_;

  std::unique_ptr<sources::Loop> loop_;  // the TNCs' thread
  std::unique_ptr<sources::Source> input_;
  std::unique_ptr<SourceBridge> bridge_;
  std::optional<sources::KissIntake> intake_;
  bool stopping_ = false;
  bool failed_ = false;  // told once
  QTimer countdown_;
  QDeadlineTimer retryAt_;
  QString retryReason_;
};

}  // namespace tarnevo5::gui
