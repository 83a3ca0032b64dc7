// SPDX-License-Identifier: GPL-3.0-or-later
// Live saving under faults: a closed output, a second saver, a full disk, a kill, a log
// cut off mid-frame, a closed terminal, files that are not ours, a flood and a lost TNC.
// Every row runs against each source that it applies to: a TNC over TCP, a serial TNC
// (a pseudo-terminal pair) and standard input. For every row the saved log, the report,
// the messages and the exit status are checked; nothing received is lost or doubled.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "kiss_server.h"
#include "kiss_writer.h"
#include "log_reader.h"
#include "loggen.h"
#include "run_program.h"
#include "stamp.h"
#include "test_files.h"

namespace tarnevo5 {
namespace {

using namespace std::chrono_literals;
using loggen::Bytes;
namespace fs = std::filesystem;

// ---- what is sent, and what a log reads back to

/// Telemetry frame n: its number in the payload, so that each frame is told apart by
/// its monitor line, with bytes that need escaping among them.
Bytes Numbered(int n) {
  return loggen::TelemetryFrame({0xD0, 0x14, static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
                                 static_cast<std::uint8_t>(n), 0xC0, 0xDB});
}

Bytes KissOf(int from, int to) {
  Bytes out;
  for (int n = from; n <= to; ++n) loggen::AppendKiss(out, Numbered(n));
  return out;
}

std::string MonitorLineOf(int n) {
  TelemetryDecoder decoder;
  decoder.BeginRead({});
  decoder.FeedFrame(Numbered(n));
  decoder.EndRead();
  return decoder.Records()[0].MonitorLine().str();
}

/// The monitor lines of frames from..to.
std::vector<std::string> Lines(int from, int to) {
  std::vector<std::string> lines;
  for (int n = from; n <= to; ++n) lines.push_back(MonitorLineOf(n));
  return lines;
}

struct LogContents {
  std::vector<std::string> lines;  // of its records, in order
  ReadStats stats;
};

LogContents ReadBack(const std::string& log) {
  TelemetryDecoder decoder;
  LogContents contents;
  contents.stats = decoder.ReadLogFile(log).Stats;
  for (const RecordView record : decoder.Records()) contents.lines.push_back(record.MonitorLine().str());
  return contents;
}

/// The bytes frames first..first + frames - 1 take in a saved log: each after its stamp frame.
std::uint64_t SavedSize(int frames, int first = 1) {
  std::string stamp;
  AppendKissFrame(stamp, MakeStampFrame(0));  // a time text has nothing to escape
  return static_cast<std::uint64_t>(frames) * stamp.size() + KissOf(first, first + frames - 1).size();
}

/// The report that reading the log writes, closing summary and all: what a live report
/// must be once the session ended.
std::string ReportOfReading(const std::string& log) {
  testing::TempDir dir;
  fs::copy_file(log, dir / "copy.kss");
  const testing::ProgramRun run = testing::RunProgram(TARNEVO5_DECODE, {"-r", "-f", "none", dir / "copy.kss"});
  EXPECT_EQ(run.Status, 0) << run.Err;
  return testing::ReadWholeFile(dir / "copy.tlm");
}

std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

bool WaitForErrorCount(const testing::StartedProgram& program, const std::string& part, std::size_t count) {
  return testing::WaitUntil(10, [&] { return CountOf(program.Err(), part) >= count; });
}

bool WaitForLogSize(const std::string& log, std::uint64_t bytes, double seconds = 30) {
  return testing::WaitUntil(seconds, [&] {
    std::error_code ec;
    return fs::file_size(log, ec) >= bytes && !ec;
  });
}

// ---- the test's side of each source

class Tnc {
 public:
  virtual ~Tnc() = default;
  /// The options that make the decoder read from this TNC.
  virtual std::vector<std::string> Args() const = 0;
  /// The decoder's standard input, -1 for none.
  virtual int InputFd() const { return -1; }
  /// Called once the decoder is started: the test closes what only the decoder may hold.
  virtual void Started() {}
  /// Waits until the decoder reads from us.
  virtual bool Ready(const testing::StartedProgram& decoder) = 0;
  virtual bool Send(const Bytes& bytes) = 0;
  /// The TNC goes away; a source that is not reopened ends there.
  virtual void Drop() = 0;
  /// The TNC is back and the decoder reads from it again.
  virtual bool Back(const testing::StartedProgram& decoder) = 0;
};

class TcpTnc : public Tnc {
 public:
  std::vector<std::string> Args() const override { return {"--kiss-tcp", "127.0.0.1:" + server_.Port()}; }
  bool Ready(const testing::StartedProgram&) override { return server_.Accept(); }
  bool Send(const Bytes& bytes) override { return server_.Send(bytes); }
  void Drop() override { server_.DropClient(); }
  bool Back(const testing::StartedProgram&) override { return server_.Accept(); }

