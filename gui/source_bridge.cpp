// SPDX-License-Identifier: GPL-3.0-or-later
#include "source_bridge.h"

#include <QMetaObject>

namespace tarnevo5::gui {

// The span only lends the source's memory for this call, so its bytes are copied into the item
// that Deliver hands on later; the bytes are always taken.
bool SourceBridge::TakeBytes(std::span<const std::uint8_t> bytes, std::uint64_t arrivedMs) {
  Queue({Item::Kind::Bytes, {bytes.begin(), bytes.end()}, arrivedMs, {}});
  return true;
}

bool SourceBridge::TakeFrame(const sources::SourceFrame& frame) {
  Queue({Item::Kind::Frame, {frame.Bytes.begin(), frame.Bytes.end()}, frame.ReceivedMs, {}});
  return true;
}

// An event carries no bytes and no time; only its Event member is read when it is delivered.
void SourceBridge::Tell(const sources::SourceEvent& event) { Queue({Item::Kind::Event, {}, 0, event}); }

void SourceBridge::Queue(Item item) {
  const std::lock_guard lock(mutex_);
  items_.push_back(std::move(item));
  // At most one Deliver waits in the event queue: while posted_ is set, an item queued now is
  // picked up by the Deliver already on its way.
  if (posted_) return;
  posted_ = true;
  QMetaObject::invokeMethod(this, &SourceBridge::Deliver, Qt::QueuedConnection);
}

void SourceBridge::Deliver() {
  // One at a time: what an item sets off may deliver the rest itself, still in order.
  for (;;) {
    Item item;
    {
      const std::lock_guard lock(mutex_);
      // Clearing posted_ under the same lock as the emptiness check means an item queued right
      // after makes Queue post a fresh Deliver, so none is stranded.
      if (items_.empty()) {
        posted_ = false;
        return;
      }
      // The item is taken out and the lock released before the receiver runs, so the source's
      // thread is not held up and a receiver that calls Deliver again does not block on this
      // mutex.
      item = std::move(items_.front());
      items_.pop_front();
    }
    switch (item.What) {
      case Item::Kind::Bytes: receiver_.TakeKiss(item.Data, item.Ms); break;
      case Item::Kind::Frame: receiver_.TakeHeard(item.Data, item.Ms); break;
      case Item::Kind::Event: receiver_.TakeEvent(item.Event); break;
    }
  }
}

}  // namespace tarnevo5::gui
