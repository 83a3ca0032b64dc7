// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording.h"

#include <asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "asio_source.h"
#include "audio_file.h"
#include "kiss.h"
#include "receiver_factory.h"
#include "recording_time.h"

namespace tarnevo5::sources {

namespace {

// Samples demodulated between two looks at the listener: a fraction of a second of audio,
// a millisecond or two of work.
constexpr std::size_t kChunk = 8192;

// Pairs each demodulator's name with the count of frames it found, in the receiver's order. The
// list is empty when no receiver was made, as when the recording never opened.
FoundByDemodulator FoundIn(const modem::FrameReceiver* receiver) {
  FoundByDemodulator found;
  if (receiver == nullptr) return found;
  for (std::size_t i = 0; i < receiver->DemodulatorCount(); ++i)
    found.emplace_back(std::string(receiver->DemodulatorName(i)), receiver->FramesFoundBy(i));
  return found;
}

/// When a recording began: given, from its name, or its modification time less its length.
std::pair<std::uint64_t, StartFrom> StartOf(const std::string& path, std::optional<std::uint64_t> given,
                                            std::uint64_t length, int rate) {
  // A given start wins over one read from the file name, which wins over the file time. Only the
  // file time needs the length and rate.
  if (given) return {*given, StartFrom::Given};
  if (const auto fromName = RecordingStartFromName(path)) return {*fromName, StartFrom::FileName};
  // A recorder writes until the recording ends: it began its length before that.
  std::error_code ec;
  // If the modification time cannot be read, ec is set and the current time is taken as the
  // recording's end instead.
  const auto written = std::chrono::file_clock::to_sys(std::filesystem::last_write_time(path, ec));
  const auto end =
      ec ? std::chrono::system_clock::now() : std::chrono::time_point_cast<std::chrono::system_clock::duration>(written);
  const auto lengthMs = static_cast<std::int64_t>(modem::SamplesToMilliseconds(length, rate));
  const std::int64_t endMs = std::chrono::duration_cast<std::chrono::milliseconds>(end.time_since_epoch()).count();
  // Example: a 600 s recording at 48000 Hz is 28,800,000 samples. Last written at 1,000,000,000
  // ms, it began at 999,400,000 ms. A length longer than the time since 1970 is held at 0, so the
  // unsigned result never wraps.
  return {static_cast<std::uint64_t>(std::max<std::int64_t>(0, endMs - lengthMs)), StartFrom::FileTime};
}

}  // namespace

// ---- the recording

struct RecordingSource::Impl : AsioSource {
  // given keeps the caller's start apart from startMs, which Begin fills in only once the file has
  // opened.
  Impl(Loop& loop, std::string path, int channel, std::optional<std::uint64_t> startMs, modem::ReceiverOptions options)
      : AsioSource(loop), path(std::move(path)), channel(channel), given(startMs), options(options) {}

  std::string Name() const override { return path; }
  SourceKind Kind() const override { return SourceKind::Recording; }

  // Three checks run in order: open the file, check that the channel is within 1..Channels, and
  // make a receiver for the file's rate. The first failure skips the rest.
  void Begin() override {
    file = audio::AudioFile::Open(path, failure);
    if (file && (channel < 1 || channel > file->Channels()))
      failure = Failure{path, "has no channel " + std::to_string(channel) + " (it has " +
                                  std::to_string(file->Channels()) + ")"};
    if (!failure) {
      modem::MadeReceiver made = modem::MakeFrameReceiver(file->SampleRate(), options);
      receiver = std::move(made.Receiver);
      if (!receiver) failure = Failure{path, made.Refusal};
    }
    if (failure) {
      // The file is dropped on failure, so Length answers 0 and the source ends NotOpened without
      // a read.
      file.reset();
      Tell(Said(EventKind::CannotOpen, failure->Message(), failure->Reason, true));
      Finish(SourceEnd::NotOpened, failure->Reason);
      return;
    }
    // Worked out only after a successful open, since the file-time case needs the length and
    // sample rate.
    std::tie(startMs, startFrom) = StartOf(path, given, file->Length(), file->SampleRate());
    samples.resize(kChunk);
    Tell(Said(EventKind::Opened, "opened " + path));
    Next();
  }
  void CloseAll() override {}  // what waits is the next piece, which then does nothing