 private:
  testing::KissServer server_;
};

/// A serial TNC: the master side of a pseudo-terminal; the decoder opens the other side
/// through a link that is pointed at a new terminal when the TNC comes back.
class SerialTnc : public Tnc {
 public:
  SerialTnc() { Open(); }
  ~SerialTnc() override {
    if (master_ >= 0) close(master_);
  }
  std::vector<std::string> Args() const override { return {"--kiss-serial", link_ + ":115200"}; }
  bool Ready(const testing::StartedProgram& decoder) override {
    return WaitForErrorCount(decoder, "opened " + link_, ++opens_);
  }
  /// False when the decoder took nothing for 5 s (it is gone: a terminal's buffer does
  /// not tell that its reader went away).
  bool Send(const Bytes& bytes) override {
    auto lastTaken = std::chrono::steady_clock::now();
    for (std::size_t sent = 0; sent < bytes.size();) {
      const ssize_t n = write(master_, bytes.data() + sent, bytes.size() - sent);
      if (n < 0 && errno == EAGAIN) {
        if (std::chrono::steady_clock::now() - lastTaken > 5s) return false;
        std::this_thread::sleep_for(1ms);
        continue;
      }
      lastTaken = std::chrono::steady_clock::now();
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  void Drop() override {
    close(master_);
    master_ = -1;
  }
  bool Back(const testing::StartedProgram& decoder) override {
    Open();
    return Ready(decoder);
  }

 private:
  void Open() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    // The terminal is made raw by the decoder; until then nothing is sent.
    const std::string next = dir_ / "next";
    fs::remove(next);
    fs::create_symlink(ptsname(master_), next);
    fs::rename(next, link_);  // at once: the decoder finds the old one or the new one
  }
  testing::TempDir dir_;
  std::string link_ = dir_ / "tnc";
  int master_ = -1;
  std::size_t opens_ = 0;
};

/// Standard input: a pipe whose writing end the test holds.
class StdinTnc : public Tnc {
 public:
  StdinTnc() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) == 0) {
      read_ = ends[0];
      write_ = ends[1];
    }
  }
  ~StdinTnc() override {
    Started();
    Drop();
  }
  std::vector<std::string> Args() const override { return {"-"}; }
  int InputFd() const override { return read_; }
  void Started() override {
    if (read_ >= 0) close(read_);
    read_ = -1;
  }
  bool Ready(const testing::StartedProgram&) override { return true; }
  bool Send(const Bytes& bytes) override {
    for (std::size_t sent = 0; sent < bytes.size();) {
      const ssize_t n = write(write_, bytes.data() + sent, bytes.size() - sent);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  void Drop() override {
    if (write_ >= 0) close(write_);
    write_ = -1;
  }
  bool Back(const testing::StartedProgram&) override { return false; }

 private:
  int read_ = -1, write_ = -1;
};

enum class Via { Tcp, Serial, Stdin };

std::unique_ptr<Tnc> MakeTnc(Via via) {
  switch (via) {
    case Via::Tcp: return std::make_unique<TcpTnc>();
    case Via::Serial: return std::make_unique<SerialTnc>();
    case Via::Stdin: return std::make_unique<StdinTnc>();
  }
  return nullptr;
}

// ---- the rows

/// One decoder started on a TNC, with its saved log in a folder of the row's own.
class Station {
 public:
  explicit Station(Via via) : tnc_(MakeTnc(via)) {}

  /// Starts the decoder; extra options after the source's, wrapped in `wrapper` (a
  /// program that runs the decoder, e.g. with a file size limit) when given.
  std::unique_ptr<testing::StartedProgram> Start(std::vector<std::string> options, int stdoutFd = -1,
                                                 std::vector<std::string> wrapper = {}) {
    std::vector<std::string> args = tnc_->Args();
    args.insert(args.end(), options.begin(), options.end());
    std::string program = TARNEVO5_DECODE;
    if (!wrapper.empty()) {
      args.insert(args.begin(), program);
      args.insert(args.begin(), wrapper.begin() + 1, wrapper.end());
      program = wrapper.front();
    }
    auto decoder = std::make_unique<testing::StartedProgram>(program, args, tnc_->InputFd(), stdoutFd);
    tnc_->Started();
    return decoder;
  }

  Tnc& tnc() { return *tnc_; }
  std::string Log() const { return dir_ / "live.kss"; }
  std::string Report() const { return dir_ / "live.tlm"; }
  const testing::TempDir& Dir() const { return dir_; }

 private:
  testing::TempDir dir_;
  std::unique_ptr<Tnc> tnc_;
};

const std::string kProgram = "tarnevo5-decode: ";

void ClosedOutput(Via via) {
  Station station(via);
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  auto decoder = station.Start({"--save", station.Log(), "-r", "-f", "json"}, out[1]);
  close(out[1]);
  ASSERT_TRUE(station.tnc().Ready(*decoder)) << decoder->Err();
  ASSERT_TRUE(station.tnc().Send(KissOf(1, 3)));
  // Three records read, then the reader goes away, as `| head -n 3` does.
  std::string printed;
  char buffer[4096];
  while (CountOf(printed, "\n") < 3) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    printed.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int sent = 3;
  while (!decoder->WaitFor(0.1) && sent < 100) station.tnc().Send(KissOf(sent + 1, sent + 1)), ++sent;
  ASSERT_TRUE(decoder->WaitFor(10));

  EXPECT_EQ(decoder->Status(), 1);
  EXPECT_NE(decoder->Err().find(kProgram + "cannot write standard output (Broken pipe): stopping"), std::string::npos)
      << decoder->Err();
  // Frame 4 was received, so it is saved, although printing it hit the closed pipe.
  const LogContents log = ReadBack(station.Log());
  ASSERT_GE(log.lines.size(), 4u);
  EXPECT_EQ(log.lines, Lines(1, static_cast<int>(log.lines.size())));
  EXPECT_EQ(log.stats.MalformedFrames + log.stats.CutOffFrames, 0u);
  EXPECT_EQ(testing::ReadWholeFile(station.Report()), ReportOfReading(station.Log()));
}

void SecondSaver(Via via) {
  Station station(via);
  auto first = station.Start({"--save", station.Log(), "-r", "-f", "json"});
  ASSERT_TRUE(station.tnc().Ready(*first)) << first->Err();
  ASSERT_TRUE(station.tnc().Send(KissOf(1, 2)));
  ASSERT_TRUE(WaitForLogSize(station.Log(), SavedSize(2)));

  Station other(via);
  auto second = other.Start({"--save", station.Log(), "-r", "-f", "json"});
  ASSERT_TRUE(second->WaitFor(10));
  EXPECT_EQ(second->Status(), 1);
  EXPECT_EQ(second->Err(), kProgram + station.Log() + ": another program is saving frames to this log\n");

  ASSERT_TRUE(station.tnc().Send(KissOf(3, 4)));
  ASSERT_TRUE(WaitForLogSize(station.Log(), SavedSize(4)));
  first->Signal(SIGINT);
  EXPECT_EQ(first->Wait(), 0) << first->Err();
  EXPECT_EQ(ReadBack(station.Log()).lines, Lines(1, 4));
  const std::string report = testing::ReadWholeFile(station.Report());
  EXPECT_EQ(report, ReportOfReading(station.Log()));
  EXPECT_EQ(CountOf(report, "APD Status"), 1u) << "one closing summary";
}

void FullDisk(Via via) {
  Station station(via);
  // A file size limit stands for the full disk: writes past it fail as they would.
  constexpr std::uint64_t kRoom = 8000;
  auto decoder = station.Start({"--save", station.Log(), "-f", "none", "--summary"}, -1,
                               {"prlimit", "--fsize=" + std::to_string(kRoom), "--"});
  ASSERT_TRUE(station.tnc().Ready(*decoder)) << decoder->Err();
  int sent = 0;
  while (!decoder->WaitFor(0.05) && sent < 1000) {
    if (!station.tnc().Send(KissOf(sent + 1, sent + 7))) break;
    sent += 7;
  }
  ASSERT_TRUE(decoder->WaitFor(10));

  EXPECT_EQ(decoder->Status(), 1);
  const std::string err = decoder->Err();
  EXPECT_NE(err.find(kProgram + station.Log() + ": cannot write log: File too large\n"), std::string::npos) << err;
  const LogContents log = ReadBack(station.Log());
  EXPECT_LE(fs::file_size(station.Log()), kRoom);
  EXPECT_EQ(log.stats.MalformedFrames + log.stats.CutOffFrames, 0u) << "whole frames only";
  ASSERT_GT(log.lines.size(), 0u);
  EXPECT_EQ(log.lines, Lines(1, static_cast<int>(log.lines.size())));
  // The counts say what was saved.
  EXPECT_NE(err.find(": " + std::to_string(log.lines.size()) + " frames: " + std::to_string(log.lines.size()) +
                     " telemetry"),
            std::string::npos)
      << err;
}

void KilledUnderFlood(Via via) {
  constexpr int kMostFrames = 60'000;  // bounds the run, however fast the machine
  Station station(via);
  auto decoder = station.Start({"--save", station.Log(), "-f", "csv"});
  ASSERT_TRUE(station.tnc().Ready(*decoder)) << decoder->Err();
  std::atomic<bool> stop = false;
  std::thread flood([&] {
    for (int n = 1; !stop && n < kMostFrames && station.tnc().Send(KissOf(n, n + 49)); n += 50) {
    }
  });
  // Killed while busy: once a few thousand records are printed (csv rows of 200 bytes or more).
  const bool busy = testing::WaitUntil(20, [&] {
    std::error_code ec;
    return fs::file_size(decoder->OutPath(), ec) > 600'000 && !ec;
  });
  decoder->Signal(SIGKILL);
  decoder->Wait();
  stop = true;
  station.tnc().Drop();  // ends the flood's last send
  flood.join();
  ASSERT_TRUE(busy);

  // Every record printed is in the log, and the log holds whole frames only.
  const std::size_t printed = CountOf(decoder->Out(), "\n") - 1;  // less the header
  const LogContents log = ReadBack(station.Log());
  EXPECT_EQ(log.stats.MalformedFrames + log.stats.CutOffFrames, 0u);
  ASSERT_GE(log.lines.size(), printed);
  EXPECT_EQ(log.lines, Lines(1, static_cast<int>(log.lines.size())));
}

void FragmentAtTheEnd(Via via) {
  Station station(via);
  // A log whose logger died inside frame 3.
  Bytes before = KissOf(1, 3);
  before.resize(before.size() - 6);
  ASSERT_TRUE(loggen::WriteFile(station.Log(), before));
  auto decoder = station.Start({"--save", station.Log(), "-f", "none"});
  ASSERT_TRUE(station.tnc().Ready(*decoder)) << decoder->Err();
  ASSERT_TRUE(station.tnc().Send(KissOf(4, 5)));
  ASSERT_TRUE(WaitForLogSize(station.Log(), before.size() + 2 + SavedSize(2, 4)));
  decoder->Signal(SIGINT);
  EXPECT_EQ(decoder->Wait(), 0) << decoder->Err();
  const LogContents log = ReadBack(station.Log());
  std::vector<std::string> expected = Lines(1, 2);
  for (const std::string& line : Lines(4, 5)) expected.push_back(line);
  EXPECT_EQ(log.lines, expected) << "the fragment is dropped, not read with frame 4";
  EXPECT_EQ(log.stats.MalformedFrames, 1u);
  EXPECT_EQ(log.stats.CutOffFrames, 0u);
}

void HangUp(Via via) {
  Station station(via);
  auto decoder = station.Start({"--save", station.Log(), "-r", "-f", "none"});
  ASSERT_TRUE(station.tnc().Ready(*decoder)) << decoder->Err();
  ASSERT_TRUE(station.tnc().Send(KissOf(1, 3)));
  ASSERT_TRUE(WaitForLogSize(station.Log(), SavedSize(3)));
  decoder->Signal(SIGHUP);
  ASSERT_TRUE(decoder->WaitFor(10));
  EXPECT_EQ(decoder->Status(), 0) << decoder->Err();
  EXPECT_EQ(ReadBack(station.Log()).lines, Lines(1, 3));
  EXPECT_EQ(testing::ReadWholeFile(station.Report()), ReportOfReading(station.Log()))
      << "the report ends with its closing summary";
}

void NotOurFiles(Via via) {
  struct Case {
    const char* name;
    std::string log, report;  // before; empty: no such file
    std::string refusal;      // after the log's path
    std::string refused;      // the file refused
  };
  const std::string wave("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0", 20);
  const std::string notes = "Pass notes: AOS 14:20, LOS 14:31\n";
  for (const Case& c : {Case{"a recording as the log", wave, "",
                             ": not a KISS log (it does not begin with FEND, byte C0): nothing is appended to it",
                             "live.kss"},
                        Case{"notes as the report", "", notes,
                             ": not a report of this program (it does not begin with \"TARNEVO-5 AFSK Telemetry "
                             "Decoder\"): it is left as it is",
                             "live.tlm"}}) {
    SCOPED_TRACE(c.name);
    Station station(via);
    if (!c.log.empty()) testing::WriteWholeFile(station.Log(), c.log);
    if (!c.report.empty()) testing::WriteWholeFile(station.Report(), c.report);
    auto decoder = station.Start({"--save", station.Log(), "-r", "-f", "none"});
    ASSERT_TRUE(decoder->WaitFor(10)) << "refused before anything is received";
    EXPECT_EQ(decoder->Status(), 1);
    EXPECT_EQ(decoder->Err(), kProgram + (station.Dir() / c.refused) + c.refusal + "\n");
    if (!c.log.empty()) {
      EXPECT_EQ(testing::ReadWholeFile(station.Log()), c.log);
    }
    if (!c.report.empty()) {
      EXPECT_EQ(testing::ReadWholeFile(station.Report()), c.report);
    }
  }
}

void Flood(Via via) {
  constexpr int kFrames = 100'000;
  Station station(via);
  auto decoder = station.Start({"--save", station.Log(), "-r", "-f", "none", "--summary"});
  ASSERT_TRUE(station.tnc().Ready(*decoder)) << decoder->Err();
  for (int n = 1; n <= kFrames; n += 1000) ASSERT_TRUE(station.tnc().Send(KissOf(n, n + 999)));
  ASSERT_TRUE(WaitForLogSize(station.Log(), SavedSize(kFrames), 60)) << decoder->Err();
  decoder->Signal(SIGINT);
  EXPECT_EQ(decoder->Wait(), 0) << decoder->Err();
  const LogContents log = ReadBack(station.Log());
  EXPECT_EQ(log.lines.size(), static_cast<std::size_t>(kFrames));
  EXPECT_TRUE(log.lines == Lines(1, kFrames)) << "every frame once, in order";
  EXPECT_NE(decoder->Err().find(" 100000 frames: 100000 telemetry, 0 stamp, 0 other, 0 malformed; 0 cut off"),
            std::string::npos)
      << decoder->Err();
  EXPECT_EQ(testing::ReadWholeFile(station.Report()), ReportOfReading(station.Log()));
}

void Reconnect(Via via) {
  Station station(via);
  auto decoder = station.Start({"--save", station.Log(), "-r", "-f", "none"});
  ASSERT_TRUE(station.tnc().Ready(*decoder)) << decoder->Err();
  ASSERT_TRUE(station.tnc().Send(KissOf(1, 2)));
  ASSERT_TRUE(WaitForLogSize(station.Log(), SavedSize(2)));
  station.tnc().Drop();
  ASSERT_TRUE(WaitForErrorCount(*decoder, "retrying in 1 s", 1)) << decoder->Err();
  ASSERT_TRUE(station.tnc().Back(*decoder)) << decoder->Err();
  ASSERT_TRUE(station.tnc().Send(KissOf(3, 4)));
  ASSERT_TRUE(WaitForLogSize(station.Log(), SavedSize(4)));
  decoder->Signal(SIGINT);
  EXPECT_EQ(decoder->Wait(), 0) << decoder->Err();
  EXPECT_EQ(ReadBack(station.Log()).lines, Lines(1, 4));
  EXPECT_NE(decoder->Err().find(" lost ("), std::string::npos) << decoder->Err();
  EXPECT_EQ(testing::ReadWholeFile(station.Report()), ReportOfReading(station.Log()));
}

struct Row {
  const char* name;
  void (*run)(Via);
  bool needsReopen = false;  // standard input is not opened again
};

const Row kRows[] = {
    {"ClosedOutput", ClosedOutput}, {"SecondSaver", SecondSaver},
    {"FullDisk", FullDisk},         {"KilledUnderFlood", KilledUnderFlood},
    {"FragmentAtTheEnd", FragmentAtTheEnd}, {"HangUp", HangUp},
    {"NotOurFiles", NotOurFiles},   {"Flood", Flood},
    {"Reconnect", Reconnect, true},
};

struct Case {
  const Row* row;
  Via via;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const Row& row : kRows)
    for (const Via via : {Via::Tcp, Via::Serial, Via::Stdin})
      if (!(row.needsReopen && via == Via::Stdin)) cases.push_back({&row, via});
  return cases;
}

class LiveFault : public ::testing::TestWithParam<Case> {
 protected:
  // The test writes to a decoder that may be gone: that is an error to see, not a signal.
  static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }
};

TEST_P(LiveFault, NothingReceivedIsLost) { GetParam().row->run(GetParam().via); }

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  static const char* const kVia[] = {"Tcp", "Serial", "Stdin"};
  return std::string(info.param.row->name) + kVia[static_cast<int>(info.param.via)];
}

INSTANTIATE_TEST_SUITE_P(Rows, LiveFault, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace tarnevo5
