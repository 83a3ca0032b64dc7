// SPDX-License-Identifier: GPL-3.0-or-later
#include "reception.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaDevices>
#include <QPointer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <vector>

#include "afsk_receiver.h"
#include "keep_alive.h"
#include "kiss.h"

namespace tarnevo5::gui {

namespace {

qint64 NowMs() { return QDateTime::currentMSecsSinceEpoch(); }

std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The sound card is read in pieces of about this long: short enough that a frame is
// decoded a moment after it was heard, long enough to cost nothing.
constexpr int kPieceMs = 50;
// The level meter hears from the card at most this often.
constexpr qint64 kLevelIntervalMs = 100;

std::optional<QAudioDevice> InputWithId(const QByteArray& id) {
  for (const QAudioDevice& device : QMediaDevices::audioInputs())
    if (device.id() == id) return device;
  return std::nullopt;
}

}  // namespace

/// Reads a sound card on the event loop, where the sound system tells at once that it
/// failed (its server went away): the device it handed out is never read after that.
class SoundCardReader : public QObject {
  Q_OBJECT

 public:
  explicit SoundCardReader(QObject* parent) : QObject(parent) {
    // What a card that cannot be opened is taken to deliver: nothing, at a rate the
    // demodulator takes.
    format_.setChannelCount(1);
    format_.setSampleFormat(QAudioFormat::Int16);
    format_.setSampleRate(48000);
  }

  /// Opens the card, channel 1 or 2 of it as stereo (0: mono, the channels mixed), and
  /// starts reading; the failure when it cannot.
  std::optional<QString> Start(const QByteArray& deviceId, int channel) {
    const std::optional<QAudioDevice> device = InputWithId(deviceId);
    if (!device) return tr("the sound card is not there any more");
    QAudioFormat format;
    format.setChannelCount(channel > 0 ? 2 : 1);
    format.setSampleFormat(QAudioFormat::Int16);
    const int preferred = device->preferredFormat().sampleRate();
    format.setSampleRate(std::clamp(preferred > 0 ? preferred : 48000, modem::kMinSampleRate, 48000));
    if (!device->isFormatSupported(format)) format.setSampleRate(48000);
    format_ = format;
    source_ = new QAudioSource(*device, format, this);
    source_->setBufferSize(format.bytesForDuration(kPieceMs * 1000) * 4);
    connect(source_, &QAudioSource::stateChanged, this, [this](QAudio::State state) {
      if (state != QAudio::StoppedState || source_->error() == QAudio::NoError) return;
      // The device the source handed out may be gone already: it is never touched again.
      input_ = nullptr;
      if (!stopping_) Q_EMIT Failed(tr("the sound card stopped (%1)").arg(ErrorText(source_->error())));
    });
    input_ = source_->start();
    if (input_ == nullptr || source_->error() != QAudio::NoError)
      return tr("the sound card cannot be opened (%1)").arg(ErrorText(source_->error()));
    connect(input_, &QIODevice::readyRead, this, &SoundCardReader::Read);
    return std::nullopt;
  }

  /// Stops reading; what the card still held is handed over first.
  void Stop() {
    stopping_ = true;
    if (source_ == nullptr) return;
    Read();
    source_->stop();
  }

  const QAudioFormat& Format() const { return format_; }

 Q_SIGNALS:
  /// Samples of every channel, interleaved, as they were read at arrivedMs.
  void Samples(const QByteArray& bytes, qint64 arrivedMs);
  void Failed(const QString& message);

 private:
  static QString ErrorText(QAudio::Error error) {
    switch (error) {
      case QAudio::OpenError: return tr("it cannot be opened");
      case QAudio::IOError: return tr("it cannot be read");
      case QAudio::UnderrunError: return tr("samples were lost");
      case QAudio::FatalError: return tr("it is gone");
      case QAudio::NoError: break;
    }
    return tr("no error");
  }

  void Read() {
    if (input_ == nullptr) return;
    const QByteArray bytes = input_->readAll();
    if (!bytes.isEmpty()) Q_EMIT Samples(bytes, NowMs());
  }

