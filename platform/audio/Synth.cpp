/*
 * Turns layer descriptions into audio by adding oscillators or noise, shaped by an envelope and an
 * optional filter, into float buffers. A one-shot sound goes from Render through RenderLayer for
 * each layer, then drive, echo, end fade and peak normalisation. For a loop, the Sequencer first
 * only records: notes, ducking and effect settings pile up in its members, and its Render then
 * synthesises each distinct note once on several threads, mixes the events into circular buses,
 * runs echo and reverb and scales to a target RMS. That Render consumes the buses, so all
 * recording has to come before it. The helpers at the end fill in Layer fields for callers that
 * build recipes.
 */
#include "platform/audio/Synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <atomic>
#include <stdexcept>
#include <thread>

#include "platform/core/MainLoopJobs.h"

namespace vq::synth {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Envelopes, sweeps and filter coefficients run at a control rate of one value per block and are
// interpolated inside it: pow/tan per sample would dominate the start-up render time.
constexpr int kBlock = 16;

// Xorshift generator: the same seed gives the same noise on each run. A state of zero would stay
// zero under the shifts and xors, so a zero seed is replaced by a fixed constant.
struct Noise {
    std::uint32_t s;
    explicit Noise(std::uint32_t seed) : s(seed ? seed : 0x9E3779B9u) {}
    float Next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        // Reading the state as signed and dividing by 2^31 spreads it over -1 to 1.
        return static_cast<float>(static_cast<std::int32_t>(s)) * (1.0f / 2147483648.0f);
    }
};

// Polynomial band-limited step: removes most of the aliasing of the naive saw and square, which at
// the pitches of the effects would otherwise sound like a broken radio.
inline float PolyBlep(float t, float dt) {
    // t is the phase in cycles since the jump and dt the phase step of one sample. Just after the
    // jump the result climbs from -1 at t = 0 to 0 at t = dt; just before the next one it climbs
    // from 0 towards 1. That suits an upward jump from -1 to 1, so callers add it there and
    // subtract it at a downward jump.
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0f;
    }
    if (t > 1.0f - dt) {
        t = (t - 1.0f) / dt;
        return t * t + t + t + 1.0f;
    }
    return 0.0f;
}

inline float Wrap01(float x) { return x - std::floor(x); }

// sin(2πx) from a table with linear interpolation (error below 1e-6): std::sin per sample was most
// of the start-up render time.
class SineTable {
public:
    static constexpr int kSize = 4096;
    SineTable() {
        // The loop includes kSize itself: the last interval, i = 4095, interpolates towards entry
        // 4096, which stands for a full turn.
        for (int i = 0; i <= kSize; ++i) t_[i] = static_cast<float>(std::sin(kTwoPi * i / kSize));
    }
    float operator()(float x) const {
        x = Wrap01(x) * kSize;
        const int i = static_cast<int>(x);
        const float f = x - static_cast<float>(i);
        return t_[i] + (t_[i + 1] - t_[i]) * f;
    }

private:
    float t_[kSize + 1];
};
const SineTable& Sin2Pi() {
    // Built on the first call. C++ guarantees that a local static is initialised once even when
    // the note threads of Sequencer::Render arrive together. RenderLayer fetches the reference
    // once per layer, which keeps the initialisation check out of the sample loop.
    static const SineTable table;
    return table;
}

float Shape(float x, float curve) {
    // x runs 1 → 0; curve 1 is linear, larger values bend toward an exponential fall.
    if (curve <= 1.0f) return x;
    // With curve 2 the halfway point x = 0.5 gives 0.25 instead of 0.5, while the ends 1 and 0
    // stay where they are.
    return std::pow(x, curve);
}

float SweepHz(float f0, float f1, float x, float curve) {
    // An end frequency of zero or less means no sweep. Otherwise x is clamped, so the pitch holds
    // at f1 once the sweep is over. The curve blends a straight line in Hz (0) with equal musical
    // steps (1): from 400 to 100 Hz at x = 0.5 these give 250 and 200, and curve 0.5 gives 225.
    // The geometric form divides by f0, so a start at or below zero falls back to the line.
    if (f1 <= 0.0f) return f0;
    x = std::clamp(x, 0.0f, 1.0f);
    const float lin = f0 + (f1 - f0) * x;
    if (f0 <= 0.0f) return lin;
    const float ex = f0 * std::pow(f1 / f0, x);
    return lin + (ex - lin) * std::clamp(curve, 0.0f, 1.0f);
}

}  // namespace

// Note 69 is 440 Hz and 12 more doubles it, so 81 is 880 Hz. Fractional notes give pitches in
// between.
double MidiToHz(double midi) { return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0); }

