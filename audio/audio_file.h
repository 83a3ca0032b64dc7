// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A recording on disk, in any format libsndfile reads (WAV, FLAC, OGG, ...), read one
// channel at a time as floating-point samples.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "failure.h"

namespace tarnevo5::audio {

class AudioFile {
 public:
  /// Opens a recording; on failure null, with the failure naming the file and the reason.
  static std::unique_ptr<AudioFile> Open(const std::string& path, MaybeFailure& failure);
  AudioFile(const AudioFile&) = delete;
  AudioFile& operator=(const AudioFile&) = delete;
  ~AudioFile();

  int SampleRate() const { return rate_; }
  int Channels() const { return channels_; }
  /// Samples per channel in the whole recording.
  std::uint64_t Length() const { return length_; }
  const std::string& Path() const { return path_; }

  /// Reads the next samples of one channel (0-based) into out, scaled to -1..1: how many,
  /// 0 at the end. A failure to read ends it too, and sets failure.
  std::size_t Read(int channel, std::span<float> out, MaybeFailure& failure);

 private:
  AudioFile() = default;

  void* file_ = nullptr;  // SNDFILE*, kept out of this header
  std::string path_;
  int rate_ = 0;
  int channels_ = 0;
  std::uint64_t length_ = 0;
  std::vector<float> interleaved_;
};

}  // namespace tarnevo5::audio
