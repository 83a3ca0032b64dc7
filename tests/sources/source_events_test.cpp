// SPDX-License-Identifier: GPL-3.0-or-later
// What each source tells its listener, in order, against real peers on this machine: a TCP
// server on loopback, a pseudo-terminal for a serial TNC, a FIFO, standard input made a
// pipe, raw samples and a WAV recording of frames as a radio hears them. One row a
// situation; each row reacts to what it is told (a server that drops the connection once
// bytes came, a stop once a retry is announced) and checks the whole sequence.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kiss_server.h"
#include "kiss_sources.h"
#include "loggen.h"
#include "modem_test_support.h"
#include "recording.h"
#include "test_files.h"

namespace tarnevo5 {
namespace {

using sources::EventKind;
using sources::SourceEnd;
using Bytes = std::vector<std::uint8_t>;

/// Whether a line agrees with a pattern that may leave the system's words open: "(*)".
bool LinesAgree(const std::string& pattern, const std::string& line) {
  // A pattern that does not end in (*) must match the line exactly. Otherwise, for the pattern "x
  // lost (*)" of size 10, the line must be longer than 9, share the first 8 characters "x lost ("
  // and end in ')': "x lost (End of file)" agrees, but "x lost ()" is too short.
  if (pattern.size() < 3 || pattern.compare(pattern.size() - 3, 3, "(*)") != 0) return pattern == line;
  return line.size() > pattern.size() - 1 && line.compare(0, pattern.size() - 2, pattern, 0, pattern.size() - 2) == 0 &&
         line.back() == ')';
}

/// One thing a listener was told, as the table writes it.
struct Told {
  // Kind is always compared; End is kept for printing and for the last-event check in the test
  // body.
  EventKind Kind;
  // As the command line tells it; "" where it tells nothing; ending "(*)": any words of the
  // system's in the brackets.
  std::string Line;
  std::string Reason = "*";  // "*": not checked
  bool ForGood = false;
  SourceEnd End = SourceEnd::Stopped;  // of Ended: checked by the row apart
  // Equality works either way round: either side may hold the (*) pattern or the "*" reason. End
  // is left out so that one expected table serves every row, while ForGood is compared.
  bool operator==(const Told& other) const {
    return Kind == other.Kind && (LinesAgree(Line, other.Line) || LinesAgree(other.Line, Line)) &&
           (Reason == "*" || other.Reason == "*" || Reason == other.Reason) && ForGood == other.ForGood;
  }
};

std::ostream& operator<<(std::ostream& out, const Told& told) {
  // Both name tables are indexed by the enumerator's value, so their entries must stay in the
  // order that EventKind and SourceEnd declare; gtest uses this printer when a sequence differs.
  static const char* const kKinds[] = {"Connecting", "NoAnswerYet", "Opened", "Lost",
                                       "CannotOpen", "Retrying",    "Level",  "Ended"};
  static const char* const kEnds[] = {"Stopped", "InputEnded", "ReadFailed", "NotOpened"};
  out << kKinds[static_cast<int>(told.Kind)] << " \"" << told.Line << "\" (" << told.Reason << ")";
  if (told.ForGood) out << " for good";
  if (told.Kind == EventKind::Ended) out << " " << kEnds[static_cast<int>(told.End)];
  return out;
}

/// The row's side of a source: the peer, the source and how the row reacts.
struct Session {
  // One loop and one source for each row; the loop runs the source, and the row's reactions call
  // back into this same session.
  sources::Loop loop;
  std::unique_ptr<sources::Source> source;
  std::string name;  // how the messages name the source
  std::vector<Told> told;
  Bytes bytes;          // KISS bytes handed over
  std::size_t frames = 0;  // frames heard
  // onEvent runs after each event is recorded and onBytes after each batch is appended, so a row
  // that reacts with a stop or a drop sees everything received up to then.
  std::function<void(Session&, const sources::SourceEvent&)> onEvent;
  std::function<void(Session&)> onBytes;
};

class Recorder : public sources::SourceListener {
 public:
  explicit Recorder(Session& run) : run_(run) {}
  // The test fails if the arrival stamp is more than a second away from the moment the bytes are
  // taken.
  bool TakeBytes(std::span<const std::uint8_t> bytes, std::uint64_t arrivedMs) override {
    EXPECT_NEAR(static_cast<double>(arrivedMs), static_cast<double>(sources::NowMilliseconds()), 1000.0);
    run_.bytes.insert(run_.bytes.end(), bytes.begin(), bytes.end());
    // The hook runs after appending, so a row can compare the running total with what it sent to
    // know the last byte has arrived.
    if (run_.onBytes) run_.onBytes(run_);
    return true;
  }
  bool TakeFrame(const sources::SourceFrame& frame) override {
    // Counted for the sample and recording rows, which compare this count with the frames they
    // encoded.
    EXPECT_EQ(frame.Bytes[0], 0x00) << "a data frame, as a TNC hands it over";
    ++run_.frames;
    return true;
  }
  void Tell(const sources::SourceEvent& event) override {
    // The event is recorded before the row reacts, so an event that causes a stop sits in the
    // sequence ahead of the Ended that follows it.
    run_.told.push_back({event.Kind, event.Line, event.Reason, event.ForGood, event.End});
    if (run_.onEvent) run_.onEvent(run_, event);
  }