float EnvelopeAt(const Envelope& e, float t, float gate) {
    if (t < 0.0f) return 0.0f;
    // The release waits for attack and decay to finish, however short the gate: attack 0.01, decay
    // 0.1 and gate 0.05 release at 0.11 s. EnvelopeEnd repeats this expression and the two must
    // stay in step, because buffer lengths are taken from it.
    const float relStart = std::max(gate, e.attack + e.decay);
    auto held = [&](float u) {
        // Zero-length stages are skipped by these comparisons before anything is divided by their
        // length.
        if (u < e.attack) return e.attack > 0.0f ? u / e.attack : 1.0f;
        const float d = u - e.attack;
        if (d < e.decay) return e.sustain + (1.0f - e.sustain) * Shape(1.0f - d / e.decay, e.curve);
        return e.sustain;
    };
    if (t < relStart) return held(t);
    const float r = t - relStart;
    // This also covers a release of zero, which would otherwise divide by zero on the next line.
    if (r >= e.release) return 0.0f;
    return held(relStart) * Shape(1.0f - r / e.release, e.curve);
}

float EnvelopeEnd(const Envelope& e, float gate) { return std::max(gate, e.attack + e.decay) + e.release; }

// Only the type and the coefficients are written, so RenderLayer can call this at each block to
// move the cutoff while the filter keeps running.
void StateVariableFilter::Set(FilterType type, float cutoffHz, float q, int sampleRate) {
    type_ = type;
    // The tangent grows without bound as the cutoff nears half the sample rate, so it is held to
    // 0.45 of the rate: 19845 Hz at 44100. Notes rendered at a divided rate get a proportionally
    // lower limit.
    const float fc = std::clamp(cutoffHz, 10.0f, 0.45f * static_cast<float>(sampleRate));
    const float g = std::tan(static_cast<float>(std::numbers::pi) * fc / static_cast<float>(sampleRate));
    k_ = 1.0f / std::max(q, 0.05f);
    a1_ = 1.0f / (1.0f + g * (g + k_));
    a2_ = g * a1_;
    a3_ = g * a2_;
}

