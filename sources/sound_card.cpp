// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound_card.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "kiss.h"
#include "receiver_factory.h"

namespace tarnevo5::sources {

namespace {

// The sound card is read in pieces of about this long: short enough that a frame is
// decoded a moment after it was heard, long enough to cost nothing.
constexpr int kPieceMs = 50;
// The level meter hears from the card at most this often.
constexpr qint64 kLevelIntervalMs = 100;
// More than this would cost work and hear nothing more of a 1200 bit/s signal.
constexpr int kHighestRateAsked = 48000;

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
  explicit SoundCardReader(QObject* parent) : QObject(parent) {}

  /// Opens the card, channel 1 or 2 of it as stereo (0: mono, the channels mixed), and
  /// starts reading; the failure when it cannot.
  std::optional<QString> Start(const QAudioDevice& device, int channel) {
    QAudioFormat format;
    format.setChannelCount(channel > 0 ? 2 : 1);
    format.setSampleFormat(QAudioFormat::Int16);
    // The card's own rate when the demodulator takes it (the sound system converts
    // otherwise); a rate it does not take is asked for no more.
    const int preferred = std::min(device.preferredFormat().sampleRate(), kHighestRateAsked);
    format.setSampleRate(modem::SampleRateAccepted(preferred) ? preferred : kHighestRateAsked);
    if (!device.isFormatSupported(format)) format.setSampleRate(kHighestRateAsked);
    format_ = format;
    source_ = new QAudioSource(device, format, this);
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
    if (!bytes.isEmpty()) Q_EMIT Samples(bytes, QDateTime::currentMSecsSinceEpoch());
  }

  QAudioFormat format_;
  QAudioSource* source_ = nullptr;
  QPointer<QIODevice> input_;  // the source's: it may delete it when it fails
  bool stopping_ = false;
};

/// Demodulates a sound card's samples and measures their level, on the thread it is
/// moved to, handing frames and levels straight to the listener.
class SoundCardDemodulator : public QObject {
  Q_OBJECT

 public:
  /// Samples of channels interleaved, of which channel (1-based) is heard; 0: the only one.
  SoundCardDemodulator(std::unique_ptr<modem::FrameReceiver> receiver, int channels, int channel,
                       SourceListener& listener)
      : receiver_(std::move(receiver)),
        channels_(channels),
        channel_(std::max(0, channel - 1)),
        listener_(listener) {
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
    receiver_->Process(std::span<const std::int16_t>(samples_), [this](const modem::HeardFrame& heard) { Hand(heard); });

    peak_ = std::max(peak_, peak);
    if (levelClock_.elapsed() >= kLevelIntervalMs) {
      SourceEvent level = Said(EventKind::Level);
      level.PeakDbfs = peak_ > 0 ? 20.0 * std::log10(peak_ / 32768.0) : -120.0;
      level.Clipped = peak_ >= 32767;
      listener_.Tell(level);
      peak_ = 0;
      levelClock_.restart();
    }
  }

  /// The frames still held back for merging are handed over.
  void Flush() {
    receiver_->Flush([this](const modem::HeardFrame& heard) { Hand(heard); });
  }

 private:
  void Hand(const modem::HeardFrame& heard) {
    // Received when it ended: as long before the newest samples as the audio after it lasts.
    const auto after = static_cast<qint64>(
        modem::SamplesToMilliseconds(fed_ > heard.EndSample ? fed_ - heard.EndSample : 0, receiver_->SampleRate()));
    frame_.assign(1, kCommandData);  // as a KISS TNC hands it over
    frame_.insert(frame_.end(), heard.Bytes.begin(), heard.Bytes.end());
    const qint64 arrived = arrivedMs_ != 0 ? arrivedMs_ : QDateTime::currentMSecsSinceEpoch();
    listener_.TakeFrame({frame_, static_cast<std::uint64_t>(std::max<qint64>(0, arrived - after))});
  }

