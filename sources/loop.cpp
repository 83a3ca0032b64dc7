// SPDX-License-Identifier: GPL-3.0-or-later
#include <asio/dispatch.hpp>

#include <chrono>
#include <csignal>

#include "asio_source.h"

namespace tarnevo5::sources {

namespace {

/// Hands everything on, and stops the loop once the source ended.
class EndWatch : public SourceListener {
 public:
  EndWatch(SourceListener& listener, asio::io_context& io) : listener_(listener), io_(io) {}
  bool TakeBytes(std::span<const std::uint8_t> bytes, std::uint64_t arrivedMs) override {
    return listener_.TakeBytes(bytes, arrivedMs);
  }
  bool TakeFrame(const SourceFrame& frame) override { return listener_.TakeFrame(frame); }
  bool Progress(std::uint64_t samples) override { return listener_.Progress(samples); }
  void Tell(const SourceEvent& event) override {
    if (event.Kind == EventKind::Ended) {
      end = event.End;
      io_.stop();
    }
    listener_.Tell(event);
  }
  SourceEnd end = SourceEnd::Stopped;

 private:
  SourceListener& listener_;
  asio::io_context& io_;
};

}  // namespace

std::uint64_t NowMilliseconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

Loop::Loop() : impl_(std::make_unique<Impl>()) {}

Loop::~Loop() { Join(); }

SourceEnd Loop::Run(Source& source, SourceListener& listener) {
  EndWatch watch(listener, impl_->Io);
  impl_->Io.restart();
  impl_->Running = &source;
  source.Start(watch);
  impl_->Io.run();
  impl_->Running = nullptr;
  // What came meanwhile and waits (a stop signal, a stop asked too late) is taken now,
  // while the source still lives: StopRequested is then true for a signal that ended it.
  impl_->Io.restart();
  impl_->Io.poll();
  return watch.end;
}

void Loop::Start(Source& source, SourceListener& listener) {
  Join();
  impl_->Io.restart();
  source.Start(listener);  // posted: the thread runs it
  impl_->Thread = std::thread([this] { impl_->Io.run(); });
}

void Loop::Join() {
  if (impl_->Thread.joinable()) impl_->Thread.join();
}

bool Loop::NoStopYet() {
  impl_->Io.restart();
  impl_->Io.poll();
  return !StopRequested();
}

void Loop::StopOnSignals() {
  if (impl_->Signals) return;
  impl_->Signals.emplace(impl_->Io, SIGINT, SIGTERM, SIGHUP);
  // Waits again after each: a second Ctrl+C during the closing work is a stop too.
  struct Waiter {
    Loop* loop;
    void operator()(const asio::error_code& error, int) const {
      if (error) return;
      loop->stopRequested_ = true;
      if (loop->impl_->Running != nullptr) loop->impl_->Running->Stop();
      loop->impl_->Signals->async_wait(*this);
    }
  };
  impl_->Signals->async_wait(Waiter{this});
}

void AsioSource::Start(SourceListener& listener) {
  asio::dispatch(io_, [this, &listener] {
    listener_ = &listener;
    started_ = true;
    if (stopAsked_)
      Finish(SourceEnd::Stopped);
    else
      Begin();
  });
}

void AsioSource::Stop() {
  asio::dispatch(io_, [this] {
    if (!started_)
      stopAsked_ = true;
    else
      Finish(SourceEnd::Stopped);
  });
}

void AsioSource::Finish(SourceEnd end, std::string reason) {
  if (ending_) return;
  ending_ = true;
  end_ = end;
  endReason_ = std::move(reason);
  CloseAll();
  EndIfDone();
}

void AsioSource::EndIfDone() {
  if (!ending_ || ended_ || waiting_ > 0) return;
  ended_ = true;
  SourceEvent event;
  event.Kind = EventKind::Ended;
  event.End = end_;
  event.Reason = endReason_;
  listener_->Tell(event);
}

}  // namespace tarnevo5::sources
