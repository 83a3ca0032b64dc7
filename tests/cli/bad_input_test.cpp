// SPDX-License-Identifier: GPL-3.0-or-later
// Bad inputs, each through ReadLogFile and through tarnevo5-decode: what is said, what
// is decoded, and which files are on disk before and after. Nothing may crash, grow
// without bound, or touch a file that is not the log's own report.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "log_reader.h"
#include "loggen.h"
#include "read_stream.h"
#include "report_session.h"
#include "run_program.h"
#include "test_files.h"

namespace tarnevo5 {
namespace {

namespace fs = std::filesystem;
using loggen::Bytes;

// kA has bytes KISS must escape nowhere, but kLineA is what its monitor line reads.
const loggen::Payload kA{0xD0, 0x14, 0x7D, 0x05, 0x03, 0x00, 0x3F};
const loggen::Payload kB{0xD0, 0xFF, 0x00, 0xFF, 0x01, 0x01, 0x02};
const std::string kLineA = "QR9SAT>QR9GND:  D0 14 7D 05 03 00 3F ";
const std::string kLineB = "QR9SAT>QR9GND:  D0 FF 00 FF 01 01 02 ";
// 100 MiB, far more than the memory limit on the program allows it to hold.
constexpr std::uintmax_t kHundredMegabytes = 100ull << 20;
// Far below the 100 MB inputs, so that a program holding its input in memory fails; above
// what the program takes with nothing to read under the sanitizers (53 MB, with the TLS and
// database libraries sharing links in).
constexpr long kMaxRssKilobytes = 64 * 1024;

// Each frame is wrapped as KISS and appended in the order given.
Bytes Kiss(std::initializer_list<Bytes> frames) {
  Bytes out;
  for (const Bytes& frame : frames) loggen::AppendKiss(out, frame);
  return out;
}

// A stamp, telemetry A, a frame of another station, telemetry B.
Bytes GoodLog() {
  return Kiss({loggen::StampFrame("RCVD Tue 10 Mar 2009 14:22:07 UT"), loggen::TelemetryFrame(kA),
               loggen::Frame(0, "APRS", 0, "DL1ABC", 0, Bytes(20, 'a')), loggen::TelemetryFrame(kB)});
}

// Checking the size confirms the write really happened before the row goes on.
void Write(const fs::path& path, const Bytes& bytes) {
  testing::WriteWholeFile(path.string(), std::string(bytes.begin(), bytes.end()));
  ASSERT_EQ(fs::file_size(path), bytes.size()) << path;
}

// Bytes, then zeros up to `size`, written sparse: no 100 MB ever sits in memory.
void WriteSparse(const fs::path& path, const Bytes& head, std::uintmax_t size) {
  Write(path, head);
  // Growing the file past its head appends zeros without writing them, so the rest of the file is
  // a hole.
  fs::resize_file(path, size);
}

Bytes RandomBytes(std::size_t n, std::uint64_t seed) {
  // A fixed seed gives the same bytes on every run, so the random rows are repeatable.
  loggen::Random random(seed);
  Bytes out(n);
  for (auto& b : out) b = random.Byte();
  return out;
}

// What a file is: "dir" for a folder, else its size and a hash of its bytes.
std::string Fingerprint(const fs::path& path) {
  if (fs::is_directory(path)) return "dir";
  if (fs::is_fifo(path)) return "fifo";  // opening it would wait for a writer
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened, such as one with no permissions, is told apart by its size
  // alone, and it still compares equal before and after.
  if (!in) return "unreadable " + std::to_string(fs::file_size(path));
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  std::vector<char> chunk(1 << 16);
  // The last read fails at end of file but may still have filled part of the chunk, and gcount
  // lets those bytes into the hash.
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i)
      hash = (hash ^ static_cast<unsigned char>(chunk[static_cast<std::size_t>(i)])) * 1099511628211ull;
  }
  return std::to_string(fs::file_size(path)) + " " + std::to_string(hash);
}

// Every file and folder under dir, by relative path.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  // The keys are relative, so both tests' folders can be compared with their own earlier state.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    files[fs::relative(entry.path(), dir).string()] = Fingerprint(entry.path());
  return files;
}

