#pragma once
// The sound synthesiser: recipes of oscillators, envelopes, pitch sweeps and filters, rendered to
// clips at start-up, and a step sequencer that lays rendered notes on a seamless loop.
//
// Everything here is deterministic (noise comes from a seeded generator) and independent of the
// engine core, so that the command-line renderer and the tests can use it on its own.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/audio/AudioClip.h"

namespace vq::synth {

constexpr int kSampleRate = 44100;

enum class Wave : std::uint8_t { Sine, Square, Saw, Triangle, Noise };
enum class FilterType : std::uint8_t { None, LowPass, HighPass, BandPass };

// Frequency of a MIDI note number (69 = A4 = 440 Hz).
double MidiToHz(double midi);

// Attack / decay / sustain / release. The note is held for its gate; the release starts then (or
// at the end of attack + decay when that comes later, so that a zero gate still makes a blip).
struct Envelope {
    float attack = 0.002f;
    float decay = 0.1f;
    float sustain = 0.0f;  // level held after the decay, 0..1
    float release = 0.05f;
    // Curvature of decay and release: 1 = linear, higher = faster exponential-like fall.
    float curve = 3.0f;
};
float EnvelopeAt(const Envelope& e, float t, float gate);
// Time at which the envelope has fully released.
float EnvelopeEnd(const Envelope& e, float gate);

// One voice of a recipe: an oscillator with its own envelope, pitch sweep and filter.
struct Layer {
    Wave wave = Wave::Sine;
    float start = 0.0f;       // seconds from the start of the sound
    float gate = 0.1f;        // seconds held before the release
    float freq = 440.0f;      // Hz at the start (ignored by Noise unless filtered)
    float freqEnd = 0.0f;     // Hz at the end of the sweep; 0 = no sweep
    float sweepTime = 0.0f;   // seconds the sweep takes; 0 = over the whole envelope
    float sweepCurve = 1.0f;  // 1 = exponential glide (musical), 0 = linear in Hz
    float gain = 1.0f;
    float pulseWidth = 0.5f;  // Square only
    int unison = 1;           // detuned copies spread over ±detuneCents
    float detuneCents = 0.0f;
    float vibratoHz = 0.0f;
    float vibratoCents = 0.0f;
    float fmRatio = 0.0f;     // sine phase modulator at freq × ratio; 0 = none
    float fmIndex = 0.0f;     // modulation depth at the start ...
    float fmIndexEnd = -1.0f; // ... and at the end of the envelope (-1 = constant)
    Envelope env;
    FilterType filter = FilterType::None;
    float cutoff = 20000.0f;  // Hz at the start
    float cutoffEnd = 0.0f;   // Hz at the end of the envelope; 0 = fixed
    float resonance = 0.707f; // filter Q
    float pan = 0.0f;         // -1 left … +1 right (stereo recipes)
    std::uint32_t seed = 1;   // noise generator seed
};

struct Recipe {
    std::string name;
    float length = 0.0f;    // seconds; 0 = until the last layer has released
    int channels = 1;
    std::vector<Layer> layers;
    float drive = 0.0f;     // soft saturation amount (0 = clean)
    float echoTime = 0.0f;  // seconds between repeats; 0 = no echo
    float echoFeedback = 0.0f;
    float echoMix = 0.0f;
    float peak = 0.89f;     // the result is scaled to this peak (about -1 dBFS)
};

// Builders that read like a patch sheet. Each takes a definition struct filled with designated
// initialisers, so a recipe names every value it sets and leaves the rest at their defaults:
//   Layer l = Osc({.wave = Wave::Saw, .freq = 110, .gain = 0.45f, .attack = 0.05f, .decay = 0.5f});
//   Sweep(l, {.to = 440, .time = 0.45f});
//   Filter(l, {.type = FilterType::LowPass, .from = 400, .to = 5000, .q = 1.5f});
struct OscDef {
    Wave wave = Wave::Sine;
    float freq = 440.0f;  // Hz, or a ratio of the note's pitch in a pitched instrument
    float gain = 1.0f;
    float attack = 0.002f;
    float decay = 0.1f;
    float sustain = 0.0f;
    float release = 0.02f;
    float gate = 0.0f;  // 0: released at the end of attack + decay
    float curve = 3.0f;
    float start = 0.0f;  // seconds from the start of the sound
};
Layer Osc(const OscDef& def);

struct SweepDef {
    float to = 0.0f;     // Hz (or ratio) at the end
    float time = 0.0f;   // seconds; 0 = over the whole envelope
    float curve = 1.0f;  // 1 = exponential glide, 0 = linear in Hz
};
Layer& Sweep(Layer& l, const SweepDef& def);

struct FilterDef {
    FilterType type = FilterType::LowPass;
    float from = 20000.0f;  // cutoff in Hz at the start
    float to = 0.0f;        // at the end of the envelope; 0 = fixed
    float q = 0.707f;
};
Layer& Filter(Layer& l, const FilterDef& def);

struct FmDef {
    float ratio = 0.0f;
    float index = 0.0f;
    float indexEnd = -1.0f;  // -1 = constant
};
Layer& Fm(Layer& l, const FmDef& def);

struct UnisonDef {
    int voices = 1;
    float cents = 0.0f;  // spread of the detuned copies, ±
};
Layer& Unison(Layer& l, const UnisonDef& def);

// A copy of `l` starting `start` seconds into the sound.
Layer At(Layer l, float start);

// Adds one layer, mono, to `out` (frames from the start of the sound).
void RenderLayer(const Layer& layer, std::span<float> out, int sampleRate = kSampleRate);
// Renders a whole recipe. Never clips: the result is normalised to `recipe.peak`.
AudioClipPtr Render(const Recipe& recipe, int sampleRate = kSampleRate);
// The length in frames Render gives the recipe, worked out without rendering.
std::size_t RenderedFrames(const Recipe& recipe, int sampleRate = kSampleRate);
// A silent clip of the rendered clip's name, channels, rate and length: what a mixer that plays
// nothing needs (lengths decide when one-shots end), at none of the synthesis's cost.
AudioClipPtr RenderSilence(const Recipe& recipe, int sampleRate = kSampleRate);

// Topology-preserving state-variable filter (stable under fast cutoff sweeps).
// Identity below `knee`, then a tanh curve that approaches `ceiling` and never reaches it.
inline float SoftLimit(float x, float knee, float ceiling) {
    const float a = std::fabs(x);
    if (a <= knee || ceiling <= knee) return std::clamp(x, -ceiling, ceiling);
    const float room = ceiling - knee;
    return std::copysign(knee + room * std::tanh((a - knee) / room), x);
}

class StateVariableFilter {
public:
    void Set(FilterType type, float cutoffHz, float q, int sampleRate);
    float Process(float v0) {
        if (type_ == FilterType::None) return v0;
        const float v3 = v0 - ic2_;
        const float v1 = a1_ * ic1_ + a2_ * v3;
        const float v2 = ic2_ + a2_ * ic1_ + a3_ * v3;
        ic1_ = 2.0f * v1 - ic1_;
        ic2_ = 2.0f * v2 - ic2_;
        switch (type_) {
            case FilterType::LowPass: return v2;
            case FilterType::BandPass: return v1;
            case FilterType::HighPass: return v0 - k_ * v1 - v2;
            default: return v0;
        }
    }
    void Reset() { ic1_ = ic2_ = 0.0f; }

private:
    FilterType type_ = FilterType::None;
    float a1_ = 0, a2_ = 0, a3_ = 0, k_ = 1.414f;
    float ic1_ = 0, ic2_ = 0;
};

// A pitched instrument for the sequencer: layers whose `freq`/`freqEnd` are ratios of the note's
// frequency (unless `fixedPitch`), whose `gate` is replaced by the note's length.
struct Instrument {
    std::string id;
    std::vector<Layer> layers;
    bool fixedPitch = false;  // drums: layer frequencies are in Hz
    // Renders at sampleRate / rateDivisor and interpolates up: for dark, filtered parts (pads,
    // subs) whose content sits far below the reduced Nyquist frequency. Halves or quarters the cost
    // of the longest notes of a loop.
    int rateDivisor = 1;
};

// Lays notes on a loop of `bars` bars. A note whose tail runs past the end wraps around to the
// start, and the send effects are primed with the end of the loop, so the loop is seamless.
class Sequencer {
public:
    Sequencer(double bpm, int stepsPerBeat, int beatsPerBar, int bars, int sampleRate = kSampleRate);