// Adds one layer to `out` without clearing it, so several layers can share a buffer. The layer
// spans its envelope from L.start on; whatever passes the end of the buffer is cut, and a layer
// that starts beyond it adds nothing.
void RenderLayer(const Layer& L, std::span<float> out, int sampleRate) {
    const float sr = static_cast<float>(sampleRate);
    const float end = EnvelopeEnd(L.env, L.gate);
    const auto first = static_cast<std::int64_t>(std::llround(L.start * sr));
    const auto count = static_cast<std::int64_t>(std::ceil(end * sr));
    const auto total = static_cast<std::int64_t>(out.size());
    if (first >= total || count <= 0) return;
    const std::int64_t last = std::min(total, first + count);

    const int voices = std::max(1, L.unison);
    float phase[8] = {};
    float ratio[8] = {};
    Noise noise(L.seed);
    for (int v = 0; v < voices && v < 8; ++v) {
        // Spreads the copies evenly from -1 to 1 times detuneCents: three voices at 10 cents sit
        // at -10, 0 and +10. A single voice stays in tune.
        const float spread = voices == 1 ? 0.0f : (2.0f * static_cast<float>(v) / static_cast<float>(voices - 1) - 1.0f);
        ratio[v] = std::pow(2.0f, spread * L.detuneCents / 1200.0f);
        // Unison copies start at scattered phases so they do not comb against each other.
        phase[v] = voices == 1 ? 0.0f : Wrap01(0.618034f * static_cast<float>(v) + 0.1f);
    }
    const int nv = std::min(voices, 8);
    // Detuned copies drift in and out of phase, so their powers add rather than their amplitudes.
    // Dividing by the square root of the count keeps the loudness about the same for any number of
    // voices.
    const float voiceGain = 1.0f / std::sqrt(static_cast<float>(nv));
    float fmPhase = 0.0f;
    // Without a sweep time the pitch sweep takes the whole envelope. A negative fmIndexEnd
    // likewise means that the FM index stays constant.
    const float sweepT = L.sweepTime > 0.0f ? L.sweepTime : end;
    const float fmEnd = L.fmIndexEnd < 0.0f ? L.fmIndex : L.fmIndexEnd;
    StateVariableFilter filter;
    const SineTable& sine = Sin2Pi();

    for (std::int64_t b = first; b < last; b += kBlock) {
        const std::int64_t bEnd = std::min(last, b + kBlock);
        // Times are measured from the layer's own start. The envelope is evaluated at both ends of
        // the block, and e1 equals the next block's e0, so the level has no steps. Pitch, cutoff
        // and FM index keep the value they have at t0 for the whole block.
        const float t0 = static_cast<float>(b - first) / sr;
        const float t1 = static_cast<float>(bEnd - first) / sr;
        const float e0 = EnvelopeAt(L.env, t0, L.gate) * L.gain;
        const float e1 = EnvelopeAt(L.env, t1, L.gate) * L.gain;
        float f = SweepHz(L.freq, L.freqEnd, t0 / sweepT, L.sweepCurve);
        if (L.vibratoHz > 0.0f && L.vibratoCents != 0.0f)
            f *= std::pow(2.0f, L.vibratoCents / 1200.0f * static_cast<float>(std::sin(kTwoPi * L.vibratoHz * t0)));
        if (L.filter != FilterType::None) {
            // The cutoff sweep runs over the full envelope, not over sweepTime, and always in
            // equal musical steps (curve 1).
            const float cut = L.cutoffEnd > 0.0f ? SweepHz(L.cutoff, L.cutoffEnd, t0 / end, 1.0f) : L.cutoff;
            filter.Set(L.filter, cut, L.resonance, sampleRate);
        }
        const float fmI = L.fmIndex + (fmEnd - L.fmIndex) * std::clamp(t0 / end, 0.0f, 1.0f);
        const float n = static_cast<float>(bEnd - b);
        float dts[8];
        // Half a cycle per sample is the highest frequency the rate can carry. The cap also means
        // that subtracting 1 once is enough to wrap the phase below.
        for (int v = 0; v < nv; ++v) dts[v] = std::min(0.5f, f * ratio[v] / sr);
        const float fmStep = f * L.fmRatio / sr;
        const float pw = std::clamp(L.pulseWidth, 0.05f, 0.95f);
        // A pulse of width pw averages 2·pw − 1; removing it keeps narrow pulses from adding a DC
        // offset (no sound, less headroom, a step when the sound starts or stops).
        const float pulseDc = 2.0f * pw - 1.0f;
        // One loop per waveform, so the compiler sees a straight-line body.
        auto run = [&]<Wave W>() {
            for (std::int64_t i = b; i < bEnd; ++i) {
                const float env = e0 + (e1 - e0) * static_cast<float>(i - b) / n;
                float s = 0.0f;
                if constexpr (W == Wave::Noise) {
                    s = noise.Next();
                } else {
                    float pm = 0.0f;
                    if (fmStep > 0.0f) {
                        // fmI is in radians, while the sine table takes cycles, hence the division
                        // by 2π. The one modulator is shared by the unison voices, and only the
                        // sine branch uses pm; the other waves ignore it.
                        pm = fmI * sine(fmPhase) * static_cast<float>(1.0 / kTwoPi);
                        fmPhase += fmStep;
                        if (fmPhase >= 1.0f) fmPhase -= 1.0f;
                    }
                    for (int v = 0; v < nv; ++v) {
                        const float p = phase[v], dt = dts[v];
                        if constexpr (W == Wave::Sine) {
                            s += sine(p + pm);
                        } else if constexpr (W == Wave::Saw) {
                            s += 2.0f * p - 1.0f - PolyBlep(p, dt);
                        } else if constexpr (W == Wave::Square) {
                            // q is the phase counted from the falling edge: it wraps to 0 exactly
                            // where p reaches pw. The rising edge at p = 0 adds its correction and
                            // the falling edge at q = 0 subtracts it. With pw = 0.25 the levels
                            // are 1.5 and -0.5, which average to zero.
                            float q = p + 1.0f - pw;
                            if (q >= 1.0f) q -= 1.0f;
                            s += (p < pw ? 1.0f : -1.0f) - pulseDc + PolyBlep(p, dt) - PolyBlep(q, dt);
                        } else {
                            // The quarter-cycle shift makes the wave start at 0 and rise like a
                            // sine: p = 0, 0.25, 0.5 and 0.75 give 0, 1, 0 and -1. It has corners
                            // but no jumps, so it needs no step correction.
                            float q = p + 0.25f;
                            if (q >= 1.0f) q -= 1.0f;
                            s += 1.0f - 4.0f * std::fabs(q - 0.5f);
                        }
                        // Phases carry over from block to block, so a change of pitch changes only
                        // the step and leaves no jump in the wave.
                        float np = p + dt;
                        if (np >= 1.0f) np -= 1.0f;
                        phase[v] = np;
                    }
                    s *= voiceGain;
                }
                s = filter.Process(s);
                // The envelope comes after the filter, so the filter's ringing fades with the
                // sound too.
                out[static_cast<std::size_t>(i)] += s * env;
            }
        };
        switch (L.wave) {
            case Wave::Sine: run.template operator()<Wave::Sine>(); break;
            case Wave::Saw: run.template operator()<Wave::Saw>(); break;
            case Wave::Square: run.template operator()<Wave::Square>(); break;
            case Wave::Triangle: run.template operator()<Wave::Triangle>(); break;
            case Wave::Noise: run.template operator()<Wave::Noise>(); break;
        }
    }
}

namespace {

float PeakOf(std::span<const float> v) {
    float p = 0.0f;
    for (float s : v) p = std::max(p, std::fabs(s));
    return p;
}

void Scale(std::span<float> v, float k) {
    for (float& s : v) s *= k;
}

}  // namespace

