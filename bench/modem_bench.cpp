// SPDX-License-Identifier: GPL-3.0-or-later
// The AFSK demodulator measured: frames decoded from a recording (and how many of them
// were never sent), speed in multiples of real time on one core, and memory over a long
// synthetic stream. Prints figures; bench/modem_compare.sh puts them beside Dire Wolf's.

#include <sndfile.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "afsk_receiver.h"
#include "fm_channel.h"
#include "modem_test_support.h"

namespace {

using tarnevo5::modem::AfskReceiver;
using tarnevo5::modem::DemodulatorDesign;
using tarnevo5::modem::HeardFrame;
using tarnevo5::modem::ReceiverOptions;
namespace support = tarnevo5::modem::testing;

// Rate is the file's sample rate in hertz; Samples keeps only the first channel, whatever the
// channel count.
struct Audio {
  int Rate = 0;
  std::vector<float> Samples;  // first channel
};

// Reads the whole file in one call and then picks out the first channel. If the file cannot be
// opened, it prints libsndfile's error and exits the process with status 2.
Audio ReadWav(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    std::cerr << path << ": " << sf_strerror(nullptr) << "\n";
    std::exit(2);
  }
  // The buffer holds frames times channels floats, because sf_readf_float counts in frames and
  // writes every channel of each frame interleaved.
  std::vector<float> all(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
  sf_readf_float(file, all.data(), info.frames);
  sf_close(file);
  Audio audio;
  audio.Rate = info.samplerate;
  // Stepping by the channel count takes the first sample of each frame: for stereo with three
  // frames, indices 0, 2 and 4 of the six.
  for (std::size_t i = 0; i < all.size(); i += static_cast<std::size_t>(info.channels)) audio.Samples.push_back(all[i]);
  return audio;
}

// A table of designs from a text file, one a line: name low high window spaceGainDb level...,
// with optional key=value fields among the levels (blank=K, undo=MICROSECONDS).
std::vector<DemodulatorDesign> ReadDesigns(const std::string& path) {
  // A file that cannot be opened gives an empty table, since the first getline fails and the loop
  // body never runs.
  std::vector<DemodulatorDesign> designs;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    // Blank lines and lines starting with '#' are skipped as comments.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    DemodulatorDesign d;
    fields >> d.Name >> d.PrefilterLowHz >> d.PrefilterHighHz >> d.WindowBits >> d.SpaceGainDb;
    for (std::string field; fields >> field;) {
      // rfind(prefix, 0) == 0 is a starts-with test, and the substr offsets skip the prefix:
      // "blank=0.9" sets BlankAbove to 0.9. Every other field is read as a slicer level, and
      // std::stof throws on one that is not a number.
      if (field.rfind("blank=", 0) == 0) d.BlankAbove = std::stof(field.substr(6));
      else if (field.rfind("undo=", 0) == 0) d.UndoDeemphasisUs = std::stof(field.substr(5));
      else d.SlicerLevels.push_back(std::stof(field));
    }
    designs.push_back(d);
  }
  return designs;
}

