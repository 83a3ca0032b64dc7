// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The KISS receiver: cuts a byte stream into unescaped frames. It is the one framer of
// the program; files, standard input and TNC connections all go through it.
//
// Framing as TNCs do it: every FEND closes the frame being assembled and opens the
// next one; empty frames (back-to-back FENDs) are skipped; bytes before the first
// FEND are outside any frame. FESC TFEND gives C0, FESC TFESC gives DB, a lone TFEND
// or TFESC stays as it is; FESC followed by anything else marks the frame malformed.
// The escape state never crosses a FEND.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "kiss.h"

namespace tarnevo5 {

/// The first FEND or FESC in [p, end), or end. Looks at eight bytes at a time: a frame's
/// bytes are almost all plain, and this scan is most of the work of reading a log.
inline const std::uint8_t* FindFendOrFesc(const std::uint8_t* p, const std::uint8_t* end) {
  constexpr std::uint64_t kOnes = 0x0101'0101'0101'0101;
  constexpr std::uint64_t kHighs = 0x8080'8080'8080'8080;
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    const std::uint64_t fend = word ^ (kOnes * FEND);
    const std::uint64_t fesc = word ^ (kOnes * FESC);
    // A byte of zero in either marks a match; the lowest such mark is exact.
    const std::uint64_t found = (((fend - kOnes) & ~fend) | ((fesc - kOnes) & ~fesc)) & kHighs;
    if (found != 0) {
      if constexpr (std::endian::native == std::endian::little) return p + (std::countr_zero(found) >> 3);
      break;  // elsewhere the byte loop below finds it
    }
    p += 8;
  }
  while (p != end && *p != FEND && *p != FESC) ++p;
  return p;
}

/// With raw capture, the bytes a frame may hold as sent. A longer one is handed out cut
/// off there and malformed, and what follows it up to the next FEND is skipped, so that
/// memory stays the same whatever arrives (a broken TNC, a port that streams something
/// else). The longest AX.25 frame a TNC sends (eight digipeaters, 2048 bytes of
/// information) is under 2.2 KB, twice that with every byte escaped.
inline constexpr std::size_t kMaxRawFrameBytes = 8192;

/// One complete frame as handed to the caller.
struct KissFrame {
  std::span<const std::uint8_t> Bytes;  ///< unescaped bytes, at most kKeptFrameBytes of them
  std::uint64_t Length = 0;             ///< unescaped length of the whole frame
  std::uint64_t Offset = 0;             ///< stream offset of the FEND that opened it
  bool Malformed = false;               ///< held an FESC followed by neither TFEND nor TFESC
  /// With CaptureRaw: every byte between its FENDs, as sent; for an overlong frame its
  /// first kMaxRawFrameBytes and an FESC, so that the frame reads back malformed.
  std::span<const std::uint8_t> Raw;
  bool Overlong = false;  ///< with CaptureRaw: longer than kMaxRawFrameBytes, cut off there (and Malformed)
};

class KissDeframer {
 public:
  /// Starts a new stream: nothing assembled, nothing seen. Raw capture stays as it was.
  void Reset() {
    const bool capture = captureRaw_;
    *this = KissDeframer{};
    captureRaw_ = capture;
  }

  /// Also hand out each frame's bytes as they came, escapes and all, up to
  /// kMaxRawFrameBytes (a logger saves frames unchanged); off by default.
  void CaptureRaw(bool on) { captureRaw_ = on; }

