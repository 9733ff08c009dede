#pragma once
// Reading clips from WAV and Ogg Vorbis files, and writing clips as 16-bit WAV.
// Bad input never throws and never crashes: the functions return null / false and say why.
#include <cstdint>
#include <span>
#include <string>

#include "platform/audio/AudioClip.h"

namespace vq {

// PCM WAV (8/16/24/32-bit integer or 32-bit float, mono or stereo).
AudioClipPtr DecodeWav(std::span<const std::uint8_t> bytes, std::string name, std::string* error = nullptr);
// Ogg Vorbis, mono or stereo (decoded with stb_vorbis).
AudioClipPtr DecodeOgg(std::span<const std::uint8_t> bytes, std::string name, std::string* error = nullptr);
// Picks the decoder from the file's first bytes ("RIFF" or "OggS"). The clip is named after the
// file without folder and extension.
AudioClipPtr LoadAudioFile(const std::string& path, std::string* error = nullptr);

// 16-bit PCM; samples outside [-1, 1] are clamped.
bool WriteWav(const std::string& path, const AudioClip& clip, std::string* error = nullptr);

}  // namespace vq