    // Buses: 0 = dry, 1 = dry and ducked by the kick (sidechain), 2 = sent to echo + space only.
    enum Bus : int { Dry = 0, Ducked = 1 };

    // A note at `step` (0-based sixteenths when stepsPerBeat = 4), `lengthSteps` long.
    // `send` is the amount fed to the echo/space bus.
    void Note(const Instrument& inst, double step, double midi, double lengthSteps, float velocity,
              float pan = 0.0f, Bus bus = Dry, float send = 0.0f);
    // One character per step: 'x' = accent, 'o' = normal, '-' or '.' = rest; repeats to fill `bars`.
    void Pattern(const Instrument& inst, std::string_view steps, double midi, double lengthSteps,
                 float velocity, int fromBar, int toBar, float pan = 0.0f, Bus bus = Dry,
                 float send = 0.0f);
    // Marks the kick positions that pump the Ducked bus.
    void DuckAt(double step, float depth = 0.6f, float releaseSeconds = 0.16f);

    void SetEcho(double delaySteps, float feedback, float mix);
    void SetSpace(float size, float mix);  // small reverb on the send bus

    // Mixes the buses, runs the send effects, brings the loop to `targetRms` and rounds off the
    // peaks above `knee` so that nothing passes `ceiling`. Returns a stereo loop. Loops are
    // matched by loudness, not by peak: a drum track has far higher peaks than a pad at the same
    // perceived level. A sequencer renders once.
    AudioClipPtr Render(std::string name, float targetRms = 0.15f, float knee = 0.6f, float ceiling = 0.89f);