  /// Feeds bytes; calls onFrame(const KissFrame&) for every frame they complete.
  /// onFrame returns false to stop at once; Feed then returns false, and the bytes
  /// after that frame's closing FEND are left unread.
  template <class OnFrame>
  bool Feed(std::span<const std::uint8_t> bytes, OnFrame&& onFrame) {
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* const end = p + bytes.size();
    while (p != end) {
      // Runs of bytes that need no decision are skipped or copied in one go.
      if (!inFrame_) {
        const auto* fend = static_cast<const std::uint8_t*>(std::memchr(p, FEND, static_cast<std::size_t>(end - p)));
        const std::uint8_t* stop = fend != nullptr ? fend : end;
        bytesOutside_ += static_cast<std::uint64_t>(stop - p);
        position_ += static_cast<std::uint64_t>(stop - p);
        p = stop;
        if (p == end) break;
      } else if (!escapePending_) {
        const std::uint8_t* q = FindFendOrFesc(p, end);
        StoreRun(p, static_cast<std::size_t>(q - p));
        if (captureRaw_) raw_.insert(raw_.end(), p, q);
        position_ += static_cast<std::uint64_t>(q - p);
        p = q;
        if (captureRaw_ && raw_.size() > kMaxRawFrameBytes && !CutOverlong(onFrame)) return false;
        if (p == end) break;
        if (!inFrame_) continue;  // cut off: on to the next FEND
      }

      const std::uint8_t b = *p++;
      const std::uint64_t offset = position_++;
      if (b == FEND) {
        const bool complete = inFrame_ && (length_ > 0 || escapePending_);
        const KissFrame frame{
            {buffer_.data(), static_cast<std::size_t>(length_ < kKeptFrameBytes ? length_ : kKeptFrameBytes)},
            length_,
            frameOffset_,
            malformed_ || escapePending_,
            {raw_.data(), raw_.size()}};
        inFrame_ = true;
        frameOffset_ = offset;
        length_ = 0;
        escapePending_ = false;
        malformed_ = false;
        const bool more = !complete || onFrame(frame);
        raw_.clear();  // after the call: frame.Raw points into it
        if (!more) return false;
        continue;
      }
      if (captureRaw_) {
        raw_.push_back(b);
        if (raw_.size() > kMaxRawFrameBytes) {
          if (!CutOverlong(onFrame)) return false;
          continue;
        }
      }
      if (escapePending_) {
        escapePending_ = false;
        if (b == TFEND)
          Store(FEND);
        else if (b == TFESC)
          Store(FESC);
        else
          malformed_ = true;
      } else {
        escapePending_ = true;  // the run above stopped at an FESC
      }
    }
    return true;
  }

  /// Ends the stream. Returns true, with the frame's offset, when it stopped inside
  /// a frame that already held bytes: that frame is cut off and never delivered.
  bool Finish(std::uint64_t& cutOffset) const {
    cutOffset = frameOffset_;
    return inFrame_ && (length_ > 0 || escapePending_);
  }

  /// The stream broke off (a lost connection): drops a frame being assembled, as Finish
  /// reports it, and skips what follows until the next FEND.
  bool Break(std::uint64_t& cutOffset) {
    const bool cut = Finish(cutOffset);
    inFrame_ = false;
    length_ = 0;
    escapePending_ = false;
    malformed_ = false;
    raw_.clear();
    return cut;
  }

  /// Bytes seen outside frames: before the first FEND and after a break.
  std::uint64_t BytesOutsideFrames() const { return bytesOutside_; }
  /// Bytes fed so far.
  std::uint64_t Position() const { return position_; }

 private:
  /// Hands out the frame being assembled, cut off, and skips to the next FEND.
  template <class OnFrame>
  bool CutOverlong(OnFrame& onFrame) {
    raw_.resize(kMaxRawFrameBytes);
    raw_.push_back(FESC);  // an escape before the closing FEND: read back, the frame is malformed
    const KissFrame frame{
        {buffer_.data(), static_cast<std::size_t>(length_ < kKeptFrameBytes ? length_ : kKeptFrameBytes)},
        length_,
        frameOffset_,
        true,
        {raw_.data(), raw_.size()},
        true};
    inFrame_ = false;
    length_ = 0;
    escapePending_ = false;
    malformed_ = false;
    const bool more = onFrame(frame);
    raw_.clear();
    return more;
  }
  void StoreRun(const std::uint8_t* bytes, std::size_t n) {
    if (length_ < kKeptFrameBytes) {
      const std::size_t room = kKeptFrameBytes - static_cast<std::size_t>(length_);
      std::memcpy(buffer_.data() + length_, bytes, n < room ? n : room);
    }
    length_ += n;
  }
  void Store(std::uint8_t b) {
    if (length_ < kKeptFrameBytes) buffer_[length_] = b;
    ++length_;
  }

  std::array<std::uint8_t, kKeptFrameBytes> buffer_{};
  std::vector<std::uint8_t> raw_;  // keeps its room from frame to frame
  std::uint64_t length_ = 0;
  std::uint64_t frameOffset_ = 0;
  std::uint64_t position_ = 0;
  std::uint64_t bytesOutside_ = 0;
  bool inFrame_ = false;
  bool escapePending_ = false;
  bool malformed_ = false;
  bool captureRaw_ = false;
};

}  // namespace tarnevo5
