// SPDX-License-Identifier: GPL-3.0-or-later
// Raw samples from a stream, demodulated as they arrive.
#include <asio/posix/stream_descriptor.hpp>

#include <algorithm>
#include <cstring>
#include <deque>

#include "asio_source.h"
#include "kiss.h"
#include "receiver_factory.h"
#include "recording.h"
#include "stream_input.h"

namespace tarnevo5::sources {

namespace {

// Samples taken at most by one read.
constexpr std::size_t kChunk = 8192;

// How long the arrival times of samples are kept: far longer than a frame takes on the air
// (two seconds at most) and then waits in the demodulator, so that every frame finds the
// time it ended, and memory stays the same through hours without one.
constexpr std::uint64_t kArrivalsKeptSeconds = 60;

}  // namespace

struct SampleStreamSource::Impl : AsioSource {
  Impl(Loop& loop, std::string path, std::string name, int rate, int channels, int channel,
       modem::ReceiverOptions options)
      : AsioSource(loop),
        path(std::move(path)),
        name(std::move(name)),
        rate(rate),
        channels(static_cast<std::size_t>(std::max(1, channels))),
        channel(static_cast<std::size_t>(std::clamp(channel, 1, std::max(1, channels))) - 1),
        options(options),
        stream(Io()) {}
  ~Impl() override { CloseAll(); }

  std::string Name() const override { return name; }
  SourceKind Kind() const override { return SourceKind::Recording; }

  void Begin() override {
    modem::MadeReceiver made = modem::MakeFrameReceiver(rate, options);
    receiver = std::move(made.Receiver);
    std::string reason;
    if (!receiver) {
      reason = made.Refusal;
    } else {
      const int fd = path.empty() ? DuplicateStandardInput(reason) : OpenStreamForReading(path, reason);
      if (fd >= 0) {
        waiting.emplace(fd);  // standard input is shared with the program that started us
        stream.assign(fd);
      } else {
        reason = "cannot read samples: " + reason;
      }
    }
    if (!stream.is_open()) {
      failure = Failure{name, reason};
      Tell(Said(EventKind::CannotOpen, failure->Message(), reason, true));
      Finish(SourceEnd::NotOpened, reason);
      return;
    }
    bytes.resize(kChunk * 2 * channels);
    samples.resize(kChunk);
    arrivalsKept = static_cast<std::uint64_t>(rate) * kArrivalsKeptSeconds;
    Tell(Said(EventKind::Opened, "opened " + name));
    Read();
  }
  void CloseAll() override {
    if (!stream.is_open()) return;
    asio::error_code ignored;
    stream.cancel(ignored);
    waiting.reset();
    stream.close(ignored);
  }

  // Read as the samples come, not when a buffer is full: a record is printed as soon as
  // its frame is heard.
  void Read() {
    stream.async_read_some(asio::buffer(bytes.data() + carried, bytes.size() - carried),
                           Track([this](const asio::error_code& error, std::size_t got) {
                             if (got > 0) Take(got);
                             if (Ending()) return;
                             if (!error) {
                               Read();
                               return;
                             }
                             receiver->Flush([this](const modem::HeardFrame& heard) { Hand(heard); });
                             if (error == asio::error::eof) {
                               Finish(SourceEnd::InputEnded);
                             } else {
                               failure = Failure{name, "cannot read samples: " + error.message()};
                               Finish(SourceEnd::ReadFailed, error.message());
                             }
                           }));
  }
  void Take(std::size_t got) {
    const std::size_t frameBytes = 2 * channels;  // one sample of each channel
    const std::size_t total = carried + got;
    const std::size_t n = total / frameBytes;
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned char* sample = bytes.data() + i * frameBytes + 2 * channel;
      samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(sample[0] | sample[1] << 8));
    }
    carried = total % frameBytes;
    if (carried != 0) std::memmove(bytes.data(), bytes.data() + total - carried, carried);
    done += n;
    // When the samples up to each position arrived: a frame was received when the piece
    // holding its end did. Frames come out a few pieces after their end.
    arrivals.push_back({done, NowMilliseconds()});
    while (arrivals.size() > 1 && arrivals.front().EndSample + arrivalsKept < done) arrivals.pop_front();
    receiver->Process(std::span<const std::int16_t>(samples.data(), n),
                      [this](const modem::HeardFrame& heard) { Hand(heard); });
    if (!Ending() && !Listener().Progress(done)) Finish(SourceEnd::Stopped);
  }
  void Hand(const modem::HeardFrame& heard) {
    if (Ending()) return;
    while (arrivals.size() > 1 && arrivals.front().EndSample <= heard.EndSample) arrivals.pop_front();
    frame.assign(1, kCommandData);  // as a KISS TNC hands it over
    frame.insert(frame.end(), heard.Bytes.begin(), heard.Bytes.end());
    if (!Listener().TakeFrame({frame, arrivals.empty() ? NowMilliseconds() : arrivals.front().Ms}))
      Finish(SourceEnd::Stopped);
  }

  struct Arrival {
    std::uint64_t EndSample;
    std::uint64_t Ms;
  };

  std::string path;
  std::string name;
  int rate;
  std::size_t channels;
  std::size_t channel;  // 0-based
  modem::ReceiverOptions options;
  asio::posix::stream_descriptor stream;
  std::optional<WaitingModeKept> waiting;
  std::unique_ptr<modem::FrameReceiver> receiver;
  MaybeFailure failure;
  std::vector<unsigned char> bytes;
  std::size_t carried = 0;  // bytes of samples cut by the read before
  std::vector<std::int16_t> samples;
  std::vector<std::uint8_t> frame;
  std::deque<Arrival> arrivals;
  std::uint64_t arrivalsKept = 0;
  std::uint64_t done = 0;
};

SampleStreamSource::SampleStreamSource(Loop& loop, std::string path, std::string name, int rate, int channels,
                                       int channel, modem::ReceiverOptions receiver)
    : impl_(std::make_unique<Impl>(loop, std::move(path), std::move(name), rate, channels, channel, receiver)) {}
SampleStreamSource::~SampleStreamSource() = default;
std::string SampleStreamSource::Name() const { return impl_->name; }
void SampleStreamSource::Start(SourceListener& listener) { impl_->Start(listener); }
void SampleStreamSource::Stop() { impl_->Stop(); }
FoundByDemodulator SampleStreamSource::FoundBy() const {
  FoundByDemodulator found;
  if (impl_->receiver)
    for (std::size_t i = 0; i < impl_->receiver->DemodulatorCount(); ++i)
      found.emplace_back(std::string(impl_->receiver->DemodulatorName(i)), impl_->receiver->FramesFoundBy(i));
  return found;
}
const MaybeFailure& SampleStreamSource::Failed() const { return impl_->failure; }

}  // namespace tarnevo5::sources
