// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs a program as a child process and collects what it printed and its exit status.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "test_files.h"

namespace tarnevo5::testing {

struct ProgramRun {
  int Status = -1;  ///< exit status, or -1 when it did not exit normally
  std::string Out;
  std::string Err;
};

/// Calls ready() every 10 ms until it is true or `seconds` have passed.
template <class Ready>
bool WaitUntil(double seconds, Ready&& ready) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

/// A program started in the background; its output goes to files in its own folder.
class StartedProgram {
 public:
  /// Starts program with args; standard input from stdinPath, extra environment entries
  /// ("NAME=value") taking precedence over the current environment.
  StartedProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::string& stdinPath = "/dev/null", const std::vector<std::string>& env = {}) {
    Spawn(program, args, env, [&](posix_spawn_file_actions_t& actions) {
      posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
    });
  }
  /// Starts program with standard input read from a descriptor of the caller's (a pipe's
  /// end); the caller keeps and closes its own copy.
  StartedProgram(const std::string& program, const std::vector<std::string>& args, int stdinFd,
                 const std::vector<std::string>& env = {}) {
    Spawn(program, args, env,
          [&](posix_spawn_file_actions_t& actions) { posix_spawn_file_actions_adddup2(&actions, stdinFd, 0); });
  }
  /// Starts program with its standard input and output on descriptors of the caller's
  /// (-1: /dev/null in, a file of its own out); the caller keeps and closes its copies.
  StartedProgram(const std::string& program, const std::vector<std::string>& args, int stdinFd, int stdoutFd,
                 const std::vector<std::string>& env = {}) {
    Spawn(program, args, env, [&](posix_spawn_file_actions_t& actions) {
      if (stdinFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
      else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
      if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    });
  }
  /// Starts program in a session of its own whose controlling terminal, opened at path, is
  /// also its standard input: as a program started in a terminal window, whose Ctrl+C and
  /// hang-up the terminal sends. Standard output as above.
  struct ControllingTerminal {
    std::string Path;
  };
  StartedProgram(const std::string& program, const std::vector<std::string>& args, const ControllingTerminal& terminal,
                 int stdoutFd, const std::vector<std::string>& env = {}) {
    Spawn(
        program, args, env,
        [&](posix_spawn_file_actions_t& actions) {
          // Without O_NOCTTY: a session leader's first terminal becomes its controlling one.
          posix_spawn_file_actions_addopen(&actions, 0, terminal.Path.c_str(), O_RDWR, 0);
          if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
        },
        POSIX_SPAWN_SETSID);
  }
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;
  ~StartedProgram() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  void Signal(int signal) const {
    if (pid_ > 0) kill(pid_, signal);
  }
  /// Waits for the end; the exit status, or -1 when it did not exit normally.
  int Wait() {
    if (pid_ <= 0) return status_;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }
  /// Waits at most `seconds` for the end; false when it is still running then.
  bool WaitFor(double seconds) {
    for (int i = 0; pid_ > 0 && i < static_cast<int>(seconds * 100); ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
      }
      usleep(10'000);
    }
    return pid_ <= 0;
  }
  int Status() const { return status_; }
  std::string Out() const { return ReadWholeFile(OutPath()); }
  std::string Err() const { return ReadWholeFile(ErrPath()); }
  /// The file standard output goes to, unless the caller gave it another place.
  std::string OutPath() const { return dir_ / "out"; }

 private:
  /// addStreams sets up standard input, and may put standard output elsewhere than its file.
  template <class AddStreams>
  void Spawn(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
             AddStreams&& addStreams, short flags = 0) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, flags);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, OutPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, ErrPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    addStreams(actions);  // after the files: what it gives takes their place
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings = env;  // before the inherited ones, so they win
    for (char** e = environ; *e != nullptr; ++e) envStrings.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    // posix_spawnp: a program given by name is looked up in PATH.
    if (posix_spawnp(&pid_, program.c_str(), &actions, &attributes, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }

  std::string ErrPath() const { return dir_ / "err"; }

  TempDir dir_;
  pid_t pid_ = -1;
  int status_ = -1;
};

/// Runs program with args to its end; standard input from stdinPath (or /dev/null),
/// extra environment entries ("NAME=value") taking precedence over the current environment.
inline ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::string& stdinPath = "/dev/null", const std::vector<std::string>& env = {}) {
  StartedProgram started(program, args, stdinPath, env);
  ProgramRun run;
  run.Status = started.Wait();
  run.Out = started.Out();
  run.Err = started.Err();
  return run;
}

}  // namespace tarnevo5::testing
