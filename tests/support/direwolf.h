// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Dire Wolf, a real software TNC, for end-to-end tests: AFSK audio made by its
// gen_packets, decoded by direwolf and served as KISS over TCP on a free loopback port.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"
#include "test_files.h"

namespace tarnevo5::testing {

/// Whether a program can be found in PATH.
inline bool OnPath(const std::string& program) {
  return RunProgram("/bin/sh", {"-c", "command -v " + program + " >/dev/null"}).Status == 0;
}

/// A TCP port between low and high on 127.0.0.1 that nothing listens on right now (0 if
/// none was found in a few tries).
inline int FreeLoopbackPort(int low, int high) {
  static std::minstd_rand random(static_cast<unsigned>(getpid()));
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int port = low + static_cast<int>(random() % static_cast<unsigned>(high - low + 1));
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    if (free) return port;
  }
  return 0;
}

/// AFSK 1200 audio (a 44 100 Hz WAV) of packets in monitor form ("SRC>DST:info", info
/// bytes as <0xNN> where needed), made by gen_packets. The reason when it fails.
inline std::optional<std::string> GenPackets(const std::vector<std::string>& packets, const std::string& wavPath,
                                             const std::vector<std::string>& options = {}) {
  const std::string list = wavPath + ".txt";
  {
    std::ofstream out(list);
    for (const std::string& packet : packets) out << packet << '\n';
  }
  std::vector<std::string> args = options;
  args.insert(args.end(), {"-o", wavPath, list});
  const ProgramRun run = RunProgram("gen_packets", args);
  if (run.Status != 0) return "gen_packets failed: " + run.Err + run.Out;
  return std::nullopt;
}

/// Dire Wolf decoding audio written to its standard input and serving what it decodes as
/// KISS over TCP. Ended (by its process id) when the object goes.
class DireWolfTnc {
 public:
  DireWolfTnc() { std::signal(SIGPIPE, SIG_IGN); }  // a TNC that died must not kill the test
  DireWolfTnc(const DireWolfTnc&) = delete;
  DireWolfTnc& operator=(const DireWolfTnc&) = delete;
  ~DireWolfTnc() {
    EndAudio();
    if (program_) program_->Signal(SIGKILL);
  }

  /// Both programs of Debian's direwolf package are there.
  static bool Available() { return OnPath("direwolf") && OnPath("gen_packets"); }

  /// Starts it on a free port and waits until it listens; the reason when it cannot.
  std::optional<std::string> Start(int sampleRate = 44100) {
    sampleRate_ = sampleRate;
    std::string why;
    for (int attempt = 0; attempt < 5; ++attempt) {  // another program may take the port first
      // Dire Wolf refuses ports above the registered range (49151).
      port_ = FreeLoopbackPort(20000, 49151);
      std::ofstream(dir_ / "dw.conf") << "ADEVICE stdin null\nARATE " << sampleRate
                                      << "\nCHANNEL 0\nMODEM 1200\nKISSPORT " << port_ << "\nAGWPORT 0\n";
      int fds[2];
      if (pipe2(fds, O_CLOEXEC) != 0) return "pipe failed";
      program_ = std::make_unique<StartedProgram>(
          "direwolf", std::vector<std::string>{"-c", dir_ / "dw.conf", "-t", "0", "-q", "hd", "-"}, fds[0]);
      close(fds[0]);
      audio_ = fds[1];
      if (!program_->Started()) return "direwolf did not start";
      const bool answered = WaitUntil(20, [this] {
        const std::string out = Output();
        return out.find("Ready to accept KISS TCP") != std::string::npos ||
               out.find("Bind failed") != std::string::npos || program_->WaitFor(0);
      });
      const std::string ready = "Ready to accept KISS TCP client application 0 on port " + std::to_string(port_);
      if (answered && Output().find(ready) != std::string::npos) return std::nullopt;
      why = answered ? "direwolf could not listen on port " + std::to_string(port_)
                     : "direwolf did not get ready in 20 s";
      EndAudio();
      program_->Signal(SIGKILL);
      program_->Wait();
    }
    return why + ":\n" + Output();
  }

  int Port() const { return port_; }

  /// Writes a recording's bytes into its audio input (the WAV header passes as a few
  /// samples of noise). False when it stopped reading.
  bool Play(const std::string& wavPath) { return Write(ReadWholeFile(wavPath)); }

  /// Writes `seconds` of silence (16-bit mono at its rate), which carries the demodulator
  /// past the end of a recording without ending its input.
  bool PlaySilence(double seconds) {
    return Write(std::string(2 * static_cast<std::size_t>(seconds * sampleRate_), '\0'));
  }

  /// Closes its audio input; it decodes what it has and ends.
  void EndAudio() {
    if (audio_ >= 0) close(audio_);
    audio_ = -1;
  }

  /// What it printed: its start-up lines and every frame it decoded.
  std::string Output() const { return program_ ? program_->Out() + program_->Err() : std::string(); }

 private:
  bool Write(const std::string& audio) {
    std::size_t done = 0;
    while (done < audio.size()) {
      const ssize_t n = write(audio_, audio.data() + done, audio.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  TempDir dir_;
  std::unique_ptr<StartedProgram> program_;
  int audio_ = -1;
  int port_ = 0;
  int sampleRate_ = 44100;
};

}  // namespace tarnevo5::testing