// A positive length in the recipe wins. Otherwise the clip lasts until the latest layer ends, plus
// room for the echo: feedback 0.5 needs ceil(6.64) = 7 repeats to fall to 0.01, so an echo time of
// 0.25 s adds 0.25 · 8 = 2 s. The clamp on the feedback keeps its logarithm away from zero. The
// result is at least one frame.
std::size_t RenderedFrames(const Recipe& r, int sampleRate) {
    float len = r.length;
    if (len <= 0.0f) {
        for (const Layer& l : r.layers) len = std::max(len, l.start + EnvelopeEnd(l.env, l.gate));
        if (r.echoTime > 0.0f && r.echoFeedback > 0.0f) {
            // Repeats until they are 40 dB down.
            const float repeats = std::ceil(std::log(0.01f) / std::log(std::clamp(r.echoFeedback, 0.01f, 0.95f)));
            len += r.echoTime * (1.0f + repeats);
        }
    }
    return static_cast<std::size_t>(std::max(1.0f, std::ceil(len * static_cast<float>(sampleRate))));
}

// Takes its frame count from the same function as Render, so the silent clip has the name,
// channels and duration of the real one without the cost of synthesis.
AudioClipPtr RenderSilence(const Recipe& r, int sampleRate) {
    if (r.channels != 1 && r.channels != 2) throw std::invalid_argument("synth: channels must be 1 or 2");
    const std::size_t frames = RenderedFrames(r, sampleRate);
    return AudioClip::FromInt16(r.name, r.channels, sampleRate,
                                std::vector<std::int16_t>(frames * static_cast<std::size_t>(r.channels), 0));
}

AudioClipPtr Render(const Recipe& r, int sampleRate) {
    if (r.channels != 1 && r.channels != 2) throw std::invalid_argument("synth: channels must be 1 or 2");
    const std::size_t frames = RenderedFrames(r, sampleRate);
    std::vector<float> mono(frames, 0.0f);
    std::vector<float> left, right;
    if (r.channels == 2) {
        left.assign(frames, 0.0f);
        right.assign(frames, 0.0f);
    }
    std::vector<float> tmp;
    for (const Layer& l : r.layers) {
        if (r.channels == 1) {
            RenderLayer(l, mono, sampleRate);
            continue;
        }
        tmp.assign(frames, 0.0f);
        RenderLayer(l, tmp, sampleRate);
        // Equal-power panning, scaled so that the centre has gain 1 on both sides. Hard left gives
        // about 1.414 and 0. A mono recipe skips this and ignores pan.
        const float th = (std::clamp(l.pan, -1.0f, 1.0f) + 1.0f) * static_cast<float>(std::numbers::pi) * 0.25f;
        const float gl = std::numbers::sqrt2_v<float> * std::cos(th), gr = std::numbers::sqrt2_v<float> * std::sin(th);
        for (std::size_t i = 0; i < frames; ++i) {
            left[i] += tmp[i] * gl;
            right[i] += tmp[i] * gr;
        }
    }
    auto process = [&](std::vector<float>& ch) {
        if (r.drive > 0.0f) {
            const float p = PeakOf(ch);
            if (p > 0.0f) {
                const float d = r.drive, norm = 1.0f / std::tanh(d);
                // Dividing by the peak first makes the amount of distortion depend on drive alone,
                // not on how loud the layers add up, and norm brings the peak back to 1. With
                // drive 2 a sample at half the peak comes out at tanh(1) / tanh(2), about 0.79.
                for (float& s : ch) s = std::tanh(d * s / p) * norm;
            }
        }
        if (r.echoTime > 0.0f && r.echoMix > 0.0f) {
            // The delay is at least one frame, because each entry of the line reads one that is
            // already filled.
            const auto delay = static_cast<std::size_t>(std::max(1L, std::lround(r.echoTime * static_cast<float>(sampleRate))));
            std::vector<float> line(frames, 0.0f);
            // The line is finished before the next loop changes ch. In a single loop the echo
            // would be fed back through ch as well and build up. With mix 0.4 and feedback 0.5 the
            // repeats come at 0.4, 0.2 and 0.1.
            for (std::size_t i = delay; i < frames; ++i) line[i] = ch[i - delay] + r.echoFeedback * line[i - delay];
            for (std::size_t i = 0; i < frames; ++i) ch[i] += r.echoMix * line[i];
        }
        // A few milliseconds of fade at the very end: a sound cut mid-wave clicks.
        const std::size_t fade = std::min<std::size_t>(frames, static_cast<std::size_t>(sampleRate) / 200);
        // Runs backwards from the last frame, which becomes exactly 0. It follows the echo so that
        // repeats still ringing at the end are faded as well.
        for (std::size_t i = 0; i < fade; ++i) ch[frames - 1 - i] *= static_cast<float>(i) / static_cast<float>(fade);
    };
    std::vector<float> samples;
    if (r.channels == 1) {
        process(mono);
        samples = std::move(mono);
    } else {
        process(left);
        process(right);
        samples.resize(frames * 2);
        for (std::size_t i = 0; i < frames; ++i) {
            samples[2 * i] = left[i];
            samples[2 * i + 1] = right[i];
        }
    }
    const float p = PeakOf(samples);
    // One factor for both channels keeps the stereo balance. A silent recipe is left alone, as
    // there is no peak to divide by.
    if (p > 0.0f) Scale(samples, r.peak / p);
    return AudioClip::FromFloat(r.name, r.channels, sampleRate, std::move(samples));
}

