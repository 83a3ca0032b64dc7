// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The record table: records in one contiguous block that grows in place, and the
// reception stamps they share.

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <new>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "telemetry.h"

namespace tarnevo5 {

/// Like a vector of records, but growing with realloc, which moves a large block by
/// remapping its pages instead of copying them: a million records arrive without the
/// table ever being copied, and memory follows the number of records alone. Records
/// received under the same stamp share one copy of it.
class RecordTable {
  static_assert(std::is_trivially_copyable_v<TelemetryRecord> && std::is_trivially_destructible_v<TelemetryRecord>,
                "records are moved as bytes");

 public:
  explicit RecordTable(const TelemetryFormat& format = kTarnevo5) : format_(&format) {}
  RecordTable(const RecordTable&) = delete;
  RecordTable& operator=(const RecordTable&) = delete;
  RecordTable(RecordTable&& other) noexcept { *this = std::move(other); }
  RecordTable& operator=(RecordTable&& other) noexcept {
    if (this != &other) {
      std::free(data_);
      format_ = other.format_;
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
      hint_ = other.hint_;
      stamps_ = std::move(other.stamps_);
      other.stamps_.clear();
    }
    return *this;
  }
  ~RecordTable() { std::free(data_); }

  const TelemetryFormat& Format() const { return *format_; }

  /// Whether the next Append moves records or stamps in memory (with a new stamp or
  /// without): whoever reads them in place must be done first.
  bool AppendMoves(bool newStamp) const {
    return size_ == capacity_ || (newStamp && stamps_.size() == stamps_.capacity());
  }
  /// Appends the record of a payload (the format's PayloadSize bytes), received under
  /// stamp: a copy of it is kept when newStamp, or when the table holds none yet; else
  /// the record shares the latest one.
  void Append(std::span<const std::uint8_t> payload, const ReceptionStamp& stamp, bool newStamp) {
    if (size_ == capacity_) Grow();
    if (newStamp || stamps_.empty()) stamps_.push_back(stamp);
    TelemetryRecord& record = *new (data_ + size_++) TelemetryRecord(MakeRecord(payload));
    record.StampIndex = static_cast<std::uint32_t>(stamps_.size() - 1);
  }

  /// Called with the table's whole room each time it grows, for hints to the system
  /// about that memory; nothing by default.
  using GrowthHint = void (*)(void* data, std::size_t bytes);
  void SetGrowthHint(GrowthHint hint) { hint_ = hint; }

  /// Makes room for this many records and stamps at once: a read whose size is known
  /// then never moves them while others read them in place (a report being written).
  void Reserve(std::size_t records, std::size_t stamps) {
    if (records > capacity_) Grow(records);
    if (stamps > stamps_.capacity()) stamps_.reserve(stamps);
  }

  /// Empties the table; its room stays for the next read.
  void clear() {
    size_ = 0;
    stamps_.clear();
  }

  std::size_t size() const { return size_; }
  /// Records it holds before it has to grow (and move).
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  /// The records as stored.
  std::span<const TelemetryRecord> Stored() const { return {data_, size_}; }
  const ReceptionStamp& StampOf(const TelemetryRecord& record) const {
    return record.StampIndex < stamps_.size() ? stamps_[record.StampIndex] : kNoReceptionStamp;
  }
  /// Stamps kept (records share them).
  std::size_t StampCount() const { return stamps_.size(); }

  RecordView operator[](std::size_t i) const { return {*format_, data_[i], StampOf(data_[i])}; }
  RecordView back() const { return (*this)[size_ - 1]; }

  class Iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = RecordView;
    using difference_type = std::ptrdiff_t;
    Iterator() = default;
    Iterator(const RecordTable* table, std::size_t i) : table_(table), i_(i) {}
    RecordView operator*() const { return (*table_)[i_]; }
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    Iterator operator++(int) { return {table_, i_++}; }
    difference_type operator-(const Iterator& other) const {
      return static_cast<difference_type>(i_) - static_cast<difference_type>(other.i_);
    }
    bool operator==(const Iterator& other) const { return i_ == other.i_; }

   private:
    const RecordTable* table_ = nullptr;
    std::size_t i_ = 0;
  };
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, size_}; }

 private:
  void Grow(std::size_t atLeast = 0) {
    const std::size_t capacity = std::max(atLeast, capacity_ == 0 ? std::size_t{1024} : capacity_ * 2);
    void* grown = std::realloc(static_cast<void*>(data_), capacity * sizeof(TelemetryRecord));
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<TelemetryRecord*>(grown);
    capacity_ = capacity;
    if (hint_ != nullptr) hint_(data_, capacity_ * sizeof(TelemetryRecord));
  }

  const TelemetryFormat* format_;
  TelemetryRecord* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  GrowthHint hint_ = nullptr;
  std::vector<ReceptionStamp> stamps_;
};

}  // namespace tarnevo5
