// SPDX-License-Identifier: GPL-3.0-or-later
#include "reception.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>

#include "kiss_sources.h"
#include "sound_card.h"

namespace tarnevo5::gui {

namespace {

// The wall clock in milliseconds since the epoch, used wherever clock_ is not set.
qint64 NowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// The local 8-bit file name form that the std::string interfaces take.
std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

// The countdown only drives ShowRetry: a Retrying event starts it, and most other events and Stop
// stop it.
Reception::Reception(TelemetryDecoder& decoder, ReportSession& report, QObject* parent)
    : QObject(parent), decoder_(decoder), report_(report) {
  // The wait before the next try counts down, a second at a time.
  countdown_.setInterval(std::chrono::seconds(1));
  countdown_.setTimerType(Qt::PreciseTimer);
  connect(&countdown_, &QTimer::timeout, this, &Reception::ShowRetry);
}

// Stops with the default summary, so the loop is joined and the session finished before the
// members go.
Reception::~Reception() {
  if (Active()) Stop();
}

QString TncName(const ReceiveSource& source) {
  return QString::fromStdString(
      sources::EndpointName({source.Host.toStdString(), QString::number(source.Port).toStdString()}));
}

std::string Reception::SourceName() const {
  switch (source_.Type) {
    case ReceiveSource::Kind::Tnc: return TncName(source_).toStdString();
    case ReceiveSource::Kind::SerialTnc: return LocalPath(source_.SerialDevice);
    case ReceiveSource::Kind::SoundCard: break;
  }
  return source_.DeviceName.toStdString();
}

// Moves a system-clock time onto clock_ by the offset between the two clocks now. For example, a
// stamp of 1000 with the system at 1500 and clock_ at 200 gives 1000 + 200 - 1500 = -300, which is
// clamped to 0.
std::uint64_t Reception::OnOurClock(std::uint64_t systemMs) const {
  if (!clock_) return systemMs;
  return static_cast<std::uint64_t>(std::max<qint64>(0, static_cast<qint64>(systemMs) + clock_() - NowMs()));
}

// Empty when no session runs.
QString Reception::SaveLog() const {
  return session_ ? QFile::decodeName(QByteArray::fromStdString(session_->SaveLog())) : QString();
}

// A call while one runs does nothing and reports no failure. The session starts first; if it
// fails, session_ stays empty and nothing else is made. The sound card feeds the bridge directly,
// while TCP and serial run on a Loop and pass through an intake.
MaybeFailure Reception::Start(const ReceiveSource& source, bool report) {
  if (Active()) return std::nullopt;
  source_ = source;
  ReceivingOptions options;
  options.SaveFolder = LocalPath(source.Folder);
  options.Report = report;
  switch (source.Type) {
    case ReceiveSource::Kind::Tnc:
      options.Origin = {SourceKind::Tnc, QStringLiteral("%1:%2").arg(source.Host).arg(source.Port).toStdString()};
      break;
    case ReceiveSource::Kind::SerialTnc: options.Origin = {SourceKind::Serial, LocalPath(source.SerialDevice)}; break;
    case ReceiveSource::Kind::SoundCard:
      options.Origin = {SourceKind::SoundCard, source.DeviceName.toStdString()};
      break;
  }
  auto session = std::make_unique<ReceivingSession>(decoder_, report_, options);
  // The session's start time comes from clock_ when it is set.
  if (MaybeFailure failure = session->Start(static_cast<std::uint64_t>(clock_ ? clock_() : NowMs()))) return failure;
  session_ = std::move(session);
  // Starts with the first day's log; AfterInput adds each later one.
  logs_ = QStringList{SaveLog()};
  stopping_ = false;
  failed_ = false;
  // A TNC sends each radio's frames on a KISS port of its own; the demodulator is one radio.
  (void)decoder_.SetKissPort(source.Type == ReceiveSource::Kind::SoundCard ? 0
                                                                           : source.KissPort);  // 0..15 by the dialog

  // The bridge is made before any input starts, so the first callback already has somewhere to go.
  bridge_ = std::make_unique<SourceBridge>(static_cast<SourceBridge::Receiver&>(*this));
  if (source.Type == ReceiveSource::Kind::SoundCard) {
    input_ = std::make_unique<sources::SoundCard>(source.Device, source.DeviceName, source.Channel);
    SetState(tr("listening"));
    input_->Start(*bridge_);
    return std::nullopt;
  }
  loop_ = std::make_unique<sources::Loop>();
  if (source.Type == ReceiveSource::Kind::Tnc) {
    input_ = sources::MakeTcpSource(*loop_, {source.Host.toStdString(), QString::number(source.Port).toStdString()});
    SetState(tr("connecting"));
  } else {
    input_ = sources::MakeSerialSource(*loop_, {LocalPath(source.SerialDevice), source.Baud});
    SetState(tr("opening"));
  }
  intake_.emplace(SourceName());
  loop_->Start(*input_, *bridge_);
  return std::nullopt;
}

// Returns an empty result when inactive. stopping_ comes first, so late events are ignored; the
// input is stopped and the loop joined before Deliver, so nothing arrives after the last
// hand-over; Finish runs only once every source object is gone.
ReceivingResult Reception::Stop(bool summary) {
  if (!Active()) return {};
  stopping_ = true;
  countdown_.stop();
  input_->Stop();
  if (loop_) loop_->Join();
  // What the source handed over last is taken now, before the session ends.
  bridge_->Deliver();
  // Bytes the intake still holds are fed at the current time, so they reach the log before Finish.
  if (intake_)
    if (const std::span<const std::uint8_t> held = intake_->Release(); !held.empty())
      session_->FeedKiss(held, static_cast<std::uint64_t>(clock_ ? clock_() : NowMs()));
  input_.reset();
  loop_.reset();
  bridge_.reset();
  intake_.reset();
  ReceivingResult result = session_->Finish(summary);
  session_.reset();
  SetState({});
  return result;
}

// StateChanged is emitted on every call, even when the text is the same.
void Reception::SetState(const QString& state) {
  state_ = state;
  Q_EMIT StateChanged();
}

void Reception::TakeKiss(std::span<const std::uint8_t> bytes, std::uint64_t arrivedMs) {
  // Once failed_ is set, bytes are dropped until Stop.
  if (!Active() || !intake_ || failed_) return;
  const std::span<const std::uint8_t> kiss = intake_->Pass(bytes);
  if (const MaybeFailure refusal = intake_->Refusal()) {
    failed_ = true;
    Q_EMIT Failed(QString::fromStdString(refusal->Message()));
    return;
  }
  // Pass may hold everything back; nothing is fed until it lets bytes through.
  if (kiss.empty()) return;
  // A test's own clock stands for the time the bytes are taken, as everywhere in the window.
  session_->FeedKiss(kiss, clock_ ? static_cast<std::uint64_t>(clock_()) : arrivedMs);
  if (const std::string line = intake_->Watch(kiss, decoder_.Stats()); !line.empty())
    Q_EMIT Hint(QString::fromStdString(line));
  AfterInput();
}

void Reception::TakeHeard(std::span<const std::uint8_t> frame, std::uint64_t receivedMs) {
  if (!Active()) return;
  // Heard frames bypass the intake and its refusal, and their system-clock times are moved onto
  // clock_.
  session_->FeedFrame(frame, OnOurClock(receivedMs));
  AfterInput();
}

void Reception::TakeEvent(const sources::SourceEvent& event) {
  if (!Active() || stopping_) return;
  using sources::EventKind;
  // Level events arrive between retries; stopping the countdown on them would freeze the retry
  // text.
  if (event.Kind != EventKind::Retrying && event.Kind != EventKind::Level) countdown_.stop();
  const QString reason = QString::fromStdString(event.Reason);
  switch (event.Kind) {
    case EventKind::Connecting: SetState(tr("connecting")); break;
    case EventKind::NoAnswerYet: SetState(tr("connecting, no answer yet")); break;
    case EventKind::Opened:
      switch (source_.Type) {
        case ReceiveSource::Kind::Tnc: SetState(tr("connected")); break;
        case ReceiveSource::Kind::SerialTnc: SetState(tr("opened")); break;
        case ReceiveSource::Kind::SoundCard: SetState(tr("listening")); break;
      }
      break;
    case EventKind::Lost:
      // A loss that is not for good means the source will retry: held bytes are fed and the stream
      // broken, then the loss is handled like a failed open.
      if (!event.ForGood) StreamLost();
      [[fallthrough]];
    case EventKind::CannotOpen:
      if (event.ForGood && !failed_) {
        // Reception ends with the message, keeping the log (a card that went away, a port
        // another program reads).
        failed_ = true;
        Q_EMIT Failed(QString::fromStdString(event.Line));
      }
      // Kept for the retry text that ShowRetry builds from the next Retrying event.
      retryReason_ = reason;
      break;
    case EventKind::Retrying:
      retryAt_.setRemainingTime(std::chrono::duration_cast<std::chrono::milliseconds>(event.Delay));
      countdown_.start();
      ShowRetry();
      break;
    case EventKind::Level: Q_EMIT Level(event.PeakDbfs, event.Clipped); break;
    case EventKind::Ended: break;
  }
}

void Reception::StreamLost() {
  if (const std::span<const std::uint8_t> held = intake_->Release(); !held.empty())
    session_->FeedKiss(held, static_cast<std::uint64_t>(clock_ ? clock_() : NowMs()));
  session_->BreakStream();
  // Input that ended short of the hint's length is told too (a web server's answer).
  if (const std::string line = intake_->Ended(decoder_.Stats()); !line.empty())
    Q_EMIT Hint(QString::fromStdString(line));
  AfterInput();
}

// For example, 2400 ms left gives (2400 + 500) / 1000 = 2 s; 300 ms gives 0, which is shown as 1
// s.
void Reception::ShowRetry() {
  // Rounded to the nearest second: a tick may come a little early or late.
  const qint64 seconds = (retryAt_.remainingTime() + 500) / 1000;
  SetState(tr("%1; retrying in %2 s").arg(retryReason_).arg(std::max<qint64>(1, seconds)));
}

// Runs after every input. A failure while saving the log sets failed_, which also stops TakeKiss,
// and is told once through Failed; any other failure is only shown as the state, and reception
// goes on.
void Reception::AfterInput() {
  const MaybeFailure failure = session_->Flush();
  if (const QString log = SaveLog(); log != logs_.back()) logs_ << log;  // a new UTC day
  Q_EMIT Received();
  if (failure && session_->SaveFailed()) {
    if (!failed_) Q_EMIT Failed(QString::fromStdString(failure->Message()));
    failed_ = true;
  } else if (failure) {
    SetState(QString::fromStdString(failure->Message()));
  }
}

}  // namespace tarnevo5::gui