  QAudioFormat format_;
  QAudioSource* source_ = nullptr;
  QPointer<QIODevice> input_;  // the source's: it may delete it when it fails
  bool stopping_ = false;
};

/// Demodulates a sound card's samples and measures their level, on the thread it is
/// moved to.
class SoundCardDemodulator : public QObject {
  Q_OBJECT

 public:
  /// Samples at rate Hz, of channels interleaved, of which channel (1-based) is heard; 0:
  /// the only one.
  SoundCardDemodulator(int rate, int channels, int channel)
      : receiver_(rate), rate_(rate), channels_(channels), channel_(std::max(0, channel - 1)) {
    levelClock_.start();
  }

  void Feed(const QByteArray& bytes, qint64 arrivedMs) {
    bytes_ += bytes;
    const qsizetype frameBytes = 2 * channels_;
    const qsizetype count = bytes_.size() / frameBytes;
    if (count == 0) return;
    samples_.resize(static_cast<std::size_t>(count));
    int peak = 0;
    for (qsizetype i = 0; i < count; ++i) {
      const qsizetype at = i * frameBytes + 2 * channel_;
      const auto low = static_cast<unsigned char>(bytes_[at]);
      const auto high = static_cast<unsigned char>(bytes_[at + 1]);
      const auto sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | high << 8));
      samples_[static_cast<std::size_t>(i)] = sample;
      peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    bytes_.remove(0, count * frameBytes);
    fed_ += static_cast<std::uint64_t>(count);
    arrivedMs_ = arrivedMs;
    receiver_.Process(std::span<const std::int16_t>(samples_), [this](const modem::HeardFrame& heard) { Hand(heard); });

    peak_ = std::max(peak_, peak);
    if (levelClock_.elapsed() >= kLevelIntervalMs) {
      const double dbfs = peak_ > 0 ? 20.0 * std::log10(peak_ / 32768.0) : -120.0;
      Q_EMIT Level(dbfs, peak_ >= 32767);
      peak_ = 0;
      levelClock_.restart();
    }
  }

  /// The frames still held back for merging are handed over.
  void Flush() {
    receiver_.Flush([this](const modem::HeardFrame& heard) { Hand(heard); });
  }

 Q_SIGNALS:
  void Frame(const QByteArray& frame, qint64 receivedMs);
  void Level(double peakDbfs, bool clipped);

 private:
  void Hand(const modem::HeardFrame& heard) {
    // Received when it ended: as long before the newest samples as the audio after it lasts.
    const auto after = static_cast<qint64>((fed_ > heard.EndSample ? fed_ - heard.EndSample : 0) * 1000 / rate_);
    QByteArray frame(1, static_cast<char>(kCommandData));  // as a KISS TNC hands it over
    frame.append(reinterpret_cast<const char*>(heard.Bytes.data()), static_cast<qsizetype>(heard.Bytes.size()));
    Q_EMIT Frame(frame, (arrivedMs_ != 0 ? arrivedMs_ : NowMs()) - after);
  }

  modem::AfskReceiver receiver_;
  int rate_;
  int channels_;
  int channel_;  // 0-based
  QByteArray bytes_;
  std::vector<std::int16_t> samples_;
  std::uint64_t fed_ = 0;
  qint64 arrivedMs_ = 0;
  int peak_ = 0;
  QElapsedTimer levelClock_;
};

Reception::Reception(TelemetryDecoder& decoder, ReportSession& report, QObject* parent)
    : QObject(parent), decoder_(decoder), report_(report) {
  retry_.setSingleShot(true);
  connect(&retry_, &QTimer::timeout, this, &Reception::ConnectTnc);
  // The wait before the next try counts down, a second at a time.
  countdown_.setInterval(std::chrono::seconds(1));
  countdown_.setTimerType(Qt::PreciseTimer);
  connect(&countdown_, &QTimer::timeout, this, &Reception::ShowRetry);
  connect(&retry_, &QTimer::timeout, &countdown_, &QTimer::stop);
  connect(&deviceCheck_, &QTimer::timeout, this, &Reception::CheckDevice);
}

