// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio_file.h"

#include <sndfile.h>

namespace tarnevo5::audio {

// When sf_open fails there is no handle, so sf_strerror(nullptr) gives the reason for that open's
// failure. A frame count that is not positive is kept as a length of 0.
std::unique_ptr<AudioFile> AudioFile::Open(const std::string& path, MaybeFailure& failure) {
  if ((failure = RefuseDirectory(path, "cannot read recording"))) return nullptr;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    failure = Failure{path, std::string("cannot read recording: ") + sf_strerror(nullptr)};
    return nullptr;
  }
  std::unique_ptr<AudioFile> audio(new AudioFile);
  audio->file_ = file;
  audio->path_ = path;
  audio->rate_ = info.samplerate;
  audio->channels_ = info.channels;
  audio->length_ = info.frames > 0 ? static_cast<std::uint64_t>(info.frames) : 0;
  return audio;
}

AudioFile::~AudioFile() {
  if (file_ != nullptr) sf_close(static_cast<SNDFILE*>(file_));
}

// Each call reads up to out.size() frames of every channel into one interleaved buffer, then keeps
// one channel. For example, with 2 channels, channel 1 of frame i is interleaved_[2*i+1]. At the
// end of the file, failure is set only if libsndfile reports an error, so a clean end returns 0
// and leaves failure untouched.
std::size_t AudioFile::Read(int channel, std::span<float> out, MaybeFailure& failure) {
  auto* file = static_cast<SNDFILE*>(file_);
  const auto channels = static_cast<std::size_t>(channels_);
  interleaved_.resize(out.size() * channels);
  const sf_count_t got = sf_readf_float(file, interleaved_.data(), static_cast<sf_count_t>(out.size()));
  if (got <= 0) {
    if (sf_error(file) != SF_ERR_NO_ERROR)
      failure = Failure{path_, std::string("cannot read recording: ") + sf_strerror(file)};
    return 0;
  }
  const auto frames = static_cast<std::size_t>(got);
  for (std::size_t i = 0; i < frames; ++i) out[i] = interleaved_[i * channels + static_cast<std::size_t>(channel)];
  return frames;
}

}  // namespace tarnevo5::audio