// ---------------------------------------------------------------------------------------------

Sequencer::Sequencer(double bpm, int stepsPerBeat, int beatsPerBar, int bars, int sampleRate)
    : sampleRate_(sampleRate),
      stepsPerBar_(stepsPerBeat * beatsPerBar),
      totalSteps_(stepsPerBeat * beatsPerBar * bars),
      stepFrames_(static_cast<double>(sampleRate) * 60.0 / bpm / stepsPerBeat) {
    // The initialisers above have already divided by these values, but in floating point, where a
    // zero does not trap. The check must stay ahead of the rounding and the allocations that
    // follow.
    if (bpm <= 0 || stepsPerBeat <= 0 || beatsPerBar <= 0 || bars <= 0)
        throw std::invalid_argument("sequencer: tempo and sizes must be positive");
    // Rounded once for the whole loop, so fractions of a frame do not add up over the steps. At
    // 120 bpm, 4 steps per beat and 44100 Hz a step is 5512.5 frames, and 16 steps make 88200.
    loopFrames_ = std::llround(totalSteps_ * stepFrames_);
    const auto n = static_cast<std::size_t>(loopFrames_) * 2;
    dry_.assign(n, 0.0f);
    ducked_.assign(n, 0.0f);
    send_.assign(n, 0.0f);
    duckGain_.assign(static_cast<std::size_t>(loopFrames_), 1.0f);
}

std::int64_t Sequencer::StepToFrame(double step) const {
    // Steps outside the loop wrap into it, negative ones included. In an 88200-frame loop with
    // 5512.5 frames per step, step 17 lands on 5513 like step 1, and step -1 on 82687.
    std::int64_t f = std::llround(step * stepFrames_) % loopFrames_;
    return f < 0 ? f + loopFrames_ : f;
}

// Renders one note in mono, without velocity or pan. It changes no member, which lets the worker
// threads run it side by side.
std::vector<float> Sequencer::RenderNote(const Instrument& inst, double midi, double lengthSteps) const {
    const float hz = static_cast<float>(MidiToHz(midi));
    const float gate = static_cast<float>(lengthSteps * stepFrames_ / sampleRate_);
    const int div = std::clamp(inst.rateDivisor, 1, 4);
    // A divisor above 1 synthesises fewer samples at the price of the top of the spectrum: at
    // 44100 Hz and divisor 2 nothing above 11025 Hz can be represented.
    const int rate = sampleRate_ / div;
    std::vector<Layer> layers = inst.layers;
    float len = 0.0f;
    for (Layer& l : layers) {
        if (!inst.fixedPitch) {
            // For a pitched instrument the layer frequencies are multiples of the note: 1 is the
            // note itself, 2 an octave above. A freqEnd of zero or less stays as it is, since it
            // means no sweep.
            l.freq *= hz;
            if (l.freqEnd > 0.0f) l.freqEnd *= hz;
        }
        l.gate = gate;
        len = std::max(len, l.start + EnvelopeEnd(l.env, l.gate));
    }
    // The spare frames at the end are silence for the interpolation to look ahead into, as it
    // reads two samples past the current one.
    const auto frames = static_cast<std::size_t>(std::ceil(len * static_cast<float>(rate))) + 4;
    std::vector<float> low(frames, 0.0f);
    for (const Layer& l : layers) RenderLayer(l, low, rate);
    if (div == 1) return low;
    // Catmull-Rom interpolation up to the loop's rate.
    std::vector<float> note((frames - 3) * static_cast<std::size_t>(div), 0.0f);
    for (std::size_t i = 0; i + 3 < frames; ++i) {
        // At k = 0 the result is y1, so the rendered samples pass through unchanged. Halfway
        // between two samples it is (-y0 + 9·y1 + 9·y2 - y3) / 16.
        const float y0 = i ? low[i - 1] : 0.0f, y1 = low[i], y2 = low[i + 1], y3 = low[i + 2];
        for (int k = 0; k < div; ++k) {
            const float t = static_cast<float>(k) / static_cast<float>(div);
            note[i * static_cast<std::size_t>(div) + static_cast<std::size_t>(k)] =
                y1 + 0.5f * t * (y2 - y0 + t * (2.0f * y0 - 5.0f * y1 + 4.0f * y2 - y3 + t * (3.0f * (y1 - y2) + y3 - y0)));
        }
    }
    return note;
}

