// SPDX-License-Identifier: GPL-3.0-or-later
#include "log_reader.h"

#include <array>
#include <filesystem>
#include <memory>
#include <system_error>

#include "ax25.h"
#include "stamp.h"

namespace tarnevo5 {
namespace {

ReaderHost& SilentHost() {
  static ReaderHost host;
  return host;
}

constexpr std::size_t kReadChunk = 64 * 1024;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

TelemetryDecoder::TelemetryDecoder(ReaderHost& host, char decimalSeparator)
    : host_(&host), decimalSeparator_(decimalSeparator) {}

TelemetryDecoder::TelemetryDecoder() : TelemetryDecoder(SilentHost()) {}

ReadResult TelemetryDecoder::ReadLogFile(const std::string& path) {
  ReadResult failed;
  if ((failed.LogFailure = RefuseDirectory(path, "cannot read log"))) return failed;
  std::unique_ptr<std::FILE, FileCloser> in(std::fopen(path.c_str(), "rb"));
  if (!in) {
    failed.LogFailure = FailureFromErrno(path, "cannot read log");
    return failed;
  }
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  BeginRead(path, ec ? 0 : size);
  return ReadToEnd(in.get(), path);
}

ReadResult TelemetryDecoder::ReadLogStream(std::FILE* in, const std::string& name) {
  BeginRead({}, 0);
  return ReadToEnd(in, name);
}

ReadResult TelemetryDecoder::ReadToEnd(std::FILE* in, const std::string& name) {
  std::array<std::uint8_t, kReadChunk> chunk;
  while (true) {
    const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), in);
    if (n > 0 && !FeedBytes({chunk.data(), n})) break;
    if (n < chunk.size()) break;
  }
  const bool readFailed = std::ferror(in) != 0;
  ReadResult result = EndRead();
  if (readFailed && !result.Stopped) result.LogFailure = FailureFromErrno(name, "cannot read log");
  return result;
}

void TelemetryDecoder::BeginRead(const std::string& reportLogPath, std::uint64_t bytesTotal) {
  result_ = ReadResult{};
  bytesTotal_ = bytesTotal;
  if (!reportLogPath.empty() && host_->WriteTlmFile()) NoteReportFailure(StartReport(reportLogPath));
  records_.clear();
  stamp_.clear();
  deframer_.Reset();
  reading_ = true;
  host_->SetBusy(true);
}

bool TelemetryDecoder::FeedBytes(std::span<const std::uint8_t> bytes) {
  const bool more = deframer_.Feed(bytes, [this](const KissFrame& frame) { return HandleFrame(frame); });
  if (!more) result_.Stopped = true;
  return more;
}

void TelemetryDecoder::NoteCutOff(std::uint64_t offset) {
  ++result_.Stats.CutOffFrames;
  host_->FrameDropped(DroppedFrame::CutOff, offset);
}

void TelemetryDecoder::BreakStream() {
  std::uint64_t cutOffset = 0;
  if (deframer_.Break(cutOffset)) NoteCutOff(cutOffset);
}

ReadResult TelemetryDecoder::EndRead() {
  std::uint64_t cutOffset = 0;
  if (!result_.Stopped && deframer_.Finish(cutOffset)) NoteCutOff(cutOffset);
  result_.Stats.BytesOutsideFrames = deframer_.BytesOutsideFrames();
  NoteReportFailure(report_.Close());
  reading_ = false;
  host_->SetBusy(false);
  return result_;
}

