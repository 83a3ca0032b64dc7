// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Inside the room: what every source on the Loop shares. It starts and stops on the
// loop's thread, counts the handlers it has waiting, and tells Ended only once none is
// left, so that a source that told Ended may be destroyed at once.

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "source.h"

namespace tarnevo5::sources {

struct Loop::Impl {
  asio::io_context Io{1};  // run by one thread at a time
  std::optional<asio::signal_set> Signals;
  Source* Running = nullptr;  // by Run, for the stop signals
  std::thread Thread;         // of Start
};

class AsioSource : public Source {
 public:
  void Start(SourceListener& listener) final;
  void Stop() final;

 protected:
  explicit AsioSource(Loop& loop) : io_(loop.Internals().Io) {}

  asio::io_context& Io() { return io_; }
  SourceListener& Listener() { return *listener_; }

  /// Begins, on the loop's thread.
  virtual void Begin() = 0;
  /// Closes and cancels everything the source waits on, so that its handlers end.
  virtual void CloseAll() = 0;

  /// A handler counted as waiting until it runs; once the source is ending it only counts
  /// down, and the last one to run tells Ended.
  template <class Handler>
  auto Track(Handler handler) {
    ++waiting_;
    return [this, handler = std::move(handler)](auto&&... arguments) mutable {
      --waiting_;
      if (ending_) {
        EndIfDone();
        return;
      }
      handler(std::forward<decltype(arguments)>(arguments)...);
    };
  }

  /// Ends the source: everything is closed, and Ended told once nothing waits.
  void Finish(SourceEnd end, std::string reason = {});
  bool Ending() const { return ending_; }
  void Tell(SourceEvent event) { listener_->Tell(event); }

 private:
  void EndIfDone();

  asio::io_context& io_;
  SourceListener* listener_ = nullptr;
  std::size_t waiting_ = 0;
  bool started_ = false;
  bool stopAsked_ = false;  // before it started
  bool ending_ = false;
  bool ended_ = false;
  SourceEnd end_ = SourceEnd::Stopped;
  std::string endReason_;
};

}  // namespace tarnevo5::sources
