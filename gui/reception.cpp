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

/// Reads a sound card and demodulates what it hears, on the thread it is moved to.
class SoundCardWorker : public QObject {
  Q_OBJECT

 public:
  /// Opens the card and starts reading; Failed when it cannot.
  void Start(const QByteArray& deviceId) {
    const std::optional<QAudioDevice> device = InputWithId(deviceId);
    if (!device) {
      Q_EMIT Failed(tr("the sound card is not there any more"));
      return;
    }
    QAudioFormat format;
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    const int preferred = device->preferredFormat().sampleRate();
    format.setSampleRate(std::clamp(preferred > 0 ? preferred : 48000, modem::kMinSampleRate, 48000));
    if (!device->isFormatSupported(format)) format.setSampleRate(48000);
    rate_ = format.sampleRate();
    receiver_ = std::make_unique<modem::AfskReceiver>(rate_);
    source_ = new QAudioSource(*device, format, this);
    source_->setBufferSize(rate_ * 2 * kPieceMs / 1000 * 4);
    connect(source_, &QAudioSource::stateChanged, this, [this](QAudio::State state) {
      if (state == QAudio::StoppedState && source_->error() != QAudio::NoError && !stopping_)
        Q_EMIT Failed(tr("the sound card stopped (%1)").arg(ErrorText(source_->error())));
    });
    input_ = source_->start();
    if (input_ == nullptr || source_->error() != QAudio::NoError) {
      Q_EMIT Failed(tr("the sound card cannot be opened (%1)").arg(ErrorText(source_->error())));
      return;
    }
    connect(input_, &QIODevice::readyRead, this, &SoundCardWorker::Read);
    levelClock_.start();
  }

  /// Stops reading; the frames still held back for merging are handed over first.
  void Stop() {
    stopping_ = true;
    if (source_ != nullptr) {
      Read();
      source_->stop();
    }
    if (receiver_) receiver_->Flush([this](const modem::HeardFrame& heard) { Hand(heard); });
  }

 Q_SIGNALS:
  void Frame(const QByteArray& frame, qint64 receivedMs);
  void Level(double peakDbfs, bool clipped);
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
    bytes_ += input_->readAll();
    const qsizetype count = bytes_.size() / 2;
    if (count == 0) return;
    samples_.resize(static_cast<std::size_t>(count));
    int peak = 0;
    for (qsizetype i = 0; i < count; ++i) {
      const auto low = static_cast<unsigned char>(bytes_[2 * i]);
      const auto high = static_cast<unsigned char>(bytes_[2 * i + 1]);
      const auto sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | high << 8));
      samples_[static_cast<std::size_t>(i)] = sample;
      peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    bytes_.remove(0, count * 2);
    fed_ += static_cast<std::uint64_t>(count);
    arrivedMs_ = NowMs();
    receiver_->Process(std::span<const std::int16_t>(samples_), [this](const modem::HeardFrame& heard) { Hand(heard); });

    peak_ = std::max(peak_, peak);
    if (levelClock_.elapsed() >= kLevelIntervalMs) {
      const double dbfs = peak_ > 0 ? 20.0 * std::log10(peak_ / 32768.0) : -120.0;
      Q_EMIT Level(dbfs, peak_ >= 32767);
      peak_ = 0;
      levelClock_.restart();
    }
  }

  void Hand(const modem::HeardFrame& heard) {
    // Received when it ended: as long before the newest samples as the audio after it lasts.
    const auto after = static_cast<qint64>((fed_ > heard.EndSample ? fed_ - heard.EndSample : 0) * 1000 / rate_);
    QByteArray frame(1, static_cast<char>(kCommandData));  // as a KISS TNC hands it over
    frame.append(reinterpret_cast<const char*>(heard.Bytes.data()), static_cast<qsizetype>(heard.Bytes.size()));
    Q_EMIT Frame(frame, (arrivedMs_ != 0 ? arrivedMs_ : NowMs()) - after);
  }

  QAudioSource* source_ = nullptr;
  QIODevice* input_ = nullptr;
  std::unique_ptr<modem::AfskReceiver> receiver_;
  int rate_ = 48000;
  QByteArray bytes_;
  std::vector<std::int16_t> samples_;
  std::uint64_t fed_ = 0;
  qint64 arrivedMs_ = 0;
  int peak_ = 0;
  QElapsedTimer levelClock_;
  bool stopping_ = false;
};

Reception::Reception(TelemetryDecoder& decoder, ReportSession& report, QObject* parent)
    : QObject(parent), decoder_(decoder), report_(report) {
  retry_.setSingleShot(true);
  connect(&retry_, &QTimer::timeout, this, &Reception::ConnectTnc);
  connect(&deviceCheck_, &QTimer::timeout, this, &Reception::CheckDevice);
}

Reception::~Reception() {
  if (Active()) Stop();
}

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
  if (MaybeFailure failure = session->Start(static_cast<std::uint64_t>(NowMs()))) return failure;
  session_ = std::move(session);
  delay_.Reset();

  if (source.Type == ReceiveSource::Kind::Tnc) {
    ConnectTnc();
  } else {
    thread_ = new QThread(this);
    worker_ = new SoundCardWorker;
    worker_->moveToThread(thread_);
    connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(worker_, &SoundCardWorker::Frame, this, &Reception::HeardFrame);
    connect(worker_, &SoundCardWorker::Level, this, &Reception::Level);
    connect(worker_, &SoundCardWorker::Failed, this, &Reception::Failed);
    thread_->start();
    const QByteArray device = source.Device;
    QMetaObject::invokeMethod(worker_, [worker = worker_, device] { worker->Start(device); });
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
  if (socket_) {
    socket_->disconnect(this);
    socket_->abort();
    socket_->deleteLater();
  }
  if (worker_ != nullptr) {
    // The frames the card still holds come now; then those already on their way here.
    QMetaObject::invokeMethod(worker_, [worker = worker_] { worker->Stop(); }, Qt::BlockingQueuedConnection);
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    worker_->disconnect(this);
    thread_->quit();
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    worker_ = nullptr;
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
  AfterInput();
  if (!Active()) return;
  const std::chrono::seconds wait = delay_.Next();
  SetState(tr("%1; retrying in %2 s").arg(reason).arg(wait.count()));
  retry_.start(std::chrono::duration_cast<std::chrono::milliseconds>(wait));
}

void Reception::TncReadable() {
  if (!Active() || !socket_) return;
  const QByteArray bytes = socket_->readAll();
  if (bytes.isEmpty()) return;
  session_->FeedKiss({reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())},
                     static_cast<std::uint64_t>(NowMs()));
  AfterInput();
}

void Reception::HeardFrame(const QByteArray& frame, qint64 receivedMs) {
  if (!Active()) return;
  session_->FeedFrame({reinterpret_cast<const std::uint8_t*>(frame.constData()), static_cast<std::size_t>(frame.size())},
                      static_cast<std::uint64_t>(std::max<qint64>(0, receivedMs)));
  AfterInput();
}

void Reception::AfterInput() {
  const MaybeFailure failure = session_->Flush();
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
