#include "platform/audio/GameSounds.h"

#include <filesystem>
#include <future>
#include <mutex>
#include <stdexcept>

#include "platform/audio/AudioFile.h"

namespace vq {

using namespace synth;

namespace {

// Small builders so that a recipe reads like a patch sheet.
Layer Osc(Wave w, float freq, float gain, float attack, float decay, float sustain = 0.0f, float release = 0.02f,
          float gate = 0.0f, float curve = 3.0f) {
    Layer l;
    l.wave = w;
    l.freq = freq;
    l.gain = gain;
    l.gate = gate;
    l.env = Envelope{attack, decay, sustain, release, curve};
    return l;
}
Layer& Sweep(Layer& l, float to, float time = 0.0f, float curve = 1.0f) {
    l.freqEnd = to;
    l.sweepTime = time;
    l.sweepCurve = curve;
    return l;
}
Layer& Filter(Layer& l, FilterType t, float from, float to = 0.0f, float q = 0.707f) {
    l.filter = t;
    l.cutoff = from;
    l.cutoffEnd = to;
    l.resonance = q;
    return l;
}
Layer& Fm(Layer& l, float ratio, float index, float indexEnd = -1.0f) {
    l.fmRatio = ratio;
    l.fmIndex = index;
    l.fmIndexEnd = indexEnd;
    return l;
}
Layer& Unison(Layer& l, int n, float cents) {
    l.unison = n;
    l.detuneCents = cents;
    return l;
}
Layer At(Layer l, float start) {
    l.start = start;
    return l;
}

// --- effects ------------------------------------------------------------------------------------

Recipe Collect() {
    // A glassy two-note chime (B5 then E6) with a bell-like FM attack that mellows at once; a
    // short echo lets it sparkle. The audio manager raises its pitch along a pickup chain, so the
    // base stays moderate.
    Recipe r;
    r.name = "collect";
    Layer a = Osc(Wave::Sine, 987.77f, 0.55f, 0.001f, 0.28f, 0.0f, 0.02f, 0.0f, 4.0f);
    Fm(a, 3.0f, 0.9f, 0.0f);
    Layer b = Osc(Wave::Sine, 1318.5f, 0.6f, 0.001f, 0.42f, 0.0f, 0.02f, 0.0f, 4.0f);
    Fm(b, 3.0f, 0.8f, 0.0f);
    Layer sparkle = Osc(Wave::Sine, 2637.0f, 0.14f, 0.001f, 0.12f, 0.0f, 0.02f, 0.0f, 4.0f);
    Layer body = Osc(Wave::Triangle, 659.25f, 0.22f, 0.002f, 0.18f);
    r.layers = {a, At(b, 0.055f), At(sparkle, 0.055f), body};
    r.echoTime = 0.085f;
    r.echoFeedback = 0.25f;
    r.echoMix = 0.22f;
    r.peak = 0.8f;
    return r;
}

Recipe Jump() {
    // An upward "fwip": a narrow pulse gliding up through an opening filter, a sine body, and a
    // puff of air.
    Recipe r;
    r.name = "jump";
    Layer pulse = Osc(Wave::Square, 240.0f, 0.35f, 0.003f, 0.2f, 0.0f, 0.02f, 0.0f, 2.0f);
    pulse.pulseWidth = 0.3f;
    Sweep(pulse, 720.0f, 0.14f);
    Filter(pulse, FilterType::LowPass, 1800.0f, 5000.0f);
    Layer body = Osc(Wave::Sine, 180.0f, 0.6f, 0.002f, 0.18f, 0.0f, 0.02f, 0.0f, 2.5f);
    Sweep(body, 560.0f, 0.12f);
    Layer air = Osc(Wave::Noise, 0.0f, 0.22f, 0.01f, 0.12f);
    Filter(air, FilterType::BandPass, 1500.0f, 5000.0f, 1.2f);
    r.layers = {pulse, body, air};
    r.peak = 0.75f;
    return r;
}

Recipe Land() {
    // A soft, weighty thump: a falling sine kick with a muffled burst of noise.
    Recipe r;
    r.name = "land";
    Layer thump = Osc(Wave::Sine, 150.0f, 1.0f, 0.001f, 0.22f, 0.0f, 0.02f, 0.0f, 3.0f);
    Sweep(thump, 45.0f, 0.12f);
    Layer dust = Osc(Wave::Noise, 0.0f, 0.45f, 0.001f, 0.09f);
    Filter(dust, FilterType::LowPass, 1200.0f, 200.0f);
    Layer knock = Osc(Wave::Triangle, 95.0f, 0.3f, 0.001f, 0.15f);
    Sweep(knock, 60.0f);
    r.layers = {thump, dust, knock};
    r.drive = 1.5f;
    r.peak = 0.8f;
    return r;
}

Recipe Powerup() {
    // A quick rising major arpeggio (C5 E5 G5 C6 E6) of detuned saws over a wobbling sine glide.
    Recipe r;
    r.name = "powerup";
    const float notes[] = {523.25f, 659.25f, 783.99f, 1046.5f, 1318.5f};
    for (int i = 0; i < 5; ++i) {
        Layer n = Osc(Wave::Saw, notes[i], 0.3f, 0.003f, 0.26f, 0.0f, 0.02f, 0.0f, 3.0f);
        Unison(n, 3, 12.0f);
        Filter(n, FilterType::LowPass, 4200.0f, 1500.0f, 1.0f);
        r.layers.push_back(At(n, 0.055f * static_cast<float>(i)));
    }
    Layer glide = Osc(Wave::Sine, 400.0f, 0.3f, 0.02f, 0.45f, 0.0f, 0.02f, 0.0f, 2.0f);
    Sweep(glide, 1600.0f, 0.35f);
    glide.vibratoHz = 7.0f;
    glide.vibratoCents = 35.0f;
    r.layers.push_back(glide);
    r.echoTime = 0.08f;
    r.echoFeedback = 0.3f;
    r.echoMix = 0.3f;
    r.peak = 0.8f;
    return r;
}

Recipe ShieldHit() {
    // An energy impact: a metallic FM clang, a falling zap and a burst of band-passed noise.
    Recipe r;
    r.name = "shieldHit";
    Layer clang = Osc(Wave::Sine, 220.0f, 0.7f, 0.001f, 0.38f, 0.0f, 0.02f, 0.0f, 3.5f);
    Fm(clang, 1.41f, 6.0f, 0.0f);
    Layer zap = Osc(Wave::Square, 900.0f, 0.3f, 0.001f, 0.14f);
    Sweep(zap, 200.0f, 0.12f);
    Filter(zap, FilterType::LowPass, 3500.0f);
    Layer crack = Osc(Wave::Noise, 0.0f, 0.55f, 0.001f, 0.22f);
    Filter(crack, FilterType::BandPass, 3200.0f, 700.0f, 2.0f);
    r.layers = {clang, zap, crack};
    r.drive = 2.0f;
    r.peak = 0.85f;
    return r;
}

Recipe Explosion() {
    // Punch first (a sub drop and a bright crack), then a rolling body of noise whose filter
    // closes from 7 kHz to a low rumble, saturated for weight.
    Recipe r;
    r.name = "explosion";
    Layer sub = Osc(Wave::Sine, 95.0f, 1.0f, 0.001f, 0.6f, 0.0f, 0.05f, 0.0f, 2.5f);
    Sweep(sub, 30.0f, 0.4f);
    Layer crack = Osc(Wave::Noise, 0.0f, 0.5f, 0.0005f, 0.12f, 0.0f, 0.02f, 0.0f, 4.0f);
    Filter(crack, FilterType::HighPass, 1800.0f);
    Layer body = Osc(Wave::Noise, 0.0f, 0.95f, 0.002f, 1.2f, 0.0f, 0.05f, 0.0f, 3.0f);
    body.seed = 7;
    Filter(body, FilterType::LowPass, 7000.0f, 140.0f, 0.9f);
    Layer rumble = Osc(Wave::Noise, 0.0f, 0.6f, 0.03f, 1.0f, 0.0f, 0.1f, 0.0f, 2.0f);
    rumble.seed = 99;
    Filter(rumble, FilterType::BandPass, 320.0f, 90.0f, 0.8f);
    r.layers = {sub, crack, body, At(rumble, 0.02f)};
    r.drive = 2.5f;
    r.peak = 0.89f;
    return r;
}

Recipe Click() {
    // A soft, short tick: a falling sine blip with a warm triangle under it. Quiet on purpose.
    Recipe r;
    r.name = "click";
    Layer tick = Osc(Wave::Sine, 2100.0f, 0.6f, 0.0005f, 0.028f, 0.0f, 0.01f, 0.0f, 3.0f);
    Sweep(tick, 1300.0f, 0.02f);
    Layer warm = Osc(Wave::Triangle, 700.0f, 0.3f, 0.0005f, 0.035f);
    Layer grain = Osc(Wave::Noise, 0.0f, 0.12f, 0.0002f, 0.006f, 0.0f, 0.002f);
    Filter(grain, FilterType::LowPass, 6000.0f);
    r.layers = {tick, warm, grain};
    r.peak = 0.5f;
    return r;
}

Recipe Hover() {
    // A gentler, rounder blip than the click, rising slightly.
    Recipe r;
    r.name = "hover";
    Layer blip = Osc(Wave::Sine, 1450.0f, 0.5f, 0.004f, 0.055f, 0.0f, 0.01f, 0.0f, 2.5f);
    Sweep(blip, 1750.0f, 0.04f);
    Layer body = Osc(Wave::Triangle, 725.0f, 0.2f, 0.004f, 0.045f);
    r.layers = {blip, body};
    r.peak = 0.35f;
    return r;
}

Recipe ShieldsDown() {
    // A power-down: detuned saws falling over two and a half octaves, filter closing, a nervous
    // wobble on top.
    Recipe r;
    r.name = "ShieldsDown";
    Layer saw = Osc(Wave::Saw, 660.0f, 0.5f, 0.005f, 0.7f, 0.0f, 0.03f, 0.0f, 1.5f);
    Unison(saw, 2, 15.0f);
    Sweep(saw, 110.0f, 0.6f);
    Filter(saw, FilterType::LowPass, 4500.0f, 300.0f, 1.4f);
    saw.vibratoHz = 14.0f;
    saw.vibratoCents = 60.0f;
    Layer sub = Osc(Wave::Sine, 440.0f, 0.5f, 0.005f, 0.7f, 0.0f, 0.03f, 0.0f, 1.5f);
    Sweep(sub, 55.0f, 0.65f);
    Layer fizz = Osc(Wave::Noise, 0.0f, 0.15f, 0.005f, 0.5f);
    Filter(fizz, FilterType::BandPass, 2400.0f, 300.0f, 1.5f);
    r.layers = {saw, sub, fizz};
    r.peak = 0.8f;
    return r;
}

Recipe ShieldsUp() {
    // A charge-up: saws rising two octaves through an opening resonant filter, a sine underneath
    // and a bell shimmer at the top.
    Recipe r;
    r.name = "ShieldsUp";
    Layer saw = Osc(Wave::Saw, 110.0f, 0.45f, 0.05f, 0.5f, 0.0f, 0.03f, 0.0f, 2.0f);
    Unison(saw, 3, 10.0f);
    Sweep(saw, 440.0f, 0.45f);
    Filter(saw, FilterType::LowPass, 400.0f, 5000.0f, 1.5f);
    Layer sine = Osc(Wave::Sine, 220.0f, 0.4f, 0.05f, 0.5f, 0.0f, 0.03f, 0.0f, 2.0f);
    Sweep(sine, 880.0f, 0.45f);
    Layer shimmer = Osc(Wave::Sine, 1760.0f, 0.16f, 0.002f, 0.4f);
    Fm(shimmer, 2.0f, 0.4f, 0.0f);
    r.layers = {saw, sine, At(shimmer, 0.3f)};
    r.echoTime = 0.07f;
    r.echoFeedback = 0.25f;
    r.echoMix = 0.2f;
    r.peak = 0.8f;
    return r;
}

Recipe ShieldsBoost() {
    // A whoosh that rises into a bright A-major stab with a sub drop and a ping-pong of repeats.
    Recipe r;
    r.name = "ShieldsBoost";
    Layer whoosh = Osc(Wave::Noise, 0.0f, 0.5f, 0.3f, 0.35f, 0.0f, 0.02f, 0.0f, 2.0f);
    Filter(whoosh, FilterType::BandPass, 500.0f, 6000.0f, 1.5f);
    r.layers.push_back(whoosh);
    for (float f : {440.0f, 554.37f, 659.25f, 880.0f}) {
        Layer stab = Osc(Wave::Saw, f, 0.3f, 0.002f, 0.6f, 0.0f, 0.03f, 0.0f, 3.0f);
        Unison(stab, 3, 14.0f);
        Filter(stab, FilterType::LowPass, 6000.0f, 1200.0f);
        r.layers.push_back(At(stab, 0.3f));
    }
    Layer sub = Osc(Wave::Sine, 110.0f, 0.6f, 0.002f, 0.5f);
    Sweep(sub, 55.0f);
    r.layers.push_back(At(sub, 0.3f));
    r.echoTime = 0.11f;
    r.echoFeedback = 0.35f;
    r.echoMix = 0.3f;
    r.peak = 0.85f;
    return r;
}

// --- music --------------------------------------------------------------------------------------

Instrument Inst(std::string id, std::vector<Layer> layers, bool fixed = false) {
    return Instrument{std::move(id), std::move(layers), fixed};
}

// Calm and spacious: slow pads in D major / B minor, a soft sub, a glassy arpeggio into a long
// echo, bell tones on the chord changes and faint shakers in the second half. 72 BPM, 8 bars.
AudioClipPtr MenuMusic() {
    Sequencer seq(72.0, 4, 4, 8);
    Layer padSaw = Osc(Wave::Saw, 1.0f, 0.11f, 1.2f, 0.6f, 0.8f, 1.8f, 0.0f, 2.0f);
    Unison(padSaw, 3, 11.0f);
    Filter(padSaw, FilterType::LowPass, 1500.0f, 900.0f, 0.6f);
    Layer padLow = Osc(Wave::Triangle, 0.5f, 0.07f, 1.2f, 0.6f, 0.8f, 1.8f);
    Instrument pad = Inst("pad", {padSaw, padLow});
    pad.rateDivisor = 2;
    Layer subS = Osc(Wave::Sine, 1.0f, 0.5f, 0.08f, 0.4f, 0.8f, 0.6f);
    Layer subT = Osc(Wave::Triangle, 1.0f, 0.12f, 0.08f, 0.4f, 0.8f, 0.6f);
    Filter(subT, FilterType::LowPass, 500.0f);
    Instrument sub = Inst("sub", {subS, subT});
    sub.rateDivisor = 4;
    Layer pluckT = Osc(Wave::Triangle, 1.0f, 0.22f, 0.003f, 0.7f, 0.0f, 0.05f, 0.0f, 4.0f);
    Filter(pluckT, FilterType::LowPass, 3500.0f);
    Layer pluckS = Osc(Wave::Sine, 2.0f, 0.08f, 0.003f, 0.35f, 0.0f, 0.05f, 0.0f, 4.0f);
    const Instrument pluck = Inst("pluck", {pluckT, pluckS});
    Layer bellL = Osc(Wave::Sine, 1.0f, 0.16f, 0.002f, 2.2f, 0.0f, 0.1f, 0.0f, 3.0f);
    Fm(bellL, 3.5f, 1.3f, 0.0f);
    const Instrument bell = Inst("bell", {bellL});
    Layer shakeL = Osc(Wave::Noise, 0.0f, 0.06f, 0.004f, 0.05f);
    Filter(shakeL, FilterType::HighPass, 7000.0f);
    const Instrument shaker = Inst("shaker", {shakeL}, true);

    struct Chord {
        int bass;
        std::vector<int> pad;
        std::vector<int> arp;
    };
    const Chord chords[4] = {
        {38, {50, 57, 61, 64, 66}, {62, 66, 69, 73, 76, 73, 69, 66}},  // Dmaj9
        {35, {47, 54, 57, 61, 62}, {59, 62, 66, 69, 73, 69, 66, 62}},  // Bm9
        {43, {50, 55, 59, 62, 66}, {62, 67, 71, 74, 78, 74, 71, 67}},  // Gmaj7
        {45, {52, 57, 61, 64, 66}, {64, 69, 73, 76, 78, 76, 73, 69}},  // A6
    };
    const int bar = seq.stepsPerBar();
    for (int c = 0; c < 4; ++c) {
        const int at = c * 2 * bar;
        for (int n : chords[c].pad) seq.Note(pad, at, n, 2 * bar - 2, 1.0f, 0.0f, Sequencer::Dry, 0.5f);
        seq.Note(sub, at, chords[c].bass, 2 * bar - 1, 1.0f);
        seq.Note(bell, at, chords[c].arp[4] + 12, 4, 0.9f, c % 2 ? 0.5f : -0.5f, Sequencer::Dry, 0.9f);
        for (int i = 0; i < 16; ++i) {
            // Eighth notes; the first bar of the loop leaves out every other one to breathe.
            if (c == 0 && i < 8 && i % 2) continue;
            const float vel = (i % 4 == 0 ? 0.9f : 0.6f);
            seq.Note(pluck, at + 2 * i, chords[c].arp[static_cast<std::size_t>(i % 8)], 2, vel,
                     i % 2 ? 0.45f : -0.45f, Sequencer::Dry, 0.7f);
        }
    }
    seq.Pattern(shaker, "..o...x...o...o.", 0, 0, 1.0f, 4, 8, 0.3f, Sequencer::Dry, 0.3f);
    seq.SetEcho(3, 0.45f, 0.45f);
    seq.SetSpace(0.9f, 0.7f);
    return seq.Render("menuMusic", 0.12f);
}

struct DrumKit {
    Instrument kick, clap, hat, openHat, tom;
};

DrumKit Drums(float kickTune) {
    Layer kBody = Osc(Wave::Sine, 160.0f * kickTune, 1.0f, 0.001f, 0.32f, 0.0f, 0.02f, 0.0f, 3.0f);
    Sweep(kBody, 45.0f * kickTune, 0.07f);
    Layer kClick = Osc(Wave::Noise, 0.0f, 0.3f, 0.0005f, 0.01f);
    Filter(kClick, FilterType::LowPass, 5000.0f);
    Layer cNoise = Osc(Wave::Noise, 0.0f, 0.55f, 0.001f, 0.17f, 0.0f, 0.02f, 0.0f, 3.0f);
    Filter(cNoise, FilterType::BandPass, 1700.0f, 0.0f, 0.8f);
    Layer cFlam = cNoise;
    cFlam.start = 0.012f;
    cFlam.seed = 5;
    cFlam.gain = 0.4f;
    Layer cTone = Osc(Wave::Triangle, 210.0f, 0.35f, 0.001f, 0.08f);
    Sweep(cTone, 160.0f);
    Layer hat = Osc(Wave::Noise, 0.0f, 0.3f, 0.0008f, 0.035f, 0.0f, 0.01f, 0.0f, 3.0f);
    Filter(hat, FilterType::HighPass, 8000.0f);
    Layer oHat = Osc(Wave::Noise, 0.0f, 0.22f, 0.002f, 0.18f, 0.0f, 0.02f, 0.0f, 2.0f);
    oHat.seed = 11;
    Filter(oHat, FilterType::HighPass, 6500.0f);
    Layer tom = Osc(Wave::Sine, 1.0f, 0.8f, 0.001f, 0.3f, 0.0f, 0.02f, 0.0f, 2.5f);
    Sweep(tom, 0.6f, 0.2f);
    return DrumKit{Inst("kick", {kBody, kClick}, true), Inst("clap", {cNoise, cFlam, cTone}, true),
                   Inst("hat", {hat}, true), Inst("ohat", {oHat}, true), Inst("tom", {tom})};
}

// Driving: four-on-the-floor at 128 BPM in A minor (Am F C G), a rolling sidechained bass, pads
// that pump with the kick, a sixteenth-note arpeggio from bar 5 and a noise riser into the loop
// point. 16 bars, 30 s.
AudioClipPtr RunMusic() {
    Sequencer seq(128.0, 4, 4, 16);
    const DrumKit kit = Drums(1.0f);
    Layer bSaw = Osc(Wave::Saw, 1.0f, 0.4f, 0.002f, 0.12f, 0.35f, 0.04f, 0.0f, 2.0f);
    Unison(bSaw, 2, 8.0f);
    Filter(bSaw, FilterType::LowPass, 1300.0f, 450.0f, 1.2f);
    Layer bSub = Osc(Wave::Square, 0.5f, 0.18f, 0.002f, 0.12f, 0.5f, 0.04f);
    Filter(bSub, FilterType::LowPass, 300.0f);
    const Instrument bass = Inst("bass", {bSaw, bSub});
    Layer pSaw = Osc(Wave::Saw, 1.0f, 0.12f, 0.06f, 0.4f, 0.7f, 0.3f, 0.0f, 2.0f);
    Unison(pSaw, 3, 14.0f);
    Filter(pSaw, FilterType::LowPass, 2600.0f, 1400.0f, 0.7f);
    Instrument pad = Inst("pad", {pSaw});
    pad.rateDivisor = 2;
    Layer aSq = Osc(Wave::Square, 1.0f, 0.16f, 0.002f, 0.16f, 0.0f, 0.03f, 0.0f, 3.0f);
    aSq.pulseWidth = 0.25f;
    Filter(aSq, FilterType::LowPass, 4200.0f, 1800.0f);
    Layer aSaw = Osc(Wave::Saw, 2.0f, 0.06f, 0.002f, 0.1f, 0.0f, 0.03f);
    const Instrument arp = Inst("arp", {aSq, aSaw});
    Layer rise = Osc(Wave::Noise, 0.0f, 0.35f, 3.7f, 0.0f, 1.0f, 0.03f, 0.0f, 2.0f);  // swells over two bars
    Filter(rise, FilterType::BandPass, 300.0f, 7000.0f, 1.4f);
    const Instrument riser = Inst("riser", {rise}, true);

    struct Chord {
        int bass;
        std::vector<int> pad;
        std::vector<int> arp;
    };
    const Chord chords[4] = {
        {45, {57, 60, 64, 69}, {69, 72, 76, 81}},  // Am
        {41, {57, 60, 65, 69}, {65, 69, 72, 77}},  // F
        {48, {55, 60, 64, 67}, {67, 72, 76, 79}},  // C
        {43, {55, 59, 62, 67}, {67, 71, 74, 79}},  // G
    };
    const int bar = seq.stepsPerBar();
    const int bars = seq.totalSteps() / bar;
    for (int b = 0; b < bars; ++b) {
        const Chord& c = chords[b % 4];
        const int at = b * bar;
        const bool fill = b % 8 == 7;
        for (int beat = 0; beat < 4; ++beat) {
            if (fill && beat == 3) break;  // the last beat of each phrase drops the kick for a fill
            seq.Note(kit.kick, at + beat * 4, 0, 1, 1.0f);
            seq.DuckAt(at + beat * 4, 0.65f, 0.14f);
        }
        seq.Note(kit.clap, at + 4, 0, 1, 0.9f, 0.0f, Sequencer::Dry, 0.25f);
        seq.Note(kit.clap, at + 12, 0, 1, 0.9f, 0.0f, Sequencer::Dry, 0.25f);
        for (int s = 0; s < 16; ++s) {
            if (s % 4 == 0) continue;
            seq.Note(kit.hat, at + s, 0, 1, s % 4 == 2 ? 0.9f : 0.45f, 0.25f);
            // Rolling bass on the three sixteenths between kicks; up an octave on the last one.
            seq.Note(bass, at + s, c.bass + (s % 4 == 3 ? 12 : 0), 1, s % 4 == 2 ? 1.0f : 0.8f, 0.0f,
                     Sequencer::Ducked);
        }
        if (b >= 8)
            for (int beat = 0; beat < 4; ++beat) seq.Note(kit.openHat, at + beat * 4 + 2, 0, 1, 0.8f, -0.3f);
        if (fill)
            for (int s = 12; s < 16; ++s) seq.Note(kit.tom, at + s, 45 - 3 * (s - 12), 1, 0.8f, 0.3f * static_cast<float>(s - 13));
        for (int n : c.pad) seq.Note(pad, at, n, bar - 1, 1.0f, 0.0f, Sequencer::Ducked, 0.35f);
        if (b >= 4) {
            static constexpr int kOrder[16] = {0, 1, 2, 3, 2, 1, 0, 1, 2, 3, 2, 3, 1, 2, 0, 2};
            for (int s = 0; s < 16; ++s) {
                const int octave = (b >= 12 && s >= 8) ? 12 : 0;
                seq.Note(arp, at + s, c.arp[static_cast<std::size_t>(kOrder[s])] + octave, 1, s % 2 ? 0.65f : 0.9f,
                         s % 2 ? 0.35f : -0.35f, Sequencer::Dry, 0.45f);
            }
        }
    }
    seq.Note(riser, (bars - 2) * bar, 0, 2 * bar, 1.0f, 0.0f, Sequencer::Dry, 0.3f);
    seq.SetEcho(3, 0.35f, 0.35f);
    seq.SetSpace(0.5f, 0.35f);
    return seq.Render("gameMusic", 0.16f);
}

// The third slot: darker and heavier. D harmonic minor at 140 BPM (Dm Bb Gm A), a detuned
// "reese" bass, half-time snare, syncopated kicks, brass-like stabs and a rising lead line.
AudioClipPtr BossMusic() {
    Sequencer seq(140.0, 4, 4, 16);
    const DrumKit kit = Drums(0.9f);
    Layer reese = Osc(Wave::Saw, 1.0f, 0.42f, 0.004f, 0.2f, 0.6f, 0.06f, 0.0f, 2.0f);
    Unison(reese, 4, 24.0f);
    Filter(reese, FilterType::LowPass, 900.0f, 500.0f, 1.5f);
    Layer reeseSub = Osc(Wave::Sine, 0.5f, 0.35f, 0.004f, 0.2f, 0.8f, 0.06f);
    const Instrument bass = Inst("reese", {reese, reeseSub});
    Layer stab = Osc(Wave::Saw, 1.0f, 0.14f, 0.004f, 0.22f, 0.0f, 0.05f, 0.0f, 3.0f);
    Unison(stab, 3, 16.0f);
    Filter(stab, FilterType::LowPass, 3800.0f, 900.0f, 1.2f);
    const Instrument stabs = Inst("stab", {stab});
    Layer lead = Osc(Wave::Square, 1.0f, 0.16f, 0.01f, 0.2f, 0.6f, 0.12f, 0.0f, 2.0f);
    lead.pulseWidth = 0.4f;
    lead.vibratoHz = 5.5f;
    lead.vibratoCents = 18.0f;
    Filter(lead, FilterType::LowPass, 3000.0f, 0.0f, 1.0f);
    Layer leadSaw = Osc(Wave::Saw, 1.0f, 0.08f, 0.01f, 0.2f, 0.6f, 0.12f);
    Unison(leadSaw, 2, 9.0f);
    const Instrument leadI = Inst("lead", {lead, leadSaw});
    Layer drone = Osc(Wave::Saw, 1.0f, 0.05f, 1.5f, 1.0f, 0.8f, 1.5f);
    Unison(drone, 3, 20.0f);
    Filter(drone, FilterType::LowPass, 700.0f);
    Instrument droneI = Inst("drone", {drone});
    droneI.rateDivisor = 2;

    struct Chord {
        int bass;
        std::vector<int> stab;
    };
    const Chord chords[4] = {
        {38, {62, 65, 69}},  // Dm
        {34, {58, 62, 65}},  // Bb
        {43, {58, 62, 67}},  // Gm
        {45, {61, 64, 69}},  // A
    };
    const int bar = seq.stepsPerBar();
    const int bars = seq.totalSteps() / bar;
    const std::string_view kickPat = "x.....x...x..x..";
    const std::string_view bassPat = "x..x..x.x.x..xx.";
    const std::string_view stabPat = "x.....x.....x...";
    // A rising line over the second half: one note per beat, D harmonic minor.
    static constexpr int kLead[16] = {74, 72, 70, 69, 70, 69, 67, 65, 67, 69, 70, 72, 73, 74, 76, 77};
    for (int b = 0; b < bars; ++b) {
        const Chord& c = chords[b % 4];
        const int at = b * bar;
        const bool fill = b % 8 == 7;
        for (int s = 0; s < 16; ++s) {
            if (kickPat[static_cast<std::size_t>(s)] == 'x' && !(fill && s >= 12)) {
                seq.Note(kit.kick, at + s, 0, 1, 1.0f);
                seq.DuckAt(at + s, 0.55f, 0.12f);
            }
            if (bassPat[static_cast<std::size_t>(s)] == 'x')
                seq.Note(bass, at + s, c.bass + (s == 13 ? 12 : 0), 2, s == 0 ? 1.0f : 0.8f, 0.0f, Sequencer::Ducked);
            seq.Note(kit.hat, at + s, 0, 1, s % 2 ? 0.4f : 0.75f, 0.3f);
            if (b >= 4 && stabPat[static_cast<std::size_t>(s)] == 'x')
                for (int n : c.stab) seq.Note(stabs, at + s, n, 2, 0.9f, 0.0f, Sequencer::Ducked, 0.4f);
        }
        seq.Note(kit.clap, at + 8, 0, 1, 1.0f, 0.0f, Sequencer::Dry, 0.3f);  // half-time backbeat
        if (fill)
            for (int s = 12; s < 16; ++s) seq.Note(kit.tom, at + s, 43 - 2 * (s - 12), 1, 0.9f, 0.4f * static_cast<float>(s - 13));
        seq.Note(droneI, at, c.bass + 24, bar, 1.0f, 0.0f, Sequencer::Ducked, 0.4f);
        if (b >= 8)
            for (int beat = 0; beat < 4; ++beat) {
                const int idx = ((b - 8) % 4) * 4 + beat;
                seq.Note(leadI, at + beat * 4, kLead[idx], 3, 0.85f, 0.0f, Sequencer::Dry, 0.5f);
            }
    }
    seq.SetEcho(3, 0.3f, 0.3f);
    seq.SetSpace(0.6f, 0.3f);
    return seq.Render("bossMusic", 0.16f);
}

using RecipeFn = Recipe (*)();
const std::map<std::string, RecipeFn>& Effects() {
    // Never destroyed: a prewarm render may still read it while the process exits.
    static const auto* m = new std::map<std::string, RecipeFn>{
        {"collect", Collect},     {"jump", Jump},           {"land", Land},
        {"powerup", Powerup},     {"shieldHit", ShieldHit}, {"explosion", Explosion},
        {"click", Click},         {"hover", Hover},         {"ShieldsDown", ShieldsDown},
        {"ShieldsUp", ShieldsUp}, {"ShieldsBoost", ShieldsBoost},
    };
    return *m;
}

}  // namespace

const std::vector<std::string>& GameSoundNames() {
    static const std::vector<std::string> names = {"collect",   "jump",  "land",  "powerup",     "shieldHit",   "explosion",
                                                   "click",     "hover", "ShieldsDown", "ShieldsUp", "ShieldsBoost"};
    return names;
}

const std::vector<std::string>& GameMusicNames() {
    static const std::vector<std::string> names = {"menuMusic", "gameMusic", "bossMusic"};
    return names;
}

Recipe GameSoundRecipe(const std::string& name) { return Effects().at(name)(); }

AudioClipPtr RenderGameSound(const std::string& name) {
    if (auto it = Effects().find(name); it != Effects().end()) return synth::Render(it->second());
    if (name == "menuMusic") return MenuMusic();
    if (name == "gameMusic") return RunMusic();
    if (name == "bossMusic") return BossMusic();
    return nullptr;
}

AudioClipPtr GameSoundSet::Find(const std::string& name) const {
    if (auto it = effects.find(name); it != effects.end()) return it->second;
    if (name == "menuMusic") return menuMusic;
    if (name == "gameMusic") return gameMusic;
    if (name == "bossMusic") return bossMusic;
    return nullptr;
}

GameSoundSet RenderGameSounds() {
    // The loops take most of the time; each renders on a thread of its own while this one does the
    // effects. Nothing is shared between them.
    auto menu = std::async(std::launch::async, MenuMusic);
    auto run = std::async(std::launch::async, RunMusic);
    auto boss = std::async(std::launch::async, BossMusic);
    GameSoundSet set;
    for (const auto& [name, fn] : Effects()) set.effects[name] = synth::Render(fn());
    set.menuMusic = menu.get();
    set.gameMusic = run.get();
    set.bossMusic = boss.get();
    return set;
}

namespace {
std::shared_future<GameSoundSet>& SharedRender() {
    static std::shared_future<GameSoundSet> f;
    return f;
}
std::once_flag g_renderStarted;
void StartSharedRender(std::launch how) {
    std::call_once(g_renderStarted, [how] { SharedRender() = std::async(how, RenderGameSounds).share(); });
}
}  // namespace

void PrewarmGameSounds() { StartSharedRender(std::launch::async); }

const GameSoundSet& SharedGameSounds() {
    StartSharedRender(std::launch::deferred);
    return SharedRender().get();
}

bool WriteGameSounds(const std::string& dir, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        if (error) *error = "cannot create " + dir + ": " + ec.message();
        return false;
    }
    const GameSoundSet set = RenderGameSounds();
    std::vector<std::pair<std::string, AudioClipPtr>> all;
    for (const auto& n : GameSoundNames()) all.emplace_back(n, set.Find(n));
    for (const auto& n : GameMusicNames()) all.emplace_back(n, set.Find(n));
    for (const auto& [n, clip] : all)
        if (!WriteWav((std::filesystem::path(dir) / (n + ".wav")).string(), *clip, error)) return false;
    return true;
}

}  // namespace vq
