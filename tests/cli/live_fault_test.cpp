// SPDX-License-Identifier: GPL-3.0-or-later
// Live saving under faults: a closed output, a second saver, a full disk, a kill, a log
// cut off mid-frame, a closed terminal, files that are not ours, a flood and a lost TNC;
// a second reader of a serial port, a log that others append to or cut, a frame that never
// ends, an output that blocks, a recording sent as KISS, a TNC host that does not answer,
// and samples from a pipe. Every row runs against each source that it applies to: a TNC
// over TCP, a serial TNC (a pseudo-terminal pair), standard input from a pipe, and
// standard input that is the program's terminal. For every row the saved log, the report,
// the messages and the exit status are checked; nothing received is lost or doubled.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "kiss_server.h"
#include "kiss_writer.h"
#include "log_reader.h"
#include "loggen.h"
#include "modem_test_support.h"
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

/// The peak resident memory of a running program, in kB.
long PeakMemoryKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

/// Whether a program waits in a write to its standard output.
bool WritingStandardOutput(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  std::string fd;
  in >> number >> fd;
  return number == SYS_write && fd == "0x1";
}

/// The frames a --summary line says were received (and so saved).
std::uint64_t FramesInSummary(const std::string& err) {
  const std::size_t at = err.rfind(" frames: ");
  if (at == std::string::npos) return 0;
  const std::size_t from = err.rfind(' ', at - 1);
  return std::stoull(err.substr(from + 1, at - from - 1));
}

Bytes Noise(std::size_t n, std::uint64_t seed) {
  loggen::Random random(seed);
  Bytes out(n);
  for (auto& b : out) b = random.Byte();
  return out;
}

// ---- the test's side of each source

class Tnc {
 public:
  virtual ~Tnc() = default;
  /// The options that make the decoder read from this TNC.
  virtual std::vector<std::string> Args() const = 0;
  /// How the decoder names this TNC in its messages.
  virtual std::string Name() const { return "-"; }
  /// The decoder's standard input, -1 for none.
  virtual int InputFd() const { return -1; }
  /// A terminal that is the decoder's standard input and controlling terminal; empty for none.
  virtual std::string Terminal() const { return {}; }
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
  std::vector<std::string> Args() const override { return {"--kiss-tcp", Name()}; }
  std::string Name() const override { return "127.0.0.1:" + server_.Port(); }
  bool Ready(const testing::StartedProgram&) override { return server_.Accept(); }
  bool Send(const Bytes& bytes) override { return server_.Send(bytes); }
  void Drop() override { server_.DropClient(); }
  bool Back(const testing::StartedProgram&) override { return server_.Accept(); }

 private:
  testing::KissServer server_;
};

/// The master side of a pseudo-terminal: what the test writes there, the program reads
/// from the terminal.
class PtyTnc : public Tnc {
 public:
  ~PtyTnc() override { Drop(); }
  /// False when the program took nothing for 5 s (it is gone: a terminal's buffer does
  /// not tell that its reader went away).
  bool Send(const Bytes& bytes) override {
    auto lastTaken = std::chrono::steady_clock::now();
    for (std::size_t sent = 0; sent < bytes.size();) {
      pollfd p{master_, POLLOUT, 0};
      poll(&p, 1, 100);
      if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return false;  // the terminal's other side is closed
      const ssize_t n = write(master_, bytes.data() + sent, bytes.size() - sent);
      if (n < 0 && errno == EAGAIN) {
        if (std::chrono::steady_clock::now() - lastTaken > 5s) return false;
        continue;
      }
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
      lastTaken = std::chrono::steady_clock::now();
    }
    return true;
  }
  void Drop() override {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }
  /// The terminal's settings as the program left them.
  termios Settings() const {
    termios settings{};
    tcgetattr(master_, &settings);
    return settings;
  }

 protected:
  /// A new terminal; its path.
  std::string OpenTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return {};
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    return ptsname(master_);
  }

 private:
  int master_ = -1;
};

