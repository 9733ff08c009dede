/*
 * Keeps each voice as a record in a map and moves its position by arithmetic. Play adds a record,
 * the other calls look it up by id and do nothing when it is gone, and Advance moves time and
 * drops the voices that ended. A voice that has reached its end still counts as playing or paused
 * until the next Advance.
 */
#include "platform/audio/NullMixer.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Log.h"

namespace vq {

VoiceId NullMixer::Play(const AudioClipPtr& clip, const VoiceParams& params, double startSeconds) {
    if (!clip || clip->samples() == 0) return 0;
    if (voices_.size() >= kMaxVoices) {
        Log::WarnOnce("audio.voices", "Audio: too many sounds at once; a sound was dropped");
        return 0;
    }
    Voice v;
    v.clip = clip;
    v.params = params;
    v.position = std::clamp(startSeconds, 0.0, clip->lengthAsDouble());
    // Counting up from 1 keeps 0 free for "no voice", and an old id never reaches a newer voice.
    const VoiceId id = ++next_;
    voices_.emplace(id, std::move(v));
    return id;
}

void NullMixer::Update(VoiceId voice, const VoiceParams& params) {
    if (auto it = voices_.find(voice); it != voices_.end()) it->second.params = params;
}

void NullMixer::Stop(VoiceId voice) { voices_.erase(voice); }

void NullMixer::Pause(VoiceId voice) {
    if (auto it = voices_.find(voice); it != voices_.end()) it->second.paused = true;
}

void NullMixer::Resume(VoiceId voice) {
    if (auto it = voices_.find(voice); it != voices_.end()) it->second.paused = false;
}

VoiceState NullMixer::State(VoiceId voice) const {
    auto it = voices_.find(voice);
    if (it == voices_.end()) return VoiceState::Stopped;
    return it->second.paused ? VoiceState::Paused : VoiceState::Playing;
}

double NullMixer::Time(VoiceId voice) const {
    auto it = voices_.find(voice);
    return it == voices_.end() ? 0.0 : it->second.position;
}

void NullMixer::SetTime(VoiceId voice, double seconds) {
    if (auto it = voices_.find(voice); it != voices_.end())
        it->second.position = std::clamp(seconds, 0.0, it->second.clip->lengthAsDouble());
}

const VoiceParams* NullMixer::Params(VoiceId voice) const {
    auto it = voices_.find(voice);
    return it == voices_.end() ? nullptr : &it->second.params;
}

void NullMixer::Advance(double realSeconds) {
    const double dt = std::max(0.0, realSeconds);
    for (auto it = voices_.begin(); it != voices_.end();) {
        Voice& v = it->second;
        // The first Advance after Play only clears the flag, so a new voice does not skip the
        // frame time in which it was started.
        if (v.fresh) {
            v.fresh = false;
        } else if (!v.paused) {
            v.position += dt * std::max(0.0f, v.params.pitch);
        }
        const double len = v.clip->lengthAsDouble();
        // Frame times are sums of binary fractions: a clip that ends exactly on a frame boundary
        // must not play one frame longer because of a rounding error far below a sample.
        if (v.position >= len - 1e-7) {
            if (v.params.loop && len > 0.0) {
                // fmod keeps the overshoot: a 2 s loop at 1.9 s that gains 0.3 s reaches 2.2 and
                // continues at 0.2.
                v.position = std::fmod(v.position, len);
                // A position inside the tolerance but still below the length passes fmod
                // unchanged, so it is moved to the start here.
                if (v.position >= len - 1e-7) v.position = 0.0;
            } else {
                it = voices_.erase(it);
                continue;
            }
        }
        ++it;
    }
}

}  // namespace vq