    std::int64_t loopFrames() const { return loopFrames_; }
    double stepFrames() const { return stepFrames_; }
    std::int64_t StepToFrame(double step) const;
    int totalSteps() const { return totalSteps_; }
    int stepsPerBar() const { return stepsPerBar_; }

private:
    using NoteKey = std::tuple<std::string, long, long>;
    struct Event {
        NoteKey key;
        std::int64_t at;
        float gl, gr, send;
        Bus bus;
    };
    std::vector<float> RenderNote(const Instrument& inst, double midi, double lengthSteps) const;
    void MixInto(std::vector<float>& bus, const std::vector<float>& note, std::int64_t at, float gl, float gr);

    int sampleRate_;
    int stepsPerBar_;
    int totalSteps_;
    double stepFrames_;
    std::int64_t loopFrames_;
    std::vector<float> dry_, ducked_, send_;  // stereo interleaved, loopFrames_ frames each
    std::vector<float> duckGain_;             // mono, 1 = no ducking
    // Notes are collected first and each distinct note is rendered once, in parallel, by Render.
    std::map<std::string, Instrument> instruments_;
    std::map<NoteKey, std::tuple<std::string, double, double>> wanted_;
    std::vector<Event> events_;
    double echoSteps_ = 0.0;
    float echoFeedback_ = 0.0f, echoMix_ = 0.0f;
    float spaceSize_ = 0.0f, spaceMix_ = 0.0f;
};

}  // namespace vq::synth