 private:
  Session& run_;
};

/// Stops the source once it announces a retry: the retry itself is the point.
void StopAtRetry(Session& run, const sources::SourceEvent& event) {
  // The stop comes before the one-second wait is over, so these rows expect Retrying then Ended
  // with SourceEnd::Stopped, and no second attempt.
  if (event.Kind == EventKind::Retrying) run.source->Stop();
}

Bytes KissOf(int n) {
  Bytes kiss;
  // n goes into the third payload byte, so each row sends a frame of its own, wrapped by
  // AppendKiss.
  loggen::AppendKiss(kiss, loggen::TelemetryFrame({0xD0, 0x14, static_cast<std::uint8_t>(n), 0, 0, 0, 0}));
  return kiss;
}

/// A listener whose queue is full: a host that takes no connection and says nothing.
class SilentHost {
 public:
  SilentHost() {
    // Binding port 0 of the zeroed address lets the system pick a free port, which getsockname
    // reads back. A backlog of 0 plus the filler's connection, which is never accepted, fills the
    // queue, so a later connect to this port gets no answer rather than a refusal.
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 0);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    port_ = std::to_string(ntohs(address.sin_port));
  }
  ~SilentHost() {
    close(filler_);
    close(listener_);
  }
  const std::string& Port() const { return port_; }

 private:
  int listener_ = -1, filler_ = -1;
  std::string port_;
};

/// The master side of a pseudo-terminal: a serial TNC whose line is the terminal.
class Pty {
 public:
  Pty() {
    // grantpt and unlockpt must both succeed before ptsname names the slave side; if any step
    // fails, the path stays empty.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) path_ = ptsname(master_);
  }
  ~Pty() { Close(); }
  const std::string& Path() const { return path_; }
  // True only when a single write took every byte; a partial write counts as a failure.
  bool Write(const Bytes& bytes) const { return write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()); }
  void Close() {
    // Setting -1 makes a second Close, such as the destructor's after a row's own Close, do
    // nothing.
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  std::string path_;
};

/// Raw 16-bit samples of telemetry frame n as a radio hears it, then a second of silence.
constexpr int kRate = 22050;
std::vector<std::int16_t> SamplesOf(int n) {
  // The leading KISS byte is dropped before HDLC framing, so only the frame bytes are modulated,
  // at kRate samples a second.
  const Bytes kiss = loggen::TelemetryFrame({0xD0, 0x14, static_cast<std::uint8_t>(n), 0, 0, 0, 0});
  std::vector<float> audio = modem::testing::AfskAudio(
      modem::testing::NrziLevels(modem::testing::HdlcBits({Bytes(kiss.begin() + 1, kiss.end())}, 20, 2)), kRate, 0.5F);
  // kRate zero samples make a second of silence, which separates frames written back to back.
  audio.resize(audio.size() + kRate, 0.0F);
  std::vector<std::int16_t> samples;
  // Floats are scaled to the 16-bit range by rounding: 0.5 gives lround(16383.5) = 16384.
  for (const float x : audio) samples.push_back(static_cast<std::int16_t>(std::lround(x * 32767.0F)));
  return samples;
}

Bytes RawBytes(const std::vector<std::int16_t>& samples) {
  Bytes raw;
  for (const std::int16_t s : samples) {
    // Little-endian, low byte first; the cast to uint16 keeps the two's-complement bits, so -2
    // becomes 0xFFFE and is written FE FF.
    raw.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) & 0xFF));
    raw.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
  }
  return raw;
}

