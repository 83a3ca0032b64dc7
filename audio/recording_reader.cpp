// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording_reader.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <system_error>

#include "audio_file.h"
#include "kiss.h"
#include "recording_time.h"

namespace tarnevo5::audio {

namespace {

// Samples demodulated between two looks at the host: a fraction of a second of audio,
// a millisecond or two of work.
constexpr std::size_t kChunk = 8192;

// How long the arrival times of samples from a stream are kept: far longer than a frame
// takes on the air (two seconds at most) and then waits in the demodulator, so that every
// frame finds the time it ended, and memory stays the same through hours without one.
constexpr std::uint64_t kArrivalsKeptSeconds = 60;

std::uint64_t NowMilliseconds() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

/// The frames of one recording go from the demodulator down the frame pipeline: saved
/// first when they are saved, then decoded.
class FrameFeeder {
 public:
  FrameFeeder(TelemetryDecoder& decoder, FrameLogger* logger, const std::string& name)
      : logger_(logger), origin_{SourceKind::Recording, name} {
    if (logger != nullptr) pipeline_.Append(*logger);
    pipeline_.Append(decoder);
  }

  void Feed(const modem::HeardFrame& heard, std::uint64_t receivedMs) {
    if (SaveFailed()) return;
    // As a KISS TNC hands it over: a data frame, command byte 0, without the FCS.
    frame_.assign(1, kCommandData);
    frame_.insert(frame_.end(), heard.Bytes.begin(), heard.Bytes.end());
    pipeline_.Push(ReceivedFrame{.Bytes = frame_, .Length = frame_.size(), .ReceivedMs = receivedMs, .Origin = &origin_});
  }
  /// Once a save failed nothing more is decoded, so that the counts say what the log holds.
  bool SaveFailed() const { return logger_ != nullptr && logger_->Failed(); }

