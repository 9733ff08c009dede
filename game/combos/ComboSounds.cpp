/*
 * Describes four short sounds as synth recipes, lists of layers with frequencies, envelopes and
 * filters, and renders them to clips. Each builder takes its layers from Tone and then overrides
 * the fields that give the sound its character. ComboSoundRecipe hands out the raw recipe by name,
 * while SharedComboSounds calls the same builders, renders the results once and keeps the clips
 * for the life of the process.
 */
#include "game/combos/ComboSounds.h"

#include <stdexcept>

namespace scene {

namespace {

using vq::synth::Envelope;
using vq::synth::FilterType;
using vq::synth::Layer;
using vq::synth::Recipe;
using vq::synth::Wave;

// The envelope is filled by position, with decay second and release fourth, so a reordering of
// Envelope's fields would change every sound here.
Layer Tone(Wave wave, float freq, float gain, float start, float decay, float release = 0.03f) {
    Layer l;
    l.wave = wave;
    l.freq = freq;
    l.gain = gain;
    l.start = start;
    l.gate = 0.0f;
    l.env = Envelope{0.003f, decay, 0.0f, release, 3.0f};
    return l;
}

Recipe Start() {
    // A bright rising triad (C6 E6 G6) of soft square pulses over a sine root: "something began".
    Recipe r;
    r.name = "comboStart";
    const float notes[] = {1046.5f, 1318.5f, 1568.0f};
    for (int i = 0; i < 3; ++i) {
        Layer n = Tone(Wave::Square, notes[i], 0.22f, 0.06f * static_cast<float>(i), 0.22f);
        n.pulseWidth = 0.35f;
        n.filter = FilterType::LowPass;
        n.cutoff = 5200.0f;
        n.cutoffEnd = 2200.0f;
        r.layers.push_back(n);
        // Each note gets its own sine at half its frequency, one octave down: 1046.5 is paired
        // with 523.25. Both start together, at 0, 0.06 and 0.12 for the three notes.
        r.layers.push_back(Tone(Wave::Sine, notes[i] * 0.5f, 0.35f, 0.06f * static_cast<float>(i), 0.25f));
    }
    r.echoTime = 0.07f;
    r.echoFeedback = 0.25f;
    r.echoMix = 0.2f;
    r.peak = 0.75f;
    return r;
}

Recipe Increase() {
    // One short upward chirp with an FM sparkle: frequent, so brief and light.
    Recipe r;
    r.name = "comboIncrease";
    Layer chirp = Tone(Wave::Sine, 880.0f, 0.6f, 0.0f, 0.14f);
    chirp.freqEnd = 1760.0f;
    chirp.sweepTime = 0.08f;
    chirp.fmRatio = 2.0f;
    chirp.fmIndex = 1.2f;
    chirp.fmIndexEnd = 0.1f;
    r.layers.push_back(chirp);
    // Enters at 0.05 on 1760, the pitch the chirp reaches when its sweep ends at 0.08.
    r.layers.push_back(Tone(Wave::Triangle, 1760.0f, 0.25f, 0.05f, 0.1f));
    r.peak = 0.7f;
    return r;
}

Recipe Break() {
    // A falling, filtered saw with a little noise: the chain is gone.
    Recipe r;
    r.name = "comboBreak";
    Layer fall = Tone(Wave::Saw, 660.0f, 0.45f, 0.0f, 0.35f, 0.06f);
    fall.freqEnd = 180.0f;
    fall.sweepTime = 0.3f;
    fall.filter = FilterType::LowPass;
    fall.cutoff = 3000.0f;
    fall.cutoffEnd = 500.0f;
    fall.unison = 2;
    fall.detuneCents = 14.0f;
    Layer puff = Tone(Wave::Noise, 0.0f, 0.18f, 0.0f, 0.2f);
    puff.filter = FilterType::BandPass;
    puff.cutoff = 1400.0f;
    puff.cutoffEnd = 400.0f;
    puff.seed = 7;
    r.layers = {fall, puff};
    r.peak = 0.7f;
    return r;
}

Recipe NearMiss() {
    // A whoosh past the ear: band-passed noise sweeping down, panned from one side to the other
    // in two layers, over a faint low thump.
    Recipe r;
    r.name = "nearMiss";
    r.channels = 2;
    for (int side = 0; side < 2; ++side) {
        Layer air = Tone(Wave::Noise, 0.0f, 0.5f, 0.04f * static_cast<float>(side), 0.22f, 0.08f);
        air.env.attack = 0.05f;
        air.filter = FilterType::BandPass;
        air.cutoff = 4200.0f;
        air.cutoffEnd = 700.0f;
        air.resonance = 1.4f;
        // The left layer starts at 0 and the right one 0.04 later, which gives the movement
        // across; it needs the two channels set above.
        air.pan = side == 0 ? -0.7f : 0.7f;
        air.seed = 11u + static_cast<unsigned>(side);
        r.layers.push_back(air);
    }
    Layer thump = Tone(Wave::Sine, 120.0f, 0.35f, 0.02f, 0.12f);
    thump.freqEnd = 60.0f;
    r.layers.push_back(thump);
    r.peak = 0.7f;
    return r;
}

}  // namespace

const std::vector<std::string>& ComboSoundNames() {
    static const std::vector<std::string> names = {"comboStart", "comboIncrease", "comboBreak", "nearMiss"};
    return names;
}

// Builds a new recipe on each call. A name added to ComboSoundNames needs its own branch here, or
// looking it up throws.
vq::synth::Recipe ComboSoundRecipe(const std::string& name) {
    if (name == "comboStart") return Start();
    if (name == "comboIncrease") return Increase();
    if (name == "comboBreak") return Break();
    if (name == "nearMiss") return NearMiss();
    throw std::out_of_range("no combo sound named " + name);
}

const ComboSounds& SharedComboSounds() {
    // A local static is initialised once even when threads race for it, and if a render throws,
    // the next call tries again.
    static const ComboSounds sounds = [] {
        ComboSounds s;
        s.start = vq::synth::Render(Start());
        s.increase = vq::synth::Render(Increase());
        s.breakOff = vq::synth::Render(Break());
        s.nearMiss = vq::synth::Render(NearMiss());
        return s;
    }();
    return sounds;
}

}  // namespace scene
