// What the randomizer's patches sound like, heard through the plug-in: each randomize is followed,
// as in random mode, by the level guard watching the first seconds, then the category's typical
// note or chord is played. Over many seeds per category the loudness stays inside a window
// around the target and every sample is finite; pads start slower than plucks, plucks fall far
// below their peak within half a second, and basses sit lower in the spectrum than leads.
#include "engine/chain/Engine_FX_Chain.h"
#include "engine/slot/Engine_FX.h"
#include "modules/ringmod/Vorlo_FX_RingMod.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kSeeds = 12;
// Loudness (the loudest 200 ms, dB of RMS): each category's median within 5 dB of the target, and
// every patch between the quietest and the loudest allowed: heard next to the others (the level
// step only lowers, so a patch whose filter, warp and effects all take level away plays quieter;
// a warp patch's take also moves by up to 10 dB with its voices' random phases, which each
// patch's seed fixes here), and never blasting.
constexpr double kTarget = -22.0, kQuietest = -56.0, kLoudest = -4.0, kMedianWindow = 5.0;

bool verbose() { return std::getenv ("SORBEL_RANDOM_VERBOSE") != nullptr; }

struct Take
{
    std::vector<float> left, right;
    int onset = 0;       // sample of the note-on
    bool finite = true;
};

struct Player
{
    NIRDAudioProcessor p;
    // Rendered as a host renders offline: a warp patch's wave bank is in before the block that
    // asked for it, however busy the machine, and no pause between blocks reads as a restart.
    Player()
    {
        p.setNonRealtime (true);
        p.prepareToPlay (kRate, kBlock);
    }

    void block (Take* take, const std::vector<std::pair<int, juce::MidiMessage>>& events = {}, int at = 0)
    {
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;
        for (const auto& [when, m] : events)
            if (when >= at && when < at + kBlock)
                midi.addEvent (m, when - at);
        buffer.clear();
        p.processBlock (buffer, midi);
        if (take == nullptr)
            return;
        for (int i = 0; i < kBlock; ++i)
        {
            const float l = buffer.getSample (0, i), r = buffer.getSample (1, i);
            take->finite = take->finite && std::isfinite (l) && std::isfinite (r);
            take->left.push_back (l);
            take->right.push_back (r);
        }
    }

    // The randomize as random mode runs it once its fade-out and silence are over: the new patch,
    // then the level guard armed for the first seconds of sound. (The fade itself is left out: a
    // processor idle for a second renders nothing, so it would wait for the take's first note.)
    void randomize (int category, uint64_t seed)
    {
        auto& c = *p.chain;
        c.random_sequence.seed_category = category;
        c.random_sequence.seeds[(size_t) category] = seed;
        c.SORBEL_Randomize_V1 (false, true, -1, false);
        c.random_sequence.guard_started = false;
        c.random_sequence.guard_remaining = c.random_sequence.guard_window;
        c.random_sequence.guard_floor = 0.0f;
        c.random_sequence.guard_start_value = 0.0f;
        c.random_sequence.guard_holdoff = 0;
        // The oscillator engines draw their voices' random pitches and phases from a generator
        // each seeds from the random device, so unseeded the same patch beats differently from
        // run to run (a pluck's fall half a second in by up to 3 dB). Seeded from the patch's
        // seed, every run hears the same take.
        for (size_t i = 0; i < c.numSlots(); ++i)
            if (const Engine_FX* slot = c.slot (i); slot != nullptr)
                if (auto* engine = slot->get_ringmod())
                    engine->twister.seed ((uint32_t) (seed + i));
        // Tails of the previous patch die away before the next take.
        for (int b = 0; b < 20; ++b)
            block (nullptr);
    }

    // Notes on at 0.05 s, off after `hold` seconds, then `tail` seconds more.
    Take play (const std::vector<int>& notes, double hold, double tail, double step = 0.0)
    {
        Take t;
        t.onset = (int) (0.05 * kRate);
        std::vector<std::pair<int, juce::MidiMessage>> events;
        for (size_t k = 0; k < notes.size(); ++k)
        {
            const int on = t.onset + (int) (step * kRate * (double) k);
            const int off = step > 0.0 ? on + (int) (0.5 * step * kRate) : t.onset + (int) (hold * kRate);
            events.push_back ({ on, juce::MidiMessage::noteOn (1, notes[k], (juce::uint8) 100) });
            events.push_back ({ off, juce::MidiMessage::noteOff (1, notes[k]) });
        }
        const int total = t.onset + (int) ((hold + tail) * kRate);
        for (int at = 0; at < total; at += kBlock)
            block (&t, events, at);
        return t;
    }
};

