/*
 * Plays clips through OpenAL, with a voice id standing for one AL source. Play uploads the clip
 * once through BufferFor, takes a source from the free list or makes one, and sets it up through
 * Apply, which Update runs again for later changes. Stop and Advance both end a voice through
 * Release, which puts its source back on the free list. Advance has to be called regularly:
 * finished voices count against the voice limit until it collects them, and it also frees buffers
 * whose clips are gone. AL state belongs to the current context, so the methods call Use before
 * touching it.
 */
#include "platform/backend/sdl/OpenAlMixer.h"

#include <algorithm>
#include <cmath>

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include "platform/core/Log.h"

namespace vq {

namespace {

// Makes `ctx` current for the calls that follow (tests may hold more than one device).
constexpr float kCentreLift = 1.0f / 0.5956f;

// AL calls carry no context argument and act on whichever one is current, so with two mixers alive
// a call could land in the wrong one. Comparing first skips the switch when the right context is
// already in place.
void Use(ALCcontext* ctx) {
    if (alcGetCurrentContext() != ctx) alcMakeContextCurrent(ctx);
}

// Extension entry points through the library's own lookup rather than as link-time symbols: the
// browser's OpenAL (emscripten's, over Web Audio) has neither EFX nor the loopback device, and the
// lookup answers null there.
struct LoopbackApi {
    LPALCLOOPBACKOPENDEVICESOFT open = nullptr;
    LPALCISRENDERFORMATSUPPORTEDSOFT formatSupported = nullptr;
    LPALCRENDERSAMPLESSOFT render = nullptr;
};
// The lookup runs once, on first use, and its result is shared by every caller. The null device
// asks the library itself, since no loopback device exists yet at that point.
const LoopbackApi& Loopback() {
    static const LoopbackApi api = [] {
        LoopbackApi a;
        if (alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback") != ALC_TRUE) return a;
        a.open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        a.formatSupported = reinterpret_cast<LPALCISRENDERFORMATSUPPORTEDSOFT>(alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
        a.render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        // All or nothing: one missing entry point clears the others too, so OpenLoopback needs to
        // test just `open` before using any of the three.
        if (!a.open || !a.formatSupported || !a.render) a = {};
        return a;
    }();
    return api;
}

struct EfxApi {
    LPALGENFILTERS gen = nullptr;
    LPALDELETEFILTERS del = nullptr;
    LPALFILTERI seti = nullptr;
    LPALFILTERF setf = nullptr;
};
// Looked up with a context current (the lookup of AL functions needs one on some libraries).
EfxApi LoadEfx(ALCdevice* device) {
    EfxApi e;
    if (alcIsExtensionPresent(device, "ALC_EXT_EFX") != ALC_TRUE) return e;
    e.gen = reinterpret_cast<LPALGENFILTERS>(alGetProcAddress("alGenFilters"));
    e.del = reinterpret_cast<LPALDELETEFILTERS>(alGetProcAddress("alDeleteFilters"));
    e.seti = reinterpret_cast<LPALFILTERI>(alGetProcAddress("alFilteri"));
    e.setf = reinterpret_cast<LPALFILTERF>(alGetProcAddress("alFilterf"));
    // As with the loopback table, a partial set is dropped, so a non-null `gen` vouches for the
    // other three.
    if (!e.gen || !e.del || !e.seti || !e.setf) e = {};
    return e;
}
// Shared by all mixers and filled by the first Init that finds EFX. Whether a given device may use
// it is kept per mixer in efx_.
EfxApi gEfx;

}  // namespace

std::unique_ptr<OpenAlMixer> OpenAlMixer::OpenDefault(std::string* error) {
    ALCdevice* dev = alcOpenDevice(nullptr);
    if (!dev) {
        if (error) *error = "no device";
        return nullptr;
    }
    std::unique_ptr<OpenAlMixer> m(new OpenAlMixer());
    // Init stores the device before anything can fail, so dropping the mixer here closes it
    // through the destructor.
    if (!m->Init(dev, false, error)) return nullptr;
    return m;
}

std::unique_ptr<OpenAlMixer> OpenAlMixer::OpenLoopback(int sampleRate, std::string* error) {
    if (!Loopback().open) {
        if (error) *error = "OpenAL has no ALC_SOFT_loopback";
        return nullptr;
    }
    ALCdevice* dev = Loopback().open(nullptr);
    if (!dev) {
        if (error) *error = "the loopback device could not be opened";
        return nullptr;
    }
    // No mixer owns the device yet, so this failure has to close it by hand. Once device_ is set
    // below, the destructor does that.
    if (!Loopback().formatSupported(dev, sampleRate, ALC_STEREO_SOFT, ALC_FLOAT_SOFT)) {
        alcCloseDevice(dev);
        if (error) *error = "the loopback device cannot render stereo float at this rate";
        return nullptr;
    }
    std::unique_ptr<OpenAlMixer> m(new OpenAlMixer());
    // Plain stereo panning, and not OpenAL Soft's limiter: the mix comes out as mixed, then through
    // our own master stage (RenderLoopback).
    const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                            ALC_FREQUENCY, sampleRate, ALC_HRTF_SOFT, ALC_FALSE, ALC_OUTPUT_LIMITER_SOFT,
                            ALC_FALSE, 0};
    m->device_ = dev;
    m->loopback_ = true;
    m->limiter_.emplace(sampleRate);
    m->context_ = alcCreateContext(dev, attrs);
    // The context is made here with its own attributes, and Init keeps a context it finds already
    // set. The message below is written only if Init left none.
    if (!m->context_ || !m->Init(dev, true, error)) {
        if (error && error->empty()) *error = "the loopback context could not be created";
        return nullptr;
    }
    return m;
}

// Takes over the device and brings the context to a known state. On false the object is still
// destructible and holds whatever was opened, so the caller just drops it.
bool OpenAlMixer::Init(ALCdevice* device, bool loopback, std::string* error) {
    device_ = device;
    loopback_ = loopback;
    if (!context_) {
        // The device mixes inside OpenAL Soft, out of our reach: its own output limiter is asked for
        // (it is the default only for some output formats), so loud moments bend instead of clipping.
        const ALCint attrs[] = {ALC_HRTF_SOFT, ALC_FALSE, ALC_OUTPUT_LIMITER_SOFT, ALC_TRUE, 0};
        context_ = alcCreateContext(device, attrs);
        // A library that knows neither attribute (the browser's) refuses them: its defaults then.
        if (!context_) context_ = alcCreateContext(device, nullptr);
    }
    if (!context_ || !alcMakeContextCurrent(context_)) {
        if (error) *error = "the OpenAL context could not be created";
        return false;
    }
    const ALCchar* name = alcGetString(device, ALC_DEVICE_SPECIFIER);
    deviceName_ = name ? name : "";
    // This has to follow alcMakeContextCurrent, because the AL lookups and the AL extension query
    // below need a current context.
    if (!gEfx.gen) gEfx = LoadEfx(device);
    efx_ = gEfx.gen && alcIsExtensionPresent(device, "ALC_EXT_EFX") == ALC_TRUE;
    floatBuffers_ = alIsExtensionPresent("AL_EXT_FLOAT32") == AL_TRUE;
    // With the rolloff of 1 that Apply sets, gain is minDistance / distance, with the distance
    // held between the two limits. For limits 1 and 50, a source at 4 plays at 0.25, and from 50
    // outwards it stays at 0.02.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    // The first three numbers are the forward vector, down -z, and the last three are up. Apply
    // negates z to match.
    const ALfloat orientation[] = {0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f};
    alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
    alListenerfv(AL_ORIENTATION, orientation);
    if (!efx_) Log::WarnOnce("audio.efx", "Audio: OpenAL has no EFX; low-pass filters are ignored");
    return true;
}

// Order matters: AL refuses to delete a buffer that a source still uses, so sources go first, both
// playing and pooled. The context must then stop being current before it is destroyed, and the
// device closes last.
OpenAlMixer::~OpenAlMixer() {
    if (context_) {
        Use(context_);
        for (auto& [id, v] : voices_) {
            alSourceStop(v.source);
            alSourcei(v.source, AL_BUFFER, 0);
            if (v.filter) gEfx.del(1, &v.filter);
            alDeleteSources(1, &v.source);
        }
        voices_.clear();
        if (!freeSources_.empty()) alDeleteSources(static_cast<ALsizei>(freeSources_.size()), freeSources_.data());
        for (auto& [id, b] : buffers_) alDeleteBuffers(1, &b.id);
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context_);
    }
    if (device_) alcCloseDevice(device_);
}

void OpenAlMixer::RenderLoopback(std::span<float> out) {
    if (!loopback_) return;
    Use(context_);
    // The length counts single floats and the call wants stereo frames, so a span of 1024 floats
    // renders 512 frames.
    Loopback().render(device_, out.data(), static_cast<ALCsizei>(out.size() / 2));
    if (limiterOn_ && limiter_) limiter_->Process(out, 2);
}

// Returns the AL buffer for a clip, uploading on the first request and finding it by clip id
// afterwards. 0 means the upload failed; nothing is cached then, so the next Play tries again.
unsigned OpenAlMixer::BufferFor(const AudioClipPtr& clip) {
    auto it = buffers_.find(clip->id());
    if (it != buffers_.end()) return it->second.id;
    ALuint buf = 0;
    alGenBuffers(1, &buf);
    const bool mono = clip->channels() == 1;
    const auto bytes16 = [&](std::span<const std::int16_t> d) {
        alBufferData(buf, mono ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, d.data(),
                     static_cast<ALsizei>(d.size() * sizeof(std::int16_t)), clip->sampleRate());
    };
    if (clip->format() == SampleFormat::Int16) {
        bytes16(clip->int16Data());
    } else if (floatBuffers_) {
        auto d = clip->floatData();
        alBufferData(buf, mono ? AL_FORMAT_MONO_FLOAT32 : AL_FORMAT_STEREO_FLOAT32, d.data(),
                     static_cast<ALsizei>(d.size() * sizeof(float)), clip->sampleRate());
    } else {
        auto d = clip->floatData();
        std::vector<std::int16_t> s(d.size());
        // Without float support samples are converted to 16 bits, clamped first so loud ones
        // cannot wrap round: 0.5 becomes 16384, and 1.7 becomes 32767 just as 1.0 does.
        for (std::size_t i = 0; i < d.size(); ++i)
            s[i] = static_cast<std::int16_t>(std::lround(std::clamp(d[i], -1.0f, 1.0f) * 32767.0f));
        // alBufferData copies what it is given, so the temporary vector may go out of scope
        // afterwards.
        bytes16(s);
    }
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &buf);
        Log::WarnOnce("audio.buffer", "Audio: a clip could not be uploaded to OpenAL");
        return 0;
    }
    // The entry holds the clip weakly, so the cache does not keep it alive. Advance watches for
    // the expiry.
    buffers_.emplace(clip->id(), Buffer{buf, clip});
    return buf;
}

