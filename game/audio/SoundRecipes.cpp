// The game's sounds as scene data: the recipes of the eleven effects and the scores of the three
// music loops, played by the engine's synthesiser and sequencer.
#include "game/audio/SoundRecipes.h"

#include <map>
#include <string_view>

namespace scene {

using namespace vq::synth;
using vq::AudioClipPtr;

namespace {

// --- effects ------------------------------------------------------------------------------------

Recipe Collect() {
    // A glassy two-note chime (B5 then E6) with a bell-like FM attack that mellows at once; a
    // short echo lets it sparkle. The audio manager raises its pitch along a pickup chain, so the
    // base stays moderate.
    Recipe r;
    // The name repeats the key that Effects() files this function under; the two are separate
    // strings, so a rename has to change both, along with the entry in GameSoundNames().
    r.name = "collect";
    // Options are written as designated initialisers, which C++20 requires in the order the fields
    // are declared; a field left out, such as the sustain here, keeps its default.
    Layer a = Osc({.wave = Wave::Sine, .freq = 987.77f, .gain = 0.55f, .attack = 0.001f, .decay = 0.28f, .curve = 4.0f});
    // The modulation index falls from 0.9 to 0, so the note starts with overtones and ends as a
    // plain sine. The whole-number ratio keeps those overtones harmonic.
    Fm(a, {.ratio = 3.0f, .index = 0.9f, .indexEnd = 0.0f});
    Layer b = Osc({.wave = Wave::Sine, .freq = 1318.5f, .gain = 0.6f, .attack = 0.001f, .decay = 0.42f, .curve = 4.0f});
    Fm(b, {.ratio = 3.0f, .index = 0.8f, .indexEnd = 0.0f});
    Layer sparkle = Osc({.wave = Wave::Sine, .freq = 2637.0f, .gain = 0.14f, .attack = 0.001f, .decay = 0.12f, .curve = 4.0f});
    Layer body = Osc({.wave = Wave::Triangle, .freq = 659.25f, .gain = 0.22f, .attack = 0.002f, .decay = 0.18f});
    // The second note and the sparkle share the 55 ms offset and must move together: the sparkle
    // at 2637 Hz is exactly one octave above the 1318.5 Hz note and reads as its overtone. The
    // body starts at zero, an octave below that note.
    r.layers = {a, At(b, 0.055f), At(sparkle, 0.055f), body};
    r.echoTime = 0.085f;
    r.echoFeedback = 0.25f;
    r.echoMix = 0.22f;
    r.peak = 0.8f;
    return r;
}

// The pulse rises from 240 to 720 Hz, a factor of 3, and the body from 180 to 560 Hz, a factor of
// about 3.1, so the two move up almost in parallel. Change one sweep without the other and they
// drift apart.
Recipe Jump() {
    // An upward "fwip": a narrow pulse gliding up through an opening filter, a sine body, and a
    // puff of air.
    Recipe r;
    r.name = "jump";
    Layer pulse = Osc({.wave = Wave::Square, .freq = 240.0f, .gain = 0.35f, .attack = 0.003f, .decay = 0.2f, .curve = 2.0f});
    pulse.pulseWidth = 0.3f;
    // The glide takes 0.14 s of a 0.2 s decay, so the target pitch is reached while the layer can
    // still be heard. The body below keeps the same rule with 0.12 s against 0.18 s.
    Sweep(pulse, {.to = 720.0f, .time = 0.14f});
    Filter(pulse, {.type = FilterType::LowPass, .from = 1800.0f, .to = 5000.0f});
    Layer body = Osc({.wave = Wave::Sine, .freq = 180.0f, .gain = 0.6f, .attack = 0.002f, .decay = 0.18f, .curve = 2.5f});
    Sweep(body, {.to = 560.0f, .time = 0.12f});
    // Noise has no pitch, so its frequency is written as zero throughout these recipes; its colour
    // comes from the filter that follows.
    Layer air = Osc({.wave = Wave::Noise, .freq = 0.0f, .gain = 0.22f, .attack = 0.01f, .decay = 0.12f});
    Filter(air, {.type = FilterType::BandPass, .from = 1500.0f, .to = 5000.0f, .q = 1.2f});
    r.layers = {pulse, body, air};
    r.peak = 0.75f;
    return r;
}

Recipe Land() {
    // A soft, weighty thump: a falling sine kick with a muffled burst of noise.
    Recipe r;
    r.name = "land";
    Layer thump = Osc({.wave = Wave::Sine, .freq = 150.0f, .gain = 1.0f, .attack = 0.001f, .decay = 0.22f});
    // The drop from 150 to 45 Hz ends after 0.12 s, about halfway through the 0.22 s decay, which
    // leaves the low end of the sweep to carry the weight.
    Sweep(thump, {.to = 45.0f, .time = 0.12f});
    Layer dust = Osc({.wave = Wave::Noise, .freq = 0.0f, .gain = 0.45f, .attack = 0.001f, .decay = 0.09f});
    Filter(dust, {.type = FilterType::LowPass, .from = 1200.0f, .to = 200.0f});
    Layer knock = Osc({.wave = Wave::Triangle, .freq = 95.0f, .gain = 0.3f, .attack = 0.001f, .decay = 0.15f});
    // No sweep time is given here, so the default of the sweep options applies, unlike the thump
    // with its explicit 0.12 s.
    Sweep(knock, {.to = 60.0f});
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
    // Each note enters 55 ms after the one before it, at 0, 0.055, 0.11, 0.165 and 0.22 s. With 3
    // ms of attack and 0.26 s of decay the last one fades out at about 0.48 s, close to the end of
    // the glide at 0.47 s. The bound of 5 must match the length of the notes array.
    for (int i = 0; i < 5; ++i) {
        Layer n = Osc({.wave = Wave::Saw, .freq = notes[i], .gain = 0.3f, .attack = 0.003f, .decay = 0.26f});
        Unison(n, {.voices = 3, .cents = 12.0f});
        Filter(n, {.type = FilterType::LowPass, .from = 4200.0f, .to = 1500.0f, .q = 1.0f});
        // Layers are appended one at a time because they are built in a loop; the glide joins the
        // same list afterwards.
        r.layers.push_back(At(n, 0.055f * static_cast<float>(i)));
    }
    Layer glide = Osc({.wave = Wave::Sine, .freq = 400.0f, .gain = 0.3f, .attack = 0.02f, .decay = 0.45f, .curve = 2.0f});
    // From 400 to 1600 Hz is two octaves. The sweep ends at 0.35 s, before the 0.45 s decay does,
    // so the vibrato can be heard on the held top pitch.
    Sweep(glide, {.to = 1600.0f, .time = 0.35f});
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
    Layer clang = Osc({.wave = Wave::Sine, .freq = 220.0f, .gain = 0.7f, .attack = 0.001f, .decay = 0.38f, .curve = 3.5f});
    // The ratio of 1.41 is deliberately not a whole number: the modulator runs at about 310 Hz
    // against a 220 Hz carrier, so the sidebands fall off the harmonic series and sound like
    // struck metal. As the index falls from 6 to 0 the clang settles into a pure 220 Hz tone.
    Fm(clang, {.ratio = 1.41f, .index = 6.0f, .indexEnd = 0.0f});
    Layer zap = Osc({.wave = Wave::Square, .freq = 900.0f, .gain = 0.3f, .attack = 0.001f, .decay = 0.14f});
    Sweep(zap, {.to = 200.0f, .time = 0.12f});
    Filter(zap, {.type = FilterType::LowPass, .from = 3500.0f});
    Layer crack = Osc({.wave = Wave::Noise, .freq = 0.0f, .gain = 0.55f, .attack = 0.001f, .decay = 0.22f});
    Filter(crack, {.type = FilterType::BandPass, .from = 3200.0f, .to = 700.0f, .q = 2.0f});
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
    Layer sub = Osc({.wave = Wave::Sine, .freq = 95.0f, .gain = 1.0f, .attack = 0.001f, .decay = 0.6f, .release = 0.05f, .curve = 2.5f});
    Sweep(sub, {.to = 30.0f, .time = 0.4f});
    Layer crack = Osc({.wave = Wave::Noise, .freq = 0.0f, .gain = 0.5f, .attack = 0.0005f, .decay = 0.12f, .curve = 4.0f});
    Filter(crack, {.type = FilterType::HighPass, .from = 1800.0f});
    Layer body = Osc({.wave = Wave::Noise, .freq = 0.0f, .gain = 0.95f, .attack = 0.002f, .decay = 1.2f, .release = 0.05f});
    // The noise layers get seeds of their own so that body and rumble do not follow the same
    // random sequence; identical noise would add up as one louder layer instead of two independent
    // textures.
    body.seed = 7;
    Filter(body, {.type = FilterType::LowPass, .from = 7000.0f, .to = 140.0f, .q = 0.9f});
    Layer rumble = Osc({.wave = Wave::Noise, .freq = 0.0f, .gain = 0.6f, .attack = 0.03f, .decay = 1.0f, .release = 0.1f, .curve = 2.0f});
    rumble.seed = 99;
    Filter(rumble, {.type = FilterType::BandPass, .from = 320.0f, .to = 90.0f, .q = 0.8f});
    // The rumble enters 20 ms late and then takes 30 ms to swell, which keeps the first instant
    // clear for the sub and the crack. The body, with its 1.2 s decay, is the longest layer and
    // sets the length of the effect.
    r.layers = {sub, crack, body, At(rumble, 0.02f)};
    r.drive = 2.5f;
    r.peak = 0.89f;
    return r;
}

Recipe Click() {
    // A soft, short tick: a falling sine blip with a warm triangle under it. Quiet on purpose.
    Recipe r;
    r.name = "click";
    Layer tick = Osc({.wave = Wave::Sine, .freq = 2100.0f, .gain = 0.6f, .attack = 0.0005f, .decay = 0.028f, .release = 0.01f});
    Sweep(tick, {.to = 1300.0f, .time = 0.02f});
    Layer warm = Osc({.wave = Wave::Triangle, .freq = 700.0f, .gain = 0.3f, .attack = 0.0005f, .decay = 0.035f});
    Layer grain = Osc({.wave = Wave::Noise, .freq = 0.0f, .gain = 0.12f, .attack = 0.0002f, .decay = 0.006f, .release = 0.002f});
    Filter(grain, {.type = FilterType::LowPass, .from = 6000.0f});
    r.layers = {tick, warm, grain};
    // The peaks set the balance between effects: 0.5 here and 0.35 for the hover, against 0.75 to
    // 0.89 for the gameplay sounds. Raising one alters how it sits against the others.
    r.peak = 0.5f;
    return r;
}

Recipe Hover() {
    // A gentler, rounder blip than the click, rising slightly.
    Recipe r;
    r.name = "hover";
    Layer blip = Osc({.wave = Wave::Sine, .freq = 1450.0f, .gain = 0.5f, .attack = 0.004f, .decay = 0.055f, .release = 0.01f, .curve = 2.5f});
    // The pitch rises by a factor of about 1.2, where the click falls from 2100 to 1300 Hz; the
    // opposite direction and the slower 4 ms attack keep the two interface sounds apart.
    Sweep(blip, {.to = 1750.0f, .time = 0.04f});
    Layer body = Osc({.wave = Wave::Triangle, .freq = 725.0f, .gain = 0.2f, .attack = 0.004f, .decay = 0.045f});
    r.layers = {blip, body};
    r.peak = 0.35f;
    return r;
}

Recipe ShieldsDown() {
    // A power-down: detuned saws falling over two and a half octaves, filter closing, a nervous
    // wobble on top.
    Recipe r;
    r.name = "ShieldsDown";
    Layer saw = Osc({.wave = Wave::Saw, .freq = 660.0f, .gain = 0.5f, .attack = 0.005f, .decay = 0.7f, .release = 0.03f, .curve = 1.5f});
    Unison(saw, {.voices = 2, .cents = 15.0f});
    // 660 to 110 Hz is a factor of 6, or about 2.6 octaves. The sweep ends at 0.6 s, inside the
    // 0.7 s decay, and the low curve of 1.5 belongs with it: a steeper decay would hide the bottom
    // of the fall.
    Sweep(saw, {.to = 110.0f, .time = 0.6f});
    Filter(saw, {.type = FilterType::LowPass, .from = 4500.0f, .to = 300.0f, .q = 1.4f});
    saw.vibratoHz = 14.0f;
    saw.vibratoCents = 60.0f;
    Layer sub = Osc({.wave = Wave::Sine, .freq = 440.0f, .gain = 0.5f, .attack = 0.005f, .decay = 0.7f, .release = 0.03f, .curve = 1.5f});
    // The sine covers three octaves, 440 to 55 Hz, in slightly more time than the saw, so it
    // finishes an octave below the saw's 110 Hz.
    Sweep(sub, {.to = 55.0f, .time = 0.65f});
    Layer fizz = Osc({.wave = Wave::Noise, .freq = 0.0f, .gain = 0.15f, .attack = 0.005f, .decay = 0.5f});
    Filter(fizz, {.type = FilterType::BandPass, .from = 2400.0f, .to = 300.0f, .q = 1.5f});
    r.layers = {saw, sub, fizz};
    r.peak = 0.8f;
    return r;
}

Recipe ShieldsUp() {
    // A charge-up: saws rising two octaves through an opening resonant filter, a sine underneath
    // and a bell shimmer at the top.
    Recipe r;
    r.name = "ShieldsUp";
    Layer saw = Osc({.wave = Wave::Saw, .freq = 110.0f, .gain = 0.45f, .attack = 0.05f, .decay = 0.5f, .release = 0.03f, .curve = 2.0f});
    Unison(saw, {.voices = 3, .cents = 10.0f});
    Sweep(saw, {.to = 440.0f, .time = 0.45f});
    Filter(saw, {.type = FilterType::LowPass, .from = 400.0f, .to = 5000.0f, .q = 1.5f});
    Layer sine = Osc({.wave = Wave::Sine, .freq = 220.0f, .gain = 0.4f, .attack = 0.05f, .decay = 0.5f, .release = 0.03f, .curve = 2.0f});
    // Both sweeps multiply the pitch by 4 over 0.45 s, so the sine keeps its distance of one
    // octave from the saw all the way up. Changing one target or time alone breaks that parallel
    // motion.
    Sweep(sine, {.to = 880.0f, .time = 0.45f});
    Layer shimmer = Osc({.wave = Wave::Sine, .freq = 1760.0f, .gain = 0.16f, .attack = 0.002f, .decay = 0.4f});
    Fm(shimmer, {.ratio = 2.0f, .index = 0.4f, .indexEnd = 0.0f});
    // The shimmer enters at 0.3 s, before the sweeps land at 0.45 s, and its 1760 Hz is an octave
    // above the sine's final 880 Hz, so it is in tune with the arrival.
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
    // The 0.3 s attack is the timing reference of this effect: the stabs and the sub are placed at
    // 0.3 s so that they hit just as the noise is loudest. Change the attack and both offsets have
    // to follow.
    Layer whoosh = Osc({.wave = Wave::Noise, .freq = 0.0f, .gain = 0.5f, .attack = 0.3f, .decay = 0.35f, .curve = 2.0f});
    Filter(whoosh, {.type = FilterType::BandPass, .from = 500.0f, .to = 6000.0f, .q = 1.5f});
    r.layers.push_back(whoosh);
    // One saw layer for each chord tone, A4, C sharp 5, E5 and A5. They share the same start time,
    // so they sound as a single chord and not as an arpeggio.
    for (float f : {440.0f, 554.37f, 659.25f, 880.0f}) {
        Layer stab = Osc({.wave = Wave::Saw, .freq = f, .gain = 0.3f, .attack = 0.002f, .decay = 0.6f, .release = 0.03f});
        Unison(stab, {.voices = 3, .cents = 14.0f});
        Filter(stab, {.type = FilterType::LowPass, .from = 6000.0f, .to = 1200.0f});
        r.layers.push_back(At(stab, 0.3f));
    }
    Layer sub = Osc({.wave = Wave::Sine, .freq = 110.0f, .gain = 0.6f, .attack = 0.002f, .decay = 0.5f});
    Sweep(sub, {.to = 55.0f});
    r.layers.push_back(At(sub, 0.3f));
    r.echoTime = 0.11f;
    r.echoFeedback = 0.35f;
    r.echoMix = 0.3f;
    r.peak = 0.85f;
    return r;
}

// --- music --------------------------------------------------------------------------------------

Instrument Inst(std::string id, std::vector<Layer> layers, bool fixed = false) {
    // The arguments are taken by value and moved on, so a call with temporaries copies no strings
    // or layer lists at this point. The flag marks instruments whose layers give real frequencies
    // in hertz; without it, layer frequencies are multiples of the played note.
    return Instrument{std::move(id), std::move(layers), fixed};
}

// Calm and spacious: slow pads in D major / B minor, a soft sub, a glassy arpeggio into a long
// echo, bell tones on the chord changes and faint shakers in the second half. 72 BPM, 8 bars.
AudioClipPtr MenuMusic() {
    // Each bar has 4 beats of 4 steps, so a step is a sixteenth note of about 0.208 s. Eight bars
    // make 128 steps, or 32 beats, which last about 26.7 s.
    Sequencer seq(72.0, 4, 4, 8);
    Layer padSaw = Osc({.wave = Wave::Saw, .freq = 1.0f, .gain = 0.11f, .attack = 1.2f, .decay = 0.6f, .sustain = 0.8f, .release = 1.8f, .curve = 2.0f});
    Unison(padSaw, {.voices = 3, .cents = 11.0f});
    Filter(padSaw, {.type = FilterType::LowPass, .from = 1500.0f, .to = 900.0f, .q = 0.6f});
    // A frequency of 0.5 puts this layer an octave below the note being played, while 1.0 plays
    // the note itself and 2.0 the octave above it.
    Layer padLow = Osc({.wave = Wave::Triangle, .freq = 0.5f, .gain = 0.07f, .attack = 1.2f, .decay = 0.6f, .sustain = 0.8f, .release = 1.8f});
    Instrument pad = Inst("pad", {padSaw, padLow});
    pad.rateDivisor = 2;
    Layer subS = Osc({.wave = Wave::Sine, .freq = 1.0f, .gain = 0.5f, .attack = 0.08f, .decay = 0.4f, .sustain = 0.8f, .release = 0.6f});
    Layer subT = Osc({.wave = Wave::Triangle, .freq = 1.0f, .gain = 0.12f, .attack = 0.08f, .decay = 0.4f, .sustain = 0.8f, .release = 0.6f});
    Filter(subT, {.type = FilterType::LowPass, .from = 500.0f});
    Instrument sub = Inst("sub", {subS, subT});
    sub.rateDivisor = 4;
    Layer pluckT = Osc({.wave = Wave::Triangle, .freq = 1.0f, .gain = 0.22f, .attack = 0.003f, .decay = 0.7f, .release = 0.05f, .curve = 4.0f});
    Filter(pluckT, {.type = FilterType::LowPass, .from = 3500.0f});
    Layer pluckS = Osc({.wave = Wave::Sine, .freq = 2.0f, .gain = 0.08f, .attack = 0.003f, .decay = 0.35f, .release = 0.05f, .curve = 4.0f});
    const Instrument pluck = Inst("pluck", {pluckT, pluckS});
    Layer bellL = Osc({.wave = Wave::Sine, .freq = 1.0f, .gain = 0.16f, .attack = 0.002f, .decay = 2.2f, .release = 0.1f});
    Fm(bellL, {.ratio = 3.5f, .index = 1.3f, .indexEnd = 0.0f});
    const Instrument bell = Inst("bell", {bellL});
    Layer shakeL = Osc({.wave = Wave::Noise, .freq = 0.0f, .gain = 0.06f, .attack = 0.004f, .decay = 0.05f});
    Filter(shakeL, {.type = FilterType::HighPass, .from = 7000.0f});
    // The shaker is a fixed instrument because noise has no note to follow; the pitch passed with
    // its steps does not matter.
    const Instrument shaker = Inst("shaker", {shakeL}, true);

    // Pitches are MIDI note numbers, where 69 is A4 and 12 steps make an octave. The arpeggio
    // needs eight entries, since the loop below indexes it with i % 8.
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
        // Each chord holds for two bars, so the four chords start at steps 0, 32, 64 and 96 and
        // fill the eight bars exactly.
        const int at = c * 2 * bar;
        // The pad is let go two steps early, after 30 of 32 steps. That gap is about 0.42 s and
        // the release lasts 1.8 s, so the old chord fades under the slow 1.2 s attack of the new
        // one and no hole is heard.
        for (int n : chords[c].pad) seq.Note(pad, at, n, 2 * bar - 2, 1.0f, 0.0f, Sequencer::Dry, 0.5f);
        seq.Note(sub, at, chords[c].bass, 2 * bar - 1, 1.0f);
        // Entry 4 is the top of each arpeggio, and 12 more semitones lift the bell clear of the
        // pluck: 88 on the first chord, then 85, 90 and 90. The sign flips with the chord, so
        // successive bells sit on opposite sides.
        seq.Note(bell, at, chords[c].arp[4] + 12, 4, 0.9f, c % 2 ? 0.5f : -0.5f, Sequencer::Dry, 0.9f);
        // Sixteen notes two steps apart cover the 32 steps of the chord, so the eight-note figure
        // runs twice.
        for (int i = 0; i < 16; ++i) {
            // Eighth notes; the first bar of the loop leaves out every other one to breathe.
            if (c == 0 && i < 8 && i % 2) continue;
            // The accent falls on every fourth eighth note, that is, on the first and third beat
            // of each bar.
            const float vel = (i % 4 == 0 ? 0.9f : 0.6f);
            seq.Note(pluck, at + 2 * i, chords[c].arp[static_cast<std::size_t>(i % 8)], 2, vel,
                     i % 2 ? 0.45f : -0.45f, Sequencer::Dry, 0.7f);
        }
    }
    // The range from bar 4 to bar 8 confines the shaker to the second half. The pattern string has
    // 16 characters, one for each step of a bar.
    seq.Pattern(shaker, "..o...x...o...o.", 0, 0, 1.0f, 4, 8, 0.3f, Sequencer::Dry, 0.3f);
    seq.SetEcho(3, 0.45f, 0.45f);
    seq.SetSpace(0.9f, 0.7f);
    return seq.Render("menuMusic", 0.12f);
}

struct DrumKit {
    Instrument kick, clap, hat, openHat, tom;
};

// Builds one drum kit for both fast loops. The tuning scales only the body of the kick, start and
// end alike: 1.0 gives a fall from 160 to 45 Hz, and 0.9 gives 144 to 40.5 Hz.
DrumKit Drums(float kickTune) {
    Layer kBody = Osc({.wave = Wave::Sine, .freq = 160.0f * kickTune, .gain = 1.0f, .attack = 0.001f, .decay = 0.32f});
    Sweep(kBody, {.to = 45.0f * kickTune, .time = 0.07f});
    Layer kClick = Osc({.wave = Wave::Noise, .freq = 0.0f, .gain = 0.3f, .attack = 0.0005f, .decay = 0.01f});
    Filter(kClick, {.type = FilterType::LowPass, .from = 5000.0f});
    Layer cNoise = Osc({.wave = Wave::Noise, .freq = 0.0f, .gain = 0.55f, .attack = 0.001f, .decay = 0.17f});
    Filter(cNoise, {.type = FilterType::BandPass, .from = 1700.0f, .q = 0.8f});
    // The copy is made after the filter is applied, so the second clap inherits the band-pass. It
    // then starts 12 ms later with its own seed and less gain, which sounds like several hands and
    // not like one burst repeated.
    Layer cFlam = cNoise;
    cFlam.start = 0.012f;
    cFlam.seed = 5;
    cFlam.gain = 0.4f;
    Layer cTone = Osc({.wave = Wave::Triangle, .freq = 210.0f, .gain = 0.35f, .attack = 0.001f, .decay = 0.08f});
    Sweep(cTone, {.to = 160.0f});
    Layer hat = Osc({.wave = Wave::Noise, .freq = 0.0f, .gain = 0.3f, .attack = 0.0008f, .decay = 0.035f, .release = 0.01f});
    Filter(hat, {.type = FilterType::HighPass, .from = 8000.0f});
    Layer oHat = Osc({.wave = Wave::Noise, .freq = 0.0f, .gain = 0.22f, .attack = 0.002f, .decay = 0.18f, .curve = 2.0f});
    oHat.seed = 11;
    Filter(oHat, {.type = FilterType::HighPass, .from = 6500.0f});
    // The tom is the one drum that follows notes: its frequency and sweep target are ratios, so
    // note 45 at 110 Hz falls to 66 Hz.
    Layer tom = Osc({.wave = Wave::Sine, .freq = 1.0f, .gain = 0.8f, .attack = 0.001f, .decay = 0.3f, .curve = 2.5f});
    Sweep(tom, {.to = 0.6f, .time = 0.2f});
    // The members are filled by position, so this order must match the declaration of DrumKit.
    // They all have the same type, and a swapped pair would compile and simply play the wrong
    // drum. The tom leaves out the fixed flag so that its fills can be pitched.
    return DrumKit{Inst("kick", {kBody, kClick}, true), Inst("clap", {cNoise, cFlam, cTone}, true),
                   Inst("hat", {hat}, true), Inst("ohat", {oHat}, true), Inst("tom", {tom})};
}

// Driving: four-on-the-floor at 128 BPM in A minor (Am F C G), a rolling sidechained bass, pads
// that pump with the kick, a sixteenth-note arpeggio from bar 5 and a noise riser into the loop
// point. 16 bars, 30 s.
AudioClipPtr RunMusic() {
    // A step lasts about 0.117 s and a bar 1.875 s. Envelope times below are in seconds and do not
    // follow the tempo, so a new tempo means checking the bass, pad and riser again.
    Sequencer seq(128.0, 4, 4, 16);
    const DrumKit kit = Drums(1.0f);
    Layer bSaw = Osc({.wave = Wave::Saw, .freq = 1.0f, .gain = 0.4f, .attack = 0.002f, .decay = 0.12f, .sustain = 0.35f, .release = 0.04f, .curve = 2.0f});
    Unison(bSaw, {.voices = 2, .cents = 8.0f});
    Filter(bSaw, {.type = FilterType::LowPass, .from = 1300.0f, .to = 450.0f, .q = 1.2f});
    Layer bSub = Osc({.wave = Wave::Square, .freq = 0.5f, .gain = 0.18f, .attack = 0.002f, .decay = 0.12f, .sustain = 0.5f, .release = 0.04f});
    Filter(bSub, {.type = FilterType::LowPass, .from = 300.0f});
    const Instrument bass = Inst("bass", {bSaw, bSub});
    Layer pSaw = Osc({.wave = Wave::Saw, .freq = 1.0f, .gain = 0.12f, .attack = 0.06f, .decay = 0.4f, .sustain = 0.7f, .release = 0.3f, .curve = 2.0f});
    Unison(pSaw, {.voices = 3, .cents = 14.0f});
    Filter(pSaw, {.type = FilterType::LowPass, .from = 2600.0f, .to = 1400.0f, .q = 0.7f});
    Instrument pad = Inst("pad", {pSaw});
    pad.rateDivisor = 2;
    Layer aSq = Osc({.wave = Wave::Square, .freq = 1.0f, .gain = 0.16f, .attack = 0.002f, .decay = 0.16f, .release = 0.03f});
    aSq.pulseWidth = 0.25f;
    Filter(aSq, {.type = FilterType::LowPass, .from = 4200.0f, .to = 1800.0f});
    Layer aSaw = Osc({.wave = Wave::Saw, .freq = 2.0f, .gain = 0.06f, .attack = 0.002f, .decay = 0.1f, .release = 0.03f});
    const Instrument arp = Inst("arp", {aSq, aSaw});
    // Two bars last 3.75 s at this tempo, so the 3.7 s attack peaks just before the note ends.
    // With no decay and full sustain it holds that level until the loop point.
    Layer rise = Osc({.wave = Wave::Noise, .freq = 0.0f, .gain = 0.35f, .attack = 3.7f, .decay = 0.0f, .sustain = 1.0f, .release = 0.03f, .curve = 2.0f});  // swells over two bars
    Filter(rise, {.type = FilterType::BandPass, .from = 300.0f, .to = 7000.0f, .q = 1.4f});
    const Instrument riser = Inst("riser", {rise}, true);

    struct Chord {
        int bass;
        std::vector<int> pad;
        std::vector<int> arp;
    };
    // The pad voicings stay close together, with notes shared between neighbours: A minor and F
    // differ only in 64 against 65. The chords change without a jump while the bass moves by
    // larger steps.
    const Chord chords[4] = {
        {45, {57, 60, 64, 69}, {69, 72, 76, 81}},  // Am
        {41, {57, 60, 65, 69}, {65, 69, 72, 77}},  // F
        {48, {55, 60, 64, 67}, {67, 72, 76, 79}},  // C
        {43, {55, 59, 62, 67}, {67, 71, 74, 79}},  // G
    };
    const int bar = seq.stepsPerBar();
    const int bars = seq.totalSteps() / bar;
    // The four chords repeat every four bars, and the arrangement grows by bar number, counted
    // from 0: the arpeggio enters at 4, the open hat at 8, and the arpeggio's octave lift at 12.
    for (int b = 0; b < bars; ++b) {
        const Chord& c = chords[b % 4];
        const int at = b * bar;
        // True for bars 7 and 15, the last of each eight-bar phrase.
        const bool fill = b % 8 == 7;
        for (int beat = 0; beat < 4; ++beat) {
            if (fill && beat == 3) break;  // the last beat of each phrase drops the kick for a fill
            seq.Note(kit.kick, at + beat * 4, 0, 1, 1.0f);
            // The duck is placed on the same step as its kick, and bass and pad are sent to the
            // Ducked bus, so they make room for it. Keep the two calls together: a kick moved
            // alone would leave the dip on the wrong beat.
            seq.DuckAt(at + beat * 4, 0.65f, 0.14f);
        }
        seq.Note(kit.clap, at + 4, 0, 1, 0.9f, 0.0f, Sequencer::Dry, 0.25f);
        seq.Note(kit.clap, at + 12, 0, 1, 0.9f, 0.0f, Sequencer::Dry, 0.25f);
        for (int s = 0; s < 16; ++s) {
            // Skips the steps where the kick falls, leaving three sixteenths per beat for hat and
            // bass. Over A minor the bass plays 45, 45, 57, with the middle one loudest.
            if (s % 4 == 0) continue;
            seq.Note(kit.hat, at + s, 0, 1, s % 4 == 2 ? 0.9f : 0.45f, 0.25f);
            // Rolling bass on the three sixteenths between kicks; up an octave on the last one.
            seq.Note(bass, at + s, c.bass + (s % 4 == 3 ? 12 : 0), 1, s % 4 == 2 ? 1.0f : 0.8f, 0.0f,
                     Sequencer::Ducked);
        }
        // The open hat plays on steps 2, 6, 10 and 14, halfway between the kicks. It shares those
        // steps with the accented closed hat, so it is set to the opposite side.
        if (b >= 8)
            for (int beat = 0; beat < 4; ++beat) seq.Note(kit.openHat, at + beat * 4 + 2, 0, 1, 0.8f, -0.3f);
        // The toms take the four steps left free by the missing kick. They fall by three semitones
        // each, 45, 42, 39 and 36, while the position moves across from -0.3 to 0.6.
        if (fill)
            for (int s = 12; s < 16; ++s) seq.Note(kit.tom, at + s, 45 - 3 * (s - 12), 1, 0.8f, 0.3f * static_cast<float>(s - 13));
        // Held for 15 of 16 steps; the 0.3 s release outlasts the free step of about 0.117 s and
        // ties one chord to the next.
        for (int n : c.pad) seq.Note(pad, at, n, bar - 1, 1.0f, 0.0f, Sequencer::Ducked, 0.35f);
        if (b >= 4) {
            // The entries index the four chord tones, so each must stay between 0 and 3, and there
            // must be one for each of the 16 steps.
            static constexpr int kOrder[16] = {0, 1, 2, 3, 2, 1, 0, 1, 2, 3, 2, 3, 1, 2, 0, 2};
            for (int s = 0; s < 16; ++s) {
                // In the last four bars the second half of each bar moves up an octave. Over A
                // minor, step 8 then plays 76 + 12 = 88.
                const int octave = (b >= 12 && s >= 8) ? 12 : 0;
                seq.Note(arp, at + s, c.arp[static_cast<std::size_t>(kOrder[s])] + octave, 1, s % 2 ? 0.65f : 0.9f,
                         s % 2 ? 0.35f : -0.35f, Sequencer::Dry, 0.45f);
            }
        }
    }
    // Starts at step 14 * 16 = 224 and runs for 32 steps, ending at 256, the end of the loop. The
    // start follows the bar count, but the attack time set above does not.
    seq.Note(riser, (bars - 2) * bar, 0, 2 * bar, 1.0f, 0.0f, Sequencer::Dry, 0.3f);
    seq.SetEcho(3, 0.35f, 0.35f);
    seq.SetSpace(0.5f, 0.35f);
    return seq.Render("gameMusic", 0.16f);
}

// The third slot: darker and heavier. D harmonic minor at 140 BPM (Dm Bb Gm A), a detuned
// "reese" bass, half-time snare, syncopated kicks, brass-like stabs and a rising lead line.
AudioClipPtr BossMusic() {
    // Sixteen bars at this tempo last about 27.4 s, with a step of about 0.107 s.
    Sequencer seq(140.0, 4, 4, 16);
    const DrumKit kit = Drums(0.9f);
    Layer reese = Osc({.wave = Wave::Saw, .freq = 1.0f, .gain = 0.42f, .attack = 0.004f, .decay = 0.2f, .sustain = 0.6f, .release = 0.06f, .curve = 2.0f});
    // Four voices spread over a wide detune beat against each other, which gives the bass its
    // moving growl. The sine an octave below is left without unison, so the bottom stays steady.
    Unison(reese, {.voices = 4, .cents = 24.0f});
    Filter(reese, {.type = FilterType::LowPass, .from = 900.0f, .to = 500.0f, .q = 1.5f});
    Layer reeseSub = Osc({.wave = Wave::Sine, .freq = 0.5f, .gain = 0.35f, .attack = 0.004f, .decay = 0.2f, .sustain = 0.8f, .release = 0.06f});
    const Instrument bass = Inst("reese", {reese, reeseSub});
    Layer stab = Osc({.wave = Wave::Saw, .freq = 1.0f, .gain = 0.14f, .attack = 0.004f, .decay = 0.22f, .release = 0.05f});
    Unison(stab, {.voices = 3, .cents = 16.0f});
    Filter(stab, {.type = FilterType::LowPass, .from = 3800.0f, .to = 900.0f, .q = 1.2f});
    const Instrument stabs = Inst("stab", {stab});
    Layer lead = Osc({.wave = Wave::Square, .freq = 1.0f, .gain = 0.16f, .attack = 0.01f, .decay = 0.2f, .sustain = 0.6f, .release = 0.12f, .curve = 2.0f});
    lead.pulseWidth = 0.4f;
    lead.vibratoHz = 5.5f;
    lead.vibratoCents = 18.0f;
    Filter(lead, {.type = FilterType::LowPass, .from = 3000.0f, .q = 1.0f});
    Layer leadSaw = Osc({.wave = Wave::Saw, .freq = 1.0f, .gain = 0.08f, .attack = 0.01f, .decay = 0.2f, .sustain = 0.6f, .release = 0.12f});
    Unison(leadSaw, {.voices = 2, .cents = 9.0f});
    const Instrument leadI = Inst("lead", {lead, leadSaw});
    Layer drone = Osc({.wave = Wave::Saw, .freq = 1.0f, .gain = 0.05f, .attack = 1.5f, .decay = 1.0f, .sustain = 0.8f, .release = 1.5f});
    Unison(drone, {.voices = 3, .cents = 20.0f});
    Filter(drone, {.type = FilterType::LowPass, .from = 700.0f});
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
    // Each pattern holds one character per step and must be exactly 16 long, since the loop reads
    // indices 0 to 15 and string_view does not check them. The kick falls on steps 0, 6, 10 and
    // 13.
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
            // In a fill bar the kick on step 13 is dropped, and its duck with it, because the toms
            // take steps 12 to 15. The kicks on 0, 6 and 10 remain.
            if (kickPat[static_cast<std::size_t>(s)] == 'x' && !(fill && s >= 12)) {
                seq.Note(kit.kick, at + s, 0, 1, 1.0f);
                seq.DuckAt(at + s, 0.55f, 0.12f);
            }
            // The note on step 13 jumps an octave, for example from 38 to 50 over D minor. Each
            // note lasts two steps, so it overlaps the one that follows on step 14.
            if (bassPat[static_cast<std::size_t>(s)] == 'x')
                seq.Note(bass, at + s, c.bass + (s == 13 ? 12 : 0), 2, s == 0 ? 1.0f : 0.8f, 0.0f, Sequencer::Ducked);
            seq.Note(kit.hat, at + s, 0, 1, s % 2 ? 0.4f : 0.75f, 0.3f);
            // The stabs stay out for the first four bars, then play the whole chord on steps 0, 6
            // and 12.
            if (b >= 4 && stabPat[static_cast<std::size_t>(s)] == 'x')
                for (int n : c.stab) seq.Note(stabs, at + s, n, 2, 0.9f, 0.0f, Sequencer::Ducked, 0.4f);
        }
        seq.Note(kit.clap, at + 8, 0, 1, 1.0f, 0.0f, Sequencer::Dry, 0.3f);  // half-time backbeat
        // The toms step down by two semitones here, 43, 41, 39 and 37, a tighter fall than the
        // three semitones of the run loop.
        if (fill)
            for (int s = 12; s < 16; ++s) seq.Note(kit.tom, at + s, 43 - 2 * (s - 12), 1, 0.9f, 0.4f * static_cast<float>(s - 13));
        // Two octaves above the bass root, so 62 over D minor. The 1.5 s attack takes up most of a
        // bar of about 1.7 s, and the equally long release blends each root into the next.
        seq.Note(droneI, at, c.bass + 24, bar, 1.0f, 0.0f, Sequencer::Ducked, 0.4f);
        if (b >= 8)
            for (int beat = 0; beat < 4; ++beat) {
                // Maps bar and beat to one of the 16 lead notes, and the modulo makes the line
                // play twice, in bars 8 to 11 and 12 to 15. Bar 11, beat 0 gives 3 * 4 + 0 = 12,
                // the note 73, a C sharp that belongs to the A chord sounding there.
                const int idx = ((b - 8) % 4) * 4 + beat;
                seq.Note(leadI, at + beat * 4, kLead[idx], 3, 0.85f, 0.0f, Sequencer::Dry, 0.5f);
            }
    }
    seq.SetEcho(3, 0.3f, 0.3f);
    seq.SetSpace(0.6f, 0.3f);
    return seq.Render("bossMusic", 0.16f);
}

