#pragma once
// A sound clip: an immutable PCM buffer (mono or stereo, float or 16-bit samples) with a length in
// seconds. Clips are shared: every holder keeps a std::shared_ptr<const AudioClip>, so a clip stays
// alive while a voice plays it even when the scene that loaded it is gone.
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vq {

enum class SampleFormat : std::uint8_t { Float32, Int16 };

class AudioClip;
using AudioClipPtr = std::shared_ptr<const AudioClip>;

class AudioClip {
public:
    // Interleaved samples; `channels` is 1 or 2, `sampleRate` in 8000..192000 (the synthesiser
    // renders 44100). Invalid arguments throw std::invalid_argument.
    static AudioClipPtr FromFloat(std::string name, int channels, int sampleRate, std::vector<float> samples);
    static AudioClipPtr FromInt16(std::string name, int channels, int sampleRate, std::vector<std::int16_t> samples);

    const std::string& name() const { return name_; }
    int channels() const { return channels_; }
    int frequency() const { return sampleRate_; }  // sample rate in Hz
    int sampleRate() const { return sampleRate_; }
    // Sample frames (one frame = one sample per channel).
    std::int64_t samples() const { return frames_; }
    // Length in seconds at pitch 1.
    float length() const { return static_cast<float>(static_cast<double>(frames_) / sampleRate_); }
    double lengthAsDouble() const { return static_cast<double>(frames_) / sampleRate_; }
    SampleFormat format() const { return format_; }

    // The raw interleaved data; exactly one of the two is non-empty.
    std::span<const float> floatData() const { return f32_; }
    std::span<const std::int16_t> int16Data() const { return i16_; }

    // One sample as a float in [-1, 1].
    float Sample(std::int64_t frame, int channel) const;
    // The whole clip as interleaved floats (converted when stored as int16).
    std::vector<float> ToFloat() const;
    // Mono: channels averaged. Stereo: mono duplicated into both channels.
    std::vector<float> ToFloatMono() const;
    std::vector<float> ToFloatStereo() const;
    // Peak absolute sample value and RMS over all channels.
    float Peak() const;
    float Rms() const;

    // A process-unique id (backends key their buffer caches by it, never by address).
    std::uint64_t id() const { return id_; }

    AudioClip(const AudioClip&) = delete;
    AudioClip& operator=(const AudioClip&) = delete;

private:
    AudioClip() = default;
    // A clip with everything but its samples set; the factories move their samples in.
    static std::shared_ptr<AudioClip> Shell(std::string name, int channels, int sampleRate, std::size_t samples,
                                            SampleFormat format);
    static void Check(int channels, int sampleRate, std::size_t count);
    std::string name_;
    int channels_ = 1;
    int sampleRate_ = 44100;
    std::int64_t frames_ = 0;
    SampleFormat format_ = SampleFormat::Float32;
    std::vector<float> f32_;
    std::vector<std::int16_t> i16_;
    std::uint64_t id_ = 0;
};

}  // namespace vq