Reception::~Reception() {
  if (Active()) Stop();
}

QString TncName(const ReceiveSource& source) {
  // As the command line names it: an IPv6 address in brackets.
  const QString host = source.Host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(source.Host) : source.Host;
  return QStringLiteral("%1:%2").arg(host).arg(source.Port);
}

qint64 Reception::Now() const { return clock_ ? clock_() : NowMs(); }

QString Reception::SaveLog() const {
  return session_ ? QFile::decodeName(QByteArray::fromStdString(session_->SaveLog())) : QString();
}

MaybeFailure Reception::Start(const ReceiveSource& source, bool report) {
  if (Active()) return std::nullopt;
  source_ = source;
  ReceivingOptions options;
  options.SaveFolder = LocalPath(source.Folder);
  options.Report = report;
  options.Origin = source.Type == ReceiveSource::Kind::Tnc
                       ? FrameOrigin{SourceKind::Tnc, QStringLiteral("%1:%2").arg(source.Host).arg(source.Port).toStdString()}
                       : FrameOrigin{SourceKind::SoundCard, source.DeviceName.toStdString()};
  auto session = std::make_unique<ReceivingSession>(decoder_, report_, options);
  if (MaybeFailure failure = session->Start(static_cast<std::uint64_t>(Now()))) return failure;
  session_ = std::move(session);
  logs_ = QStringList{SaveLog()};
  delay_.Reset();
  noKiss_ = NoKissWatch();
  // A TNC sends each radio's frames on a KISS port of its own; the demodulator is one radio.
  decoder_.SetKissPort(source.Type == ReceiveSource::Kind::Tnc ? source.KissPort : 0);

  if (source.Type == ReceiveSource::Kind::Tnc) {
    ConnectTnc();
  } else {
    reader_ = new SoundCardReader(this);
    if (const std::optional<QString> failure = reader_->Start(source.Device, source.Channel)) {
      // Told as a card that stops is: reception ends with the message, keeping the log.
      QMetaObject::invokeMethod(this, [this, message = *failure] { Q_EMIT Failed(message); }, Qt::QueuedConnection);
    }
    const QAudioFormat& format = reader_->Format();
    thread_ = new QThread(this);
    demodulator_ = new SoundCardDemodulator(format.sampleRate(), format.channelCount(), source.Channel);
    demodulator_->moveToThread(thread_);
    connect(thread_, &QThread::finished, demodulator_, &QObject::deleteLater);
    connect(reader_, &SoundCardReader::Samples, demodulator_, &SoundCardDemodulator::Feed);
    connect(reader_, &SoundCardReader::Failed, this, &Reception::Failed);
    connect(demodulator_, &SoundCardDemodulator::Frame, this, &Reception::HeardFrame);
    connect(demodulator_, &SoundCardDemodulator::Level, this, &Reception::Level);
    thread_->start();
    devices_ = new QMediaDevices(this);
    connect(devices_, &QMediaDevices::audioInputsChanged, this, &Reception::CheckDevice);
    // Not every sound system tells that an input went away; its list does change.
    deviceCheck_.start(std::chrono::seconds(1));
    SetState(tr("listening"));
  }
  return std::nullopt;
}

ReceivingResult Reception::Stop(bool summary) {
  if (!Active()) return {};
  retry_.stop();
  countdown_.stop();
  if (socket_) {
    socket_->disconnect(this);
    socket_->abort();
    socket_->deleteLater();
  }
  if (reader_ != nullptr) {
    // The samples the card still holds go to the demodulator, which then hands over the
    // frames it held back; then the frames already on their way here come.
    reader_->Stop();
    QMetaObject::invokeMethod(demodulator_, [demodulator = demodulator_] { demodulator->Flush(); },
                              Qt::BlockingQueuedConnection);
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    demodulator_->disconnect(this);
    thread_->quit();
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    demodulator_ = nullptr;
    delete reader_;
    reader_ = nullptr;
  }
  deviceCheck_.stop();
  delete devices_;
  devices_ = nullptr;
  ReceivingResult result = session_->Finish(summary);
  session_.reset();
  SetState({});
  return result;
}