using RecipeFn = Recipe (*)();
// Maps each effect name to the function that builds its recipe, so a recipe is made only when
// asked for. The map is created on the first call, which C++ guarantees to happen once even with
// several threads, and is only read after that.
const std::map<std::string, RecipeFn>& Effects() {
    // Never destroyed, so that a render still running while the process exits can read it.
    static const auto* m = new std::map<std::string, RecipeFn>{
        {"collect", Collect},     {"jump", Jump},           {"land", Land},
        {"powerup", Powerup},     {"shieldHit", ShieldHit}, {"explosion", Explosion},
        {"click", Click},         {"hover", Hover},         {"ShieldsDown", ShieldsDown},
        {"ShieldsUp", ShieldsUp}, {"ShieldsBoost", ShieldsBoost},
    };
    return *m;
}

}  // namespace

// A separate list is needed because the map sorts its keys, with capitals first, and would lose
// this order. A new effect has to be added to both.
const std::vector<std::string>& GameSoundNames() {
    static const std::vector<std::string> names = {"collect",   "jump",  "land",  "powerup",     "shieldHit",   "explosion",
                                                   "click",     "hover", "ShieldsDown", "ShieldsUp", "ShieldsBoost"};
    return names;
}

// These names are matched by the comparisons in RenderGameSound(); a loop listed here without a
// branch there would come back as nullptr.
const std::vector<std::string>& GameMusicNames() {
    static const std::vector<std::string> names = {"menuMusic", "gameMusic", "bossMusic"};
    return names;
}

// Covers effects only: the name of a music loop throws as well, because loops are scores and have
// no single recipe.
Recipe GameSoundRecipe(const std::string& name) { return Effects().at(name)(); }

AudioClipPtr RenderGameSound(const std::string& name) {
    // Effects are looked up first, then the loops by name. Nothing is kept between calls, so
    // asking twice renders twice, and the caller should hold on to the clip. Both calls to
    // Effects() return the same map, which makes the iterator comparison valid.
    if (auto it = Effects().find(name); it != Effects().end()) return Render(it->second());
    if (name == "menuMusic") return MenuMusic();
    if (name == "gameMusic") return RunMusic();
    if (name == "bossMusic") return BossMusic();
    return nullptr;
}

}  // namespace scene
