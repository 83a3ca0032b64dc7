// SPDX-License-Identifier: GPL-3.0-or-later
#include "input_hints.h"

#include <algorithm>
#include <cstring>

namespace tarnevo5 {
namespace {

bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view text) {
  return bytes.size() >= text.size() && std::memcmp(bytes.data(), text.data(), text.size()) == 0;
}

}  // namespace

std::string_view LooksLike(std::span<const std::uint8_t> first) {
  if (StartsWith(first, "RIFF") || StartsWith(first, "RF64")) return "a WAV recording: try --audio";
  if (StartsWith(first, "fLaC")) return "a FLAC recording: try --audio";
  if (StartsWith(first, "OggS")) return "an OGG recording: try --audio";
  if (StartsWith(first, "AFSK1200:")) return "the text of another decoder (multimon-ng)";
  return {};
}

std::string NoKissLine(const std::string& name, std::string_view looksLike) {
  std::string line =
      name + ": no KISS frames found (KISS frames begin and end with the byte C0, with a command byte 00 before "
             "each AX.25 frame)";
  if (!looksLike.empty()) (line += "; it looks like ") += looksLike;
  return line;
}

std::string NoKissWatch::Watch(std::span<const std::uint8_t> bytes, const ReadStats& stats, const std::string& name) {
  const std::size_t room = kLooksLikeBytes - std::min(first_.size(), kLooksLikeBytes);
  const auto kept = static_cast<std::ptrdiff_t>(std::min(room, bytes.size()));
  first_.insert(first_.end(), bytes.begin(), bytes.begin() + kept);
  received_ += bytes.size();
  return received_ >= kNoKissAfter ? TellIfNoKiss(stats, name) : std::string();
}

std::string NoKissWatch::Ended(const ReadStats& stats, const std::string& name) {
  return received_ > 0 ? TellIfNoKiss(stats, name) : std::string();
}

std::string NoKissWatch::TellIfNoKiss(const ReadStats& stats, const std::string& name) {
  if (told_ || !NoKissFound(stats)) return {};
  told_ = true;
  return NoKissLine(name, LooksLike(first_));
}

}  // namespace tarnevo5