// Sets of frames keyed by their bytes as a string (a set of byte vectors draws a false
// -Wstringop-overread from GCC 12 at -O3).
using FrameSet = std::set<std::string>;
// Copies each byte into one char, building from iterators so zero bytes are kept; the set then
// orders and deduplicates frames by their exact contents.
std::string Key(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// Frames in hexadecimal, one a line, as tarnevo5-fm-set writes them.
FrameSet ReadHexFrames(const std::string& path) {
  // Exits with status 2 if the file cannot be opened. Identical lines collapse into one entry of
  // the set.
  FrameSet frames;
  std::ifstream in(path);
  if (!in) {
    std::cerr << path << ": cannot open\n";
    std::exit(2);
  }
  for (std::string line; std::getline(in, line);) {
    support::Bytes frame;
    // Reads two hex digits at a time; i + 1 < size drops an odd trailing digit, so "a2a" gives
    // just 0xa2. Empty lines give empty frames, which are not inserted.
    for (std::size_t i = 0; i + 1 < line.size(); i += 2)
      frame.push_back(static_cast<std::uint8_t>(std::stoi(line.substr(i, 2), nullptr, 16)));
    if (!frame.empty()) frames.insert(Key(frame));
  }
  return frames;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Reads the VmRSS line of the Linux /proc status file. atol skips the spaces after the colon and
// stops at " kB", so the value is in KiB; -1 when no such line is read.
long RssKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Any argument that is not a known flag becomes the WAV path, so the last one wins.
int Decode(const std::vector<std::string>& args) {
  ReceiverOptions options;
  std::string expectPath, hexPath, designsPath, wav;
  bool list = false, perDemodulator = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--fix") options.FixSingleBits = true;
    else if (args[i] == "--expect" && i + 1 < args.size()) expectPath = args[++i];
    else if (args[i] == "--expect-hex" && i + 1 < args.size()) hexPath = args[++i];
    else if (args[i] == "--designs" && i + 1 < args.size()) designsPath = args[++i];
    else if (args[i] == "--list") list = true;
    else if (args[i] == "--per-demodulator") perDemodulator = true;
    else wav = args[i];
  }
  FrameSet expected;
  if (!expectPath.empty()) {
    std::ifstream in(expectPath);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) expected.insert(Key(support::Ax25FromMonitor(line)));
  }
  // --expect-hex replaces whatever --expect loaded, so it wins when both are given.
  if (!hexPath.empty()) expected = ReadHexFrames(hexPath);
  const Audio audio = ReadWav(wav);
  AfskReceiver receiver = designsPath.empty() ? AfskReceiver(audio.Rate, options)
                                              : AfskReceiver(audio.Rate, ReadDesigns(designsPath), options);
  std::size_t decoded = 0, good = 0, falseFrames = 0, corrected = 0;
  FrameSet goodSeen;
  auto onFrame = [&](const HeardFrame& frame) {
    ++decoded;
    corrected += frame.Corrected ? 1 : 0;
    // With no expected set, every decoded frame counts as never sent; the summary then reports
    // decoded in the sent-frames column.
    const bool sent = expected.count(Key(frame.Bytes)) != 0;
    if (sent) {
      // insert().second is true only on a frame's first arrival, so repeats add to decoded but not
      // to good.
      good += goodSeen.insert(Key(frame.Bytes)).second ? 1 : 0;
    } else {
      ++falseFrames;
    }
    if (list) {
      // A '?' marks a frame that was never sent; then the end sample index in ten columns, then
      // the bytes with anything non-printable shown as '.'.
      std::printf("%s%10llu ", sent ? " " : "?", static_cast<unsigned long long>(frame.EndSample));
      for (std::uint8_t b : frame.Bytes) std::printf("%c", b >= 32 && b < 127 ? b : '.');
      std::printf("\n");
    }
  };
  const auto start = std::chrono::steady_clock::now();
  receiver.Process(audio.Samples, onFrame);
  // Flush hands over frames still pending at the end of the audio to the same callback, inside the
  // timed span.
  receiver.Flush(onFrame);
  const double seconds = Seconds(std::chrono::steady_clock::now() - start);
  // Speed is audio seconds over wall-clock seconds: 600 s of audio decoded in 12 s prints 50.0.
  const double duration = static_cast<double>(audio.Samples.size()) / audio.Rate;
  // decoded, distinct sent frames, frames never sent, corrected, speed
  std::printf("%zu %zu %zu %zu %.1f\n", decoded, expected.empty() ? decoded : good, falseFrames, corrected,
              duration / seconds);
  if (perDemodulator) {
    for (std::size_t i = 0; i < receiver.DemodulatorCount(); ++i)
      std::printf("  %-28s %llu\n", std::string(receiver.DemodulatorName(i)).c_str(),
                  static_cast<unsigned long long>(receiver.FramesFoundBy(i)));
  }
  return 0;
}

// Dire Wolf's atest run with -h on standard input: its frames (from the hexadecimal dump
// under each) counted against a list of frames sent, as "distinct-sent-frames false-frames".
int CountAtest(const std::vector<std::string>& args) {
  // Returns 2 when no file of sent frames is given.
  if (args.empty()) return 2;
  const FrameSet expected = ReadHexFrames(args[0]);
  FrameSet good;
  std::size_t falseFrames = 0;
  support::Bytes frame;
  // Commits the bytes collected so far as one frame. good is a set, so a frame decoded twice
  // counts once, while each unsent frame adds to falseFrames every time.
  auto finish = [&] {
    if (frame.empty()) return;
    if (expected.count(Key(frame)) != 0) good.insert(Key(frame));
    else ++falseFrames;
    frame.clear();
  };
  for (std::string line; std::getline(std::cin, line);) {
    // "  000:  a2 a4 72 ...  ..r." : an offset, then up to 16 bytes, then two spaces and text.
    std::size_t at = line.find_first_not_of(' ');
    // A dump line has a hex digit first, a colon three characters later, then two spaces and at
    // least one more character. For "  000:  a2 a4", at is 2, the colon is at 5, and the bytes
    // start at 8.
    const bool dump = at != std::string::npos && at + 6 < line.size() && line[at + 3] == ':' &&
                      line.compare(at + 4, 2, "  ") == 0 && std::isxdigit(static_cast<unsigned char>(line[at])) != 0;
    // Any other line ends the frame being collected.
    if (!dump) {
      finish();
      continue;
    }
    // Offset 000 starts a new dump, so two dumps with no line between them still split into two
    // frames.
    if (line.compare(at, 3, "000") == 0) finish();
    const std::size_t first = at + 6;
    // The bytes end at the double space before the text column, or at the end of the line.
    const std::size_t last = std::min(line.find("  ", first), line.size());
    std::istringstream bytes(line.substr(first, last - first));
    for (std::string hex; bytes >> hex;) frame.push_back(static_cast<std::uint8_t>(std::stoi(hex, nullptr, 16)));
  }
  // The last frame of the input is committed here, as no line follows it.
  finish();
  std::printf("%zu %zu\n", good.size(), falseFrames);
  return 0;
}

