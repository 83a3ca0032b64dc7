// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Record blocks formatted and written on a thread of their own: a read with the report on
// goes on decoding while the blocks of the records before it are written.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "failure.h"
#include "record_table.h"
#include "report.h"

namespace tarnevo5 {

class BlockWriter {
 public:
  /// The file must stay open, and untouched by anyone else, from Write until the writer is idle.
  BlockWriter(ReportFile& file, char decimalSeparator) : file_(file), decimalSeparator_(decimalSeparator) {}
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;
  /// Waits for the records taken, then ends the thread.
  ~BlockWriter();

  /// Starts writing the blocks of records [from, to) of the table, after waiting for those
  /// taken before; they must stay in place, unchanged, until the writer is idle again
  /// (Wait, or the next Write, returns). Returns a failure of the writing before, once.
  [[nodiscard]] MaybeFailure Write(const RecordTable& table, std::size_t from, std::size_t to);
  /// Waits until every block taken is in the file's buffer; a failure not yet returned.
  [[nodiscard]] MaybeFailure Wait();

 private:
  void Run();
  [[nodiscard]] MaybeFailure TakeFailure();  // with the lock held

  ReportFile& file_;
  char decimalSeparator_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  const RecordTable* table_ = nullptr;  // records [from_, to_) of it being written while busy_
  std::size_t from_ = 0;
  std::size_t to_ = 0;
  bool busy_ = false;
  bool stop_ = false;
  MaybeFailure failure_;
  std::unique_ptr<char[]> text_;  // the thread's
  std::size_t textSize_ = 0;
};

}  // namespace tarnevo5