  std::unique_ptr<modem::FrameReceiver> receiver_;
  int channels_;
  int channel_;  // 0-based
  SourceListener& listener_;
  QByteArray bytes_;
  std::vector<std::int16_t> samples_;
  std::vector<std::uint8_t> frame_;
  std::uint64_t fed_ = 0;
  qint64 arrivedMs_ = 0;
  int peak_ = 0;
  QElapsedTimer levelClock_;
};

SoundCard::SoundCard(QByteArray deviceId, QString deviceName, int channel, QObject* parent)
    : QObject(parent), id_(std::move(deviceId)), name_(std::move(deviceName)), channel_(channel) {
  connect(&deviceCheck_, &QTimer::timeout, this, &SoundCard::CheckDevice);
}

SoundCard::~SoundCard() { Stop(); }

void SoundCard::Start(SourceListener& listener) {
  listener_ = &listener;
  const auto cannotOpen = [this](const QString& message) {
    listener_->Tell(Said(EventKind::CannotOpen, message.toStdString(), message.toStdString(), true));
    End(SourceEnd::NotOpened);
  };
  const std::optional<QAudioDevice> device = InputWithId(id_);
  if (!device) return cannotOpen(tr("the sound card is not there any more"));
  reader_ = new SoundCardReader(this);
  if (const std::optional<QString> failure = reader_->Start(*device, channel_)) return cannotOpen(*failure);
  const QAudioFormat& format = reader_->Format();
  modem::MadeReceiver made = modem::MakeFrameReceiver(format.sampleRate());
  if (!made.Receiver)
    return cannotOpen(tr("the sound card cannot be opened (%1)").arg(QString::fromStdString(made.Refusal)));

  thread_ = new QThread(this);
  demodulator_ = new SoundCardDemodulator(std::move(made.Receiver), format.channelCount(), channel_, listener);
  demodulator_->moveToThread(thread_);
  connect(thread_, &QThread::finished, demodulator_, &QObject::deleteLater);
  connect(reader_, &SoundCardReader::Samples, demodulator_, &SoundCardDemodulator::Feed);
  // Told later, from the event loop: the reader that failed is not torn down inside its own signal.
  connect(reader_, &SoundCardReader::Failed, this, &SoundCard::Gone, Qt::QueuedConnection);
  thread_->start();
  devices_ = new QMediaDevices(this);
  connect(devices_, &QMediaDevices::audioInputsChanged, this, &SoundCard::CheckDevice, Qt::QueuedConnection);
  // Not every sound system tells that an input went away; its list does change.
  deviceCheck_.start(std::chrono::seconds(1));
  listener_->Tell(Said(EventKind::Opened, "listening to " + name_.toStdString()));
}

void SoundCard::Stop() { End(SourceEnd::Stopped); }

void SoundCard::Gone(const QString& message) {
  if (ended_) return;
  listener_->Tell(Said(EventKind::Lost, message.toStdString(), message.toStdString(), true));
  End(SourceEnd::ReadFailed);
}

void SoundCard::CheckDevice() {
  if (ended_ || InputWithId(id_)) return;
  Gone(tr("the sound card %1 went away").arg(name_));
}

void SoundCard::End(SourceEnd end) {
  if (ended_ || listener_ == nullptr) return;
  ended_ = true;
  deviceCheck_.stop();
  if (reader_ != nullptr) {
    // The samples the card still holds go to the demodulator, which then hands over the
    // frames it held back.
    reader_->Stop();
    if (demodulator_ != nullptr) {
      QMetaObject::invokeMethod(demodulator_, [demodulator = demodulator_] { demodulator->Flush(); },
                                Qt::BlockingQueuedConnection);
      thread_->quit();
      thread_->wait();
      delete thread_;
      thread_ = nullptr;
      demodulator_ = nullptr;
    }
    // At once, not later: once the sound system has gone, a reader left to the event loop
    // is torn down after the system's own state and crashes in it. End never runs inside
    // the reader's own signals (its failure reaches Gone queued).
    delete reader_;
    reader_ = nullptr;
  }
  delete devices_;
  devices_ = nullptr;
  SourceEvent ended = Said(EventKind::Ended);
  ended.End = end;
  listener_->Tell(ended);
}

}  // namespace tarnevo5::sources

#include "sound_card.moc"