/// A serial TNC: a pseudo-terminal that the decoder opens through a link, which is pointed
/// at a new terminal when the TNC comes back.
class SerialTnc : public PtyTnc {
 public:
  SerialTnc() { Open(); }
  std::vector<std::string> Args() const override { return {"--kiss-serial", link_ + ":115200"}; }
  std::string Name() const override { return link_; }
  bool Ready(const testing::StartedProgram& decoder) override {
    return WaitForErrorCount(decoder, "opened " + link_, ++opens_);
  }
  bool Back(const testing::StartedProgram& decoder) override {
    Open();
    return Ready(decoder);
  }
  const std::string& Link() const { return link_; }

 private:
  void Open() {
    // The terminal is made raw by the decoder; until then nothing is sent.
    const std::string terminal = OpenTerminal();
    const std::string next = dir_ / "next";
    fs::remove(next);
    fs::create_symlink(terminal, next);
    fs::rename(next, link_);  // at once: the decoder finds the old one or the new one
  }
  testing::TempDir dir_;
  std::string link_ = dir_ / "tnc";
  std::size_t opens_ = 0;
};

/// Standard input that is the decoder's own terminal, as when it runs in a terminal window
/// (or under a program that gives it one): a byte 03 there is Ctrl+C until the terminal is
/// made raw, and closing it hangs the decoder up.
class TerminalTnc : public PtyTnc {
 public:
  TerminalTnc() : path_(OpenTerminal()) { before_ = Settings(); }
  std::vector<std::string> Args() const override { return {"-"}; }
  std::string Terminal() const override { return path_; }
  bool Ready(const testing::StartedProgram& decoder) override {
    return WaitForErrorCount(decoder, "receiving from standard input", 1);
  }
  bool Back(const testing::StartedProgram&) override { return false; }
  /// The settings the terminal had before the decoder started.
  const termios& Before() const { return before_; }

