// SPDX-License-Identifier: GPL-3.0-or-later
#include "input_hints.h"

#include <algorithm>
#include <cstring>

namespace tarnevo5 {
namespace {

// True only when bytes hold all of text and match it byte for byte, so input shorter than the
// prefix never matches, and LooksLike gives nothing for fewer than four bytes.
bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view text) {
  return bytes.size() >= text.size() && std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

/// A header: bytes at offset 0, and (when not empty) more at offset 8.
struct Signature {
  std::string_view Start;
  // Empty when the first bytes alone tell the type; Covered then counts Start only.
  std::string_view AtEight;
  FileType Type;
};

constexpr std::string_view kTryAudio = "decode it with --audio";
constexpr std::string_view kUnpack = "unpack it first";
// KnownFileType returns the first entry that agrees. Entries sharing a Start (RIFF and RF64 with
// WAVE, FORM with AIFF or AIFC) are told apart by the bytes at offset 8. The widest, 8 + 4 = 12
// bytes, is kFileTypeBytes.
constexpr Signature kSignatures[] = {
    {"RIFF", "WAVE", {"a WAV recording", kTryAudio}},
    {"RF64", "WAVE", {"a WAV recording", kTryAudio}},
    {"fLaC", "", {"a FLAC recording", kTryAudio}},
    {"OggS", "", {"an OGG recording", kTryAudio}},
    {"FORM", "AIFF", {"an AIFF recording", kTryAudio}},
    {"FORM", "AIFC", {"an AIFF recording", kTryAudio}},
    {".snd", "", {"an AU recording", kTryAudio}},
    {"caff", "", {"a CAF recording", kTryAudio}},
    {std::string_view("\x1F\x8B", 2), "", {"a gzip file", kUnpack}},
    {std::string_view("\xFD"
                      "7zXZ\0",
                      6),
     "",
     {"an xz file", kUnpack}},
    {std::string_view("PK\x03\x04", 4), "", {"a ZIP archive", kUnpack}},
};

/// Whether bytes (possibly fewer than the signature covers) agree with it so far.
bool Agrees(std::span<const std::uint8_t> bytes, const Signature& s) {
  // Only bytes that are present are compared: a position past the end of bytes counts as agreeing.
  // For example, four bytes "RIFF" agree with the RIFF/WAVE entry, because the loop at offset 8
  // runs zero times.
  const auto agreesAt = [&](std::size_t offset, std::string_view text) {
    for (std::size_t i = 0; i < text.size() && offset + i < bytes.size(); ++i)
      if (bytes[offset + i] != static_cast<std::uint8_t>(text[i])) return false;
    return true;
  };
  return agreesAt(0, s.Start) && (s.AtEight.empty() || agreesAt(8, s.AtEight));
}

// Covered is the number of bytes needed to tell a signature for sure: 4 for "fLaC", 6 for xz, and
// 12 for "RIFF" plus "WAVE" at offset 8.
std::size_t Covered(const Signature& s) { return s.AtEight.empty() ? s.Start.size() : 8 + s.AtEight.size(); }

}  // namespace

// A signature counts only once first holds every byte it covers, so a lone "RIFF" is no WAV yet.
std::optional<FileType> KnownFileType(std::span<const std::uint8_t> first) {
  for (const Signature& s : kSignatures)
    if (first.size() >= Covered(s) && Agrees(first, s)) return s.Type;
  return std::nullopt;
}

// The Hint is added in parentheses only when it is non-empty, e.g. "a gzip file, not KISS: nothing
// is read from it (unpack it first)".
Failure NotKissFailure(const std::string& name, const FileType& type) {
  std::string reason = std::string(type.What) + ", not KISS: nothing is read from it";
  if (!type.Hint.empty()) ((reason += " (") += type.Hint) += ')';
  return {name, reason};
}

std::span<const std::uint8_t> FileTypeGate::Take(std::span<const std::uint8_t> bytes) {
  // The previous return pointed into held_, so held_ is released only now, after the caller has
  // used it. Once a type is found, every later byte is swallowed.
  if (decided_) {
    if (!held_.empty()) std::vector<std::uint8_t>().swap(held_);  // passed on at the last call
    return found_ ? std::span<const std::uint8_t>() : bytes;
  }
  std::span<const std::uint8_t> first = bytes;
  // A piece is copied only when bytes are already held or the piece is too short to judge alone. A
  // first piece of 12 or more bytes is judged where it lies.
  if (!held_.empty() || bytes.size() < kFileTypeBytes) {
    held_.insert(held_.end(), bytes.begin(), bytes.end());
    first = held_;
  }
  // Still the beginning of some header: wait for the bytes that tell.
  const bool mayBegin = std::any_of(std::begin(kSignatures), std::end(kSignatures),
                                    [&](const Signature& s) { return first.size() < Covered(s) && Agrees(first, s); });
  // Example: a first piece "RIF" is held, since it agrees with RIFF and 3 < 12. If a first piece
  // starts with C0, no signature agrees, so the gate decides at once and passes it on.
  if (mayBegin && first.size() < kFileTypeBytes) return {};
  decided_ = true;
  found_ = KnownFileType(first);
  return found_ ? std::span<const std::uint8_t>() : first;
}

// Hands bytes out only if the input ended before Take decided. Setting decided_ makes a later Take
// pass bytes straight through.
std::span<const std::uint8_t> FileTypeGate::Release() {
  if (decided_) return {};
  decided_ = true;
  return held_;
}

// A looser check than KnownFileType: four-byte starts only, nothing at offset 8, plus a text
// prefix. It is fed the up-to-16 bytes NoKissWatch keeps.
std::string_view LooksLike(std::span<const std::uint8_t> first) {
  if (StartsWith(first, "RIFF") || StartsWith(first, "RF64")) return "a WAV recording: try --audio";
  if (StartsWith(first, "fLaC")) return "a FLAC recording: try --audio";
  if (StartsWith(first, "OggS")) return "an OGG recording: try --audio";
  if (StartsWith(first, "AFSK1200:")) return "the text of another decoder (multimon-ng)";
  return {};
}

std::string NoKissLine(const std::string& name, std::string_view looksLike) {
  std::string line =
      name +
      ": no KISS frames found (KISS frames begin and end with the byte C0, with a command byte 00 before "
      "each AX.25 frame)";
  // E.g. "...each AX.25 frame); it looks like a FLAC recording: try --audio".
  if (!looksLike.empty()) (line += "; it looks like ") += looksLike;
  return line;
}

std::string NoKissWatch::Watch(std::span<const std::uint8_t> bytes, const ReadStats& stats, const std::string& name) {
  // Only the first kLooksLikeBytes (16) bytes across all calls are kept. Example: pieces of 10 and
  // 10 bytes keep 10, then 6. Once full, room is 0, yet received_ still counts every byte.
  const std::size_t room = kLooksLikeBytes - std::min(first_.size(), kLooksLikeBytes);
  const auto kept = static_cast<std::ptrdiff_t>(std::min(room, bytes.size()));
  first_.insert(first_.end(), bytes.begin(), bytes.begin() + kept);
  received_ += bytes.size();
  // Nothing is checked before 512 bytes have come in total.
  return received_ >= kNoKissAfter ? TellIfNoKiss(stats, name) : std::string();
}

std::string NoKissWatch::Ended(const ReadStats& stats, const std::string& name) {
  // An input that gave no bytes at all is never told.
  return received_ > 0 ? TellIfNoKiss(stats, name) : std::string();
}

std::string NoKissWatch::TellIfNoKiss(const ReadStats& stats, const std::string& name) {
  // told_ makes the line come at most once. NoKissFound also holds when no frame was counted at
  // all.
  if (told_ || !NoKissFound(stats)) return {};
  told_ = true;
  return NoKissLine(name, LooksLike(first_));
}

}  // namespace tarnevo5
