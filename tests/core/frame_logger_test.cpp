// SPDX-License-Identifier: GPL-3.0-or-later
// The logger of received frames: what it appends to, what it refuses, and that the log
// holds whole frames only, whatever stops a write.
#include "frame_logger.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "exclusive_lock.h"
#include "file_lock.h"
#include "log_reader.h"
#include "loggen.h"
#include "test_files.h"

namespace tarnevo5 {
namespace {

// Opens FrameLogger on a log in a temporary folder and reads the result back with
// TelemetryDecoder. It checks which existing files the logger appends to and which it refuses,
// that a second logger on the same file is refused until the first closes, and that a write
// stopped by the file size limit leaves only whole frames. Each saved frame is followed on
// read-back by a stamp frame built from the milliseconds given, so kNoon reads back as Sat 13 Dec
// 2025 12:00:00 UT. kA is the payload of every telemetry frame saved.
const loggen::Payload kA{0xD0, 0x14, 0x7D, 0x05, 0x03, 0x00, 0x3F};
constexpr std::uint64_t kNoon = 1765627200000;  // 2025-12-13 12:00:00 UTC

std::string Text(const loggen::Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// A log as the logger writes one: a stamp frame, then the given number of telemetry frames, each
// wrapped with KISS framing.
std::string KissLog(int telemetryFrames) {
  loggen::Bytes log;
  loggen::AppendKiss(log, loggen::StampFrame("RCVD Tue 10 Mar 2009 14:22:07 UT"));
  for (int i = 0; i < telemetryFrames; ++i) loggen::AppendKiss(log, loggen::TelemetryFrame(kA));
  return Text(log);
}

ReadResult ReadBack(const std::string& path, TelemetryDecoder& decoder) { return decoder.ReadLogFile(path); }

class Logger : public ::testing::Test {
 protected:
  // The second-saver refusal below depends on this locker. TearDown removes it so that it does not
  // carry over into other tests.
  void SetUp() override { SetFileLocker(LockFileExclusively); }
  void TearDown() override { SetFileLocker(nullptr); }
  testing::TempDir dir_;
  std::string path_ = dir_ / "saved.kss";
};

TEST_F(Logger, AppendsToALogOrANewFileAndRefusesAnyOtherFile) {
  struct Case {
    const char* name;
    std::optional<std::string> before;  // none: no such file
    const char* refusal;                // empty: the frame is appended
    std::uint64_t records, malformed;   // read back afterwards
  };
  const std::string log = KissLog(2);
  // Dropping the last five bytes removes the closing FEND, so the file ends inside the second
  // telemetry frame. Read back, that gives the first frame, one malformed fragment and the new
  // frame: 2 records and 1 malformed.
  const std::string cut = log.substr(0, log.size() - 5);
  // A stamp-only log followed by an opened frame that stops on an escape byte. After the append,
  // the new frame is the only record and the fragment is the one malformed frame.
  const std::string cutAtEscape = KissLog(0) + std::string("\xC0\x00\xDB", 3);
  // The RIFF header is built with an explicit length of 16 so that its zero bytes stay in the
  // string.
  for (const Case& c : std::initializer_list<Case>{
           {"missing", std::nullopt, "", 1, 0},
           {"empty", std::string(), "", 1, 0},
           {"a log", log, "", 3, 0},
           // A logger killed mid-frame: the fragment is closed so that the reader drops it
           // instead of taking the new frame's bytes into it.
           {"a log ending mid-frame", cut, "", 2, 1},
           {"a log ending inside an escape", cutAtEscape, "", 1, 1},
           {"a recording", std::string("RIFF\x24\0\0\0WAVEfmt ", 16), "not a KISS log", 0, 0},
           {"a text", std::string("QR9SAT>QR9GND: D0 14\n"), "not a KISS log", 0, 0},
       }) {
    SCOPED_TRACE(c.name);
    // Each case starts from its own file state, because the previous case left a log behind.
    std::filesystem::remove(path_);
    if (c.before) testing::WriteWholeFile(path_, *c.before);
    FrameLogger logger;
    const MaybeFailure failure = logger.Open(path_);
    // An empty refusal text marks a case in which the frame must be appended.
    if (*c.refusal != '\0') {
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->File, path_);
      EXPECT_NE(failure->Reason.find(c.refusal), std::string::npos) << failure->Reason;
      EXPECT_EQ(testing::ReadWholeFile(path_), *c.before) << "a file that is not ours is left as it is";
      continue;
    }
    ASSERT_FALSE(failure) << failure->Message();
    ASSERT_TRUE(logger.SaveFrame(loggen::TelemetryFrame(kA), kNoon));
    EXPECT_FALSE(logger.Close());
    const std::string after = testing::ReadWholeFile(path_);
    // Whatever the file held before must still be its exact prefix.
    EXPECT_EQ(after.substr(0, c.before.value_or("").size()), c.before.value_or("")) << "nothing before is changed";
    TelemetryDecoder decoder;
    const ReadResult read = ReadBack(path_, decoder);
    EXPECT_EQ(read.Stats.TelemetryRecords, c.records);
    EXPECT_EQ(read.Stats.MalformedFrames, c.malformed);
    EXPECT_EQ(read.Stats.CutOffFrames, 0u);
    // The last record is the frame just saved, stamped from kNoon.
    EXPECT_EQ(decoder.Records()[decoder.RecordCount() - 1].Stamp().view(), "Sat 13 Dec 2025 12:00:00 UT");
  }
}

// The lock lasts from Open to Close. While the first logger holds it, a second Open fails with the
// quoted message and leaves that logger closed. After Close the same Open succeeds, and both of
// the first logger's frames read back.
TEST_F(Logger, ASecondSaverIsRefusedUntilTheFirstCloses) {
  FrameLogger first, second;
  ASSERT_FALSE(first.Open(path_));
  ASSERT_TRUE(first.SaveFrame(loggen::TelemetryFrame(kA), kNoon));
  const MaybeFailure refused = second.Open(path_);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->Message(), path_ + ": another program is saving frames to this log");
  EXPECT_FALSE(second.IsOpen());
  ASSERT_TRUE(first.SaveFrame(loggen::TelemetryFrame(kA), kNoon + 1000));
  EXPECT_FALSE(first.Close());
  EXPECT_FALSE(second.Open(path_)) << "the lock goes with the first logger";
  TelemetryDecoder decoder;
  EXPECT_EQ(ReadBack(path_, decoder).Stats.TelemetryRecords, 2u);
}

// A full disk, as the file size limit shows it: the write that does not fit is cut back,
// and the log holds the whole frames before it and nothing after.
TEST_F(Logger, AWriteTheDiskCannotTakeLeavesWholeFramesOnly) {
  FrameLogger logger;
  ASSERT_FALSE(logger.Open(path_));
  // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with an error instead of the signal
  // ending the test process.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit small = before;
  // Only the soft limit is lowered, so it can be raised back to the saved value afterwards.
  small.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::size_t saved = 0, written = 0;
  // Batches of three frames are written until the logger reports failure. Write returns the frames
  // written whole, so saved sums them and written keeps the last batch's count.
  for (int batch = 0; batch < 20 && !logger.Failed(); ++batch) {
    for (int i = 0; i < 3; ++i) logger.AddFrame(loggen::TelemetryFrame(kA), kNoon + static_cast<std::uint64_t>(batch) * 1000);
    written = logger.Write();
    saved += written;
  }
  // The limit and the signal are restored before any assertion, so an early return cannot leave
  // later tests with a 1000-byte limit.
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);
  ASSERT_TRUE(logger.Failed());
  EXPECT_LT(written, 3u) << "the last batch did not fit whole";
  const MaybeFailure failure = logger.TakeFailure();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->File, path_);
  EXPECT_FALSE(logger.TakeFailure()) << "told once";
  // Once a write has failed, the logger keeps no further frame.
  EXPECT_FALSE(logger.SaveFrame(loggen::TelemetryFrame(kA), kNoon)) << "nothing is kept after a failure";
  static_cast<void>(logger.Close());  // the failure was told above
  EXPECT_LE(std::filesystem::file_size(path_), 1000u);
  TelemetryDecoder decoder;
  const ReadResult read = ReadBack(path_, decoder);
  // Read back, the log must hold exactly the frames counted as written, each with its stamp frame,
  // and no fragment of the batch that was cut.
  EXPECT_EQ(read.Stats.TelemetryRecords, saved);
  EXPECT_EQ(read.Stats.MalformedFrames + read.Stats.CutOffFrames, 0u);
  EXPECT_EQ(read.Stats.StampFrames, saved) << "each frame with its stamp";
}

}  // namespace
}  // namespace tarnevo5