// Best of several runs over the whole file, in seconds of audio per second of CPU time.
int Speed(const std::vector<std::string>& args) {
  ReceiverOptions options;
  std::string designsPath;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--fix") options.FixSingleBits = true;
    else if (args[i] == "--designs" && i + 1 < args.size()) designsPath = args[++i];
    else rest.push_back(args[i]);
  }
  if (rest.empty()) return 2;
  const Audio audio = ReadWav(rest[0]);
  // Five runs unless a count follows the WAV path.
  const int runs = rest.size() > 1 ? std::atoi(rest[1].c_str()) : 5;
  double best = 1e30;
  std::size_t frames = 0;
  for (int run = 0; run < runs; ++run) {
    // A fresh receiver each run, so no state carries over. Only Process and Flush are timed, not
    // construction or reading the design table.
    AfskReceiver receiver = designsPath.empty() ? AfskReceiver(audio.Rate, options)
                                                : AfskReceiver(audio.Rate, ReadDesigns(designsPath), options);
    frames = 0;
    auto onFrame = [&](const HeardFrame&) { ++frames; };
    // std::clock measures the process's CPU time, not wall time, so the figure is speed on the CPU
    // actually used.
    const std::clock_t start = std::clock();
    receiver.Process(audio.Samples, onFrame);
    receiver.Flush(onFrame);
    // The best run is the shortest time, which is the least disturbed by other load.
    best = std::min(best, static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
    if (run == 0) std::fprintf(stderr, "%zu demodulators\n", receiver.DemodulatorCount());
  }
  const double duration = static_cast<double>(audio.Samples.size()) / audio.Rate;
  std::printf("%.1f x real time (%d Hz, %.1f s of audio, best of %d, %zu frames)\n", duration / best, audio.Rate,
              duration, runs, frames);
  return 0;
}

