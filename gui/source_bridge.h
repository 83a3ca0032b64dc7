// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A source's listener for the window: what the source hands over, on whatever thread it
// runs (the sources' loop has a thread of its own, the sound card's demodulator another),
// is handed on to the window's event loop, in the order it came.

#include <QObject>

#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <vector>

#include "source.h"

namespace tarnevo5::gui {

class SourceBridge : public QObject, public sources::SourceListener {
 public:
  /// What takes the source's news on the event loop.
  class Receiver {
   public:
    virtual ~Receiver() = default;
    virtual void TakeKiss(std::span<const std::uint8_t> bytes, std::uint64_t arrivedMs) = 0;
    virtual void TakeHeard(std::span<const std::uint8_t> frame, std::uint64_t receivedMs) = 0;
    virtual void TakeEvent(const sources::SourceEvent& event) = 0;
  };

  explicit SourceBridge(Receiver& receiver, QObject* parent = nullptr) : QObject(parent), receiver_(receiver) {}

  // From the source's thread.
  bool TakeBytes(std::span<const std::uint8_t> bytes, std::uint64_t arrivedMs) override;
  bool TakeFrame(const sources::SourceFrame& frame) override;
  void Tell(const sources::SourceEvent& event) override;

  /// On the event loop: hands over everything that waits. Called by itself; called once
  /// more after the source ended, so that its last bytes and frames are taken at once.
  void Deliver();

 private:
  struct Item {
    enum class Kind { Bytes, Frame, Event } What;
    std::vector<std::uint8_t> Data;
    std::uint64_t Ms = 0;
    sources::SourceEvent Event;
  };
  void Queue(Item item);

  Receiver& receiver_;
  std::mutex mutex_;
  std::deque<Item> items_;
  bool posted_ = false;  // a Deliver is on its way to the event loop
};

}  // namespace tarnevo5::gui