/// A mono 16-bit WAV file of these samples.
void WriteWav(const std::string& path, const std::vector<std::int16_t>& samples) {
  const auto le = [](Bytes& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  // Two bytes a sample, one channel.
  const auto data = static_cast<std::uint32_t>(samples.size() * 2);
  Bytes wav{'R', 'I', 'F', 'F'};
  // The RIFF size counts everything after this field: the 36 bytes of WAVE, the fmt chunk and the
  // data header, plus the samples.
  le(wav, 36 + data, 4);
  wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  // The fmt chunk: 16 bytes long, format 1 (PCM), one channel, kRate samples a second, kRate*2
  // bytes a second, 2-byte blocks, 16 bits a sample; the row asking for channel 2 relies on the
  // single channel.
  le(wav, 16, 4), le(wav, 1, 2), le(wav, 1, 2), le(wav, kRate, 4), le(wav, kRate * 2, 4), le(wav, 2, 2), le(wav, 16, 2);
  wav.insert(wav.end(), {'d', 'a', 't', 'a'});
  le(wav, data, 4);
  const Bytes raw = RawBytes(samples);
  wav.insert(wav.end(), raw.begin(), raw.end());
  // ASSERT_TRUE here returns only from WriteWav, not from the row that called it.
  ASSERT_TRUE(loggen::WriteFile(path, wav));
}

/// Writes bytes into a FIFO from a thread of its own: its open waits for the reader.
class FifoWriter {
 public:
  // The thread owns moved copies of the path and the bytes, so it needs nothing from the caller
  // once the constructor returns.
  FifoWriter(std::string path, Bytes bytes)
      : thread_([path = std::move(path), bytes = std::move(bytes)] {
          const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
          if (fd < 0) return;
          for (std::size_t at = 0; at < bytes.size();) {
            // Writes loop until every byte is in, since a pipe may take fewer at once; an error or
            // a zero-length write ends the loop.
            const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
          }
          // Closing the only write end is what gives the reader end of input, so the FIFO rows end
          // InputEnded.
          close(fd);
        }) {}
  // The holder's destruction waits for the writer to finish; rows capture the writer in their
  // check, so the join comes after the run.
  ~FifoWriter() { thread_.join(); }

 private:
  std::thread thread_;
};

struct Row {
  const char* name;
  /// Makes the peer and the source, and says what is to be told; may check more after
  /// the run, when it returns a check.
  std::function<std::function<void(const Session&)>(Session&, std::vector<Told>&, testing::TempDir&)> setUp;
  // The SourceEnd that Run must return and that the last event must carry.
  SourceEnd end;
};

const Row kRows[] = {
    {"TcpBytesThenClosedByTheTnc",
     [](Session& run, std::vector<Told>& expected, testing::TempDir&) -> std::function<void(const Session&)> {
       // Shared with both hooks, so the server outlives setUp and stays up through the run.
       auto tnc = std::make_shared<testing::KissServer>();
       run.source = sources::MakeTcpSource(run.loop, {"127.0.0.1", tnc->Port()});
       run.name = "127.0.0.1:" + tnc->Port();
       const Bytes sent = KissOf(1);
       run.onEvent = [tnc, sent](Session& r, const sources::SourceEvent& event) {
         if (event.Kind == EventKind::Opened) {
           // The connection is accepted and the data sent only once the source says it is open.
           EXPECT_TRUE(tnc->Accept() && tnc->Send(sent));
         }
         StopAtRetry(r, event);
       };
       run.onBytes = [tnc, sent](Session& r) {
         // The client is dropped once every sent byte has arrived, and that drop produces the Lost
         // event with the closed-by-the-TNC reason.
         if (r.bytes.size() == sent.size()) tnc->DropClient();
       };
       expected = {{EventKind::Connecting, ""},
                   {EventKind::Opened, "connected to " + run.name},
                   {EventKind::Lost, "connection to " + run.name + " lost (closed by the TNC)", "closed by the TNC"},
                   {EventKind::Retrying, "retrying in 1 s"},
                   {EventKind::Ended, ""}};
       return [sent](const Session& r) { EXPECT_EQ(r.bytes, sent); };
     },
     SourceEnd::Stopped},
    {"TcpRefusedIsTriedAgain",
     [](Session& run, std::vector<Told>& expected, testing::TempDir&) -> std::function<void(const Session&)> {
       std::string port;
       {
         // A server made and destroyed at once leaves a port that nothing listens on, so the
         // connect is refused.
         testing::KissServer gone;
         port = gone.Port();
       }
       run.source = sources::MakeTcpSource(run.loop, {"127.0.0.1", port});
       run.onEvent = StopAtRetry;
       expected = {{EventKind::Connecting, ""},
                   {EventKind::CannotOpen, "cannot connect to 127.0.0.1:" + port + " (Connection refused)",
                    "Connection refused"},
                   {EventKind::Retrying, "retrying in 1 s"},
                   {EventKind::Ended, ""}};
       return {};
     },
     SourceEnd::Stopped},
    {"TcpHostThatDoesNotAnswerIsGivenUpAfterFiveSeconds",
     [](Session& run, std::vector<Told>& expected, testing::TempDir&) -> std::function<void(const Session&)> {
       auto host = std::make_shared<SilentHost>();
       run.source = sources::MakeTcpSource(run.loop, {"127.0.0.1", host->Port()});
       const std::string name = "127.0.0.1:" + host->Port();
       const auto start = std::chrono::steady_clock::now();
       run.onEvent = [host, start](Session& r, const sources::SourceEvent& event) {
         // The lower bounds, each with 100 ms of slack, check the one-second notice and the
         // five-second give-up that the lines name.
         const auto waited = std::chrono::steady_clock::now() - start;
         if (event.Kind == EventKind::NoAnswerYet) {
           EXPECT_GE(waited, std::chrono::milliseconds(900));
         }
         if (event.Kind == EventKind::CannotOpen) {
           EXPECT_GE(waited, std::chrono::milliseconds(4900));
         }
         StopAtRetry(r, event);
       };
       expected = {{EventKind::Connecting, ""},
                   {EventKind::NoAnswerYet, "connecting to " + name + ": no answer yet"},
                   {EventKind::CannotOpen, "cannot connect to " + name + " (no answer in 5 s)", "no answer in 5 s"},
                   {EventKind::Retrying, "retrying in 1 s"},
                   {EventKind::Ended, ""}};
       return {};
     },
     SourceEnd::Stopped},
    {"TcpStopEndsAConnectThatWaits",
     [](Session& run, std::vector<Told>& expected, testing::TempDir&) -> std::function<void(const Session&)> {
       auto host = std::make_shared<SilentHost>();
       run.source = sources::MakeTcpSource(run.loop, {"127.0.0.1", host->Port()});
       run.onEvent = [host](Session& r, const sources::SourceEvent& event) {
         // A stop while the connect still waits ends the run with neither CannotOpen nor a retry.
         if (event.Kind == EventKind::NoAnswerYet) r.source->Stop();
       };
       expected = {{EventKind::Connecting, ""},
                   {EventKind::NoAnswerYet, "connecting to 127.0.0.1:" + host->Port() + ": no answer yet"},
                   {EventKind::Ended, ""}};
       return {};
     },
     SourceEnd::Stopped},
    {"SerialLineBytesThenLost",
     [](Session& run, std::vector<Told>& expected, testing::TempDir&) -> std::function<void(const Session&)> {
       auto tnc = std::make_shared<Pty>();
       // No Connecting event is expected for a serial line; the first event is Opened.
       run.source = sources::MakeSerialSource(run.loop, {tnc->Path(), 115200});
       const Bytes sent = KissOf(2);
       run.onEvent = [tnc, sent](Session& r, const sources::SourceEvent& event) {
         if (event.Kind == EventKind::Opened) {
           EXPECT_TRUE(tnc->Write(sent));
         }
         StopAtRetry(r, event);
       };
       run.onBytes = [tnc, sent](Session& r) {
         // Closing the master after the sent bytes ends the slave's line, so the read fails in the
         // system's own words, which (*) matches.
         if (r.bytes.size() == sent.size()) tnc->Close();
       };
       expected = {{EventKind::Opened, "opened " + tnc->Path()},
                   // The end, or an input/output error: the system's word for a line whose
                   // other side closed.
                   {EventKind::Lost, tnc->Path() + " lost (*)"},
                   {EventKind::Retrying, "retrying in 1 s"},
                   {EventKind::Ended, ""}};
       return [sent](const Session& r) { EXPECT_EQ(r.bytes, sent) << "every byte as sent: raw"; };
     },
     SourceEnd::Stopped},
    {"SerialLineOfAnotherReaderIsRefusedForGood",
     [](Session& run, std::vector<Told>& expected, testing::TempDir&) -> std::function<void(const Session&)> {
       auto tnc = std::make_shared<Pty>();
       // The other reader's claim: the lock serial programs take.
       const int other = open(tnc->Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
       // An exclusive flock on the slave makes the source's own lock fail, which it treats as
       // final: ForGood is set and no retry follows.
       EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
       run.source = sources::MakeSerialSource(run.loop, {tnc->Path(), 9600});
       expected = {{EventKind::CannotOpen, "cannot use " + tnc->Path() + ": another program is reading this port",
                    "another program is reading this port", true},
                   {EventKind::Ended, ""}};
       // The descriptor is closed only after the run, and capturing tnc keeps the pty open until
       // then.
       return [tnc, other](const Session&) { close(other); };
     },
     SourceEnd::NotOpened},
    {"SerialDeviceThatIsNoSerialPortIsGivenUp",
     [](Session& run, std::vector<Told>& expected, testing::TempDir& dir) -> std::function<void(const Session&)> {
       const std::string file = dir / "not-a-port";
       // A regular file opens but fails the ioctl that a serial port needs; the refusal is final.
       testing::WriteWholeFile(file, "text");
       run.source = sources::MakeSerialSource(run.loop, {file, 9600});
       expected = {{EventKind::CannotOpen, "cannot use " + file + ": not a serial port (Inappropriate ioctl for device)",
                    "Inappropriate ioctl for device", true},
                   {EventKind::Ended, ""}};
       return {};
     },
     SourceEnd::NotOpened},
    {"SerialDeviceNotThereIsWaitedFor",
     [](Session& run, std::vector<Told>& expected, testing::TempDir& dir) -> std::function<void(const Session&)> {
       const std::string device = dir / "ttyUSB9";
       // A missing device is told without ForGood and is followed by a retry, unlike the refusals
       // above.
       run.source = sources::MakeSerialSource(run.loop, {device, 9600});
       run.onEvent = StopAtRetry;
       expected = {{EventKind::CannotOpen, "cannot open " + device + " (No such file or directory)",
                    "No such file or directory"},
                   {EventKind::Retrying, "retrying in 1 s"},
                   {EventKind::Ended, ""}};
       return {};
     },
     SourceEnd::Stopped},
    {"FifoIsReadToItsEndOnce",
     [](Session& run, std::vector<Told>& expected, testing::TempDir& dir) -> std::function<void(const Session&)> {
       const std::string fifo = dir / "kiss.fifo";
       // The FIFO is made before the writer starts, so the writer's open finds it and waits for
       // the source.
       EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
       const Bytes sent = KissOf(3);
       auto writer = std::make_shared<FifoWriter>(fifo, sent);
       run.source = sources::MakeStreamPath(run.loop, fifo);
       // A FIFO is read once: after its writer closes, the run ends InputEnded with no retry.
       expected = {{EventKind::Opened, "opened " + fifo}, {EventKind::Ended, ""}};
       return [writer, sent](const Session& r) { EXPECT_EQ(r.bytes, sent); };
     },
     SourceEnd::InputEnded},
    {"PathNotThereCannotBeRead",
     [](Session& run, std::vector<Told>& expected, testing::TempDir& dir) -> std::function<void(const Session&)> {
       run.source = sources::MakeStreamPath(run.loop, dir / "missing.fifo");
       // A missing stream path is final, unlike the missing serial device, which is retried.
       expected = {{EventKind::CannotOpen, "cannot read log: No such file or directory", "No such file or directory", true},
                   {EventKind::Ended, ""}};
       return {};
     },
     SourceEnd::NotOpened},
    {"StandardInputIsReadToItsEndAndLeftWaitingAsItWas",
     [](Session& run, std::vector<Told>& expected, testing::TempDir&) -> std::function<void(const Session&)> {
       // Standard input made a pipe for the row; the original is put back afterwards.
       int ends[2];
       EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
       // Standard input is duplicated first so that the check can put it back after the run.
       const int saved = dup(STDIN_FILENO);
       dup2(ends[0], STDIN_FILENO);
       close(ends[0]);
       const Bytes sent = KissOf(4);
       // The whole frame is written and the write end closed before the source starts, so the
       // source reads the bytes and then end of input.
       EXPECT_EQ(write(ends[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
       close(ends[1]);
       run.source = sources::MakeStandardInput(run.loop);
       expected = {{EventKind::Opened, "receiving from standard input"}, {EventKind::Ended, ""}};
       return [saved, sent](const Session& r) {
         EXPECT_EQ(r.bytes, sent);
         // The open file is shared with whoever started us: it waits on reads again.
         EXPECT_EQ(fcntl(STDIN_FILENO, F_GETFL) & O_NONBLOCK, 0);
         dup2(saved, STDIN_FILENO);
         close(saved);
       };
     },
     SourceEnd::InputEnded},
    {"SamplesFromAStreamAreHeardAsFrames",
     [](Session& run, std::vector<Told>& expected, testing::TempDir& dir) -> std::function<void(const Session&)> {
       const std::string fifo = dir / "samples.fifo";
       EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
       // Two frames, each followed by its second of silence, go through one FIFO, and both must be
       // heard.
       Bytes raw = RawBytes(SamplesOf(1));
       const Bytes second = RawBytes(SamplesOf(2));
       raw.insert(raw.end(), second.begin(), second.end());
       auto writer = std::make_shared<FifoWriter>(fifo, raw);
       run.source = std::make_unique<sources::SampleStreamSource>(run.loop, fifo, "radio", kRate, 1, 1,
                                                                  modem::ReceiverOptions{});
       expected = {{EventKind::Opened, "opened radio"}, {EventKind::Ended, ""}};
       return [writer](const Session& r) { EXPECT_EQ(r.frames, 2u); };
     },
     SourceEnd::InputEnded},
    {"SamplesAtARateNoDemodulatorTakesAreRefused",
     [](Session& run, std::vector<Told>& expected, testing::TempDir&) -> std::function<void(const Session&)> {
       // The rate is refused before anything is opened, so the empty path is never used.
       run.source = std::make_unique<sources::SampleStreamSource>(run.loop, "", "standard input", 4000, 1, 1,
                                                                  modem::ReceiverOptions{});
       expected = {{EventKind::CannotOpen,
                    "standard input: cannot demodulate a sample rate of 4000 Hz (8000 to 192000 Hz)",
                    "cannot demodulate a sample rate of 4000 Hz (8000 to 192000 Hz)", true},
                   {EventKind::Ended, ""}};
       return {};
     },
     SourceEnd::NotOpened},
    {"RecordingIsHeardToItsEnd",
     [](Session& run, std::vector<Told>& expected, testing::TempDir& dir) -> std::function<void(const Session&)> {
       const std::string wav = dir / "pass.wav";
       WriteWav(wav, SamplesOf(5));
       // Reads channel 1 of the mono WAV written above.
       run.source = std::make_unique<sources::RecordingSource>(run.loop, wav, 1, 1'000'000, modem::ReceiverOptions{});
       expected = {{EventKind::Opened, "opened " + wav}, {EventKind::Ended, ""}};
       return [](const Session& r) { EXPECT_EQ(r.frames, 1u); };
     },
     SourceEnd::InputEnded},
    {"RecordingWithoutTheChannelAskedIsRefused",
     [](Session& run, std::vector<Told>& expected, testing::TempDir& dir) -> std::function<void(const Session&)> {
       const std::string wav = dir / "mono.wav";
       WriteWav(wav, SamplesOf(6));
       // Asking for channel 2 of a mono file is final, and the line gives the count the file has.
       run.source = std::make_unique<sources::RecordingSource>(run.loop, wav, 2, std::nullopt, modem::ReceiverOptions{});
       expected = {{EventKind::CannotOpen, wav + ": has no channel 2 (it has 1)", "has no channel 2 (it has 1)", true},
                   {EventKind::Ended, ""}};
       return {};
     },
     SourceEnd::NotOpened},
};

class SourceEvents : public ::testing::TestWithParam<Row> {};

TEST_P(SourceEvents, AreToldInOrder) {
  const Row& row = GetParam();
  testing::TempDir dir;
  Session run;
  std::vector<Told> expected;
  // setUp fills the session and the expected table before the Recorder exists; the check it
  // returns runs after the comparisons and keeps what it captured alive until the end of the test.
  const std::function<void(const Session&)> check = row.setUp(run, expected, dir);
  Recorder recorder(run);
  const auto start = std::chrono::steady_clock::now();
  // Run blocks until the source ends, delivering every event and hook on this thread.
  const SourceEnd end = run.loop.Run(*run.source, recorder);
  // Fifteen seconds covers the slowest row, whose host is given up after five.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  EXPECT_EQ(end, row.end);
  ASSERT_FALSE(run.told.empty());
  // End is left out of Told's equality, so the last event's End is checked here against the row.
  EXPECT_EQ(run.told.back().End, row.end);
  EXPECT_EQ(run.told, expected);
  if (check) check(run);
}

INSTANTIATE_TEST_SUITE_P(Rows, SourceEvents, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A stop signal ends the source being run, and is known to have come.
TEST(Loop, StopSignalEndsTheSourceItRuns) {
  std::string port;
  {
    // A port that nothing listens on, as in TcpRefusedIsTriedAgain.
    testing::KissServer gone;
    port = gone.Port();
  }
  Session run;
  run.source = sources::MakeTcpSource(run.loop, {"127.0.0.1", port});
  run.onEvent = [](Session&, const sources::SourceEvent& event) {
    // The signal is raised inside the Retrying event, during the wait before another attempt.
    if (event.Kind == EventKind::Retrying) std::raise(SIGTERM);
  };
  // StopOnSignals turns SIGTERM into a stop request, so the raise below ends the run and
  // StopRequested reports it.
  run.loop.StopOnSignals();
  Recorder recorder(run);
  EXPECT_EQ(run.loop.Run(*run.source, recorder), SourceEnd::Stopped);
  EXPECT_TRUE(run.loop.StopRequested());
  // Connecting, CannotOpen, Retrying and Ended: the signal stops the run where StopAtRetry would.
  ASSERT_EQ(run.told.size(), 4u);
  EXPECT_EQ(run.told[2].Kind, EventKind::Retrying);
}

// The window's way: the source on a thread of its own, stopped from another.
TEST(Loop, SourceOnAThreadOfItsOwnIsStoppedFromOutside) {
  testing::KissServer tnc;
  Session run;
  run.source = sources::MakeTcpSource(run.loop, {"127.0.0.1", tnc.Port()});
  // Atomic because the loop's thread sets it while this thread polls it.
  std::atomic<bool> opened = false;
  run.onEvent = [&](Session&, const sources::SourceEvent& event) {
    if (event.Kind == EventKind::Opened) opened = true;
  };
  Recorder recorder(run);
  // Start runs the source on a thread of its own and returns at once, so the accept below can
  // happen on this thread.
  run.loop.Start(*run.source, recorder);
  ASSERT_TRUE(tnc.Accept());
  // Polls for up to 500 × 10 ms, which is 5 s.
  for (int i = 0; i < 500 && !opened; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(opened);
  // Stop comes from this thread while the loop's thread holds the open connection; told is read
  // only after Join has waited for that thread to end.
  run.source->Stop();
  run.loop.Join();
  ASSERT_FALSE(run.told.empty());
  EXPECT_EQ(run.told.back().Kind, EventKind::Ended);
  EXPECT_EQ(run.told.back().End, SourceEnd::Stopped);
}

}  // namespace
}  // namespace tarnevo5