// Adds a mono note to an interleaved stereo bus treated as a ring. `at` must lie within the loop,
// as StepToFrame returns it. A note longer than the loop goes round again and overlaps itself.
void Sequencer::MixInto(std::vector<float>& bus, const std::vector<float>& note, std::int64_t at, float gl, float gr) {
    std::int64_t pos = at;
    std::size_t i = 0;
    while (i < note.size()) {
        const auto run = std::min<std::size_t>(note.size() - i, static_cast<std::size_t>(loopFrames_ - pos));
        float* dst = bus.data() + pos * 2;
        const float* src = note.data() + i;
        for (std::size_t k = 0; k < run; ++k) {
            dst[2 * k] += src[k] * gl;
            dst[2 * k + 1] += src[k] * gr;
        }
        i += run;
        pos = 0;  // the tail wraps to the start of the loop
    }
}

void Sequencer::Note(const Instrument& inst, double step, double midi, double lengthSteps, float velocity,
                     float pan, Bus bus, float send) {
    // Pitch is keyed to a hundredth of a semitone and length to a thousandth of a step, so notes
    // that agree that closely share one rendering. Velocity, pan and send are left out because
    // they are applied when mixing.
    auto key = std::make_tuple(inst.id, std::lround(midi * 100.0), std::lround(lengthSteps * 1000.0));
    // The first instrument seen under an id is kept and later ones are ignored, so two different
    // sounds must not share an id.
    instruments_.try_emplace(inst.id, inst);
    wanted_.try_emplace(key, inst.id, midi, lengthSteps);
    const float th = (std::clamp(pan, -1.0f, 1.0f) + 1.0f) * static_cast<float>(std::numbers::pi) * 0.25f;
    const float gl = std::numbers::sqrt2_v<float> * std::cos(th) * velocity;
    const float gr = std::numbers::sqrt2_v<float> * std::sin(th) * velocity;
    events_.push_back(Event{std::move(key), StepToFrame(step), gl, gr, send, bus});
}

void Sequencer::Pattern(const Instrument& inst, std::string_view steps, double midi, double lengthSteps,
                        float velocity, int fromBar, int toBar, float pan, Bus bus, float send) {
    if (steps.empty()) return;
    const int from = fromBar * stepsPerBar_, to = std::min(totalSteps_, toBar * stepsPerBar_);
    for (int s = from; s < to; ++s) {
        // The pattern is counted from fromBar and repeats to fill the range, with toBar exclusive.
        // With 16 steps per bar, "x..." plays steps 0, 4, 8 and 12 of each bar. Characters other
        // than 'x' and 'o' are rests.
        const char c = steps[static_cast<std::size_t>(s - from) % steps.size()];
        if (c == 'x') Note(inst, s, midi, lengthSteps, velocity, pan, bus, send);
        else if (c == 'o') Note(inst, s, midi, lengthSteps, velocity * 0.6f, pan, bus, send);
    }
}

// Dips the gain of the ducked bus at a step: down to 1 - depth within 4 ms, then back
// exponentially. With depth 0.6 it falls to 0.4 and is back at about 0.78 after releaseSeconds.
void Sequencer::DuckAt(double step, float depth, float releaseSeconds) {
    const std::int64_t at = StepToFrame(step);
    const auto sr = static_cast<float>(sampleRate_);
    const auto attack = static_cast<std::int64_t>(0.004f * sr);
    // After five time constants less than 1% of the dip remains, so stopping there leaves only a
    // tiny step.
    const auto len = static_cast<std::int64_t>((0.004f + 5.0f * releaseSeconds) * sr);
    const float fall = std::exp(-1.0f / (releaseSeconds * sr));
    float g = 1.0f;
    for (std::int64_t i = 0; i < len && i < loopFrames_; ++i) {
        float v;
        if (i < attack) {
            v = static_cast<float>(i) / static_cast<float>(attack);
        } else {
            v = g;
            g *= fall;
        }
        auto& d = duckGain_[static_cast<std::size_t>((at + i) % loopFrames_)];
        // Where dips overlap the deeper one wins; multiplying them would push the gain lower than
        // either asked for.
        d = std::min(d, 1.0f - depth * v);
    }
}

void Sequencer::SetEcho(double delaySteps, float feedback, float mix) {
    echoSteps_ = delaySteps;
    // Feedback below 1 makes the repeats die away. A delay or mix of zero turns the echo off in
    // Render.
    echoFeedback_ = std::clamp(feedback, 0.0f, 0.95f);
    echoMix_ = mix;
}

void Sequencer::SetSpace(float size, float mix) {
    spaceSize_ = std::clamp(size, 0.0f, 1.0f);
    spaceMix_ = mix;
}