struct BadInput {
  const char* name;
  void (*make)(const fs::path& dir);      // creates the row's files in an empty folder
  std::vector<std::string> logs;          // relative to the folder; "-" is standard input
  const char* stdinFile;                  // relative; for "-"
  bool report;                            // the report option / --report
  bool permissionBits;                    // needs permission bits, which do not stop root
  int status;                             // exit status of tarnevo5-decode
  std::string errors;                     // failure lines, "{dir}" for the folder
  std::vector<std::string> monitorLines;  // of all records decoded, in order
  std::map<std::string, int> newReports;  // report created -> record blocks in it
  // Counts over all reads; -1 where the row does not pin them.
  std::int64_t frames = -1, malformed = -1, cutOff = -1, outside = -1;
  std::string commandLineNotes = "";  // lines only tarnevo5-decode prints, after the failures
};

std::string Expand(std::string text, const fs::path& dir) {
  // Every "{dir}" is replaced; 5 is the length of that marker.
  for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir.string());
  return text;
}

// "PATH: reason" lines with the program's name in front, as tarnevo5-decode prints them.
std::string AsProgramErrors(const std::string& lines) {
  std::string out;
  // Each line is expected to end in "\n", as every row's failures and notes do. An empty text
  // gives an empty text.
  for (std::size_t at = 0; at < lines.size();) {
    const std::size_t end = lines.find('\n', at);
    out += "tarnevo5-decode: " + lines.substr(at, end - at + 1);
    at = end + 1;
  }
  return out;
}