 private:
  FrameLogger* logger_;
  FrameOrigin origin_;
  FramePipeline pipeline_;
  std::vector<std::uint8_t> frame_;
};

/// Whether the read goes on: not cancelled, nothing failed; progress told.
bool GoOn(const TelemetryDecoder& decoder, const ReadControl& control, const FrameFeeder& feeder) {
  if (control.Progress) control.Progress(decoder.Progress());
  if (control.Cancelled && control.Cancelled()) return false;
  return !feeder.SaveFailed();
}

std::vector<std::pair<std::string, std::uint64_t>> FoundBy(const modem::AfskReceiver& receiver) {
  std::vector<std::pair<std::string, std::uint64_t>> found;
  for (std::size_t i = 0; i < receiver.DemodulatorCount(); ++i)
    found.emplace_back(std::string(receiver.DemodulatorName(i)), receiver.FramesFoundBy(i));
  return found;
}

std::unique_ptr<modem::AfskReceiver> MakeReceiver(const std::string& name, int rate,
                                                  const modem::ReceiverOptions& options, MaybeFailure& failure) {
  try {
    return std::make_unique<modem::AfskReceiver>(rate, options);
  } catch (const std::invalid_argument&) {
    failure = Failure{name, "cannot demodulate a sample rate of " + std::to_string(rate) + " Hz (" +
                                std::to_string(modem::kMinSampleRate) + " to " + std::to_string(modem::kMaxSampleRate) +
                                " Hz)"};
    return nullptr;
  }
}

}  // namespace

RecordingResult ReadRecording(const std::string& path, TelemetryDecoder& decoder, const RecordingOptions& options) {
  RecordingResult result;
  std::unique_ptr<AudioFile> file = AudioFile::Open(path, result.Read.LogFailure);
  if (!file) return result;
  if (options.Channel < 1 || options.Channel > file->Channels()) {
    result.Read.LogFailure = Failure{path, "has no channel " + std::to_string(options.Channel) + " (it has " +
                                               std::to_string(file->Channels()) + ")"};
    return result;
  }
  std::unique_ptr<modem::AfskReceiver> receiver =
      MakeReceiver(path, file->SampleRate(), options.Receiver, result.Read.LogFailure);
  if (!receiver) return result;

  const double rate = file->SampleRate();
  if (options.StartMs) {
    result.StartMs = *options.StartMs;
  } else if (const auto fromName = RecordingStartFromName(path)) {
    result.StartMs = *fromName;
    result.Start = StartFrom::FileName;
  } else {
    // A recorder writes until the recording ends: it began its length before that.
    std::error_code ec;
    const auto written = std::chrono::file_clock::to_sys(std::filesystem::last_write_time(path, ec));
    const auto end = ec ? std::chrono::system_clock::now() : std::chrono::time_point_cast<std::chrono::system_clock::duration>(written);
    const auto lengthMs = static_cast<std::int64_t>(static_cast<double>(file->Length()) / rate * 1000.0);
    const std::int64_t endMs = std::chrono::duration_cast<std::chrono::milliseconds>(end.time_since_epoch()).count();
    result.StartMs = static_cast<std::uint64_t>(std::max<std::int64_t>(0, endMs - lengthMs));
    result.Start = StartFrom::FileTime;
  }

  decoder.BeginRead(path, file->Length());
  FrameFeeder feeder(decoder, options.Logger, path);
  const auto onFrame = [&](const modem::HeardFrame& heard) {
    feeder.Feed(heard, result.StartMs + static_cast<std::uint64_t>(static_cast<double>(heard.EndSample) / rate * 1000.0));
  };
  std::vector<float> samples(kChunk);
  const int channel = options.Channel - 1;
  std::uint64_t done = 0;
  MaybeFailure readFailure;
  bool more = true;
  while (more) {
    const std::size_t n = file->Read(channel, samples, readFailure);
    if (n == 0) break;
    receiver->Process(std::span<const float>(samples.data(), n), onFrame);
    done += n;
    decoder.NoteProgress(done);
    more = GoOn(decoder, options.Control, feeder);
  }
  const bool cancelled = options.Control.Cancelled && options.Control.Cancelled();
  if (more) receiver->Flush(onFrame);
  const ReadResult read = decoder.EndRead();
  result.Read = read;
  result.Read.Stopped = cancelled;
  if (readFailure && !cancelled) result.Read.LogFailure = readFailure;
  result.FramesByDemodulator = FoundBy(*receiver);
  return result;
}

RecordingResult ReadSampleStream(std::FILE* in, const std::string& name, int rate, TelemetryDecoder& decoder,
                                 const RecordingOptions& options) {
  RecordingResult result;
  result.Start = StartFrom::Arrival;
  std::unique_ptr<modem::AfskReceiver> receiver = MakeReceiver(name, rate, options.Receiver, result.Read.LogFailure);
  if (!receiver) return result;

  // When the samples up to each position arrived: a frame was received when the piece
  // holding its end did. Frames come out a few pieces after their end.
  struct Arrival {
    std::uint64_t EndSample;
    std::uint64_t Ms;
  };
  std::deque<Arrival> arrivals;
  std::uint64_t done = 0;
  decoder.BeginRead({}, 0);
  FrameFeeder feeder(decoder, options.Logger, name);
  const auto onFrame = [&](const modem::HeardFrame& heard) {
    while (arrivals.size() > 1 && arrivals.front().EndSample <= heard.EndSample) arrivals.pop_front();
    feeder.Feed(heard, arrivals.empty() ? NowMilliseconds() : arrivals.front().Ms);
  };
  const std::size_t channels = static_cast<std::size_t>(std::max(1, options.Channels));
  const std::size_t channel = static_cast<std::size_t>(std::clamp(options.Channel, 1, static_cast<int>(channels))) - 1;
  const std::size_t frameBytes = 2 * channels;  // one sample of each channel
  std::vector<std::int16_t> samples(kChunk);
  std::vector<unsigned char> bytes(kChunk * frameBytes);
  std::size_t carried = 0;  // bytes of samples cut by the read before
  const std::uint64_t arrivalsKept = static_cast<std::uint64_t>(rate) * kArrivalsKeptSeconds;
  // Read as the samples come, not when a buffer is full: a record is printed as soon as
  // its frame is heard. The host is asked between reads whether to stop.
  const int fd = fileno(in);
  bool readFailed = false;
  bool more = true;
  while (more) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, 500);
    if (ready < 0 && errno != EINTR) {
      readFailed = true;
      break;
    }
    const ssize_t got = ready > 0 ? read(fd, bytes.data() + carried, bytes.size() - carried) : -1;
    if (got == 0) break;
    if (got < 0) {
      if (ready > 0 && errno != EINTR && errno != EAGAIN) {
        readFailed = true;
        break;
      }
      // Nothing yet: a signal, or silence on the pipe.
      more = GoOn(decoder, options.Control, feeder);
      continue;
    }
    const std::size_t total = carried + static_cast<std::size_t>(got);
    const std::size_t n = total / frameBytes;
    for (std::size_t i = 0; i < n; ++i) {
      const unsigned char* sample = bytes.data() + i * frameBytes + 2 * channel;
      samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(sample[0] | sample[1] << 8));
    }
    carried = total % frameBytes;
    if (carried != 0) std::memmove(bytes.data(), bytes.data() + total - carried, carried);
    done += n;
    arrivals.push_back({done, NowMilliseconds()});
    while (arrivals.size() > 1 && arrivals.front().EndSample + arrivalsKept < done) arrivals.pop_front();
    receiver->Process(std::span<const std::int16_t>(samples.data(), n), onFrame);
    decoder.NoteProgress(done);
    more = GoOn(decoder, options.Control, feeder);
  }
  if (more) receiver->Flush(onFrame);
  const int readError = errno;
  result.Read = decoder.EndRead();
  if (readFailed) {
    errno = readError;
    result.Read.LogFailure = FailureFromErrno(name, "cannot read samples");
  }
  result.FramesByDemodulator = FoundBy(*receiver);
  result.StartMs = 0;
  return result;
}

}  // namespace tarnevo5::audio
