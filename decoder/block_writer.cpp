// SPDX-License-Identifier: GPL-3.0-or-later
#include "block_writer.h"

namespace tarnevo5 {

namespace {
// The text is handed to the file in pieces of about this size.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
}  // namespace

// A writer never given records has no thread to end. Otherwise the batch in hand finishes before
// stop_ is set, and Run, seeing stop_ without busy_, returns.
BlockWriter::~BlockWriter() {
  if (!thread_.joinable()) return;
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

MaybeFailure BlockWriter::TakeFailure() {
  MaybeFailure failure = std::move(failure_);
  failure_.reset();
  return failure;
}

// An empty range only waits. The thread starts with the first batch, and the failure returned
// belongs to batches before this one.
MaybeFailure BlockWriter::Write(const RecordTable& table, std::size_t from, std::size_t to) {
  if (to <= from) return Wait();
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
  table_ = &table;
  from_ = from;
  to_ = to;
  busy_ = true;
  MaybeFailure failure = TakeFailure();
  lock.unlock();
  changed_.notify_all();
  return failure;
}

MaybeFailure BlockWriter::Wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !busy_; });
  return TakeFailure();
}

void BlockWriter::Run() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return busy_ || stop_; });
    if (!busy_) return;
    // The lock is free while formatting, so Write and Wait can take it to wait on busy_.
    lock.unlock();
    MaybeFailure failure;
    // Written in place, never zero-filled first: a block takes a fraction of its room.
    const std::size_t size = kPieceBytes + MaxRecordBlockBytes(table_->Format());
    // The buffer only grows, and is kept from one batch to the next.
    if (textSize_ < size) {
      text_ = std::make_unique_for_overwrite<char[]>(size);
      textSize_ = size;
    }
    char* const begin = text_.get();
    char* end = begin;
    for (std::size_t i = from_; i < to_; ++i) {
      end = WriteRecordBlock(end, (*table_)[i], decimalSeparator_);
      // Room is kPieceBytes plus one largest block, so a block begun just under kPieceBytes still
      // fits before the piece goes out.
      if (static_cast<std::size_t>(end - begin) >= kPieceBytes) {
        // After a failed write, blocks are still formatted but no more are written.
        if (!failure) failure = file_.Write({begin, static_cast<std::size_t>(end - begin)});
        end = begin;
      }
    }
    if (!failure && end != begin) failure = file_.Write({begin, static_cast<std::size_t>(end - begin)});
    lock.lock();
    // Only the first failure is kept, until TakeFailure hands it out.
    if (failure && !failure_) failure_ = std::move(failure);
    table_ = nullptr;
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace tarnevo5
