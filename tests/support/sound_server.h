// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A real sound server for tests: PulseAudio of the test's own, in a private folder, with
// pipe sources as its inputs. Samples written into a pipe are what a program recording
// from that input hears. Ended by its process id when the object goes.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "run_program.h"
#include "test_files.h"

namespace tarnevo5::testing {

class SoundServer {
 public:
  SoundServer() {
    // The server's socket path must stay short (under 108 bytes).
    char pattern[] = "/tmp/tsnd-XXXXXX";
    if (mkdtemp(pattern) != nullptr) dir_ = pattern;
  }
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;
  ~SoundServer() {
    for (const Input& input : inputs_)
      if (input.Pipe >= 0) close(input.Pipe);
    server_.reset();
    if (!dir_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }

  /// Starts it with a pipe source "radio" of 16-bit mono samples at rate Hz, its default
  /// input; the reason when it cannot (no pulseaudio, or it did not come up).
  std::optional<std::string> Start(int rate) {
    if (dir_.empty()) return "no folder for the sound server";
    if (!OnPath("pulseaudio")) return "pulseaudio is not installed (Debian package pulseaudio)";
    rate_ = rate;
    std::ofstream(dir_ + "/server.pa") << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << dir_
                                       << "/native\n"
                                       << "load-module module-pipe-source source_name=radio file=" << Fifo("radio")
                                       << " format=s16le rate=" << rate << " channels=1\n"
                                       << "set-default-source radio\n";
    const std::vector<std::string> env{"HOME=" + dir_, "XDG_RUNTIME_DIR=" + dir_, "PULSE_RUNTIME_PATH=" + dir_,
                                       "PULSE_STATE_PATH=" + dir_};
    server_ = std::make_unique<StartedProgram>(
        "pulseaudio",
        std::vector<std::string>{"-n", "-F", dir_ + "/server.pa", "--daemonize=no", "--exit-idle-time=-1",
                                 "--use-pid-file=no", "--disable-shm=yes", "--high-priority=no", "--realtime=no",
                                 "--log-target=stderr"},
        "/dev/null", env);
    const bool up = WaitUntil(15, [this] {
      struct stat s {};
      return server_->WaitFor(0) || (stat((dir_ + "/native").c_str(), &s) == 0 && stat(Fifo("radio").c_str(), &s) == 0);
    });
    if (!up || !server_->Started() || server_->Status() >= 0)
      return "pulseaudio did not come up:\n" + server_->Err() + server_->Out();
    return OpenPipe("radio", 1, -1);
  }

  /// What a client sets PULSE_SERVER to.
  std::string Address() const { return "unix:" + dir_ + "/native"; }

  /// Adds another input, a pipe source of this many channels (their samples interleaved),
  /// as when a sound card is plugged in; the reason when it cannot.
  std::optional<std::string> AddInput(const std::string& name, int channels) {
    const ProgramRun run =
        RunProgram("pactl", {"--server=" + Address(), "load-module", "module-pipe-source", "source_name=" + name,
                             "file=" + Fifo(name), "format=s16le", "rate=" + std::to_string(rate_),
                             "channels=" + std::to_string(channels)});
    if (run.Status != 0) return "cannot add the input " + name + ": " + run.Err;
    return OpenPipe(name, channels, std::atoi(run.Out.c_str()));
  }

  /// Writes samples (of every channel, interleaved) into an input's pipe at `speed` times
  /// their own pace (bytesPerSecond of them a second at 1): a sound card delivers them as
  /// they come, and a recording program need not keep up with much more. False when the
  /// server stopped reading.
  bool Play(const std::string& samples, int bytesPerSecond, double speed, const std::string& input = "radio") {
    const int pipe = PipeOf(input);
    const std::size_t frame = 2 * static_cast<std::size_t>(ChannelsOf(input));
    const std::size_t piece = static_cast<std::size_t>(bytesPerSecond / 50) / frame * frame;  // 20 ms of sound
    const auto step = std::chrono::duration<double>(0.02 / speed);
    auto next = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < samples.size(); at += piece) {
      if (!Write(pipe, std::string_view(samples).substr(at, piece))) return false;
      next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(step);
      std::this_thread::sleep_until(next);
    }
    return true;
  }

  /// Takes an input away, as when a USB sound card is pulled out.
  bool RemoveInput(const std::string& name) {
    for (Input& input : inputs_) {
      if (input.Name != name || input.Module < 0) continue;
      const ProgramRun run =
          RunProgram("pactl", {"--server=" + Address(), "unload-module", std::to_string(input.Module)});
      return run.Status == 0;
    }
    return false;
  }

  /// Ends the server as a sound system that goes away does (a crash, a restart): every
  /// client loses it at once. True once it has ended.
  bool Stop() {
    if (!server_) return false;
    server_->Signal(SIGKILL);
    return server_->WaitFor(10);
  }

  std::string Log() const { return server_ ? server_->Err() + server_->Out() : std::string(); }

 private:
  struct Input {
    std::string Name;
    int Channels;
    int Module;  // its module's index, for taking it away; -1 for the one the server starts with
    int Pipe;
  };

  std::optional<std::string> OpenPipe(const std::string& name, int channels, int module) {
    // Opened for writing now, so that the source never sees its pipe end.
    const int pipe = open(Fifo(name).c_str(), O_WRONLY | O_CLOEXEC);
    if (pipe < 0) return "cannot open the pipe of the input " + name;
    inputs_.push_back({name, channels, module, pipe});
    return std::nullopt;
  }
  int PipeOf(const std::string& name) const {
    for (const Input& input : inputs_)
      if (input.Name == name) return input.Pipe;
    return -1;
  }
  int ChannelsOf(const std::string& name) const {
    for (const Input& input : inputs_)
      if (input.Name == name) return input.Channels;
    return 1;
  }
  static bool Write(int pipe, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = write(pipe, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  std::string Fifo(const std::string& name) const { return dir_ + "/" + name + ".fifo"; }

  std::string dir_;
  std::unique_ptr<StartedProgram> server_;
  int rate_ = 0;
  std::vector<Input> inputs_;
};

}  // namespace tarnevo5::testing