 private:
  std::string path_;
  termios before_{};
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

enum class Via { Tcp, Serial, Stdin, Terminal };

std::unique_ptr<Tnc> MakeTnc(Via via) {
  switch (via) {
    case Via::Tcp: return std::make_unique<TcpTnc>();
    case Via::Serial: return std::make_unique<SerialTnc>();
    case Via::Stdin: return std::make_unique<StdinTnc>();
    case Via::Terminal: return std::make_unique<TerminalTnc>();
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
    auto decoder = tnc_->Terminal().empty()
                       ? std::make_unique<testing::StartedProgram>(program, args, tnc_->InputFd(), stdoutFd)
                       : std::make_unique<testing::StartedProgram>(
                             program, args, testing::StartedProgram::ControllingTerminal{tnc_->Terminal()}, stdoutFd);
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
  EXPECT_NE(
      err.find(": " + std::to_string(log.lines.size()) + " frames: " + std::to_string(log.lines.size()) + " telemetry"),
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
  before.erase(before.end() - 6, before.end());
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
    std::string log, report;  // before; empty: no such file, "FIFO": a FIFO
    std::string refusal;      // after the log's path
    std::string refused;      // the file refused
  };
  const std::string wave("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0", 20);
  const std::string notes = "Pass notes: AOS 14:20, LOS 14:31\n";
  const std::string fifo = "FIFO";
  for (const Case& c :
       {Case{"a recording as the log", wave, "",
             ": not a KISS log (it does not begin with FEND, byte C0): nothing is appended to it", "live.kss"},
        Case{"notes as the report", "", notes,
             ": not a report of this program (it does not begin with \"TARNEVO-5 AFSK Telemetry "
             "Decoder\"): it is left as it is",
             "live.tlm"},
        Case{"a FIFO as the log", fifo, "", ": cannot write log: not a regular file (a FIFO)", "live.kss"},
        Case{"a FIFO as the report", "", fifo, ": cannot write report: not a regular file (a FIFO)", "live.tlm"}}) {
    SCOPED_TRACE(c.name);
    Station station(via);
    const auto make = [](const std::string& path, const std::string& bytes) {
      if (bytes == "FIFO")
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
      else if (!bytes.empty())
        testing::WriteWholeFile(path, bytes);
    };
    make(station.Log(), c.log);
    make(station.Report(), c.report);
    auto decoder = station.Start({"--save", station.Log(), "-r", "-f", "none"});
    ASSERT_TRUE(decoder->WaitFor(10)) << "refused before anything is received";
    EXPECT_EQ(decoder->Status(), 1);
    EXPECT_EQ(decoder->Err(), kProgram + (station.Dir() / c.refused) + c.refusal + "\n");
    for (const auto& [path, before] : {std::pair{station.Log(), c.log}, std::pair{station.Report(), c.report}}) {
      if (before.empty()) {
        EXPECT_FALSE(fs::exists(path)) << path << ": a refused session leaves nothing behind";
      } else if (before == fifo) {
        EXPECT_TRUE(fs::is_fifo(path)) << path;
      } else {
        EXPECT_EQ(testing::ReadWholeFile(path), before) << path;
      }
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

void SharedSerialPort(Via via) {
  Station station(via);
  auto first = station.Start({"--save", station.Log(), "-f", "none"});
  ASSERT_TRUE(station.tnc().Ready(*first)) << first->Err();
  ASSERT_TRUE(station.tnc().Send(KissOf(1, 2)));
  ASSERT_TRUE(WaitForLogSize(station.Log(), SavedSize(2)));

  // A second reader of the port would take some of its bytes, each program then holding
  // pieces of frames: it is refused, and leaves nothing behind.
  testing::TempDir other;
  std::vector<std::string> args = station.tnc().Args();
  args.insert(args.end(), {"--save", other / "other.kss", "-f", "none"});
  testing::StartedProgram second(TARNEVO5_DECODE, args);
  ASSERT_TRUE(second.WaitFor(10));
  EXPECT_EQ(second.Status(), 1);
  EXPECT_EQ(second.Err(), kProgram + "cannot use " + station.tnc().Name() + ": another program is reading this port\n");
  EXPECT_FALSE(fs::exists(other / "other.kss")) << "nothing saved, nothing left behind";

  // Every byte still goes to the first, in pieces as a serial line hands them over.
  const Bytes rest = KissOf(3, 300);
  for (std::size_t at = 0; at < rest.size(); at += 7)
    ASSERT_TRUE(station.tnc().Send(Bytes(rest.begin() + static_cast<std::ptrdiff_t>(at),
                                         rest.begin() + static_cast<std::ptrdiff_t>(std::min(at + 7, rest.size())))));
  ASSERT_TRUE(WaitForLogSize(station.Log(), SavedSize(300)));
  first->Signal(SIGINT);
  EXPECT_EQ(first->Wait(), 0) << first->Err();
  EXPECT_EQ(ReadBack(station.Log()).lines, Lines(1, 300));
}

void LogTouchedByOthers(Via via) {
  Bytes foreign;
  loggen::AppendKiss(foreign, loggen::Frame(0, "APRS", 0, "DL1ABC", 0, Bytes(20, 'a')));
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "cut to nothing under the logger (logrotate's copytruncate)"
                     : "appended to by a program that takes no lock");
    Station station(via);
    constexpr std::uint64_t kRoom = 8000;  // then the disk is full
    auto decoder = station.Start({"--save", station.Log(), "-f", "none", "--summary"}, -1,
                                 {"prlimit", "--fsize=" + std::to_string(kRoom), "--"});
    ASSERT_TRUE(station.tnc().Ready(*decoder)) << decoder->Err();
    ASSERT_TRUE(station.tnc().Send(KissOf(1, 5)));
    ASSERT_TRUE(WaitForLogSize(station.Log(), SavedSize(5)));
    if (cut) {
      fs::resize_file(station.Log(), 0);
    } else {
      std::ofstream(station.Log(), std::ios::binary | std::ios::app)
          .write(reinterpret_cast<const char*>(foreign.data()), static_cast<std::streamsize>(foreign.size()));
    }
    int sent = 5;
    while (!decoder->WaitFor(0.05) && sent < 1000) {
      if (!station.tnc().Send(KissOf(sent + 1, sent + 7))) break;
      sent += 7;
    }
    ASSERT_TRUE(decoder->WaitFor(10));

    EXPECT_EQ(decoder->Status(), 1);
    const std::string err = decoder->Err();
    EXPECT_NE(err.find(kProgram + station.Log() + ": cannot write log: File too large\n"), std::string::npos) << err;
    const std::string noticed =
        cut ? ": cut from " + std::to_string(SavedSize(5)) + " to 0 bytes by another program while saving to it"
            : ": " + std::to_string(foreign.size()) + " bytes appended by another program while saving to it";
    EXPECT_NE(err.find(kProgram + station.Log() + noticed + "\n"), std::string::npos) << err;
    // Every frame counted as saved is in the log, which holds whole frames only, no zeros.
    const int saved = static_cast<int>(FramesInSummary(err));
    ASSERT_GT(saved, 5) << err;
    const LogContents log = ReadBack(station.Log());
    EXPECT_EQ(log.lines, Lines(cut ? 6 : 1, saved));
    EXPECT_EQ(log.stats.MalformedFrames + log.stats.CutOffFrames, 0u);
    EXPECT_EQ(log.stats.OtherFrames, cut ? 0u : 1u) << "the other program's frame stays";
    EXPECT_LE(fs::file_size(station.Log()), kRoom);
    EXPECT_EQ(log.stats.BytesOutsideFrames, 0u) << "no zeros added";
  }
}

void EndlessFrame(Via via) {
  constexpr std::size_t kEndless = std::size_t{32} << 20;
  Station station(via);
  auto decoder = station.Start({"--save", station.Log(), "-f", "none", "--summary"});
  ASSERT_TRUE(station.tnc().Ready(*decoder)) << decoder->Err();
  ASSERT_TRUE(station.tnc().Send(KissOf(1, 2)));
  ASSERT_TRUE(WaitForLogSize(station.Log(), SavedSize(2)));
  const long before = PeakMemoryKb(decoder->Pid());
  // A frame that never ends: a broken TNC, or a port that streams something else.
  ASSERT_TRUE(station.tnc().Send({0xC0, 0x00}));
  const Bytes piece(std::size_t{1} << 20, 0x55);
  for (std::size_t sent = 0; sent < kEndless; sent += piece.size()) ASSERT_TRUE(station.tnc().Send(piece));
  ASSERT_TRUE(station.tnc().Send(KissOf(3, 4)));
  ASSERT_TRUE(testing::WaitUntil(30, [&] { return ReadBack(station.Log()).lines.size() == 4; })) << decoder->Err();
  const long after = PeakMemoryKb(decoder->Pid());
  decoder->Signal(SIGINT);
  EXPECT_EQ(decoder->Wait(), 0) << decoder->Err();

  const LogContents log = ReadBack(station.Log());
  EXPECT_EQ(log.lines, Lines(1, 4));
  EXPECT_EQ(log.stats.MalformedFrames, 1u) << "the endless frame, saved cut off";
  EXPECT_EQ(log.stats.CutOffFrames, 0u);
  EXPECT_LT(fs::file_size(station.Log()), SavedSize(4) + 2 * 8192);
  const std::string err = decoder->Err();
  EXPECT_NE(err.find(kProgram + station.tnc().Name() + ": frame longer than 8192 bytes at byte " +
                     std::to_string(KissOf(1, 2).size()) + ": cut off there, as malformed\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find(" 5 frames: 4 telemetry, 0 stamp, 0 other, 1 malformed; 0 cut off"), std::string::npos) << err;
  EXPECT_LT(after - before, 8 * 1024) << "kB more memory for " << kEndless << " bytes of one frame (" << before
                                      << " kB before)";
}

void TerminalRestored(Via via) {
  Station station(via);
  auto& terminal = dynamic_cast<TerminalTnc&>(station.tnc());
  auto decoder = station.Start({"--save", station.Log(), "-f", "none"});
  ASSERT_TRUE(terminal.Ready(*decoder)) << decoder->Err();
  EXPECT_EQ(terminal.Settings().c_lflag & (ICANON | ISIG | ECHO | IEXTEN), 0u) << "raw while receiving";
  ASSERT_TRUE(terminal.Send(KissOf(1, 3)));
  ASSERT_TRUE(WaitForLogSize(station.Log(), SavedSize(3)));
  decoder->Signal(SIGTERM);
  EXPECT_EQ(decoder->Wait(), 0) << decoder->Err();
  EXPECT_EQ(ReadBack(station.Log()).lines, Lines(1, 3));
  const termios after = terminal.Settings();
  const termios& before = terminal.Before();
  EXPECT_EQ(after.c_lflag, before.c_lflag) << "the terminal is given back as it was";
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof after.c_cc), 0);
}

void StopWhileOutputBlocked(Via via) {
  Station station(via);
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  auto decoder = station.Start({"--save", station.Log(), "-f", "text", "--summary"}, out[1]);
  close(out[1]);
  ASSERT_TRUE(station.tnc().Ready(*decoder)) << decoder->Err();
  // Nobody reads the output: it fills up, and the decoder waits to write.
  int sent = 0;
  const bool blocked = testing::WaitUntil(20, [&] {
    if (WritingStandardOutput(decoder->Pid())) return true;
    if (sent < 5000 && station.tnc().Send(KissOf(sent + 1, sent + 50))) sent += 50;
    return false;
  });
  ASSERT_TRUE(blocked) << decoder->Err();
  decoder->Signal(SIGTERM);
  ASSERT_TRUE(decoder->WaitFor(10)) << "a stop request ends a write that waits";
  close(out[0]);

  EXPECT_EQ(decoder->Status(), 0) << decoder->Err();
  const std::string err = decoder->Err();
  EXPECT_EQ(err.find("cannot write standard output"), std::string::npos) << "a stop is no write failure: " << err;
  const LogContents log = ReadBack(station.Log());
  ASSERT_GT(log.lines.size(), 0u);
  EXPECT_EQ(log.lines, Lines(1, static_cast<int>(log.lines.size())));
  EXPECT_EQ(log.stats.MalformedFrames + log.stats.CutOffFrames, 0u);
  EXPECT_EQ(FramesInSummary(err), log.lines.size()) << err;
}

void RecordingSentAsKiss(Via via) {
  Station station(via);
  auto decoder = station.Start({"--save", station.Log(), "-f", "none", "--summary"});
  ASSERT_TRUE(station.tnc().Ready(*decoder)) << decoder->Err();
  // A WAV file, the header and then sound: noise, whose bytes C0 would make frames.
  const std::string header("RIFF\x24\0\x10\0WAVEfmt \x10\0\0\0", 20);
  Bytes wave(header.begin(), header.end());
  const Bytes sound = Noise(1 << 16, 11);
  wave.insert(wave.end(), sound.begin(), sound.end());
  // Sent in pieces, the first of them shorter than the header; the decoder may be gone
  // before the sound is all sent.
  ASSERT_TRUE(station.tnc().Send(Bytes(wave.begin(), wave.begin() + 3)));
  station.tnc().Send(Bytes(wave.begin() + 3, wave.end()));
  ASSERT_TRUE(decoder->WaitFor(10));
  EXPECT_EQ(decoder->Status(), 1) << decoder->Err();
  EXPECT_NE(decoder->Err().find(kProgram + station.tnc().Name() +
                                ": a WAV recording, not KISS: nothing is read from it (decode it with --audio)\n"),
            std::string::npos)
      << decoder->Err();
  EXPECT_FALSE(fs::exists(station.Log())) << "nothing saved, nothing left behind";
}

void SilentTnc(Via) {
  // A host that takes no more connections and says nothing, as a TNC host that went away:
  // a listener whose queue is full.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string name = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));

  testing::TempDir dir;
  testing::StartedProgram decoder(TARNEVO5_DECODE, {"--kiss-tcp", name, "--save", dir / "live.kss", "-f", "none"});
  EXPECT_TRUE(WaitForErrorCount(decoder, kProgram + "connecting to " + name + ": no answer yet\n", 1)) << decoder.Err();
  EXPECT_TRUE(WaitForErrorCount(decoder, kProgram + "cannot connect to " + name + " (no answer in 5 s)\n", 1))
      << decoder.Err();
  EXPECT_TRUE(WaitForErrorCount(decoder, "retrying in 1 s", 1)) << decoder.Err();
  decoder.Signal(SIGINT);
  EXPECT_TRUE(decoder.WaitFor(3)) << "a stop ends a connect that waits";
  EXPECT_EQ(decoder.Status(), 0) << decoder.Err();
  close(filler);
  close(listener);
}

/// Raw samples (signed 16-bit little-endian at kSampleRate) of frame n as a radio hears
/// it, then a second of silence.
constexpr int kSampleRate = 22050;
Bytes SamplesOf(int n) {
  const Bytes frame = Numbered(n);
  const modem::testing::Bytes ax25(frame.begin() + 1, frame.end());  // without the KISS command byte
  std::vector<float> audio =
      modem::testing::AfskAudio(modem::testing::NrziLevels(modem::testing::HdlcBits({ax25}, 20, 2)), kSampleRate, 0.5F);
  audio.resize(audio.size() + kSampleRate, 0.0F);
  Bytes raw;
  for (const float x : audio) {
    const auto sample = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(x * 32767.0F)));
    raw.push_back(static_cast<std::uint8_t>(sample & 0xFF));
    raw.push_back(static_cast<std::uint8_t>(sample >> 8));
  }
  return raw;
}

void AudioFromAPipe(Via) {
  for (const int stop : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(stop == SIGTERM ? "SIGTERM" : "SIGHUP");
    StdinTnc radio;
    testing::TempDir dir;
    testing::StartedProgram decoder(
        TARNEVO5_DECODE,
        {"--audio", "-", "--rate", std::to_string(kSampleRate), "--save", dir / "live.kss", "-f", "json", "--summary"},
        radio.InputFd(), -1);
    radio.Started();
    for (int n = 1; n <= 2; ++n) {
      ASSERT_TRUE(radio.Send(SamplesOf(n)));
      // Printed as soon as it is decoded, while the samples go on.
      ASSERT_TRUE(testing::WaitUntil(10, [&] { return CountOf(decoder.Out(), "\n") >= static_cast<std::size_t>(n); }))
          << decoder.Err();
    }
    decoder.Signal(stop);
    ASSERT_TRUE(decoder.WaitFor(10));
    EXPECT_EQ(decoder.Status(), 0) << decoder.Err();
    EXPECT_NE(decoder.Err().find("-: 2 frames heard: 2 telemetry, 0 stamp, 0 other\n"), std::string::npos)
        << "the summary, as at the end of the input: " << decoder.Err();
    EXPECT_EQ(ReadBack(dir / "live.kss").lines, Lines(1, 2));
  }
}

enum ViaSet : unsigned {
  kTcp = 1u << static_cast<int>(Via::Tcp),
  kSerial = 1u << static_cast<int>(Via::Serial),
  kStdin = 1u << static_cast<int>(Via::Stdin),
  kTerminal = 1u << static_cast<int>(Via::Terminal),
  kAll = kTcp | kSerial | kStdin | kTerminal,
};

struct Row {
  const char* name;
  void (*run)(Via);
  unsigned vias = kAll;  // standard input is not opened again, a serial port is shared, ...
};

const Row kRows[] = {
    {"ClosedOutput", ClosedOutput},
    {"SecondSaver", SecondSaver},
    {"FullDisk", FullDisk},
    {"KilledUnderFlood", KilledUnderFlood},
    {"FragmentAtTheEnd", FragmentAtTheEnd},
    {"HangUp", HangUp},
    {"NotOurFiles", NotOurFiles},
    {"Flood", Flood},
    {"Reconnect", Reconnect, kTcp | kSerial},
    {"SharedSerialPort", SharedSerialPort, kSerial},
    {"LogTouchedByOthers", LogTouchedByOthers},
    {"EndlessFrame", EndlessFrame},
    {"TerminalRestored", TerminalRestored, kTerminal},
    {"StopWhileOutputBlocked", StopWhileOutputBlocked},
    {"RecordingSentAsKiss", RecordingSentAsKiss},
    {"SilentTnc", SilentTnc, kTcp},
    {"AudioFromAPipe", AudioFromAPipe, kStdin},
};

struct Case {
  const Row* row;
  Via via;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const Row& row : kRows)
    for (const Via via : {Via::Tcp, Via::Serial, Via::Stdin, Via::Terminal})
      if ((row.vias & (1u << static_cast<int>(via))) != 0) cases.push_back({&row, via});
  return cases;
}

class LiveFault : public ::testing::TestWithParam<Case> {
 protected:
  // The test writes to a decoder that may be gone: that is an error to see, not a signal.
  static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }
};

TEST_P(LiveFault, NothingReceivedIsLost) { GetParam().row->run(GetParam().via); }

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  static const char* const kVia[] = {"Tcp", "Serial", "Stdin", "Terminal"};
  return std::string(info.param.row->name) + kVia[static_cast<int>(info.param.via)];
}

INSTANTIATE_TEST_SUITE_P(Rows, LiveFault, ::testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace tarnevo5