// Writes a voice's complete parameter set to its source, for a new voice and for an update alike.
// `filter` is the voice's own handle, passed by reference because this method creates and deletes
// the filter as the low-pass comes and goes.
void OpenAlMixer::Apply(unsigned source, unsigned& filter, const VoiceParams& p, int channels) {
    // OpenAL Soft pans a centred mono source at 0.596 per stereo channel (-4.5 dB). A 2D sound
    // is meant to come out at its own level, so it is lifted by the inverse; a stereo clip goes
    // straight to the outputs instead.
    const float gain = std::max(0.0f, p.gain) * (p.positional || channels == 2 ? 1.0f : kCentreLift);
    // AL caps a source's gain at AL_MAX_GAIN, which is 1 by default. A centred mono sound at 0.8
    // is lifted to about 1.34 and would lose that lift without a higher cap.
    alSourcef(source, AL_MAX_GAIN, std::max(1.0f, gain));
    alSourcef(source, AL_GAIN, gain);
    alSourcef(source, AL_PITCH, std::max(0.0f, p.pitch));
    alSourcei(source, AL_LOOPING, p.loop ? AL_TRUE : AL_FALSE);
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    if (p.positional) {
        // Listener space is left-handed with z forward; OpenAL looks down -z.
        alSource3f(source, AL_POSITION, p.position.x, p.position.y, -p.position.z);
        alSourcef(source, AL_ROLLOFF_FACTOR, 1.0f);
        alSourcef(source, AL_REFERENCE_DISTANCE, std::max(0.001f, p.minDistance));
        alSourcef(source, AL_MAX_DISTANCE, std::max(p.minDistance, p.maxDistance));
    } else {
        // Both are reset explicitly, because a reused source may still carry the position and
        // rolloff of a positional voice.
        alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
        alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
    }
    if (!efx_) return;
    // From 0.999 up the sound counts as unfiltered, and a filter left from earlier is detached and
    // deleted below.
    if (p.lowpassGainHF < 0.999f) {
        if (!filter) {
            gEfx.gen(1, &filter);
            gEfx.seti(filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
            gEfx.setf(filter, AL_LOWPASS_GAIN, 1.0f);
        }
        gEfx.setf(filter, AL_LOWPASS_GAINHF, std::clamp(p.lowpassGainHF, 0.0f, 1.0f));
        // The source copies the filter's settings when it is attached: attach again after a change.
        alSourcei(source, AL_DIRECT_FILTER, static_cast<ALint>(filter));
    } else if (filter) {
        alSourcei(source, AL_DIRECT_FILTER, AL_FILTER_NULL);
        gEfx.del(1, &filter);
        filter = 0;
    }
}

// Starts a clip and returns its voice id, or 0 when nothing plays: no clip, an empty clip, too
// many voices, a failed upload or no source left.
VoiceId OpenAlMixer::Play(const AudioClipPtr& clip, const VoiceParams& params, double startSeconds) {
    if (!clip || clip->samples() == 0) return 0;
    Use(context_);
    if (voices_.size() >= kMaxVoices) {
        Log::WarnOnce("audio.voices", "Audio: too many sounds at once; a sound was dropped");
        return 0;
    }
    const ALuint buffer = BufferFor(clip);
    if (!buffer) return 0;
    ALuint source = 0;
    if (!freeSources_.empty()) {
        source = freeSources_.back();
        freeSources_.pop_back();
    } else {
        // Clears any error left by earlier calls, so the check after alGenSources speaks for that
        // call alone.
        alGetError();
        alGenSources(1, &source);
        if (alGetError() != AL_NO_ERROR) {
            Log::WarnOnce("audio.sources", "Audio: OpenAL has no more sources; a sound was dropped");
            return 0;
        }
    }
    AlVoice v;
    v.source = source;
    v.clip = clip;
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    // Written for mono clips too, since a pooled source may have played a stereo clip before.
    alSourcei(source, AL_DIRECT_CHANNELS_SOFT, clip->channels() == 2 ? AL_TRUE : AL_FALSE);
    Apply(source, v.filter, params, clip->channels());
    // The start is clamped to the clip and then to its last frame, because an offset at or past
    // the end is refused. For 88200 frames at 44100 Hz, a start of 5 s becomes 2 s, frame 88200,
    // and finally 88199.
    const auto frame = static_cast<ALint>(std::clamp(startSeconds, 0.0, clip->lengthAsDouble()) * clip->sampleRate());
    alSourcei(source, AL_SAMPLE_OFFSET, std::min<ALint>(frame, static_cast<ALint>(clip->samples() - 1)));
    alSourcePlay(source);
    // Incrementing first makes 1 the first id and leaves 0 to mean failure.
    const VoiceId id = ++next_;
    voices_.emplace(id, std::move(v));
    return id;
}

void OpenAlMixer::Update(VoiceId voice, const VoiceParams& params) {
    auto it = voices_.find(voice);
    if (it == voices_.end()) return;
    Use(context_);
    Apply(it->second.source, it->second.filter, params, it->second.clip->channels());
}

// Ends a voice and recycles its source. The caller must have made the context current, and `it` is
// invalid afterwards.
void OpenAlMixer::Release(std::map<VoiceId, AlVoice>::iterator it) {
    AlVoice& v = it->second;
    alSourceStop(v.source);
    // Detaching the buffer lets Advance delete it later; AL would refuse while the idle source
    // still held it. The filter is detached below for a similar reason: the next voice on this
    // source must not inherit it.
    alSourcei(v.source, AL_BUFFER, 0);
    if (v.filter) {
        alSourcei(v.source, AL_DIRECT_FILTER, AL_FILTER_NULL);
        gEfx.del(1, &v.filter);
    }
    freeSources_.push_back(v.source);
    voices_.erase(it);
}

void OpenAlMixer::Stop(VoiceId voice) {
    auto it = voices_.find(voice);
    if (it == voices_.end()) return;
    Use(context_);
    Release(it);
}

void OpenAlMixer::Pause(VoiceId voice) {
    auto it = voices_.find(voice);
    if (it == voices_.end() || it->second.paused) return;
    Use(context_);
    ALint state = 0;
    alGetSourcei(it->second.source, AL_SOURCE_STATE, &state);
    // A voice that has already run out is not marked paused. Otherwise Resume would play it again
    // from the beginning.
    if (state != AL_PLAYING) return;
    alSourcePause(it->second.source);
    it->second.paused = true;
}

void OpenAlMixer::Resume(VoiceId voice) {
    auto it = voices_.find(voice);
    // Voices that are not paused are left alone, since alSourcePlay on a playing source restarts
    // it.
    if (it == voices_.end() || !it->second.paused) return;
    Use(context_);
    alSourcePlay(it->second.source);
    it->second.paused = false;
}

// An id that is unknown or already released reads as Stopped, the same as a source that has run
// out but awaits Advance.
VoiceState OpenAlMixer::State(VoiceId voice) const {
    auto it = voices_.find(voice);
    if (it == voices_.end()) return VoiceState::Stopped;
    Use(context_);
    ALint state = 0;
    alGetSourcei(it->second.source, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) return VoiceState::Playing;
    if (state == AL_PAUSED) return VoiceState::Paused;
    return VoiceState::Stopped;
}

double OpenAlMixer::Time(VoiceId voice) const {
    auto it = voices_.find(voice);
    if (it == voices_.end()) return 0.0;
    Use(context_);
    ALint frame = 0;
    alGetSourcei(it->second.source, AL_SAMPLE_OFFSET, &frame);
    // The offset is in frames, so 22050 at 44100 Hz gives 0.5 s.
    return static_cast<double>(frame) / it->second.clip->sampleRate();
}

void OpenAlMixer::SetTime(VoiceId voice, double seconds) {
    auto it = voices_.find(voice);
    if (it == voices_.end()) return;
    Use(context_);
    const AudioClip& c = *it->second.clip;
    // Clamped as in Play: negative times go to the start and times past the end to the last frame.
    const auto frame = static_cast<ALint>(std::clamp(seconds, 0.0, c.lengthAsDouble()) * c.sampleRate());
    alSourcei(it->second.source, AL_SAMPLE_OFFSET, std::min<ALint>(frame, static_cast<ALint>(c.samples() - 1)));
}

// Collects voices that have finished, then buffers without a clip. In this order a clip held last
// by a finished voice loses its buffer in the same call.
void OpenAlMixer::Advance(double /*realSeconds*/) {
    Use(context_);
    for (auto it = voices_.begin(); it != voices_.end();) {
        ALint state = 0;
        alGetSourcei(it->second.source, AL_SOURCE_STATE, &state);
        // The iterator moves on before Release erases its entry; erasing from a map leaves the
        // other iterators valid. Paused voices are not AL_STOPPED and stay.
        auto cur = it++;
        if (state == AL_STOPPED) Release(cur);
    }
    // Buffers of clips nobody holds any more (a voice holds its clip, so these are unused).
    for (auto it = buffers_.begin(); it != buffers_.end();) {
        if (it->second.clip.expired()) {
            alDeleteBuffers(1, &it->second.id);
            it = buffers_.erase(it);
        } else {
            ++it;
        }
    }
}

void OpenAlMixer::SetMasterGain(float gain) {
    Use(context_);
    // The listener's gain scales every source of this context, on top of the gains Apply sets.
    alListenerf(AL_GAIN, std::max(0.0f, gain));
}

// On failure the result is null and `error`, if given, holds the reason from OpenDefault.
std::unique_ptr<Mixer> OpenDesktopAudioDevice(std::string* error) {
    auto al = OpenAlMixer::OpenDefault(error);
    if (al) Log::Info("sound: OpenAL device \"{}\"", al->deviceName());
    return al;
}

}  // namespace vq