namespace {

// A small stereo reverb in the Schroeder / Moorer layout: four damped combs on the mono send,
// then a different pair of all-passes per side for width. Cheap enough to run over a whole loop at
// start-up.
class Space {
public:
    Space(float size, int sampleRate) {
        const float scale = static_cast<float>(sampleRate) / 44100.0f;
        static constexpr int kComb[4] = {1116, 1277, 1356, 1491};
        static constexpr int kAll[2][2] = {{556, 441}, {579, 464}};
        // Size stretches the comb delays from 0.7 to 1.3 times their base length and raises the
        // feedback from 0.70 to 0.96, so a larger space has both longer reflections and a longer
        // tail.
        for (int i = 0; i < 4; ++i) comb_[i].assign(static_cast<std::size_t>(kComb[i] * scale * (0.7f + 0.6f * size)), 0.0f);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 2; ++i) all_[c][i].assign(static_cast<std::size_t>(kAll[c][i] * scale), 0.0f);
        feedback_ = 0.70f + 0.26f * size;
    }
    void Process(float in, float& outL, float& outR) {
        float acc = 0.0f;
        for (int i = 0; i < 4; ++i) {
            float* buf = comb_[i].data();
            std::size_t& p = combPos_[i];
            const float y = buf[p];
            store_[i] = y * 0.75f + store_[i] * 0.25f;  // damping: highs die first
            // The damping filter passes a constant signal at gain 1, so the gain round the loop is
            // at most feedback_, which has to stay below 1 for the tail to decay.
            buf[p] = in + store_[i] * feedback_;
            if (++p == comb_[i].size()) p = 0;
            acc += y;
        }
        float out[2];
        for (int c = 0; c < 2; ++c) {
            float x = acc;
            for (int i = 0; i < 2; ++i) {
                float* buf = all_[c][i].data();
                std::size_t& p = allPos_[c][i];
                const float b = buf[p];
                buf[p] = x + b * 0.5f;
                // Must follow the write to buf, which still needs the incoming x.
                x = b - x;
                if (++p == all_[c][i].size()) p = 0;
            }
            out[c] = x * 0.25f;
        }
        outL = out[0];
        outR = out[1];
    }

private:
    std::vector<float> comb_[4], all_[2][2];
    std::size_t combPos_[4] = {}, allPos_[2][2] = {};
    float store_[4] = {};
    float feedback_ = 0.8f;
};

}  // namespace