bool TelemetryDecoder::HandleFrame(const KissFrame& frame) {
  ReadStats& stats = result_.Stats;
  ++stats.Frames;
  const std::span<const std::uint8_t> bytes = frame.Bytes;
  if (frame.Malformed) {
    ++stats.MalformedFrames;
    host_->FrameDropped(DroppedFrame::Malformed, frame.Offset);
  } else if (frame.Length == kTimeStampFrameSize && bytes[0] == kCommandStamp) {
    // The stamp some SDR decoders write: no addresses, just the time.
    ++stats.StampFrames;
    std::uint64_t milliseconds = 0;
    for (std::size_t i = 1; i < kTimeStampFrameSize; ++i) milliseconds = milliseconds << 8 | bytes[i];
    stamp_.assign(StampTimeText(milliseconds));
  } else if (bytes.size() < kMinAddressedFrame) {
    ++stats.OtherFrames;
  } else {
    const std::uint8_t command = bytes[0];
    if (!AddressIs(bytes.subspan<kSourceOffset, kAddressFieldSize>(), kSatelliteCall)) {
      ++stats.OtherFrames;
    } else if (command == kCommandStamp) {
      ++stats.StampFrames;
      // The stamp is characters 6..32 of the 32-byte text after control and PID.
      constexpr std::size_t kFirst = kInfoOffset + 5;
      constexpr std::size_t kEnd = kInfoOffset + kStampTextSize;
      const std::size_t end = bytes.size() < kEnd ? bytes.size() : kEnd;
      stamp_.clear();
      for (std::size_t i = kFirst; i < end; ++i) stamp_.push_back(static_cast<char>(bytes[i]));
    } else if (command == kCommandData && bytes.size() >= kMinTelemetryFrame &&
               bytes[kInfoOffset] == kPayloadIdentifier &&
               AddressIs(bytes.subspan<kDestinationOffset, kAddressFieldSize>(), kGroundCall)) {
      ++stats.TelemetryRecords;
      StoreTelemetry(bytes);
    } else {
      ++stats.OtherFrames;
    }
  }
  return host_->ProcessEvents({deframer_.Position(), bytesTotal_});
}

void TelemetryDecoder::StoreTelemetry(std::span<const std::uint8_t> frame) {
  const auto payload = frame.subspan<kInfoOffset, kPayloadSize>();
  TelemetryRecord& record = records_.emplace_back();
  record.Stamp = stamp_;
  DecodePayload(payload, record);
  // Only these two addresses pass the filter.
  record.MonitorLine = MakeMonitorLine(kSatelliteCall, kGroundCall, payload);
  if (host_->WriteTlmFile() && !result_.ReportFailure) NoteReportFailure(AppendRecordBlock(record));
  host_->RecordStored(record, records_.size() - 1);
}

void TelemetryDecoder::NoteReportFailure(MaybeFailure failure) {
  if (failure && !result_.ReportFailure) result_.ReportFailure = std::move(failure);
}

MaybeFailure TelemetryDecoder::StartReport(const std::string& logPath) {
  tlmPath_ = TlmPathFor(logPath);
  // A report that could not be created gets no closing summary either.
  reportStarted_ = false;
  if (auto failure = report_.Create(tlmPath_)) return failure;
  reportStarted_ = true;
  return report_.Write(ReportHeaderText());
}

MaybeFailure TelemetryDecoder::AppendRecordBlock(const TelemetryRecord& record) {
  if (tlmPath_.empty()) return std::nullopt;
  // Kept open until the read ends: opening it per block costs more than decoding.
  if (!report_.IsOpen() || report_.Path() != tlmPath_) {
    if (auto failure = report_.OpenForAppend(tlmPath_)) return failure;
  }
  blockText_.clear();
  AppendRecordBlockText(blockText_, record, decimalSeparator_);
  auto failure = report_.Write(blockText_);
  if (!reading_) {
    auto closeFailure = report_.Close();
    if (!failure) failure = std::move(closeFailure);
  }
  return failure;
}

MaybeFailure TelemetryDecoder::FlushReport() {
  if (report_.IsOpen()) return report_.Flush();
  return std::nullopt;
}

MaybeFailure TelemetryDecoder::AppendStatusSummary(int status) {
  if (tlmPath_.empty()) return Failure{"", "no report was started"};
  if (auto failure = report_.Close()) return failure;
  if (auto failure = report_.OpenForAppend(tlmPath_)) return failure;
  auto failure = report_.Write(kReportLineEnd);
  if (!failure) failure = WriteStatusSummary(report_, status);
  auto closeFailure = report_.Close();
  return failure ? failure : closeFailure;
}

MaybeFailure TelemetryDecoder::AppendClosingSummary() {
  if (!reportStarted_ || records_.empty()) return std::nullopt;
  return AppendStatusSummary(records_.back().Status);
}

}  // namespace tarnevo5