float node_gain (Player& pl)
{
    auto& c = *pl.p.chain;
    for (auto* p : *c.host_param_list())
        if (std::strcmp (p->name, "Global Gain") == 0)
        {
            const auto& m = *c.masterList()[(size_t) p->master_index]->rec;
            return c.get_SG (m.ID_RK, m.ID_LV, m.ID_FX, m.ID_SG)->rec->SG_GUI_POS_CURRENT_IN;
        }
    return -1.0f;
}

// Mean power of the two channels over [from, to).
double power (const Take& t, size_t from, size_t to)
{
    to = std::min (to, t.left.size());
    double s = 0.0;
    for (size_t i = from; i < to; ++i)
        s += 0.5 * ((double) t.left[i] * t.left[i] + (double) t.right[i] * t.right[i]);
    return to > from ? s / (double) (to - from) : 0.0;
}

double db (double p) { return 10.0 * std::log10 (std::max (p, 1e-20)); }

// Loudness: the loudest 200 ms (in 50 ms steps) from the onset on, in dB of RMS.
double loudness (const Take& t)
{
    const size_t w = (size_t) (0.2 * kRate), hop = (size_t) (0.05 * kRate);
    double best = 0.0;
    for (size_t a = (size_t) t.onset; a + w <= t.left.size(); a += hop)
        best = std::max (best, power (t, a, a + w));
    return db (best);
}

// The 10 ms envelope from the onset, in dB.
std::vector<double> envelope (const Take& t)
{
    const size_t w = (size_t) (0.01 * kRate);
    std::vector<double> e;
    for (size_t a = (size_t) t.onset; a + w <= t.left.size(); a += w)
        e.push_back (db (power (t, a, a + w)));
    return e;
}

// Seconds from the onset until the envelope first comes within 3 dB of its peak.
double attack_seconds (const Take& t)
{
    const auto e = envelope (t);
    const double peak = *std::max_element (e.begin(), e.end());
    for (size_t i = 0; i < e.size(); ++i)
        if (e[i] >= peak - 3.0)
            return 0.01 * (double) i;
    return 0.0;
}

// dB below the peak at `seconds` after the onset.
double fall_at (const Take& t, double seconds)
{
    const auto e = envelope (t);
    const double peak = *std::max_element (e.begin(), e.end());
    const size_t i = std::min (e.size() - 1, (size_t) (seconds / 0.01));
    return peak - e[i];
}

