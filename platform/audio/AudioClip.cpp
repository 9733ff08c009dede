/*
 * Builds immutable clips from float or 16-bit samples and converts or measures them. Both
 * factories go through Shell, which validates the arguments and fills in everything but the
 * samples, and then move their buffer into the vector that matches format_. The readers choose
 * that vector by format_, so the two must agree. 16-bit values are divided by 32768 wherever they
 * become floats.
 */
#include "AudioClip.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace vq {

namespace {
// Starts at 1, so no finished clip carries the default id 0. Atomic, so clips made on different
// threads still get distinct ids.
std::atomic<std::uint64_t> g_nextClipId{1};
}

void AudioClip::Check(int channels, int sampleRate, std::size_t count) {
    if (channels != 1 && channels != 2)
        throw std::invalid_argument("AudioClip: channels must be 1 or 2, not " + std::to_string(channels));
    if (sampleRate < 8000 || sampleRate > 192000)
        throw std::invalid_argument("AudioClip: sample rate out of range: " + std::to_string(sampleRate));
    // Relies on the channel check above: a count of zero channels would divide by zero here.
    if (count % static_cast<std::size_t>(channels) != 0)
        throw std::invalid_argument("AudioClip: sample count is not a multiple of the channel count");
}

std::shared_ptr<AudioClip> AudioClip::Shell(std::string name, int channels, int sampleRate, std::size_t samples,
                                            SampleFormat format) {
    // Throws before an id is taken or anything is allocated.
    Check(channels, sampleRate, samples);
    // The constructor is private, which rules out std::make_shared.
    std::shared_ptr<AudioClip> c(new AudioClip());
    c->name_ = std::move(name);
    c->channels_ = channels;
    c->sampleRate_ = sampleRate;
    // Frames, not samples: 88200 stereo samples make 44100 frames.
    c->frames_ = static_cast<std::int64_t>(samples / static_cast<std::size_t>(channels));
    c->format_ = format;
    c->id_ = g_nextClipId.fetch_add(1, std::memory_order_relaxed);
    return c;
}

AudioClipPtr AudioClip::FromFloat(std::string name, int channels, int sampleRate, std::vector<float> samples) {
    auto c = Shell(std::move(name), channels, sampleRate, samples.size(), SampleFormat::Float32);
    // Moved only after Shell has read the size.
    c->f32_ = std::move(samples);
    return c;
}

AudioClipPtr AudioClip::FromInt16(std::string name, int channels, int sampleRate, std::vector<std::int16_t> samples) {
    auto c = Shell(std::move(name), channels, sampleRate, samples.size(), SampleFormat::Int16);
    c->i16_ = std::move(samples);
    return c;
}

float AudioClip::Sample(std::int64_t frame, int channel) const {
    // Positions outside the clip read as silence, so callers may run past either end.
    if (frame < 0 || frame >= frames_ || channel < 0 || channel >= channels_) return 0.0f;
    const auto i = static_cast<std::size_t>(frame * channels_ + channel);
    // -32768 maps to exactly -1, while 32767 lands just below 1.
    return format_ == SampleFormat::Float32 ? f32_[i] : static_cast<float>(i16_[i]) / 32768.0f;
}

std::vector<float> AudioClip::ToFloat() const {
    if (format_ == SampleFormat::Float32) return f32_;
    std::vector<float> out(i16_.size());
    for (std::size_t i = 0; i < i16_.size(); ++i) out[i] = static_cast<float>(i16_[i]) / 32768.0f;
    return out;
}

std::vector<float> AudioClip::ToFloatMono() const {
    if (channels_ == 1) return ToFloat();
    std::vector<float> out(static_cast<std::size_t>(frames_));
    // Halving the sum keeps two full-scale channels within range: 1.0 and 0.5 give 0.75.
    for (std::int64_t f = 0; f < frames_; ++f) out[static_cast<std::size_t>(f)] = 0.5f * (Sample(f, 0) + Sample(f, 1));
    return out;
}

std::vector<float> AudioClip::ToFloatStereo() const {
    if (channels_ == 2) return ToFloat();
    std::vector<float> out(static_cast<std::size_t>(frames_) * 2);
    for (std::int64_t f = 0; f < frames_; ++f) {
        const float s = Sample(f, 0);
        out[static_cast<std::size_t>(f) * 2] = s;
        out[static_cast<std::size_t>(f) * 2 + 1] = s;
    }
    return out;
}

float AudioClip::Peak() const {
    float p = 0.0f;
    if (format_ == SampleFormat::Float32)
        for (float s : f32_) p = std::max(p, std::fabs(s));
    else
        for (auto s : i16_) p = std::max(p, std::fabs(static_cast<float>(s) / 32768.0f));
    return p;
}

float AudioClip::Rms() const {
    // Summed in double, because a float total would lose small squares over a long clip.
    double sum = 0.0;
    std::size_t n = 0;
    if (format_ == SampleFormat::Float32) {
        for (float s : f32_) sum += double(s) * s;
        n = f32_.size();
    } else {
        for (auto s : i16_) {
            const double v = s / 32768.0;
            sum += v * v;
        }
        n = i16_.size();
    }
    // An empty clip gives 0 instead of dividing by zero.
    return n ? static_cast<float>(std::sqrt(sum / static_cast<double>(n))) : 0.0f;
}

}  // namespace vq
