// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The record table: records in one contiguous block that grows in place.

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>

#include "telemetry.h"

namespace tarnevo5 {

/// Like a vector of records, but growing with realloc, which moves a large block by
/// remapping its pages instead of copying them: a million records arrive without the
/// table ever being copied, and memory follows the number of records alone.
class RecordTable {
  static_assert(std::is_trivially_copyable_v<TelemetryRecord> && std::is_trivially_destructible_v<TelemetryRecord>,
                "records are moved as bytes");

 public:
  RecordTable() = default;
  RecordTable(const RecordTable&) = delete;
  RecordTable& operator=(const RecordTable&) = delete;
  ~RecordTable() { std::free(data_); }

  /// Appends a default record and returns it.
  TelemetryRecord& emplace_back() {
    if (size_ == capacity_) Grow();
    return *new (data_ + size_++) TelemetryRecord();
  }
  /// Called with the table's whole room each time it grows, for hints to the system
  /// about that memory; nothing by default.
  using GrowthHint = void (*)(void* data, std::size_t bytes);
  void SetGrowthHint(GrowthHint hint) { hint_ = hint; }

  /// Empties the table; its room stays for the next read.
  void clear() { size_ = 0; }

  std::size_t size() const { return size_; }
  /// Records it holds before it has to grow (and move).
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  const TelemetryRecord* data() const { return data_; }
  const TelemetryRecord& operator[](std::size_t i) const { return data_[i]; }
  const TelemetryRecord& back() const { return data_[size_ - 1]; }
  const TelemetryRecord* begin() const { return data_; }
  const TelemetryRecord* end() const { return data_ + size_; }

 private:
  void Grow() {
    const std::size_t capacity = capacity_ == 0 ? 1024 : capacity_ * 2;
    void* grown = std::realloc(static_cast<void*>(data_), capacity * sizeof(TelemetryRecord));
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<TelemetryRecord*>(grown);
    capacity_ = capacity;
    if (hint_ != nullptr) hint_(data_, capacity_ * sizeof(TelemetryRecord));
  }

  TelemetryRecord* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  GrowthHint hint_ = nullptr;
};

}  // namespace tarnevo5
