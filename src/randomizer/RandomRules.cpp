// The rule table of the randomizer, written per parameter with one column per category in the order
// Bass Low, Bass Electro, Bass FX, Lead, Pluck, Pad, Key, Sfx / Riser, Arpeggio.
//
// How the categories are told apart (values are the parameters' 0..1 positions):
// - Basses stay mono and solid: few unison voices with little detune, the sub oscillators often
//   on, a low-pass filter low in the spectrum, no long reverb or delay; Electro adds warp, drive
//   and the pump of the LFE; FX basses move (warp, mod FX, pitch envelope).
// - Leads sit in front: bright filter, a few detuned voices, optional glide and legato, short
//   attack, full sustain, some delay and reverb.
// - Plucks and keys are percussive: no attack, a decay of a tenth to a second into low or no
//   sustain; keys keep a little sustain and a longer release.
// - Pads are slow and wide: long attack and release, many detuned voices spread wide, reverb.
// - Sfx / Riser may do anything that moves: pitch envelopes, warp, mod FX, freeze, long tails.
// - Arpeggios are short and rhythmic: no attack, short decay, tempo delays.
// Envelope stages take 32 v^4 + 0.001 seconds: 0.2 is 50 ms, 0.3 is 0.26 s, 0.4 is 0.82 s,
// 0.5 is 2 s.
#include "randomizer/RandomRules.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace sorbel::random
{
namespace
{
Rule keep() { return {}; }

Rule fixed (float v)
{
    Rule r;
    r.kind = RuleKind::fixed;
    r.value = v;
    return r;
}

Rule range (float lo, float hi, float curve = 1.0f)
{
    Rule r;
    r.kind = RuleKind::range;
    r.lo = lo;
    r.hi = hi;
    r.curve = curve;
    return r;
}

Rule chance (float p)
{
    Rule r;
    r.kind = RuleKind::chance;
    r.value = p;
    return r;
}

Rule pick (std::initializer_list<ChoiceBand> bands)
{
    Rule r;
    r.kind = RuleKind::pick;
    for (const auto& b : bands)
        if (r.band_count < Rule::kMaxBands)
            r.bands[r.band_count++] = b;
    return r;
}

// Mutate sections of the rows when the surface gives the controls no places of their own.
enum Section : int8_t
{
    oscillator = 0, // main oscillator, unison, pitch
    tone = 1,       // filter, envelopes, LFE and LFO
    effects = 2,    // mod FX, diode, reverb, delay, compressor
    colour = 3      // warp, weaver, sub oscillators, string voices
};

using Columns = std::array<Rule, kCategories>;

Columns all (const Rule& r)
{
    Columns c;
    c.fill (r);
    return c;
}

// Tempo lengths of the 25-step rates: 0 "4 Bars" .. 7 "1 Bar" .. 10 "1/2 Bar" .. 12 "4th" ..
// 16 "8th" .. 24 "16th".
std::vector<RuleRow> build()
{
    std::vector<RuleRow> rows;
    auto add = [&rows] (const char* name, Section section, const Columns& columns)
    {
        RuleRow row;
        row.name = name;
        row.name_key = name_hash (name);
        row.section = section;
        row.rules = columns;
        rows.push_back (row);
    };

    // ---- never randomized: tuning, controllers, host sync and the keyboard (the reset before a
    // randomize takes them to their defaults unless they are locked). "Global Gain" is set by the
    // level step alone.
    for (const char* name : { "Global Tune", "Pitch Bend", "Pitch Bend Range", "Root Note", "Micro Tuning",
                              "Lock To Scale", "Sync With Kick", "Sync To Host", "Keyboard", "Oversampling X16",
                              "Global Gain" })
        add (name, oscillator, all (keep()));

    // ---- main oscillator                BL            BE            BF            LD            PL            PD            KY            SX            AR
    add ("Vavuvurarer Osc On", oscillator, all (fixed (1.0f)));
    // Category 7 plays 10-15 dB under the others in every shape, more than "Global Gain" can make
    // up (it only lowers): no category draws it. Category 3's narrowest pulses play 15-25 dB down,
    // which a pluck's short decay cannot afford: plucks take their waves elsewhere.
    add ("Osc Category", oscillator,
         { pick ({ { 0, 1, 3 }, { 4, 4, 2 } }), pick ({ { 2, 3, 2 }, { 5, 5, 3 }, { 0, 0, 1 }, { 6, 6, 1 } }),
           pick ({ { 6, 6, 2 }, { 4, 5, 2 }, { 0, 3, 1 } }), pick ({ { 2, 3, 3 }, { 0, 0, 2 } }),
           pick ({ { 0, 2, 1 }, { 4, 4, 1 } }), pick ({ { 0, 2, 2 }, { 4, 4, 1 } }), pick ({ { 0, 1, 2 }, { 2, 3, 1 } }),
           pick ({ { 0, 6, 1 } }), pick ({ { 0, 0, 2 }, { 2, 3, 2 }, { 1, 1, 1 } }) });
    // 0-2 Sin, 3-5 Tri, 6-14 FM, 15-17 Log, 18-20 Ell, 21-27 Saw, 28-34 Squ, 35-38 Pul.
    add ("Osc Shape", oscillator,
         { pick ({ { 0, 5, 3 }, { 15, 20, 2 }, { 21, 22, 1 } }), pick ({ { 21, 34, 3 }, { 6, 14, 1 }, { 35, 38, 1 } }),
           pick ({ { 6, 14, 2 }, { 21, 38, 2 } }), pick ({ { 21, 34, 4 }, { 35, 38, 1 }, { 6, 14, 1 } }),
           pick ({ { 0, 14, 2 }, { 21, 34, 2 } }), pick ({ { 0, 5, 1 }, { 15, 27, 2 }, { 28, 31, 1 } }),
           pick ({ { 0, 14, 3 }, { 28, 31, 1 } }), pick ({ { 0, 38, 1 } }), pick ({ { 21, 34, 2 }, { 0, 14, 1 } }) });
    add ("Level Osc", oscillator, all (range (0.85f, 1.0f)));
    add ("Osc Fx Type", oscillator,
         { fixed (0), pick ({ { 0, 0, 6 }, { 3, 4, 1 } }), pick ({ { 0, 0, 2 }, { 1, 4, 1 } }), pick ({ { 0, 0, 6 }, { 4, 4, 1 } }),
           pick ({ { 0, 0, 6 }, { 3, 4, 1 } }), pick ({ { 0, 0, 5 }, { 1, 2, 1 } }), fixed (0), pick ({ { 0, 4, 1 } }),
           pick ({ { 0, 0, 5 }, { 3, 4, 1 } }) });
    add ("Osc Fx Level", oscillator, all (range (0.4f, 0.6f)));
    add ("Vavuvurarer Osc Soften", oscillator,
         { chance (0.5f), chance (0.2f), chance (0.2f), chance (0.2f), chance (0.3f), chance (0.5f), chance (0.4f), chance (0.2f), chance (0.3f) });
    add ("Osc Pitch Env", oscillator,
         { range (0, 0.15f, 2), range (0, 0.2f, 2), range (0, 0.5f), fixed (0), range (0, 0.1f, 3), fixed (0), fixed (0), range (0, 0.5f), fixed (0) });
    add ("Osc Global Pitch", oscillator, { fixed (0.5f), fixed (0.5f), fixed (0.5f), fixed (0.5f), fixed (0.5f), fixed (0.5f), fixed (0.5f), range (0.4f, 0.6f), fixed (0.5f) });
    add ("All Osc Phase", oscillator, { fixed (0), fixed (0), fixed (0), range (0, 1), range (0, 1), range (0, 1), range (0, 1), range (0, 1), range (0, 1) });
    add ("Legato", oscillator, { chance (0.3f), chance (0.3f), chance (0.2f), chance (0.5f), fixed (0), chance (0.2f), fixed (0), chance (0.3f), fixed (0) });
    add ("Glide Reset", oscillator, all (chance (0.3f)));
    add ("Spread", oscillator, { fixed (0), chance (0.2f), chance (0.4f), chance (0.4f), chance (0.3f), chance (0.7f), chance (0.3f), chance (0.6f), chance (0.3f) });
    add ("Pe Post", oscillator, { fixed (0), chance (0.2f), chance (0.4f), fixed (0), chance (0.2f), fixed (0), fixed (0), chance (0.4f), fixed (0) });
    add ("Xf", oscillator, all (chance (0.2f)));
    add ("Phase Invert", oscillator, all (fixed (0)));
    add ("Start Delay", oscillator, all (fixed (0)));

    // ---- unison (voice number k plays k + 2 voices)
    add ("Unison-x Voice Number", oscillator,
         { pick ({ { 0, 1, 1 } }), pick ({ { 0, 6, 1 } }), pick ({ { 0, 10, 1 } }), pick ({ { 1, 10, 1 } }),
           pick ({ { 0, 6, 1 } }), pick ({ { 5, 20, 1 } }), pick ({ { 0, 3, 1 } }), pick ({ { 0, 30, 1 } }), pick ({ { 0, 6, 1 } }) });
    add ("Unison-x Unison", oscillator,
         { range (0, 0.05f), range (0, 0.15f), range (0, 0.4f), range (0.05f, 0.25f), range (0, 0.15f),
           range (0.12f, 0.35f), range (0, 0.08f), range (0, 0.6f), range (0, 0.15f) });
    add ("Unison-x Spread", oscillator,
         { range (0, 0.2f), range (0, 0.5f), range (0, 0.6f), range (0.2f, 0.7f), range (0.2f, 0.7f),
           range (0.6f, 1.0f), range (0, 0.4f), range (0, 1), range (0.2f, 0.6f) });
    add ("Unison-x Skew", oscillator, all (range (0.6f, 1.0f)));
    add ("Unison-x Morph", oscillator, all (range (0, 1)));
    add ("Unison-x Mono Low", oscillator,
         { range (0.45f, 0.75f), range (0.4f, 0.7f), range (0.35f, 0.6f), range (0.2f, 0.5f), range (0.2f, 0.5f),
           range (0.2f, 0.5f), range (0.2f, 0.5f), range (0.2f, 0.6f), range (0.2f, 0.5f) });
    add ("Random Unison-x Pitch", oscillator, { fixed (0), range (0, 0.05f), range (0, 0.2f), range (0, 0.05f), range (0, 0.05f), range (0, 0.1f), fixed (0), range (0, 0.5f), fixed (0) });
    add ("Random Unison-x Phase Start", oscillator, all (range (0, 1)));
    add ("Unison-x Pitch Env", oscillator, { fixed (0), fixed (0), range (0, 0.4f), fixed (0), fixed (0), fixed (0), fixed (0), range (0, 0.8f), fixed (0) });
    add ("Unison-x Slide Up", oscillator, { fixed (0), fixed (0), range (0, 0.3f), range (0, 0.3f, 2), fixed (0), range (0, 0.3f), fixed (0), range (0, 0.6f), fixed (0) });
    add ("Unison-x Slide Down", oscillator, { fixed (0), fixed (0), range (0, 0.3f), range (0, 0.3f, 2), fixed (0), range (0, 0.3f), fixed (0), range (0, 0.6f), fixed (0) });
    add ("Unison-x Scale", oscillator, { fixed (0), fixed (0), pick ({ { 0, 0, 3 }, { 1, 37, 1 } }), fixed (0), fixed (0), pick ({ { 0, 0, 3 }, { 1, 37, 1 } }), fixed (0), pick ({ { 0, 37, 1 } }), fixed (0) });
    add ("Chord", oscillator, { fixed (0), fixed (0), chance (0.1f), fixed (0), chance (0.1f), chance (0.25f), chance (0.1f), chance (0.3f), fixed (0) });
    add ("Skew Mask 1", oscillator, all (chance (0.2f)));
    add ("Skew Mask 2", oscillator, all (chance (0.2f)));
    add ("Skew Mask 3", oscillator, all (chance (0.2f)));
    add ("Flip", oscillator, all (chance (0.3f)));
    add ("Ux Morph Lfe", oscillator, { fixed (0.5f), range (0.3f, 0.7f), range (0.2f, 0.8f), range (0.4f, 0.6f), range (0.4f, 0.6f), range (0.3f, 0.7f), fixed (0.5f), range (0, 1), range (0.4f, 0.6f) });
    add ("Unison-x Morph Lfo", oscillator, { fixed (0), chance (0.3f), chance (0.4f), chance (0.2f), fixed (0), chance (0.4f), fixed (0), chance (0.5f), chance (0.2f) });

    // ---- filter                           BL            BE            BF            LD            PL            PD            KY            SX            AR
    add ("Filter On", tone, { fixed (1), chance (0.9f), chance (0.8f), chance (0.8f), fixed (1), chance (0.9f), chance (0.9f), chance (0.7f), fixed (1) });
    // 0 LP4, 1 LP2, 2 BP4, 3 BP2, 4 HP4, 5 HP2, 6 N4, 7 N2, 8 N2X, 9 PEAK, 10 VOL.
    add ("Filter Circuit", tone,
         { pick ({ { 0, 1, 1 } }), pick ({ { 0, 1, 3 }, { 9, 9, 1 } }), pick ({ { 0, 1, 2 }, { 6, 9, 1 } }),
           pick ({ { 0, 1, 3 }, { 9, 9, 1 } }), pick ({ { 0, 1, 1 } }), pick ({ { 0, 1, 4 }, { 6, 7, 1 } }),
           pick ({ { 0, 1, 1 } }), pick ({ { 0, 1, 2 }, { 6, 9, 1 } }), pick ({ { 0, 1, 3 }, { 9, 9, 1 } }) });
    add ("Filter Cutoff", tone,
         { range (0.35f, 0.6f), range (0.35f, 0.7f), range (0.35f, 0.8f), range (0.65f, 1.0f), range (0.4f, 0.75f),
           range (0.45f, 0.85f), range (0.5f, 0.85f), range (0.3f, 1.0f), range (0.45f, 0.8f) });
    // Above about 0.6 the filter rings loud enough to jump the level by 15 dB and more.
    add ("Reso", tone, { range (0, 0.35f), range (0, 0.5f), range (0, 0.5f), range (0, 0.45f), range (0, 0.45f), range (0, 0.4f), range (0, 0.3f), range (0, 0.55f), range (0, 0.45f) });
    add ("Lfe To Cutoff", tone, { range (0.45f, 0.7f), range (0.4f, 0.8f), range (0.2f, 0.8f), range (0.45f, 0.6f), range (0.5f, 0.8f), range (0.4f, 0.6f), range (0.5f, 0.7f), range (0, 1), range (0.5f, 0.8f) });
    add ("Cutoff Respons", tone, all (range (0, 1)));
    add ("Linear Freq", tone, all (chance (0.5f)));
    add ("Filter Slide Up", tone, { fixed (0), range (0, 0.2f, 2), range (0, 0.4f), fixed (0), fixed (0), range (0, 0.3f), fixed (0), range (0, 0.6f), fixed (0) });
    add ("Filter Slide Down", tone, { fixed (0), range (0, 0.2f, 2), range (0, 0.4f), fixed (0), fixed (0), range (0, 0.3f), fixed (0), range (0, 0.6f), fixed (0) });
    add ("Filter Lfo", tone, { fixed (0), chance (0.4f), chance (0.5f), chance (0.15f), fixed (0), chance (0.4f), fixed (0), chance (0.5f), chance (0.2f) });

    // ---- amp envelope (see the stage times above)
    add ("Adsr Attack", tone, { range (0, 0.1f), range (0, 0.1f), range (0, 0.15f), range (0, 0.2f), fixed (0), range (0.36f, 0.5f), range (0, 0.05f), range (0, 0.5f), fixed (0) });
    add ("Adsr Decay", tone, { range (0.2f, 0.45f), range (0.2f, 0.45f), range (0.2f, 0.5f), range (0.2f, 0.5f), range (0.31f, 0.37f), range (0.3f, 0.6f), range (0.32f, 0.45f), range (0.2f, 0.6f), range (0.2f, 0.3f) });
    add ("Adsr Sustain", tone, { range (0.8f, 1.0f), range (0.6f, 1.0f), range (0.5f, 1.0f), range (0.7f, 1.0f), fixed (0), range (0.7f, 1.0f), range (0, 0.3f), range (0.3f, 1.0f), range (0, 0.25f) });
    add ("Adsr Release", tone, { range (0.05f, 0.2f), range (0.1f, 0.2f), range (0.1f, 0.3f), range (0.15f, 0.3f), range (0.15f, 0.3f), range (0.4f, 0.55f), range (0.2f, 0.35f), range (0.3f, 0.6f), range (0.1f, 0.2f) });

    // ---- LFE (the rhythmic gain shape) and LFO
    // At morph 0 the LFE holds still; morphing it in makes it pump at its rate, the deeper the
    // shorter "Lfe Release" (0.1 dips the level by several dB each cycle, 0.5 and more smooths the
    // pump nearly away). At the slow rates (0-3) a morphed LFE swells each note in over a second or
    // more, which suits pads and risers only.
    add ("Lfe Mult Adsr", tone, all (fixed (1))); // the amp envelope gates the notes through the LFE
    add ("Lfe Rate", tone, { pick ({ { 7, 7, 1 }, { 10, 10, 1 }, { 12, 12, 2 } }), pick ({ { 10, 10, 1 }, { 12, 12, 2 }, { 16, 16, 2 } }),
                             pick ({ { 7, 16, 1 } }), pick ({ { 3, 7, 1 } }), pick ({ { 3, 7, 1 } }), pick ({ { 0, 3, 1 } }),
                             pick ({ { 3, 7, 1 } }), pick ({ { 0, 24, 1 } }), pick ({ { 12, 12, 1 }, { 16, 16, 1 } }) });
    add ("Lfe Morph", tone, { range (0, 0.3f), range (0, 1), range (0, 1), range (0, 0.2f), fixed (0), range (0, 0.5f), fixed (0), range (0, 1), range (0, 0.6f) });
    add ("Lfe Release", tone, { range (0.4f, 0.8f), range (0.1f, 0.6f), range (0.1f, 0.7f), range (0.5f, 1.0f), range (0.5f, 1.0f),
                                range (0.5f, 1.0f), range (0.5f, 1.0f), range (0.1f, 1.0f), range (0.1f, 0.5f) });
    add ("Lfe Respons Morph", tone, all (range (0, 1)));
    add ("Vel To Lfe Respons", tone, all (chance (0.3f)));
    add ("Lfo Rate", tone, { pick ({ { 7, 16, 1 } }), pick ({ { 7, 24, 1 } }), pick ({ { 0, 24, 1 } }), pick ({ { 10, 20, 1 } }), pick ({ { 7, 16, 1 } }),
                             pick ({ { 0, 10, 1 } }), pick ({ { 10, 20, 1 } }), pick ({ { 0, 24, 1 } }), pick ({ { 12, 24, 1 } }) });
    add ("Lfo Morph", tone, all (range (0, 1)));
    add ("Lfo Release", tone, all (range (0, 0.5f)));
    add ("Lfo Mult Adsr", tone, all (chance (0.3f)));
    add ("Lfo To Pitch Env", tone, { fixed (0), fixed (0), chance (0.2f), chance (0.15f), fixed (0), chance (0.1f), fixed (0), chance (0.5f), fixed (0) });
    add ("Mod Lfo", tone, { fixed (0), chance (0.3f), chance (0.4f), chance (0.2f), fixed (0), chance (0.4f), chance (0.2f), chance (0.5f), chance (0.2f) });
    add ("Ws Lfo", tone, { fixed (0), chance (0.3f), chance (0.5f), chance (0.2f), fixed (0), chance (0.3f), fixed (0), chance (0.5f), chance (0.2f) });

    // ---- warp, weaver, strings                BL            BE            BF            LD            PL            PD            KY            SX            AR
    add ("Osc Warp On", colour, { chance (0.2f), chance (0.6f), chance (0.8f), chance (0.5f), chance (0.4f), chance (0.4f), chance (0.3f), chance (0.7f), chance (0.4f) });
    // Modes 3, 4, 6-9, 12 and 15 take 6-12 dB more than the others at the same strength.
    add ("Warp Mode", colour, { pick ({ { 0, 5, 1 } }), pick ({ { 0, 6, 2 }, { 14, 14, 1 } }), pick ({ { 0, 2, 1 }, { 5, 5, 1 }, { 10, 11, 1 }, { 13, 14, 1 } }), pick ({ { 0, 6, 2 }, { 14, 14, 1 } }),
                                pick ({ { 0, 5, 2 }, { 7, 9, 1 } }), pick ({ { 0, 6, 1 }, { 13, 13, 1 } }), pick ({ { 0, 3, 1 }, { 7, 9, 1 } }), pick ({ { 0, 15, 1 } }),
                                pick ({ { 0, 6, 1 } }) });
    // Strong warps cost level, up to 12 dB at 0.7 depending on the mode, which the level step
    // cannot give back (it only lowers): strengths stay moderate.
    add ("Osc Warp Strength", colour, { range (0.1f, 0.4f), range (0.2f, 0.5f), range (0.3f, 0.6f), range (0.2f, 0.5f), range (0.2f, 0.5f),
                                        range (0.2f, 0.5f), range (0.1f, 0.4f), range (0, 0.6f), range (0.2f, 0.5f) });
    add ("Osc Warp Morph", colour, all (range (0, 1)));
    add ("Osc Warp Dry/wet", colour, all (range (0.5f, 1.0f)));
    add ("Osc Warp Level", colour, all (range (0.85f, 1.0f))); // a plain gain: 1 plays the warp at the dry level
    add ("Lfe To Ws Morph", colour, { fixed (0.5f), range (0.3f, 0.8f), range (0.1f, 0.9f), range (0.4f, 0.6f), range (0.5f, 0.7f), range (0.4f, 0.6f), fixed (0.5f), range (0, 1), range (0.4f, 0.7f) });
    add ("Ws Per Osc", colour, all (chance (0.2f)));
    add ("Symetry", colour, all (chance (0.3f)));
    add ("Ratio Sub", colour, { chance (0.3f), chance (0.2f), chance (0.3f), chance (0.1f), chance (0.1f), chance (0.1f), chance (0.1f), chance (0.3f), chance (0.1f) });
    add ("Ratio 15", colour, all (chance (0.15f)));
    add ("Ratio 2", colour, all (chance (0.2f)));
    add ("Ratio 4", colour, all (chance (0.1f)));
    add ("Ratio Alt", colour, all (chance (0.15f)));
    add ("Weaver On", colour, { chance (0.1f), chance (0.2f), chance (0.4f), chance (0.2f), chance (0.2f), chance (0.2f), chance (0.1f), chance (0.5f), chance (0.2f) });
    add ("Weaver Mode", colour, all (pick ({ { 0, 28, 1 } })));
    add ("Weaver Morph", colour, all (range (0, 1)));
    add ("Zidure Mode", colour, { fixed (0), fixed (0), chance (0.05f), chance (0.05f), chance (0.2f), chance (0.1f), chance (0.2f), chance (0.1f), chance (0.1f) });
    add ("Bow Mode", colour, { fixed (0), fixed (0), fixed (0), chance (0.05f), fixed (0), chance (0.15f), fixed (0), chance (0.1f), fixed (0) });
    add ("Harmonics", colour, { fixed (0), chance (0.1f), chance (0.2f), chance (0.1f), chance (0.1f), chance (0.1f), chance (0.1f), chance (0.2f), chance (0.1f) });
    add ("Bass Xo", colour, { chance (0.5f), chance (0.5f), chance (0.3f), fixed (0), fixed (0), fixed (0), fixed (0), chance (0.1f), fixed (0) });

    // ---- sub oscillators (pitch 0.5 is the note itself)
    add ("Sub -1", colour, { chance (0.8f), chance (0.6f), chance (0.4f), chance (0.2f), chance (0.1f), chance (0.2f), chance (0.1f), chance (0.2f), chance (0.1f) });
    add ("Sub -2", colour, { chance (0.4f), chance (0.2f), chance (0.2f), fixed (0), fixed (0), chance (0.1f), fixed (0), chance (0.2f), fixed (0) });
    add ("Sub 1 Level", colour, { range (0.5f, 0.9f), range (0.4f, 0.8f), range (0.3f, 0.8f), range (0.3f, 0.8f), range (0.3f, 0.8f),
                                  range (0.3f, 0.8f), range (0.3f, 0.8f), range (0.3f, 0.8f), range (0.3f, 0.8f) });
    add ("Sub 2 Level", colour, all (range (0.3f, 0.8f)));
    add ("Sub 1 Pitch", colour, all (fixed (0.5f)));
    add ("Sub 2 Pitch", colour, all (fixed (0.5f)));
    add ("Sub 1 Soft", colour, all (chance (0.5f)));
    add ("Sub 2 Soft", colour, all (chance (0.5f)));
    add ("Equals Osc Warp", colour, all (chance (0.2f)));

    // ---- mod FX: 0 BELL, 1 FREQ SHIFT, 2 SUB, 3 SYLAB, 4 A-FLANGE, 5 N-PHASE, 6 I-COMB, 7 PHASE CELL,
    // 8 MIX EQ, 9 DECIMATE, 10 RECTIFY, 11 SQUEEZER, 12 TREMOLO, 13 ZERO
    add ("Mod Fx On", effects, { chance (0.1f), chance (0.4f), chance (0.6f), chance (0.4f), chance (0.3f), chance (0.5f), chance (0.3f), chance (0.8f), chance (0.3f) });
    add ("Select Modulation Fx", effects,
         { pick ({ { 8, 8, 1 }, { 11, 11, 1 } }), pick ({ { 3, 5, 1 }, { 9, 11, 1 } }), pick ({ { 0, 12, 1 } }), pick ({ { 4, 7, 1 }, { 11, 11, 1 } }),
           pick ({ { 4, 8, 1 } }), pick ({ { 4, 7, 2 }, { 12, 12, 1 } }), pick ({ { 0, 0, 1 }, { 4, 5, 1 }, { 12, 12, 1 } }), pick ({ { 0, 12, 1 } }),
           pick ({ { 4, 7, 1 }, { 12, 12, 1 } }) });
    add ("Mod Fx Level", effects, all (range (0.4f, 0.6f)));
    add ("Mod Fx Freq", effects, all (range (0.2f, 0.8f)));
    add ("Mod Fx Pitch Env", effects, { fixed (0.5f), range (0.4f, 0.6f), range (0.2f, 0.8f), fixed (0.5f), range (0.5f, 0.7f), fixed (0.5f), fixed (0.5f), range (0, 1), fixed (0.5f) });
    add ("Mod Fx Dry/wet", effects, all (range (0.2f, 0.6f)));
    add ("Stereo", effects, { fixed (0), chance (0.4f), chance (0.5f), chance (0.5f), chance (0.5f), chance (0.8f), chance (0.5f), chance (0.7f), chance (0.5f) });
    add ("Variant", effects, all (chance (0.5f)));
    add ("Invert", effects, all (chance (0.3f)));
    add ("Effect Character", effects, all (pick ({ { 0, 11, 1 } })));

    // ---- diode clipper: 0 SYM-H, 1 ASYM-H, 2 SYM-S, 3 ASYM-S
    add ("Diode On", effects, { chance (0.2f), chance (0.5f), chance (0.6f), chance (0.4f), chance (0.2f), chance (0.1f), chance (0.2f), chance (0.5f), chance (0.3f) });
    add ("Gain Diode Clipper", effects, { range (0.1f, 0.3f), range (0.1f, 0.5f), range (0.1f, 0.6f), range (0.1f, 0.4f), range (0.1f, 0.3f), range (0.05f, 0.2f), range (0.05f, 0.25f), range (0.1f, 0.6f), range (0.1f, 0.3f) });
    add ("Diode Frequency", effects, all (range (0.5f, 1.0f)));
    add ("Diode Shape", effects, all (pick ({ { 0, 3, 1 } })));
    add ("Diode Dry/wet", effects, all (range (0.3f, 1.0f)));
    add ("Diode Wet Level", effects, all (range (0.7f, 1.0f)));

    // ---- reverb
    add ("Riroriroz On", effects, { chance (0.05f), chance (0.15f), chance (0.3f), chance (0.5f), chance (0.6f), chance (0.9f), chance (0.6f), chance (0.8f), chance (0.5f) });
    add ("Riroriroz Size", effects, { range (0, 0.3f), range (0, 0.4f), range (0, 0.7f), range (0.2f, 0.7f), range (0.2f, 0.7f), range (0.6f, 1.0f), range (0.2f, 0.6f), range (0.3f, 1.0f), range (0.1f, 0.5f) });
    add ("Riroriroz Dry/wet", effects, { range (0.05f, 0.15f), range (0.05f, 0.2f), range (0.1f, 0.3f), range (0.1f, 0.3f), range (0.15f, 0.35f), range (0.3f, 0.55f), range (0.1f, 0.3f), range (0.2f, 0.6f), range (0.1f, 0.25f) });
    add ("Riroriroz Freeze", effects, { fixed (0), fixed (0), fixed (0), fixed (0), fixed (0), chance (0.05f), fixed (0), chance (0.15f), fixed (0) });
    add ("Riroriroz Color", effects, all (range (0.3f, 1.0f)));
    add ("Riroriroz Pitch", effects, { fixed (0.5f), fixed (0.5f), range (0.3f, 0.7f), fixed (0.5f), fixed (0.5f), fixed (0.5f), fixed (0.5f), range (0, 1), fixed (0.5f) });
    add ("Riroriroz Multi", effects, all (chance (0.3f)));

    // ---- delay
    add ("Delay", effects, { fixed (0), chance (0.1f), chance (0.3f), chance (0.5f), chance (0.6f), chance (0.4f), chance (0.4f), chance (0.6f), chance (0.7f) });
    add ("Link", effects, all (chance (0.6f)));
    add ("Time L.", effects, all (range (0.3f, 0.7f)));
    add ("Time R.", effects, all (range (0.3f, 0.7f)));
    add ("Filter", effects, all (range (0.3f, 0.8f)));
    add ("Feedback", effects, { range (0.1f, 0.3f), range (0.1f, 0.4f), range (0.2f, 0.6f), range (0.2f, 0.5f), range (0.2f, 0.5f), range (0.3f, 0.6f), range (0.2f, 0.4f), range (0.3f, 0.7f), range (0.2f, 0.5f) });
    add ("X-fdbk", effects, all (range (0, 0.4f)));
    add ("Delay Dry/wet", effects, { range (0.05f, 0.15f), range (0.05f, 0.2f), range (0.1f, 0.3f), range (0.1f, 0.3f), range (0.15f, 0.35f), range (0.15f, 0.35f), range (0.1f, 0.25f), range (0.2f, 0.5f), range (0.15f, 0.35f) });

    // ---- compressor and output
    add ("Zadoro", effects, { chance (0.8f), chance (0.8f), chance (0.7f), chance (0.6f), chance (0.5f), chance (0.4f), chance (0.5f), chance (0.5f), chance (0.6f) });
    // The compressor's output level spans +-48 dB and the level is the level step's, except a little
    // make-up for the low basses, which the compressor holds down and "Global Gain" cannot raise.
    add ("Zadoro Level", effects, { range (0.52f, 0.55f), fixed (0.5f), fixed (0.5f), fixed (0.5f), fixed (0.5f), fixed (0.5f),
                                    fixed (0.5f), fixed (0.5f), fixed (0.5f) });
    add ("Zadoro Punch", effects, { range (0.1f, 0.5f), range (0.2f, 0.6f), range (0.1f, 0.6f), range (0.1f, 0.4f), range (0.3f, 0.7f), range (0, 0.3f), range (0.3f, 0.6f), range (0, 0.6f), range (0.3f, 0.7f) });
    add ("Wide", effects, { fixed (0), chance (0.1f), chance (0.3f), chance (0.3f), chance (0.3f), chance (0.6f), chance (0.3f), chance (0.5f), chance (0.3f) });
    add ("Demask", effects, all (chance (0.3f)));

    std::sort (rows.begin(), rows.end(), [] (const RuleRow& a, const RuleRow& b) { return std::strcmp (a.name, b.name) < 0; });
    return rows;
}

const std::vector<RuleRow>& table()
{
    static const std::vector<RuleRow> rows = build();
    return rows;
}

int pick_index (const Rule& rule, double u) noexcept
{
    float total = 0.0f;
    for (int b = 0; b < rule.band_count; ++b)
        total += rule.bands[(size_t) b].weight * (float) (rule.bands[(size_t) b].last - rule.bands[(size_t) b].first + 1);
    if (! (total > 0.0f))
        return 0;
    double x = u * (double) total;
    for (int b = 0; b < rule.band_count; ++b)
    {
        const auto& band = rule.bands[(size_t) b];
        const int width = band.last - band.first + 1;
        const double span = (double) band.weight * width;
        if (x < span || b == rule.band_count - 1)
            return band.first + std::min (width - 1, (int) (x / std::max (1e-9, (double) band.weight)));
        x -= span;
    }
    return 0;
}
}

const char* category_name (int category) noexcept
{
    static const char* const names[kCategories] = { "Bass Low", "Bass Electro", "Bass FX", "Lead", "Pluck",
                                                     "Pad", "Key", "Sfx / Riser", "Arpeggio" };
    return category >= 0 && category < kCategories ? names[category] : nullptr;
}

std::span<const RuleRow> rule_table() { return table(); }

const RuleRow* find_rule (const char* name) noexcept
{
    if (name == nullptr)
        return nullptr;
    const auto& rows = table();
    auto it = std::lower_bound (rows.begin(), rows.end(), name,
                                [] (const RuleRow& r, const char* n) { return std::strcmp (r.name, n) < 0; });
    return it != rows.end() && std::strcmp (it->name, name) == 0 ? &*it : nullptr;
}

bool rule_value (const Rule& rule, uint64_t seed, int category, uint64_t nameKey, int choices, float& out) noexcept
{
    const double u = draw (seed, category, nameKey, 0);
    // A choice lands on its own position k / (n - 1), as the host reads it back.
    auto on_choice = [choices] (float v)
    {
        if (choices < 2)
            return std::clamp (v, 0.0f, 1.0f);
        const int n1 = choices - 1;
        const int k = std::clamp ((int) std::lround (std::clamp (v, 0.0f, 1.0f) * (float) n1), 0, n1);
        return k == n1 ? 1.0f : (float) k * (1.0f / (float) n1);
    };
    switch (rule.kind)
    {
        case RuleKind::keep:
            return false;
        case RuleKind::fixed:
            out = on_choice (rule.value);
            return true;
        case RuleKind::range:
            out = on_choice (rule.lo + (rule.hi - rule.lo) * (float) std::pow (u, (double) rule.curve));
            return true;
        case RuleKind::chance:
            out = on_choice (u < (double) rule.value ? 1.0f : 0.0f);
            return true;
        case RuleKind::pick:
        {
            const int k = pick_index (rule, u);
            if (choices < 2)
                return false; // a choice rule on a float parameter: a table fault, leave it
            const int n1 = choices - 1;
            const int kk = std::clamp (k, 0, n1);
            out = kk == n1 ? 1.0f : (float) kk * (1.0f / (float) n1);
            return true;
        }
    }
    return false;
}
}
