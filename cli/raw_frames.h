// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Cuts a byte stream into frames exactly as they were sent, escapes and all, so that a
// logger can store them unchanged. Framing as in the reader: every FEND closes one frame
// and opens the next; empty frames are skipped.

#include <cstdint>
#include <span>
#include <string>

namespace tarnevo5::cli {

class RawFrameSplitter {
 public:
  /// Frames longer than this are not kept whole; they are reported as oversize.
  static constexpr std::size_t kMaxFrameBytes = 64 * 1024;

  /// Calls onFrame(std::string_view raw, std::uint64_t offset, bool oversize) for every
  /// complete frame: its bytes between the FENDs and the offset of its opening FEND.
  template <class OnFrame>
  void Feed(std::span<const std::uint8_t> bytes, OnFrame&& onFrame) {
    for (const std::uint8_t b : bytes) {
      const std::uint64_t offset = position_++;
      if (b == 0xC0) {
        if (inFrame_ && (!frame_.empty() || oversize_)) onFrame(std::string_view(frame_), frameOffset_, oversize_);
        inFrame_ = true;
        frameOffset_ = offset;
        frame_.clear();
        oversize_ = false;
      } else if (!inFrame_) {
        ++bytesOutside_;
      } else if (frame_.size() < kMaxFrameBytes) {
        frame_ += static_cast<char>(b);
      } else {
        oversize_ = true;
      }
    }
  }

  /// The stream broke off: drops a frame being assembled (true, with its offset, when
  /// there was one) and skips bytes until the next FEND.
  bool Break(std::uint64_t& cutOffset) {
    cutOffset = frameOffset_;
    const bool cut = inFrame_ && (!frame_.empty() || oversize_);
    inFrame_ = false;
    frame_.clear();
    oversize_ = false;
    return cut;
  }

  std::uint64_t BytesOutsideFrames() const { return bytesOutside_; }

 private:
  std::string frame_;
  std::uint64_t position_ = 0;
  std::uint64_t frameOffset_ = 0;
  std::uint64_t bytesOutside_ = 0;
  bool inFrame_ = false;
  bool oversize_ = false;
};

}  // namespace tarnevo5::cli