// Power-weighted mean frequency of the sound's first 0.5 s, from 20 Hz to 8 kHz.
double centroid (const Take& t)
{
    const size_t from = (size_t) t.onset, n = 8192;
    std::vector<double> x (n, 0.0);
    for (size_t i = 0; i < n && from + i < t.left.size(); ++i)
        x[i] = 0.5 * ((double) t.left[from + i] + t.right[from + i]) * (0.5 - 0.5 * std::cos (2.0 * M_PI * (double) i / (double) n));
    double num = 0.0, den = 0.0;
    for (double f = 20.0; f < 8000.0; f *= 1.03)
    {
        std::complex<double> acc {};
        const auto turn = std::polar (1.0, -2.0 * M_PI * f / kRate);
        std::complex<double> ph (1.0, 0.0);
        for (size_t i = 0; i < n; ++i)
        {
            acc += x[i] * ph;
            ph *= turn;
        }
        const double p = std::norm (acc) * f; // per log-spaced bin: weight by the bin's width
        num += p * f;
        den += p;
    }
    return den > 0.0 ? num / den : 0.0;
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// A category's typical playing: basses, leads, plucks and effects hold a note, pads and keys a
// chord, an arpeggio plays four sixteenths.
Take play_typical (Player& pl, int category)
{
    switch (category)
    {
        case 0: return pl.play ({ 33 }, 1.0, 0.3);
        case 1: case 2: return pl.play ({ 36 }, 1.0, 0.3);
        case 3: return pl.play ({ 72 }, 1.0, 0.3);
        case 4: return pl.play ({ 64 }, 1.0, 0.3);
        case 5: return pl.play ({ 60, 64, 67 }, 1.6, 0.3);
        case 6: return pl.play ({ 60, 64, 67 }, 0.4, 0.6);
        case 7: return pl.play ({ 60 }, 1.0, 0.3);
        default: return pl.play ({ 64, 67, 71, 76 }, 0.5, 0.5, 0.125);
    }
}

uint64_t seed_of (int category, int k) { return (0x51ED0000ull + (uint64_t) category * 7919u + (uint64_t) k * 104729u) & 0xFFFFFFFFFFull; }

struct Measured
{
    double loudness, attack, fall, centroid;
    bool finite;
};

// Randomizes `category` at seed k and plays its typical note or chord.
Measured measure (Player& pl, int category, int k)
{
    pl.randomize (category, seed_of (category, k));
    const Take t = play_typical (pl, category);
    const Measured m { loudness (t), attack_seconds (t), fall_at (t, 0.5), centroid (t), t.finite };
    if (verbose())
        std::printf ("cat %d seed %2d: loudness %6.1f dB  attack %.2f s  fall@0.5 %5.1f dB  centroid %5.0f Hz  gain %.3f\n",
                     category, k, m.loudness, m.attack, m.fall, m.centroid, node_gain (pl));
    return m;
}
}

class RandomSoundLevel : public ::testing::TestWithParam<int>
{
};

TEST_P (RandomSoundLevel, LoudnessStaysNearTheTargetAndEverySampleIsFinite)
{
    const int category = GetParam();
    Player pl;
    std::vector<double> levels;
    for (int k = 0; k < kSeeds; ++k)
    {
        const Measured m = measure (pl, category, k);
        EXPECT_TRUE (m.finite) << "seed " << k;
        EXPECT_GT (m.loudness, kQuietest) << "seed " << k << ": too quiet";
        EXPECT_LT (m.loudness, kLoudest) << "seed " << k << ": too loud";
        levels.push_back (m.loudness);
    }
    EXPECT_NEAR (median (levels), kTarget, kMedianWindow);
}

INSTANTIATE_TEST_SUITE_P (EveryCategory, RandomSoundLevel, ::testing::Range (0, 9));

namespace
{
// Many seeds per category, each randomized and played as the category is typically played.
std::vector<Measured> measure_seeds (int category, int seeds)
{
    Player pl;
    std::vector<Measured> out;
    for (int k = 0; k < seeds; ++k)
        out.push_back (measure (pl, category, k));
    return out;
}

std::vector<double> field (const std::vector<Measured>& ms, double Measured::*f)
{
    std::vector<double> v;
    for (const auto& m : ms)
        v.push_back (m.*f);
    return v;
}
}

TEST (RandomSoundCharacter, PadsSwellInWhilePlucksStrikeAndDieAway)
{
    const auto pads = measure_seeds (5, 8), plucks = measure_seeds (4, 8);
    const double padAttack = median (field (pads, &Measured::attack)), pluckAttack = median (field (plucks, &Measured::attack));
    EXPECT_GT (padAttack, 0.2);
    EXPECT_LT (pluckAttack, 0.05);
    EXPECT_GT (padAttack, pluckAttack + 0.15);
    // Half a second after it is struck, with the key still down, a pluck is far below its peak; the
    // reverb and delay a pluck may carry ring on after its envelope, so some seeds keep a tail.
    const auto falls = field (plucks, &Measured::fall);
    for (double fall : falls)
        EXPECT_GT (fall, 20.0);
    EXPECT_GT (median (falls), 30.0);
}

TEST (RandomSoundCharacter, BassesSitBelowLeadsInTheSpectrum)
{
    const double lead = median (field (measure_seeds (3, 8), &Measured::centroid));
    for (int bass : { 0, 1, 2 })
    {
        const double c = median (field (measure_seeds (bass, 6), &Measured::centroid));
        EXPECT_LT (c, 0.7 * lead) << "category " << bass << ": " << c << " Hz against the lead's " << lead << " Hz";
    }
}
