// SPDX-License-Identifier: GPL-3.0-or-later
#include "log_reader.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <system_error>

#include "ax25.h"
#include "frame.h"
#include "stamp.h"

namespace tarnevo5 {
namespace {

ReaderHost& SilentHost() {
  static ReaderHost host;
  return host;
}

constexpr std::size_t kReadChunk = 64 * 1024;
// Records handed to the report's writer at a time: enough that handing them over costs
// nothing beside their blocks, few enough to be a fraction of a millisecond of reading.
constexpr std::size_t kReportBatch = 4096;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

TelemetryDecoder::TelemetryDecoder(ReaderHost& host, ReportSession* report) : host_(&host), report_(report) {}

TelemetryDecoder::TelemetryDecoder() : TelemetryDecoder(SilentHost()) {}

ReadResult TelemetryDecoder::ReadLogFile(const std::string& path, TableUse table) {
  ReadResult failed;
  if ((failed.LogFailure = RefuseDirectory(path, "cannot read log"))) return failed;
  std::unique_ptr<std::FILE, FileCloser> in(std::fopen(path.c_str(), "rb"));
  if (!in) {
    failed.LogFailure = FailureFromErrno(path, "cannot read log");
    return failed;
  }
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  BeginRead(path, ec ? 0 : size, table);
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

void TelemetryDecoder::BeginRead(const std::string& reportLogPath, std::uint64_t bytesTotal, TableUse table) {
  result_ = ReadResult{};
  owedFrom_ = kNothingOwed;
  progress_ = 0;
  bytesTotal_ = bytesTotal;
  if (report_ != nullptr && !reportLogPath.empty())
    NoteReportFailure(host_->WriteTlmFile() ? report_->Start(reportLogPath) : report_->NoReport());
  if (table == TableUse::Replace) records_.clear();
  stamp_.clear();
  stampMilliseconds_ = kNoMilliseconds;
  deframer_.Reset();
  host_->SetBusy(true);
}

bool TelemetryDecoder::FeedBytes(std::span<const std::uint8_t> bytes) {
  const bool more =
      deframer_.Feed(bytes, [this](const KissFrame& frame) { return HandleKissFrame(frame, std::nullopt); });
  if (!more) result_.Stopped = true;
  return more;
}

bool TelemetryDecoder::FeedBytes(std::span<const std::uint8_t> bytes, std::uint64_t receivedMs) {
  const bool more =
      deframer_.Feed(bytes, [&](const KissFrame& frame) { return HandleKissFrame(frame, receivedMs); });
  if (!more) result_.Stopped = true;
  return more;
}

void TelemetryDecoder::SplitBytes(std::span<const std::uint8_t> bytes,
                                  const std::function<void(const KissFrame&)>& onFrame) {
  deframer_.Feed(bytes, [&](const KissFrame& frame) {
    onFrame(frame);
    return true;
  });
}

bool TelemetryDecoder::FeedKissFrame(const KissFrame& frame, std::optional<std::uint64_t> receivedMs) {
  const bool more = HandleKissFrame(frame, receivedMs);
  if (!more) result_.Stopped = true;
  return more;
}

bool TelemetryDecoder::FeedFrame(std::span<const std::uint8_t> frame, std::optional<std::uint64_t> receivedMs) {
  if (receivedMs) SetStampTime(*receivedMs);
  const bool more = HandleFrame(frame.first(std::min(frame.size(), kKeptFrameBytes)), frame.size());
  if (!more) result_.Stopped = true;
  return more;
}

bool TelemetryDecoder::HandleKissFrame(const KissFrame& frame, std::optional<std::uint64_t> receivedMs) {
  if (frame.Malformed) {
    ++result_.Stats.Frames;
    ++result_.Stats.MalformedFrames;
    host_->FrameDropped(DroppedFrame::Malformed, frame.Offset);
    return host_->ProcessEvents({deframer_.Position() + progress_, bytesTotal_});
  }
  if (receivedMs) SetStampTime(*receivedMs);
  return HandleFrame(frame.Bytes, frame.Length);
}

bool TelemetryDecoder::NoteProgress(std::uint64_t done) {
  progress_ = done;
  const bool more = host_->ProcessEvents({deframer_.Position() + progress_, bytesTotal_});
  if (!more) result_.Stopped = true;
  return more;
}

bool TelemetryDecoder::SetKissPort(int port) {
  if (port < 0 || port >= kKissPortCount) return false;
  kissPort_ = port;
  return true;
}

void TelemetryDecoder::SetStampTime(std::uint64_t milliseconds) {
  stamp_.assign(StampTimeText(milliseconds));
  stampMilliseconds_ = static_cast<std::uint16_t>(milliseconds % 1000);
}

void TelemetryDecoder::NoteCutOff(DroppedFrame why, std::uint64_t offset) {
  ++result_.Stats.CutOffFrames;
  host_->FrameDropped(why, offset);
}

void TelemetryDecoder::BreakStream() {
  std::uint64_t cutOffset = 0;
  if (deframer_.Break(cutOffset)) NoteCutOff(DroppedFrame::Broken, cutOffset);
}

ReadResult TelemetryDecoder::EndRead() {
  std::uint64_t cutOffset = 0;
  if (!result_.Stopped && deframer_.Finish(cutOffset)) NoteCutOff(DroppedFrame::CutOff, cutOffset);
  result_.Stats.BytesOutsideFrames = deframer_.BytesOutsideFrames();
  if (report_ != nullptr) {
    HandOwedRecords(records_.size());
    NoteReportFailure(report_->Close());
  }
  host_->ReadEnded(result_.Stats);
  host_->SetBusy(false);
  return result_;
}

bool TelemetryDecoder::HandleFrame(std::span<const std::uint8_t> frame, std::size_t length) {
  ReadStats& stats = result_.Stats;
  ++stats.Frames;
  switch (ClassifyFrame(frame, length, kissPort_)) {
    case FrameKind::Telemetry:
      ++stats.TelemetryRecords;
      StoreTelemetry(frame);
      break;
    case FrameKind::Stamp:
      ++stats.StampFrames;
      stamp_ = StampOfStampFrame(frame);
      stampMilliseconds_ = kNoMilliseconds;
      break;
    case FrameKind::TimeStamp:
      ++stats.StampFrames;
      SetStampTime(TimeOfTimeStampFrame(frame.first<kTimeStampFrameSize>()));
      break;
    case FrameKind::DataOnUnreadPort:
      ++stats.OtherFrames;
      ++stats.UnreadPortFrames[static_cast<std::size_t>(KissPortOf(frame[0]))];
      break;
    case FrameKind::Other:
      ++stats.OtherFrames;
      break;
  }
  return host_->ProcessEvents({deframer_.Position() + progress_, bytesTotal_});
}

void TelemetryDecoder::StoreTelemetry(std::span<const std::uint8_t> frame) {
  if (latestOnly_) records_.clear();  // nothing is owed to the report then: see below
  // The report's writer reads records where they lie: the table must not move under it.
  if (report_ != nullptr && records_.size() == records_.capacity()) {
    HandOwedRecords(records_.size());
    NoteReportFailure(report_->WaitForWriter());
  }
  const auto payload = PayloadOf(frame);
  TelemetryRecord& record = records_.emplace_back();
  record.Stamp = stamp_;
  record.StampMilliseconds = stampMilliseconds_;
  DecodePayload(payload, record);
  // Only these two addresses pass the filter.
  record.MonitorLine = MakeMonitorLine(kSatelliteCall, kGroundCall, payload);
  const std::size_t index = result_.Stats.TelemetryRecords - 1;
  if (report_ != nullptr && latestOnly_) {
    // The record's place is taken by the next one: its block is written now.
    if (host_->WriteTlmFile() && !result_.ReportFailure) NoteReportFailure(report_->Append(record));
  } else if (report_ != nullptr) {
    // The option is asked for every record: it may change during a read.
    if (host_->WriteTlmFile() && !result_.ReportFailure) {
      if (owedFrom_ == kNothingOwed) owedFrom_ = records_.size() - 1;
      if (records_.size() - owedFrom_ >= kReportBatch) HandOwedRecords(records_.size());
    } else {
      HandOwedRecords(records_.size() - 1);  // those before this one
    }
  }
  host_->RecordStored(record, index);
}

void TelemetryDecoder::HandOwedRecords(std::size_t end) {
  if (owedFrom_ == kNothingOwed) return;
  if (end > owedFrom_) NoteReportFailure(report_->AppendInPlace({records_.data() + owedFrom_, end - owedFrom_}));
  owedFrom_ = kNothingOwed;
}

MaybeFailure TelemetryDecoder::HandRecordsToReport() {
  if (report_ == nullptr) return std::nullopt;
  const bool failedBefore = result_.ReportFailure.has_value();
  HandOwedRecords(records_.size());
  NoteReportFailure(report_->WaitForWriter());
  return failedBefore ? std::nullopt : result_.ReportFailure;
}

void TelemetryDecoder::NoteReportFailure(MaybeFailure failure) {
  if (failure && !result_.ReportFailure) result_.ReportFailure = std::move(failure);
}

}  // namespace tarnevo5
