// SPDX-License-Identifier: GPL-3.0-or-later
// Live input from a KISS TNC over TCP, against a small TNC of the test's own on loopback.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "kiss_server.h"
#include "kiss_sources.h"
#include "log_reader.h"
#include "loggen.h"
#include "run_program.h"
#include "test_files.h"

namespace tarnevo5 {
namespace {

using namespace std::chrono_literals;
using loggen::Bytes;
using testing::KissServer;

// Wraps one raw frame in KISS framing by appending it to an empty buffer, so callers get the exact
// bytes a TNC would send.
Bytes Kiss(const Bytes& frame) {
  Bytes out;
  loggen::AppendKiss(out, frame);
  return out;
}

// The payload carries `n` twice and includes 0xC0 and 0xDB, the KISS FEND and FESC bytes, so every
// frame built from it needs escaping on the wire and unescaping in the decoder.
loggen::Payload PayloadNumber(int n) {
  return {0xD0, 0x14, static_cast<std::uint8_t>(n), 0xC0, 0x03, 0xDB, static_cast<std::uint8_t>(n)};
}

// Parses each output line as one JSON document; a line that is not JSON throws and fails the test.
std::vector<nlohmann::json> JsonLines(const std::string& text) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

/// Waits up to 10 s until the program has printed `count` lines.
bool WaitForLines(const testing::StartedProgram& program, std::size_t count) {
  // Counts newlines in the whole output, so a last line still being written does not count until
  // it ends.
  for (int i = 0; i < 1000; ++i) {
    const std::string out = program.Out();
    if (static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n')) >= count) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Polls stderr the same way as WaitForLines, up to 1000 times 10 ms, and returns false if `part`
// never appears.
bool WaitForError(const testing::StartedProgram& program, const std::string& part) {
  for (int i = 0; i < 1000; ++i) {
    if (program.Err().find(part) != std::string::npos) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// The search resumes one byte after each hit, so overlapping occurrences count: "aa" occurs twice
// in "aaa".
std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Matches a three-letter day, two-digit day of month, three-letter month, four-digit year,
// hh:mm:ss and the suffix "UT", as a whole string.
const std::regex kTimeStamp(R"(\w{3} \d\d \w{3} \d{4} \d\d:\d\d:\d\d UT)");

// Every cut point from 1 to size−1 splits frame 1 in two writes 2 ms apart, so the decoder must
// join a frame across reads wherever the boundary falls.
TEST(Live, FramesSplitAnywhereOrSharingAWriteAreAllDecodedAtOnce) {
  KissServer tnc;
  testing::StartedProgram decoder(TARNEVO5_DECODE, {"--kiss-tcp", "127.0.0.1:" + tnc.Port(), "-f", "json"});
  // Accept waits for the decoder to connect to the test's TNC; on failure the decoder's stderr
  // explains why.
  ASSERT_TRUE(tnc.Accept()) << decoder.Err();
  const Bytes frame = Kiss(loggen::TelemetryFrame(PayloadNumber(1)));
  for (std::size_t cut = 1; cut < frame.size(); ++cut) {
    tnc.Send(Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(cut)));
    std::this_thread::sleep_for(2ms);
    tnc.Send(Bytes(frame.begin() + static_cast<std::ptrdiff_t>(cut), frame.end()));
  }
  // Three frames in one write, two of them sharing a FEND, then a bad escape.
  Bytes several = Kiss(loggen::TelemetryFrame(PayloadNumber(2)));
  const Bytes third = Kiss(loggen::TelemetryFrame(PayloadNumber(3)));
  // Skipping the third frame's leading FEND makes frames 2 and 3 share one FEND.
  several.insert(several.end(), third.begin() + 1, third.end());
  // Command byte 00, then FESC followed by 0x41, which is neither escape code, then FEND: this
  // frame is malformed and must produce no record.
  several.insert(several.end(), {0x00, 0xDB, 0x41, 0xC0});
  const Bytes fourth = Kiss(loggen::TelemetryFrame(PayloadNumber(4)));
  several.insert(several.end(), fourth.begin(), fourth.end());
  tnc.Send(several);
  // With a KISS frame of S bytes, the S−1 split copies give S−1 records, plus one each for frames
  // 2, 3 and 4; the bad-escape frame adds none.
  const std::size_t expected = frame.size() - 1 + 3;
  ASSERT_TRUE(WaitForLines(decoder, expected)) << decoder.Out() << decoder.Err();
  // SIGINT is the normal way to end live input, so exit status 0 is expected.
  decoder.Signal(SIGINT);
  EXPECT_EQ(decoder.Wait(), 0) << decoder.Err();

  const auto records = JsonLines(decoder.Out());
  ASSERT_EQ(records.size(), expected);
  for (std::size_t i = 0; i < records.size(); ++i) {
    // The first S−1 records are all payload 1; after them, index S−1 is payload 2, S is 3 and S+1
    // is 4.
    const int n = i < frame.size() - 1 ? 1 : static_cast<int>(i - (frame.size() - 1)) + 2;
    char line[64];
    // The monitor line shows payload bytes unescaped, so C0 and DB appear as plain data bytes.
    std::snprintf(line, sizeof line, "QR9SAT>QR9GND:  D0 14 %02X C0 03 DB %02X ", n, n);
    EXPECT_EQ(records[i]["monitor_line"], line) << i;
    EXPECT_TRUE(std::regex_match(records[i]["stamp"].get<std::string>(), kTimeStamp)) << records[i]["stamp"];
  }
}

TEST(Live, LostConnectionIsRetriedAndNothingReceivedIsLost) {
  KissServer tnc;
  testing::StartedProgram decoder(TARNEVO5_DECODE, {"--kiss-tcp", tnc.Port(), "-f", "json", "--summary"});
  ASSERT_TRUE(tnc.Accept()) << decoder.Err();
  Bytes first = Kiss(loggen::TelemetryFrame(PayloadNumber(1)));
  const Bytes cut = Kiss(loggen::TelemetryFrame(PayloadNumber(9)));
  // Dropping the last three bytes leaves frame 9 unfinished when the connection drops; the summary
  // must count it as cut off, and it must not be joined with bytes from the next connection.
  first.insert(first.end(), cut.begin(), cut.end() - 3);  // cut off by the drop
  tnc.Send(first);
  // Frame 1 is waited for before the drop, so it is decoded on the first connection.
  ASSERT_TRUE(WaitForLines(decoder, 1)) << decoder.Err();
  tnc.DropClient();
  ASSERT_TRUE(tnc.Accept()) << decoder.Err();  // the decoder came back
  tnc.Send(Kiss(loggen::TelemetryFrame(PayloadNumber(2))));
  ASSERT_TRUE(WaitForLines(decoder, 2)) << decoder.Err();
  decoder.Signal(SIGINT);
  EXPECT_EQ(decoder.Wait(), 0);

  const auto records = JsonLines(decoder.Out());
  ASSERT_EQ(records.size(), 2u);
  // The expected counter is eight times the payload's last two bytes read big-endian: 8 × 0xDB01 =
  // 8 × 56065 = 448520.
  EXPECT_EQ(records[0]["counter"], 8 * (0xDB * 256 + 1));
  // The second record is numbered 2, so numbering carries across the reconnect and the cut-off
  // frame made no record.
  EXPECT_EQ(records[1]["record"], 2);
  const std::string err = decoder.Err();
  const std::string name = "127.0.0.1:" + tnc.Port();
  EXPECT_NE(err.find("connection to " + name + " lost (closed by the TNC)"), std::string::npos) << err;
  EXPECT_NE(err.find("retrying in 1 s"), std::string::npos) << err;
  // The summary covers both connections: frame 1 and frame 2, with frame 9 as the one cut off.
  EXPECT_NE(err.find(name + ": 2 frames: 2 telemetry, 0 stamp, 0 other, 0 malformed; 1 cut off at the end"),
            std::string::npos)
      << err;
}

TEST(Live, NothingListeningIsRetriedUntilInterrupted) {
  std::string port;
  {
    // The server is scoped so it is gone before the decoder starts, leaving a port with nothing
    // listening.
    KissServer closed;
    port = closed.Port();
  }
  testing::StartedProgram decoder(TARNEVO5_DECODE, {"--kiss-tcp", "127.0.0.1:" + port});
  // Seeing the retry message shows at least one connect attempt failed before the interrupt.
  ASSERT_TRUE(WaitForError(decoder, "retrying in 1 s")) << decoder.Err();
  decoder.Signal(SIGINT);
  EXPECT_EQ(decoder.Wait(), 0);
  EXPECT_NE(decoder.Err().find("cannot connect to 127.0.0.1:" + port + " (Connection refused)"), std::string::npos)
      << decoder.Err();
}

TEST(Live, InputThatIsNotKissIsNamedOnce) {
  KissServer server;
  testing::StartedProgram decoder(TARNEVO5_DECODE, {"--kiss-tcp", server.Port(), "-f", "json"});
  ASSERT_TRUE(server.Accept()) << decoder.Err();
  const std::string text = "AFSK1200: fm QR9SAT-0 to QR9GND-0 UI^ pid=F0\n";
  // Thirty lines of another decoder's text, with no FEND in them.
  for (int i = 0; i < 30; ++i) server.Send(Bytes(text.begin(), text.end()));
  const std::string line = "127.0.0.1:" + server.Port() + ": no KISS frames found (KISS frames begin and end with the byte C0, "
                                           "with a command byte 00 before each AX.25 frame); it looks like the "
                                           "text of another decoder (multimon-ng)\n";
  // The whole message, up to its newline, must appear.
  ASSERT_TRUE(WaitForError(decoder, line)) << decoder.Err();
  // A real frame after the text must still decode; CountOf below checks that the message was
  // printed only once.
  server.Send(Kiss(loggen::TelemetryFrame(PayloadNumber(1))));
  ASSERT_TRUE(WaitForLines(decoder, 1)) << decoder.Err();
  decoder.Signal(SIGINT);
  EXPECT_EQ(decoder.Wait(), 0);
  EXPECT_EQ(CountOf(decoder.Err(), "no KISS frames found"), 1u) << decoder.Err();
  // A port that speaks AGW sends nothing unasked: its number is hint enough.
  EXPECT_NE(sources::ConnectedLine({"127.0.0.1", "8000"}).find("KISS over TCP is usually on port 8001"),
            std::string::npos);
}

// A log that goes on (standard input, a FIFO, a terminal) is read as it comes: each
// record is printed before the input ends, and its end is a normal one.
TEST(StreamLog, RecordsArePrintedAsTheBytesArrive) {
  // With SIGPIPE ignored, writing to a reader that has gone returns an error instead of killing
  // the test process.
  signal(SIGPIPE, SIG_IGN);
  for (const std::string kind : {"pipe", "fifo", "terminal"}) {
    SCOPED_TRACE(kind);
    testing::TempDir dir;
    // "-" makes the decoder read standard input; the pipe case passes its read end as that input.
    std::string log = "-";
    int input = -1, writer = -1;
    if (kind == "pipe") {
      int ends[2];
      // O_CLOEXEC keeps the write end out of the decoder; if the decoder held a writer, its input
      // would never reach end of file.
      ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
      input = ends[0];
      writer = ends[1];
    } else if (kind == "fifo") {
      log = dir / "kiss.fifo";
      ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
    } else {
      // The pseudo-terminal master is the writer; the decoder opens the slave by the name from
      // ptsname.
      writer = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      ASSERT_TRUE(writer >= 0 && grantpt(writer) == 0 && unlockpt(writer) == 0);
      log = ptsname(writer);
    }
    testing::StartedProgram decoder(TARNEVO5_DECODE, {log, "-f", "json", "--summary"}, input, -1);
    // The parent closes its copy of the read end; only the decoder reads the pipe.
    if (input >= 0) close(input);
    // Opening a FIFO for writing blocks until a reader opens it, so this returns only once the
    // decoder has the FIFO open.
    if (kind == "fifo") writer = open(log.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the reader
    if (kind == "terminal") {
      // Bytes must wait until the decoder made the terminal raw.
      ASSERT_TRUE(testing::WaitUntil(10, [&] {
        termios settings{};
        // In canonical mode the terminal would hold bytes until a newline, and KISS frames contain
        // none.
        return tcgetattr(writer, &settings) == 0 && (settings.c_lflag & ICANON) == 0;
      }));
    }
    ASSERT_GE(writer, 0);
    for (int n = 1; n <= 2; ++n) {
      const Bytes frame = Kiss(loggen::TelemetryFrame(PayloadNumber(n)));
      // Each frame is written whole, and its record is waited for before the next write; this
      // shows records are printed as bytes arrive, not when input ends.
      ASSERT_EQ(write(writer, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
      ASSERT_TRUE(WaitForLines(decoder, static_cast<std::size_t>(n))) << decoder.Err();
    }
    // Closing the writer ends the input, as end of file or a terminal hangup; the decoder must
    // exit by itself with status 0.
    close(writer);
    ASSERT_TRUE(decoder.WaitFor(10));
    EXPECT_EQ(decoder.Status(), 0);
    // For a stream log the summary is matched exactly, including its count of bytes outside
    // frames.
    EXPECT_EQ(decoder.Err(), log + ": 2 frames: 2 telemetry, 0 stamp, 0 other, 0 malformed; 0 cut off at the end; "
                                   "0 bytes outside frames\n");
    EXPECT_EQ(JsonLines(decoder.Out()).size(), 2u);
  }
}

TEST(Live, HostNameIsResolved) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // `found` is freed only when resolution succeeded; otherwise the test is skipped.
  if (getaddrinfo("localhost", nullptr, &hints, &found) != 0) GTEST_SKIP() << "localhost does not resolve here (no /etc/hosts)";
  freeaddrinfo(found);
  KissServer tnc;
  testing::StartedProgram decoder(TARNEVO5_DECODE, {"--kiss-tcp", "localhost:" + tnc.Port()});
  ASSERT_TRUE(tnc.Accept()) << decoder.Err();
  // The connected message names the host as the user typed it, not the resolved address.
  ASSERT_TRUE(WaitForError(decoder, "connected to localhost:" + tnc.Port())) << decoder.Err();
  decoder.Signal(SIGINT);
  EXPECT_EQ(decoder.Wait(), 0);
}

TEST(Live, SavedLogIsAppendedStampedAndReadsBackToTheSameRecords) {
  testing::TempDir dir;
  const std::string saved = dir / "live.kss";
  // An earlier session's frame stays at the start of the log.
  const Bytes earlier = Kiss(loggen::TelemetryFrame(PayloadNumber(7)));
  // The log file already exists before the decoder runs.
  ASSERT_TRUE(loggen::WriteFile(saved, earlier));

  KissServer tnc;
  testing::StartedProgram decoder(TARNEVO5_DECODE,
                                  {"--kiss-tcp", tnc.Port(), "--save", saved, "--report", "-f", "json"});
  ASSERT_TRUE(tnc.Accept()) << decoder.Err();
  // Another station's frame, with 0xC0 in its information field so that saving it needs an escape.
  const Bytes other = Kiss(loggen::Frame(0, "APRS", 0, "DL1ABC", 0, Bytes{'h', 'i', 0xC0}));
  Bytes sent = Kiss(loggen::TelemetryFrame(PayloadNumber(1)));
  sent.insert(sent.end(), other.begin(), other.end());
  const Bytes second = Kiss(loggen::TelemetryFrame(PayloadNumber(2)));
  sent.insert(sent.end(), second.begin(), second.end());
  tnc.Send(sent);
  ASSERT_TRUE(WaitForLines(decoder, 2)) << decoder.Err();
  decoder.Signal(SIGINT);
  EXPECT_EQ(decoder.Wait(), 0) << decoder.Err();

  const std::string log = testing::ReadWholeFile(saved);
  // The earlier frame is still the log's prefix: the decoder appended, it did not truncate.
  EXPECT_EQ(log.substr(0, earlier.size()), std::string(earlier.begin(), earlier.end()));
  EXPECT_NE(log.find(std::string(other.begin(), other.end())), std::string::npos) << "frames are saved unchanged";

  const auto printed = JsonLines(decoder.Out());
  ASSERT_EQ(printed.size(), 2u);
  TelemetryDecoder reader;
  const ReadResult result = reader.ReadLogFile(saved);
  // Three frames were received (two telemetry and the other station's), and each got a stamp
  // frame; the earlier frame has none.
  EXPECT_EQ(result.Stats.StampFrames, 3u);  // one before each received frame
  // Three records: the earlier frame 7 and the two received telemetry frames; the other station's
  // frame makes no record.
  ASSERT_EQ(reader.RecordCount(), 3u);
  // The earlier session's record has no stamp, because no stamp frame precedes it.
  EXPECT_EQ(reader.Records()[0].Stamp().view(), "");
  for (std::size_t i = 0; i < 2; ++i) {
    // Reading the saved log back yields the same monitor lines and stamps the live run printed.
    EXPECT_EQ(reader.Records()[i + 1].MonitorLine().view(), printed[i]["monitor_line"].get<std::string>());
    EXPECT_EQ(reader.Records()[i + 1].Stamp().view(), printed[i]["stamp"].get<std::string>());
  }

  // The report covers the whole log and ends with the summary of its last record.
  const std::string report = testing::ReadWholeFile(dir / "live.tlm");
  // rfind at position 0 checks that the report starts with this header.
  EXPECT_EQ(report.rfind("TARNEVO-5 AFSK Telemetry Decoder\r\n", 0), 0u);
  EXPECT_NE(report.find("QR9SAT>QR9GND:  D0 14 07 C0 03 DB 07 \r\n"), std::string::npos) << report;
  // A report line is the stamp, two spaces, the monitor line and CRLF.
  EXPECT_NE(report.find(printed[1]["stamp"].get<std::string>() + "  QR9SAT>QR9GND:  D0 14 02 C0 03 DB 02 \r\n"),
            std::string::npos);
  EXPECT_NE(report.find("\r\n\r\nAPD Status          : OPERATION\r\n"), std::string::npos);
}

// A longer one is saved cut off, as malformed: the fault table's EndlessFrame row.
TEST(Live, FrameAsLongAsLiveInputKeepsIsDecodedAndSavedWhole) {
  testing::TempDir dir;
  const std::string saved = dir / "live.kss";
  KissServer tnc;
  testing::StartedProgram decoder(TARNEVO5_DECODE,
                                  {"--kiss-tcp", tnc.Port(), "--save", saved, "-f", "json", "--summary"});
  ASSERT_TRUE(tnc.Accept()) << decoder.Err();
  Bytes frame = loggen::TelemetryFrame(PayloadNumber(1));
  // The frame is padded with 0x55 to two bytes under kMaxRawFrameBytes; the payload's C0 and DB
  // each escape to two bytes and two FENDs wrap it, so (max − 2) + 2 + 2 = max + 2.
  frame.resize(kMaxRawFrameBytes - 2, 0x55);  // read as a file reads it: by the first bytes
  ASSERT_EQ(Kiss(frame).size(), kMaxRawFrameBytes + 2) << "with its two escapes and FENDs";
  const Bytes sent = Kiss(frame);
  tnc.Send(sent);
  ASSERT_TRUE(WaitForLines(decoder, 1)) << decoder.Err();
  decoder.Signal(SIGINT);
  EXPECT_EQ(decoder.Wait(), 0) << decoder.Err();

  EXPECT_EQ(JsonLines(decoder.Out()).size(), 1u);
  EXPECT_NE(decoder.Err().find(": 1 frames: 1 telemetry, 0 stamp, 0 other, 0 malformed; 0 cut off"), std::string::npos)
      << decoder.Err();
  const std::string log = testing::ReadWholeFile(saved);
  // The log must end with exactly the sent bytes and hold more before them.
  EXPECT_TRUE(log.size() > sent.size() && log.compare(log.size() - sent.size(), sent.size(),
                                                       std::string(sent.begin(), sent.end())) == 0)
      << "the frame is saved whole, after its stamp frame";
  TelemetryDecoder reader;
  (void)reader.ReadLogFile(saved);
  EXPECT_EQ(reader.RecordCount(), 1u);
}

// Host and port are compared only when `valid` is true.
struct EndpointCase {
  const char* name;
  const char* text;
  bool valid;
  const char* host;
  const char* port;
};

class Endpoint : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(Endpoint, ParsesHostAndPort) {
  const EndpointCase& c = GetParam();
  const auto endpoint = sources::ParseEndpoint(c.text);
  // Invalid text must give an empty optional.
  ASSERT_EQ(endpoint.has_value(), c.valid);
  if (!c.valid) return;
  EXPECT_EQ(endpoint->Host, c.host);
  EXPECT_EQ(endpoint->Port, c.port);
}

// The lambda turns each case's `name` into the test's name suffix, so names must be unique
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, Endpoint,
    ::testing::Values(EndpointCase{"HostAndPort", "tnc.local:8001", true, "tnc.local", "8001"},
                      EndpointCase{"PortAlone", "8001", true, "127.0.0.1", "8001"},
                      EndpointCase{"ColonPort", ":8001", true, "127.0.0.1", "8001"},
                      EndpointCase{"BracketedIpv6", "[::1]:8001", true, "::1", "8001"},
                      EndpointCase{"PortZero", "host:0", false, "", ""},
                      EndpointCase{"PortTooLarge", "65536", false, "", ""},
                      EndpointCase{"NotANumber", "host:kiss", false, "", ""},
                      EndpointCase{"NoPort", "host:", false, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// `device` and `baud` are compared only for valid cases.
struct SerialCase {
  const char* text;
  bool valid;
  const char* device;
  int baud;
};

TEST(SerialPort, DeviceAndRate) {
  // With no rate, 9600 is expected; a colon-separated suffix like 1234 that is refused makes the
  // whole text invalid, while non-digit suffixes stay part of the device name.
  for (const SerialCase& c : {SerialCase{"/dev/ttyUSB0", true, "/dev/ttyUSB0", 9600},
                              SerialCase{"/dev/ttyUSB0:1200", true, "/dev/ttyUSB0", 1200},
                              SerialCase{"/dev/rfcomm0:230400", true, "/dev/rfcomm0", 230400},
                              // A name with a colon of its own keeps it: only digits make a rate.
                              SerialCase{"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", true,
                                         "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", 9600},
                              SerialCase{"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0:19200", true,
                                         "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0", 19200},
                              SerialCase{"/dev/serial/by-id/usb-FTDI:port0", true, "/dev/serial/by-id/usb-FTDI:port0",
                                         9600},
                              SerialCase{"/dev/ttyS0:1234", false, "", 0},
                              SerialCase{":9600", false, "", 0},
                              SerialCase{"", false, "", 0}}) {
    // Empty text, or a rate with no device, must give an empty optional.
    const auto port = sources::ParseSerialPort(c.text);
    ASSERT_EQ(port.has_value(), c.valid) << c.text;
    if (!c.valid) continue;
    EXPECT_EQ(port->Device, c.device);
    EXPECT_EQ(port->Baud, c.baud);
  }
}

}  // namespace
}  // namespace tarnevo5