  void Next() {
    // One piece is posted at a time, not looped. Stop and signal handlers on the same io_context
    // then run between pieces.
    asio::post(Io(), Track([this] { Piece(); }));
  }
  void Piece() {
    // channel counts from 1 and Read takes it from 0. A result of 0 means the end of the file or a
    // read error; failure tells which.
    const std::size_t n = file->Read(channel - 1, samples, failure);
    if (n == 0) {
      // Frames the receiver still held go out before Finish, so the listener gets them ahead of
      // Ended.
      receiver->Flush([this](const modem::HeardFrame& heard) { Hand(heard); });
      Finish(failure ? SourceEnd::ReadFailed : SourceEnd::InputEnded, failure ? failure->Reason : std::string());
      return;
    }
    receiver->Process(std::span<const float>(samples.data(), n),
                      [this](const modem::HeardFrame& heard) { Hand(heard); });
    done += n;
    // A listener answering false (cancelled, or a save failed) ends the read as Stopped rather
    // than InputEnded.
    if (!Listener().Progress(done)) {
      Finish(SourceEnd::Stopped);
      return;
    }
    // A Stop dispatched during this piece may already have begun the ending; no further piece is
    // posted then.
    if (!Ending()) Next();
  }
  void Hand(const modem::HeardFrame& heard) {
    // As a KISS TNC hands it over: a data frame, command byte 0, without the FCS.
    frame.assign(1, kCommandData);
    frame.insert(frame.end(), heard.Bytes.begin(), heard.Bytes.end());
    // Reception time is the start plus the frame's end position: at 48000 Hz an EndSample of 96000
    // gives startMs + 2000.
    Listener().TakeFrame({frame, startMs + modem::SamplesToMilliseconds(heard.EndSample, receiver->SampleRate())});
  }

  std::string path;
  int channel;
  std::optional<std::uint64_t> given;
  modem::ReceiverOptions options;
  std::unique_ptr<audio::AudioFile> file;
  std::unique_ptr<modem::FrameReceiver> receiver;
  MaybeFailure failure;
  std::uint64_t startMs = 0;
  StartFrom startFrom = StartFrom::Given;
  std::vector<float> samples;
  std::vector<std::uint8_t> frame;
  std::uint64_t done = 0;
};

RecordingSource::RecordingSource(Loop& loop, std::string path, int channel, std::optional<std::uint64_t> startMs,
                                 modem::ReceiverOptions receiver)
    : impl_(std::make_unique<Impl>(loop, std::move(path), channel, startMs, receiver)) {}
RecordingSource::~RecordingSource() = default;
std::string RecordingSource::Name() const { return impl_->path; }
void RecordingSource::Start(SourceListener& listener) { impl_->Start(listener); }
void RecordingSource::Stop() { impl_->Stop(); }
std::uint64_t RecordingSource::Length() const { return impl_->file ? impl_->file->Length() : 0; }
std::uint64_t RecordingSource::StartMs() const { return impl_->startMs; }
StartFrom RecordingSource::StartedFrom() const { return impl_->startFrom; }
FoundByDemodulator RecordingSource::FoundBy() const { return FoundIn(impl_->receiver.get()); }
const MaybeFailure& RecordingSource::Failed() const { return impl_->failure; }

// ---- into the decoder

namespace {

/// The frames of one recording go down the frame pipeline: saved first when they are
/// saved, then decoded. Once a save failed nothing more is decoded, so that the counts say
/// what the log holds.
class FrameFeeder : public SourceListener {
 public:
  FrameFeeder(TelemetryDecoder& decoder, const RecordingOptions& options, std::string name)
      : decoder_(decoder), options_(options), origin_{SourceKind::Recording, std::move(name)} {
    // The logger is appended before the decoder, so each frame is saved before it is decoded.
    if (options.Logger != nullptr) pipeline_.Append(*options.Logger);
    pipeline_.Append(decoder);
  }