void Reception::SetState(const QString& state) {
  state_ = state;
  Q_EMIT StateChanged();
}

void Reception::ConnectTnc() {
  if (!Active()) return;
  if (socket_) socket_->deleteLater();
  socket_ = new QTcpSocket(this);
  connect(socket_, &QTcpSocket::connected, this, [this] {
    // A TNC host that vanished without closing the connection is noticed in seconds.
    UseShortKeepAlive(static_cast<int>(socket_->socketDescriptor()));
    delay_.Reset();
    SetState(tr("connected"));
  });
  connect(socket_, &QTcpSocket::readyRead, this, &Reception::TncReadable);
  connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
    TncLost(error == QAbstractSocket::RemoteHostClosedError ? tr("closed by the TNC") : socket_->errorString());
  });
  connect(socket_, &QTcpSocket::disconnected, this, [this] { TncLost(tr("closed by the TNC")); });
  SetState(tr("connecting"));
  socket_->connectToHost(source_.Host, source_.Port);
}

void Reception::TncLost(const QString& reason) {
  // A loss is told by an error and by the end of the connection: it is handled once.
  if (!Active() || retry_.isActive()) return;
  if (socket_) TncReadable();  // what came before the loss
  session_->BreakStream();
  // Input that ended short of the hint's length is told too (a web server's answer).
  if (const std::string line = noKiss_.Ended(decoder_.Stats(), TncName(source_).toStdString()); !line.empty())
    Q_EMIT Hint(QString::fromStdString(line));
  AfterInput();
  if (!Active()) return;
  retryReason_ = reason;
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(delay_.Next());
  retryAt_.setRemainingTime(wait);
  retry_.start(wait);
  countdown_.start();
  ShowRetry();
}

void Reception::ShowRetry() {
  // Rounded to the nearest second: a tick may come a little early or late.
  const qint64 seconds = (retryAt_.remainingTime() + 500) / 1000;
  SetState(tr("%1; retrying in %2 s").arg(retryReason_).arg(std::max<qint64>(1, seconds)));
}

void Reception::TncReadable() {
  if (!Active() || !socket_) return;
  const QByteArray bytes = socket_->readAll();
  if (bytes.isEmpty()) return;
  const std::span<const std::uint8_t> kiss(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                           static_cast<std::size_t>(bytes.size()));
  session_->FeedKiss(kiss, static_cast<std::uint64_t>(Now()));
  if (const std::string line = noKiss_.Watch(kiss, decoder_.Stats(), TncName(source_).toStdString()); !line.empty())
    Q_EMIT Hint(QString::fromStdString(line));
  AfterInput();
}

void Reception::HeardFrame(const QByteArray& frame, qint64 receivedMs) {
  if (!Active()) return;
  if (clock_) receivedMs += clock_() - NowMs();  // the sound card is read by the system clock
  session_->FeedFrame({reinterpret_cast<const std::uint8_t*>(frame.constData()), static_cast<std::size_t>(frame.size())},
                      static_cast<std::uint64_t>(std::max<qint64>(0, receivedMs)));
  AfterInput();
}

void Reception::AfterInput() {
  const MaybeFailure failure = session_->Flush();
  if (const QString log = SaveLog(); log != logs_.back()) logs_ << log;  // a new UTC day
  Q_EMIT Received();
  if (failure && session_->SaveFailed()) {
    Q_EMIT Failed(QString::fromStdString(failure->Message()));
  } else if (failure) {
    SetState(QString::fromStdString(failure->Message()));
  }
}

void Reception::CheckDevice() {
  if (!Active() || source_.Type != ReceiveSource::Kind::SoundCard) return;
  if (InputWithId(source_.Device)) return;
  deviceCheck_.stop();  // told once
  Q_EMIT Failed(tr("the sound card %1 went away").arg(source_.DeviceName));
}

}  // namespace tarnevo5::gui

#include "reception.moc"