std::vector<std::string> MonitorLinesIn(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  // Monitor lines are found by the satellite's call, in standard output and in reports alike. Each
  // ends at the first CR or LF, so the CRLF lines of a report give the same text as printed lines.
  while ((at = text.find("QR9SAT>", at)) != std::string::npos) {
    const std::size_t end = text.find_first_of("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    at = end;
  }
  return lines;
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  // Occurrences are counted without overlap, by moving past each match.
  for (std::size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++n;
  return n;
}

#if defined(__SANITIZE_ADDRESS__)
// The first test covers GCC's macro, the second Clang's feature check.
constexpr bool kAddressSanitizer = true;  // reserves terabytes of address space for itself
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif
// 256 MiB of address space, more than the program needs but far less than a 100 MB input held
// twice.
constexpr rlim_t kAddressSpaceLimit = rlim_t{256} << 20;

// tarnevo5-decode with its output collected and its peak resident memory as the kernel
// counted it for this one child (wait4): an exact figure that cannot flake. Without
// AddressSanitizer it also runs under an address-space limit, so that memory merely
// reserved in proportion to the input fails too.
testing::ProgramRun RunMeasured(const std::vector<std::string>& args, const std::string& stdinPath,
                                long& peakKilobytes) {
  testing::TempDir dir;
  // Output goes to files in a folder of this run's own, read back after the child ends.
  const std::string out = dir / "out", err = dir / "err";
  std::vector<std::string> argStrings{TARNEVO5_DECODE};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  // LC_ALL is forced to C.UTF-8 and any LC_ALL already set is dropped, while the rest of the
  // environment is passed on as it is.
  std::vector<std::string> envStrings{"LC_ALL=C.UTF-8"};
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string_view(*e).rfind("LC_ALL=", 0) != 0) envStrings.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  testing::ProgramRun run;
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(stdinPath.c_str(), O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Any failure to set up the child's standard streams ends it with 127, which then fails the
    // status check.
    if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(127);
    const rlimit limit{kAddressSpaceLimit, kAddressSpaceLimit};
    // The address-space limit is set only without AddressSanitizer, whose own reservations would
    // exceed it.
    if (!kAddressSanitizer && setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    // execve needs the full path of the program, as TARNEVO5_DECODE gives it. It returns only when
    // it failed.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (pid > 0) {
    int status = 0;
    rusage usage{};
    // wait4 waits for this child alone and fills its resource use, where ru_maxrss is the peak
    // resident set in kilobytes on Linux.
    wait4(pid, &status, 0, &usage);
    // A child ended by a signal, such as a crash, is given status -1, which no row expects.
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    peakKilobytes = usage.ru_maxrss;
  }
  run.Out = testing::ReadWholeFile(out);
  run.Err = testing::ReadWholeFile(err);
  return run;
}

// Each of the two tests builds its row's files in a folder of its own.
class BadInputs : public ::testing::TestWithParam<BadInput> {
 protected:
  void SetUp() override {
    // Root reads and writes regardless of permission bits, so such a row would not fail as it
    // must.
    if (GetParam().permissionBits && geteuid() == 0)
      GTEST_SKIP() << "running as root, which permission bits do not stop: this row cannot be made real here";
  }
  // Every entry gets its owner permissions back, so the removal of the temporary folders can enter
  // and delete all of them.
  void TearDown() override {
    // Give folders back their write bit so that they can be removed.
    for (const testing::TempDir* dir : {&coreDir_, &cliDir_})
      for (const auto& entry : fs::recursive_directory_iterator(dir->path()))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
  }

  // The files of the row after the run: what was there before, unchanged, and the new reports.
  void ExpectFilesAfter(const fs::path& dir, const std::map<std::string, std::string>& before) {
    // Each expected report must exist, begin with the program's header, and hold the given number
    // of monitor lines. It must also hold one status summary if it has blocks, and none if it has
    // none.
    const BadInput& c = GetParam();
    std::map<std::string, std::string> after = Snapshot(dir);
    for (const auto& [report, blocks] : c.newReports) {
      ASSERT_TRUE(after.count(report)) << report << " was not written";
      const std::string text = testing::ReadWholeFile((dir / report).string());
      EXPECT_EQ(text.rfind("TARNEVO-5 AFSK Telemetry Decoder\r\n", 0), 0u) << report;
      EXPECT_EQ(static_cast<int>(MonitorLinesIn(text).size()), blocks) << report;
      // The status summary follows the blocks when there are any.
      EXPECT_EQ(Count(text, "\r\nAPD Status          : "), blocks > 0 ? 1 : 0) << report;
      // Once checked, the report is set aside. Any other file that appeared, changed or vanished
      // then shows as a difference from the snapshot before.
      after.erase(report);
    }
    EXPECT_EQ(after, before) << "files other than the new reports changed";
  }

  testing::TempDir coreDir_;
  testing::TempDir cliDir_;
};

TEST_P(BadInputs, ReadLogFile) {
  // The same steps the command line takes, through the library: the logs in order, one decoder and
  // one report.
  const BadInput& c = GetParam();
  const fs::path dir = coreDir_.path();
  c.make(dir);
  const auto before = Snapshot(dir);

  ReportSession report;
  report.SetEnabled(c.report);
  TelemetryDecoder decoder;
  decoder.AddRecordSink(report);
  std::string errors;
  std::vector<std::string> lines;
  ReadStats total;
  for (const std::string& log : c.logs) {
    // A failed open must leave both the records and the report path as they were.
    const std::size_t recordsBefore = decoder.RecordCount();
    const std::string tlmBefore = report.TlmPath();
    ReadResult result;
    if (log == "-") {
      std::FILE* in = std::fopen((dir / c.stdinFile).c_str(), "rb");
      ASSERT_NE(in, nullptr);
      // Standard input is read as a stream named "standard input" from the row's file.
      result = testing::ReadStream(decoder, in, "standard input");
      std::fclose(in);
    } else {
      result = decoder.ReadLogFile((dir / log).string());
    }
    // A host as the command line is: the summary closes every report that was written.
    if (result.LogFailure) {
      errors += result.LogFailure->Message() + "\n";
      EXPECT_EQ(decoder.RecordCount(), recordsBefore) << "a log that cannot be opened changes nothing";
      EXPECT_EQ(report.TlmPath(), tlmBefore) << "a log that cannot be opened changes nothing";
      continue;
    }
    // A report that could not be written is a failure of its own, but the log's records still
    // count.
    if (result.ReportFailure) {
      errors += result.ReportFailure->Message() + "\n";
    } else if (c.report && log != "-") {
      // Standard input has no report of its own, so only named logs get the closing summary.
      EXPECT_FALSE(report.AppendClosingSummary(decoder.Records()));
    }
    // Each successful read replaces the decoder's records, so this adds only the current log's
    // lines. With three logs of which the middle one is missing, the lines are A, B from the first
    // and B from the third.
    for (const RecordView record : decoder.Records()) lines.emplace_back(record.MonitorLine().view());
    total.Frames += result.Stats.Frames;
    total.MalformedFrames += result.Stats.MalformedFrames;
    total.CutOffFrames += result.Stats.CutOffFrames;
    total.BytesOutsideFrames += result.Stats.BytesOutsideFrames;
  }
  EXPECT_EQ(errors, Expand(c.errors, dir));
  EXPECT_EQ(lines, c.monitorLines);
  // Only counts the row pins are checked; -1 leaves them free, as for random bytes whose C0s may
  // make frames.
  if (c.frames >= 0) {
    EXPECT_EQ(total.Frames, static_cast<std::uint64_t>(c.frames));
  }
  if (c.malformed >= 0) {
    EXPECT_EQ(total.MalformedFrames, static_cast<std::uint64_t>(c.malformed));
  }
  if (c.cutOff >= 0) {
    EXPECT_EQ(total.CutOffFrames, static_cast<std::uint64_t>(c.cutOff));
  }
  if (c.outside >= 0) {
    EXPECT_EQ(total.BytesOutsideFrames, static_cast<std::uint64_t>(c.outside));
  }
  ExpectFilesAfter(dir, before);
}

TEST_P(BadInputs, Tarnevo5Decode) {
  const BadInput& c = GetParam();
  const fs::path dir = cliDir_.path();
  c.make(dir);
  const auto before = Snapshot(dir);

  // Plain text output keeps the monitor lines searchable by call. Paths are made absolute because
  // the child does not run in the row's folder.
  std::vector<std::string> args{"--format", "text"};
  if (c.report) args.push_back("--report");
  for (const std::string& log : c.logs) args.push_back(log == "-" ? log : (dir / log).string());
  const std::string stdinPath = c.stdinFile ? (dir / c.stdinFile).string() : "/dev/null";
  long peakKilobytes = 0;
  const testing::ProgramRun run = RunMeasured(args, stdinPath, peakKilobytes);

  EXPECT_EQ(run.Status, c.status) << run.Err;
  // Standard error must be exactly the failures followed by the notes, each line prefixed with the
  // program's name.
  EXPECT_EQ(run.Err, AsProgramErrors(Expand(c.errors + c.commandLineNotes, dir)));
  EXPECT_EQ(MonitorLinesIn(run.Out), c.monitorLines);
  ExpectFilesAfter(dir, before);
  // The peak counts only this child, so a program that held the 100 MB inputs in memory, or grew
  // with them, fails here.
  EXPECT_LT(peakKilobytes, kMaxRssKilobytes) << "peak resident memory of tarnevo5-decode, in kB";
}

const std::vector<BadInput> kBadInputs{
    {.name = "MissingFileOthersStillRead",
     .make =
         [](const fs::path& d) {
           // other.kss holds only B, so its report has a single block.
           Write(d / "good.kss", GoodLog());
           Write(d / "other.kss", Kiss({loggen::TelemetryFrame(kB)}));
         },
     .logs = {"good.kss", "missing.kss", "other.kss"},
     .stdinFile = nullptr,
     .report = true,
     .permissionBits = false,
     .status = 1,
     .errors = "{dir}/missing.kss: cannot read log: No such file or directory\n",
     .monitorLines = {kLineA, kLineB, kLineB},
     .newReports = {{"good.tlm", 2}, {"other.tlm", 1}}},
    {.name = "DirectoryAsLog",
     .make =
         [](const fs::path& d) {
           Write(d / "good.kss", GoodLog());
           // A folder with a log's name, which cannot be read as a log.
           fs::create_directory(d / "folder.kss");
         },
     .logs = {"good.kss", "folder.kss"},
     .stdinFile = nullptr,
     .report = true,
     .permissionBits = false,
     .status = 1,
     .errors = "{dir}/folder.kss: cannot read log: Is a directory\n",
     .monitorLines = {kLineA, kLineB},
     .newReports = {{"good.tlm", 2}}},
    {.name = "NoReadPermission",
     .make =
         [](const fs::path& d) {
           Write(d / "locked.kss", GoodLog());
           // No permissions at all, so the log cannot even be opened; as a root test it would be
           // skipped.
           fs::permissions(d / "locked.kss", fs::perms::none);
         },
     .logs = {"locked.kss"},
     .stdinFile = nullptr,
     .report = true,
     .permissionBits = true,
     .status = 1,
     .errors = "{dir}/locked.kss: cannot read log: Permission denied\n",
     .monitorLines = {},
     .newReports = {}},
    {.name = "EmptyFile",
     .make = [](const fs::path& d) { Write(d / "empty.kss", {}); },
     .logs = {"empty.kss"},
     .stdinFile = nullptr,
     .report = true,
     .permissionBits = false,
     .status = 0,
     .errors = "",
     .monitorLines = {},
     .newReports = {{"empty.tlm", 0}},
     .frames = 0,
     .malformed = 0,
     .cutOff = 0,
     .outside = 0},
    {.name = "OnlyFends",
     .make = [](const fs::path& d) { Write(d / "fends.kss", Bytes(4096, 0xC0)); },
     .logs = {"fends.kss"},
     .stdinFile = nullptr,
     .report = true,
     .permissionBits = false,
     .status = 0,
     .errors = "",
     .monitorLines = {},
     .newReports = {{"fends.tlm", 0}},
     .frames = 0,
     .malformed = 0,
     .cutOff = 0,
     .outside = 0},
    {.name = "HundredMegabytesWithoutFend",
     .make = [](const fs::path& d) { WriteSparse(d / "big.kss", {}, kHundredMegabytes); },
     .logs = {"big.kss"},
     .stdinFile = nullptr,
     .report = true,
     .permissionBits = false,
     .status = 0,
     .errors = "",
     .monitorLines = {},
     .newReports = {{"big.tlm", 0}},
     .frames = 0,
     .malformed = 0,
     .cutOff = 0,
     .outside = static_cast<std::int64_t>(kHundredMegabytes),
     .commandLineNotes = "{dir}/big.kss: no KISS frames found (KISS frames begin and end with the byte C0, with a "
                         "command byte 00 before each AX.25 frame)\n"},
    {.name = "HundredMegabyteFrameCutOffByTheEnd",
     .make =
         [](const fs::path& d) { WriteSparse(d / "huge.kss", Kiss({loggen::TelemetryFrame(kA)}), kHundredMegabytes); },
     .logs = {"huge.kss"},
     .stdinFile = nullptr,
     .report = true,
     .permissionBits = false,
     .status = 0,
     .errors = "",
     .monitorLines = {kLineA},
     .newReports = {{"huge.tlm", 1}},
     .frames = 1,
     .malformed = 0,
     .cutOff = 1,
     .outside = 0},
    {.name = "FescAtTheVeryEnd",
     .make =
         [](const fs::path& d) {
           Bytes log = GoodLog();
           // A lone FESC after the last frame is counted as a frame cut off by the end: the four
           // frames of the good log plus one cut off.
           log.push_back(0xDB);
           Write(d / "fesc.kss", log);
         },
     .logs = {"fesc.kss"},
     .stdinFile = nullptr,
     .report = true,
     .permissionBits = false,
     .status = 0,
     .errors = "",
     .monitorLines = {kLineA, kLineB},
     .newReports = {{"fesc.tlm", 2}},
     .frames = 4,
     .malformed = 0,
     .cutOff = 1,
     .outside = 0},
    {.name = "RandomBytesAroundAFrame",
     .make =
         [](const fs::path& d) {
           // 64 KiB of random bytes on each side of a single kA frame. Whatever frames the noise
           // forms, only the frame of kA may decode as telemetry.
           Bytes log = RandomBytes(1 << 16, 5);
           const Bytes frame = Kiss({loggen::TelemetryFrame(kA)});
           const Bytes tail = RandomBytes(1 << 16, 6);
           log.insert(log.end(), frame.begin(), frame.end());
           log.insert(log.end(), tail.begin(), tail.end());
           Write(d / "random.kss", log);
         },
     .logs = {"random.kss"},
     .stdinFile = nullptr,
     .report = true,
     .permissionBits = false,
     .status = 0,
     .errors = "",
     .monitorLines = {kLineA},
     .newReports = {{"random.tlm", 1}}},
    {.name = "FrameOf100000Bytes",
     .make =
         [](const fs::path& d) {
           Bytes info(kA.begin(), kA.end());
           // The payload is kA followed by C0 filler, sized so the whole frame is 100 000 bytes
           // before KISS escaping. It still decodes with kA's monitor line.
           info.resize(100000 - loggen::TelemetryFrame(kA).size() + kA.size(), 0xC0);  // every filler byte escaped
           const Bytes frame = loggen::Frame(0, "QR9GND", 0, "QR9SAT", 0, info);
           ASSERT_EQ(frame.size(), 100000u);
           Write(d / "long.kss", Kiss({frame, loggen::TelemetryFrame(kB)}));
         },
     .logs = {"long.kss"},
     .stdinFile = nullptr,
     .report = true,
     .permissionBits = false,
     .status = 0,
     .errors = "",
     .monitorLines = {kLineA, kLineB},
     .newReports = {{"long.tlm", 2}},
     .frames = 2,
     .malformed = 0,
     .cutOff = 0,
     .outside = 0},
    {.name = "LogNamedTlm",
     .make = [](const fs::path& d) { Write(d / "A.TLM", GoodLog()); },
     .logs = {"A.TLM"},
     .stdinFile = nullptr,
     .report = true,
     .permissionBits = false,
     .status = 0,
     .errors = "",
     .monitorLines = {kLineA, kLineB},
     .newReports = {{"A.TLM.tlm", 2}}},
    {.name = "ReportInReadOnlyFolder",
     .make =
         [](const fs::path& d) {
           // The log stays readable, but the folder refuses the new report.
           fs::create_directory(d / "ro");
           Write(d / "ro" / "a.kss", GoodLog());
           // Read and search only: the log can be read but no file can be created beside it.
           fs::permissions(d / "ro", fs::perms::owner_read | fs::perms::owner_exec);
         },
     .logs = {"ro/a.kss"},
     .stdinFile = nullptr,
     .report = true,
     .permissionBits = true,
     .status = 1,
     .errors = "{dir}/ro/a.tlm: cannot write report: Permission denied\n",
     .monitorLines = {kLineA, kLineB},
     .newReports = {}},
    {.name = "ReportPathIsADirectory",
     .make =
         [](const fs::path& d) {
           Write(d / "a.kss", GoodLog());
           // A folder stands where the report would go, with a file in it that must survive
           // untouched.
           fs::create_directory(d / "a.tlm");
           Write(d / "a.tlm" / "kept", {1, 2, 3});
         },
     .logs = {"a.kss"},
     .stdinFile = nullptr,
     .report = true,
     .permissionBits = false,
     .status = 1,
     .errors = "{dir}/a.tlm: cannot write report: Is a directory\n",
     .monitorLines = {kLineA, kLineB},
     .newReports = {}},
    {.name = "ReportPathIsAFifo",
     .make =
         [](const fs::path& d) {
           Write(d / "a.kss", GoodLog());
           // A FIFO where the report would go; opening it for writing would wait for a reader, so
           // the program must refuse it first.
           ASSERT_EQ(mkfifo((d / "a.tlm").c_str(), 0600), 0);
         },
     .logs = {"a.kss"},
     .stdinFile = nullptr,
     .report = true,
     .permissionBits = false,
     .status = 1,
     .errors = "{dir}/a.tlm: cannot write report: not a regular file (a FIFO)\n",
     .monitorLines = {kLineA, kLineB},
     .newReports = {}},
    // Any C0 in its sound would make frames: named and not read at all by the command line
    // (the window opens it as the recording it is).
    {.name = "RecordingGivenAsLog",
     .make =
         [](const fs::path& d) {
           // A WAV header followed by random bytes as its sound. Only the command line refuses it,
           // with status 1 and a note; the library reads it as bytes.
           const std::string header("RIFF\x24\0\x10\0WAVEfmt \x10\0\0\0", 20);
           Bytes wave(header.begin(), header.end());
           const Bytes sound = RandomBytes(1 << 16, 7);
           wave.insert(wave.end(), sound.begin(), sound.end());
           Write(d / "noise.wav", wave);
         },
     .logs = {"noise.wav"},
     .stdinFile = nullptr,
     .report = false,
     .permissionBits = false,
     .status = 1,
     .errors = "",
     .monitorLines = {},
     .newReports = {},
     .commandLineNotes = "{dir}/noise.wav: a WAV recording, not KISS: nothing is read from it (decode it with "
                         "--audio)\n"},
    {.name = "LogGivenTwice",
     .make = [](const fs::path& d) { Write(d / "a.kss", GoodLog()); },
     .logs = {"a.kss", "a.kss"},
     .stdinFile = nullptr,
     .report = true,
     .permissionBits = false,
     .status = 0,
     .errors = "",
     .monitorLines = {kLineA, kLineB, kLineA, kLineB},
     .newReports = {{"a.tlm", 2}},
     .frames = 8,
     .malformed = 0,
     .cutOff = 0,
     .outside = 0},
    {.name = "StandardInput",
     .make =
         [](const fs::path& d) {
           Bytes log = GoodLog();
           log.insert(log.end(), {0xC0, 0x00, 0xDB, 0x41, 0xC0, 0x00});  // a bad escape, then a cut-off frame
           // Five frames in all: the four of the good log plus the one with the bad escape, which
           // is malformed, and the one cut off by the end.
           Write(d / "in.kss", log);
         },
     .logs = {"-"},
     .stdinFile = "in.kss",
     .report = false,
     .permissionBits = false,
     .status = 0,
     .errors = "",
     .monitorLines = {kLineA, kLineB},
     .newReports = {},
     .frames = 5,
     .malformed = 1,
     .cutOff = 1,
     .outside = 0},
};

// Rows print by name in test output rather than as the bytes of their fields.
void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

// Each row's test takes its name from the row, so a failure names the bad input.
INSTANTIATE_TEST_SUITE_P(Rows, BadInputs, ::testing::ValuesIn(kBadInputs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnevo5