// Mixes all that was recorded into one stereo clip. Moving dry_ out leaves it empty, which is how
// a second call is recognised.
AudioClipPtr Sequencer::Render(std::string name, float targetRms, float knee, float ceiling) {
    if (dry_.empty()) throw std::logic_error("sequencer: a loop renders once");
    // Each distinct note once; long pads dominate, so they are spread over a few threads.
    std::vector<const decltype(wanted_)::value_type*> jobs;
    for (const auto& w : wanted_) jobs.push_back(&w);
    // Sized up front so that each thread writes to its own element; the atomic counter hands out
    // each index once, so no lock is needed.
    std::vector<std::vector<float>> rendered(jobs.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();) {
            const auto& [id, midi, len] = jobs[i]->second;
            rendered[i] = RenderNote(instruments_.at(id), midi, len);
        }
    };
    {
        const unsigned hw = kThreadsAvailable ? std::max(1u, std::thread::hardware_concurrency()) : 1u;
        // The pool and the calling thread make at most eight workers. The jthreads join when this
        // scope closes, so the notes are complete before the mix reads them.
        std::vector<std::jthread> pool;
        for (unsigned t = 1; t < std::min(hw, 8u); ++t) pool.emplace_back(work);
        work();
    }
    std::map<NoteKey, const std::vector<float>*> notes;
    for (std::size_t i = 0; i < jobs.size(); ++i) notes[jobs[i]->first] = &rendered[i];
    // Mixing stays on one thread and in the order of recording, because float sums depend on order
    // and the result must not vary with thread timing.
    for (const Event& e : events_) {
        const auto& note = *notes.at(e.key);
        MixInto(e.bus == Ducked ? ducked_ : dry_, note, e.at, e.gl, e.gr);
        // The send is taken before ducking, so echo and reverb of a ducked note keep their level
        // while the note itself dips.
        if (e.send > 0.0f) MixInto(send_, note, e.at, e.gl * e.send, e.gr * e.send);
    }

    const auto frames = static_cast<std::size_t>(loopFrames_);
    std::vector<float> out = std::move(dry_);  // the dry bus becomes the output in place
    for (std::size_t i = 0; i < frames; ++i) {
        out[2 * i] += ducked_[2 * i] * duckGain_[i];
        out[2 * i + 1] += ducked_[2 * i + 1] * duckGain_[i];
    }
    ducked_ = {};
    const bool echo = echoSteps_ > 0.0 && echoMix_ > 0.0f;
    const bool space = spaceSize_ > 0.0f && spaceMix_ > 0.0f;
    if (echo || space) {
        // The effects run over the loop as if it had been playing for a while: they are first fed
        // the end of the loop, so the tails that ring over the loop point are already there at its
        // start and the wrap is seamless.
        const std::size_t preroll = std::min(frames, static_cast<std::size_t>(4 * sampleRate_));
        const auto delay = static_cast<std::size_t>(std::max(1L, std::lround(echoSteps_ * stepFrames_)));
        std::vector<float> lineL(echo ? delay : 1, 0.0f), lineR(echo ? delay : 1, 0.0f);
        std::size_t lp = 0;
        // Built for half the sample rate because it is fed on alternate frames; its delays then
        // keep their length in seconds.
        Space rev(spaceSize_, sampleRate_ / 2);
        float pendingIn = 0.0f, heldL = 0.0f, heldR = 0.0f, lastL = 0.0f, lastR = 0.0f;
        for (std::size_t n = 0; n < preroll + frames; ++n) {
            // In a loop of 352800 frames at 44100 Hz the pre-roll is 176400: n = 0 reads frame
            // 176400, and n = 176400 reads frame 0, where output begins.
            const std::size_t src = (frames - preroll + n) % frames;
            const float inL = send_[2 * src], inR = send_[2 * src + 1];
            float wl = 0.0f, wr = 0.0f;
            if (echo) {
                // Ping-pong: the repeats alternate between the two sides.
                const float yl = lineL[lp], yr = lineR[lp];
                // Input enters only the left line, and the right line is fed from the left. With
                // mix 0.4 and feedback 0.5 a note repeats at 0.4 left, 0.4 right, 0.2 left, 0.2
                // right. Both outputs are read before the writes, which makes the delay the full
                // length of the line.
                lineL[lp] = 0.5f * (inL + inR) + echoFeedback_ * yr;
                lineR[lp] = yl;
                if (++lp == delay) lp = 0;
                wl += echoMix_ * yl;
                wr += echoMix_ * yr;
            }
            if (space) {
                // The reverb runs at half rate (its damped tail has little above 8 kHz): every
                // second frame it takes the pair's average and the output is interpolated.
                const float x = 0.5f * (inL + inR) + 0.5f * (wl + wr);
                if (n % 2 == 0) {
                    pendingIn = x;
                    wl += spaceMix_ * 0.5f * (lastL + heldL);
                    wr += spaceMix_ * 0.5f * (lastR + heldR);
                } else {
                    lastL = heldL;
                    lastR = heldR;
                    rev.Process(0.5f * (pendingIn + x), heldL, heldR);
                    wl += spaceMix_ * heldL;
                    wr += spaceMix_ * heldR;
                }
            }
            if (n >= preroll) {
                out[2 * src] += wl;
                out[2 * src + 1] += wr;
            }
        }
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < out.size();) {
        // Float partial sums over short runs (vectorised), gathered in double.
        float part = 0.0f;
        const std::size_t end = std::min(out.size(), i + 4096);
        for (; i < end; ++i) part += out[i] * out[i];
        sum += part;
    }
    const double rms = std::sqrt(sum / static_cast<double>(out.size()));
    if (rms > 0.0) {
        // targetRms is the level going into SoftLimit, measured over both channels together. A
        // silent loop skips this, since its RMS cannot be divided by.
        const auto k = static_cast<float>(targetRms / rms);
        for (float& v : out) v = SoftLimit(v * k, knee, ceiling);
    }
    return AudioClip::FromFloat(std::move(name), 2, sampleRate_, std::move(out));
}

// Sets the basic voice only; pitch sweep, filter, FM, unison and pan keep the Layer defaults until
// one of the functions below or the caller changes them.
Layer Osc(const OscDef& def) {
    Layer l;
    l.wave = def.wave;
    l.freq = def.freq;
    l.gain = def.gain;
    l.gate = def.gate;
    l.start = def.start;
    l.env = Envelope{def.attack, def.decay, def.sustain, def.release, def.curve};
    return l;
}

// Changes the given layer in place and returns it, as do Filter, Fm and Unison, so calls can be
// nested. A target of zero or less means no sweep, and a time of zero or less spreads it over the
// envelope.
Layer& Sweep(Layer& l, const SweepDef& def) {
    l.freqEnd = def.to;
    l.sweepTime = def.time;
    l.sweepCurve = def.curve;
    return l;
}

Layer& Filter(Layer& l, const FilterDef& def) {
    l.filter = def.type;
    l.cutoff = def.from;
    l.cutoffEnd = def.to;
    l.resonance = def.q;
    return l;
}

Layer& Fm(Layer& l, const FmDef& def) {
    l.fmRatio = def.ratio;
    l.fmIndex = def.index;
    l.fmIndexEnd = def.indexEnd;
    return l;
}

// RenderLayer plays at most 8 voices. The cents are the offset to either side, so the outer voices
// lie twice that far apart.
Layer& Unison(Layer& l, const UnisonDef& def) {
    l.unison = def.voices;
    l.detuneCents = def.cents;
    return l;
}

// Takes the layer by value, so one layer can be placed at several times without changing the
// original.
Layer At(Layer l, float start) {
    l.start = start;
    return l;
}

}  // namespace vq::synth