  /// The source is open: the read begins.
  std::function<void()> OnOpened;

  bool TakeFrame(const SourceFrame& frame) override {
    // After a save failure frames are dropped but true is still returned; Progress is what stops
    // the read.
    if (SaveFailed()) return true;
    ReceivedFrame received;
    received.Bytes = frame.Bytes;
    received.Length = frame.Bytes.size();
    received.ReceivedMs = frame.ReceivedMs;
    received.Origin = &origin_;
    pipeline_.Push(received);
    return true;
  }
  /// Whether the read goes on: not cancelled, nothing failed; progress told.
  bool Progress(std::uint64_t samples) override {
    // The decoder is told first so that control.Progress reports the updated count.
    decoder_.NoteProgress(samples);
    const ReadControl& control = options_.Control;
    if (control.Progress) control.Progress(decoder_.Progress());
    if (control.Cancelled && control.Cancelled()) return false;
    return !SaveFailed();
  }
  void Tell(const SourceEvent& event) override {
    if (event.Kind == EventKind::Opened && OnOpened) OnOpened();
  }

 private:
  bool SaveFailed() const { return options_.Logger != nullptr && options_.Logger->Failed(); }

  TelemetryDecoder& decoder_;
  const RecordingOptions& options_;
  FrameOrigin origin_;
  FramePipeline pipeline_;
};

}  // namespace

RecordingResult ReadRecording(const std::string& path, TelemetryDecoder& decoder, const RecordingOptions& options) {
  RecordingResult result;
  Loop loop;
  RecordingSource source(loop, path, options.Channel, options.StartMs, options.Receiver);
  FrameFeeder feeder(decoder, options, path);
  // Runs on Opened, when Length is known. A recording that never opens never begins a read, so the
  // decoder stays unchanged.
  feeder.OnOpened = [&] { decoder.BeginRead(path, source.Length()); };
  const SourceEnd end = loop.Run(source, feeder);
  // Returns before EndRead: the result carries only the failure, with the start fields left at
  // their defaults.
  if (end == SourceEnd::NotOpened) {
    result.Read.LogFailure = source.Failed();
    return result;
  }
  // Cancellation is asked again after the loop. A read that was cancelled reports itself stopped
  // and not its read failure.
  const bool cancelled = options.Control.Cancelled && options.Control.Cancelled();
  result.Read = decoder.EndRead();
  result.Read.Stopped = cancelled;
  if (end == SourceEnd::ReadFailed && !cancelled) result.Read.LogFailure = source.Failed();
  result.StartMs = source.StartMs();
  result.Start = source.StartedFrom();
  result.FramesByDemodulator = source.FoundBy();
  return result;
}

RecordingResult ReadSampleStream(Loop& loop, const std::string& name, int rate, TelemetryDecoder& decoder,
                                 const RecordingOptions& options) {
  RecordingResult result;
  result.Start = StartFrom::Arrival;
  // An empty path reads standard input. Frames carry their arrival time, so StartMs stays 0.
  SampleStreamSource source(loop, {}, name, rate, options.Channels, options.Channel, options.Receiver);
  FrameFeeder feeder(decoder, options, name);
  // A stream's length is unknown, so the read begins with no path and a length of 0.
  feeder.OnOpened = [&] { decoder.BeginRead({}, 0); };
  const SourceEnd end = loop.Run(source, feeder);
  if (end == SourceEnd::NotOpened) {
    result.Read.LogFailure = source.Failed();
    return result;
  }
  result.Read = decoder.EndRead();
  // Unlike ReadRecording, cancellation is not checked here, and Read.Stopped stays as EndRead set
  // it.
  if (end == SourceEnd::ReadFailed) result.Read.LogFailure = source.Failed();
  result.FramesByDemodulator = source.FoundBy();
  return result;
}

}  // namespace tarnevo5::sources