// A long stream of noise with a frame every ten seconds, fed in one-second pieces; RSS,
// frames and false frames (anything but the frame sent) printed every simulated hour.
int Memory(const std::vector<std::string>& args) {
  ReceiverOptions options;
  std::vector<std::string> rest;
  for (const std::string& arg : args) {
    if (arg == "--fix") options.FixSingleBits = true;
    else rest.push_back(arg);
  }
  // Defaults are one hour at 44100 Hz.
  const double hours = rest.size() > 0 ? std::atof(rest[0].c_str()) : 1.0;
  const int rate = rest.size() > 1 ? std::atoi(rest[1].c_str()) : 44100;
  const support::Bytes frame = support::Ax25FromMonitor("QR9SAT>QR9GND:<0xd0><0x14><0x7d><0x05><0x03><0x00><0x3f>");
  const std::vector<float> burst = support::AfskAudio(support::NrziLevels(support::HdlcBits({frame}, 20, 2)), rate, 0.4F);
  // The fixed seed makes every run see the same noise.
  std::mt19937 random(5);
  std::normal_distribution<float> noise(0.0F, 0.05F);
  AfskReceiver receiver(rate, options);
  std::uint64_t frames = 0, falseFrames = 0;
  auto onFrame = [&](const HeardFrame& heard) {
    ++frames;
    falseFrames += heard.Bytes == frame ? 0 : 1;
  };
  std::vector<float> second(static_cast<std::size_t>(rate));
  // Truncated to whole seconds: 0.5 hours is 1800 one-second pieces.
  const auto seconds = static_cast<long>(hours * 3600.0);
  const std::clock_t start = std::clock();
  std::printf("hour  RSS KiB  frames  false  CPU s\n");
  for (long s = 0; s < seconds; ++s) {
    for (float& x : second) x = noise(random);
    // Every tenth second (0, 10, 20, and so on) carries the burst at its start. A burst longer
    // than one second is cut at the end of the buffer.
    if (s % 10 == 0)
      for (std::size_t i = 0; i < burst.size() && i < second.size(); ++i) second[i] += burst[i];
    receiver.Process(second, onFrame);
    // Prints after each whole hour, after the first minute (s == 59), and after the last second:
    // for 0.5 hours, rows at 60 s and 1800 s.
    if ((s + 1) % 3600 == 0 || s == 59 || s + 1 == seconds) {
      std::printf("%5.2f %8ld %7llu %6llu %6.0f\n", (s + 1) / 3600.0, RssKiB(), static_cast<unsigned long long>(frames),
                  static_cast<unsigned long long>(falseFrames), static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
      std::fflush(stdout);
    }
  }
  return 0;
}

// Hours of an FM receiver's open squelch (tests/modem/fm_channel.h) into the receiver,
// with repair on or off: every frame is a false frame. The receiver behind it changes every
// hour through flat, de-emphasised, and both with AGC; RSS and counts each hour.
int FmNoise(const std::vector<std::string>& args) {
  ReceiverOptions options;
  std::vector<std::string> rest;
  for (const std::string& arg : args) {
    if (arg == "--fix") options.FixSingleBits = true;
    else rest.push_back(arg);
  }
  const double hours = rest.size() > 0 ? std::atof(rest[0].c_str()) : 1.0;
  // Defaults are one hour at 22050 Hz.
  const int rate = rest.size() > 1 ? std::atoi(rest[1].c_str()) : 22050;
  AfskReceiver receiver(rate, options);
  std::uint64_t frames = 0;
  auto onFrame = [&](const HeardFrame& heard) {
    ++frames;
    std::fprintf(stderr, "false frame at %.1f s: %zu bytes\n", static_cast<double>(heard.EndSample) / rate,
                 heard.Bytes.size());
  };
  std::printf("hour  receiver                 RSS KiB  false frames  CPU s\n");
  const std::clock_t start = std::clock();
  std::vector<std::complex<float>> nothing;
  std::vector<std::int16_t> audio;
  // Runs ceil(hours) radio hours, the last one possibly partial: 2.5 hours gives three, the third
  // lasting (2.5 - 2) * 3600 = 1800 s.
  for (int hour = 0; hour < static_cast<int>(std::ceil(hours)); ++hour) {
    support::FmReceiverSettings settings;
    settings.AudioRate = rate;
    // Hours cycle through flat, de-emphasis, flat with AGC, and de-emphasis with AGC, then repeat,
    // because hour % 4 >= 2 holds for hours 2 and 3.
    settings.Deemphasis = hour % 2 == 1;
    settings.Agc = hour % 4 >= 2;
    // A different seed each hour varies the noise, while keeping whole runs repeatable.
    settings.Seed = 1000 + static_cast<std::uint64_t>(hour);
    support::FmReceiver radio(settings);
    // One second of all-zero IF samples at the radio's own IF rate, reused for every second of the
    // hour.
    nothing.assign(static_cast<std::size_t>(radio.IfRate()), {0.0F, 0.0F});  // one second, no carrier
    const double seconds = std::min(3600.0, (hours - hour) * 3600.0);
    for (int s = 0; s < static_cast<int>(seconds); ++s) {
      // Cleared before each Run, so the span below covers only this second's audio even if Run
      // appends.
      audio.clear();
      radio.Run(nothing, audio);
      receiver.Process(std::span<const std::int16_t>(audio), onFrame);
    }
    const char* name = settings.Deemphasis ? (settings.Agc ? "de-emphasis, AGC" : "de-emphasis")
                                           : (settings.Agc ? "flat, AGC" : "flat");
    // The frame count is cumulative across hours, not per hour.
    std::printf("%4d  %-24s %8ld %13llu %6.0f\n", hour + 1, name, RssKiB(), static_cast<unsigned long long>(frames),
                static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
    std::fflush(stdout);
  }
  receiver.Flush(onFrame);
  std::printf("%llu false frames in %g hours\n", static_cast<unsigned long long>(frames), hours);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Drops the program name and the mode word; with no mode given, argv + min(argc, 2) leaves args
  // empty.
  const std::vector<std::string> args(argv + std::min(argc, 2), argv + argc);
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "decode") return Decode(args);
  if (mode == "speed") return Speed(args);
  if (mode == "memory") return Memory(args);
  if (mode == "count-atest") return CountAtest(args);
  if (mode == "fm-noise") return FmNoise(args);
  // An unknown or missing mode prints the usage and returns 2.
  std::fprintf(stderr,
               "usage: %s decode [--fix] [--expect MONITOR-LINES | --expect-hex FRAMES]  [--designs TABLE] [--list] [--per-demodulator] FILE.wav\n"
               "       %s speed [--fix] [--designs TABLE] FILE.wav [RUNS]\n"
               "       %s memory [--fix] HOURS [RATE]\n"
               "       %s fm-noise [--fix] HOURS [RATE]\n"
               "       atest -h ... | %s count-atest FRAMES.hex\n",
               argv[0], argv[0], argv[0], argv[0], argv[0]);
  return 2;
}
