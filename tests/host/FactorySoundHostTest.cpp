// The factory presets as a host plays them: each one restored as a state chunk into the built VST3
// and rendered offline at 48 kHz. One table holds what each preset must do; the test prints what
// it measured, per preset:
// - level: the loudest half second of a held C3 at velocity 100 (RMS of both channels), within
//   3 dB of the designed level of its category, the categories within 9 dB of each other;
// - peak: a four-note chord (C3, C4, E4, G4) at velocity 127, held and released, at most -1 dBFS;
// - pitch: the held C3 in tune within 2 cents (the strongest of its first eight harmonics), read
//   from the voice with the delay, the reverb and the filter's LFO off;
// - velocity: velocity 50 plays at least 2 dB under velocity 100;
// - character, by kind: saws carry even harmonics beside the odd ones, plucks decay, keys are
//   struck and fade, pads swell in, risers rise, pumps pump at a steady rate in every render;
//   the echo presets repeat a short note after its release, and every preset with a reverb or a
//   delay rings on after it (the amp envelope shapes the sources ahead of the time effects).
// And the built-in patch (a fresh instance) plays notes 24 to 108 within 3 dB of their mean.
// Every measure is phase-independent (levels over whole windows, single-bin transforms, the slope
// of a phase), so the render's start phases and the machine's load do not decide.
#include "SorbelInstance.h"
#include "resources/FactoryPresets.h"
#include "support/ToneMeasure.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <map>
#include <numeric>
#include <sstream>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kFrame = 480;          // 10 ms: the level curve's step
constexpr int kC3 = 48;
constexpr double kHold = 2.0;        // seconds a measured note is held
constexpr double kLevelWindow = 0.5; // seconds over which the level is taken

enum class Kind
{
    plain,  // in tune and at its level, nothing more
    tonal,  // more than a sine: overtones at least a tenth of the fundamental
    saw,    // even harmonics beside the odd ones
    pluck,  // decays 12 dB within 0.45 s
    key,    // loudest in the first 0.2 s, 5 dB down yet sounding at 1.9 s
    pad,    // the first 50 ms 8 dB under the loudest, which comes after 0.3 s
    riser,  // the end of the held note 10 dB over its first 0.1 s
    pump,   // the level swings 4 dB at a steady rate, in every render
};

struct Expected
{
    const char* name;
    Kind kind;
    bool echo;   // a short note repeats after its release
    bool rings;  // a reverb or a delay rings on after the release
};

// The factory set and what each preset's name promises.
const Expected kExpected[] = {
    { "INIT", Kind::plain, false, false },
    { "Deep Sub", Kind::plain, false, false },
    { "Round Floor", Kind::tonal, false, false },
    { "Grit Saw", Kind::saw, false, false },
    { "Wide Unison Bass", Kind::saw, false, false },
    { "Pump Bass", Kind::pump, false, false },
    { "Warp Growl", Kind::pump, false, false },
    { "Bright Lead", Kind::saw, true, true },
    { "Glide Lead", Kind::tonal, false, true },
    { "Glass Pluck", Kind::pluck, false, true },
    { "Tick Pluck", Kind::pluck, true, true },
    { "Warm Pad", Kind::pad, false, true },
    { "Bowed Air", Kind::pad, false, true },
    { "Soft Keys", Kind::key, false, true },
    { "Harmonic Keys", Kind::key, false, false },
    { "Slow Riser", Kind::riser, false, true },
    { "Gated Pulse", Kind::pump, true, true },
};

// The designed level of each category (dBFS, the measure above), from "Bass Low" to "Sfx / Riser".
const float kCategoryLevel[8] = { -22.0f, -23.0f, -23.0f, -23.0f, -30.0f, -23.0f, -25.0f, -27.5f };
const char* const kCategoryName[8] = { "Bass Low", "Bass Electro", "Bass FX", "Lead", "Pluck", "Pad", "Key", "Sfx / Riser" };

struct Factory
{
    juce::String name;
    int category = 0; // 0..7
    juce::MemoryBlock chunk; // the plug-in's own state: the preset element in binary XML
};

// The built-in preset texts: a header, Base64 of a ZIP holding the binary preset element, ":END",
// the name and "(" rank ")".
std::vector<Factory> factory_set()
{
    std::vector<Factory> set;
    const auto table = sorbel::resources::factoryPresets();
    for (int i = 0; i < table.count; ++i)
    {
        const juce::String text (table.texts[i]);
        const auto tail = text.fromLastOccurrenceOf (":END", false, false);
        Factory f;
        f.name = tail.upToLastOccurrenceOf ("(", false, false);
        f.category = tail.fromLastOccurrenceOf ("(", false, false)[0] - 'A';
        juce::MemoryOutputStream zipped;
        const auto body = text.fromFirstOccurrenceOf (":", false, false).upToLastOccurrenceOf (":END", false, false);
        if (! juce::Base64::convertFromBase64 (zipped, body))
            continue;
        juce::MemoryInputStream zipIn (zipped.getData(), zipped.getDataSize(), false);
        juce::ZipFile zip (zipIn);
        std::unique_ptr<juce::InputStream> entry (zip.createStreamForEntry (0));
        if (entry == nullptr)
            continue;
        entry->readIntoMemoryBlock (f.chunk);
        set.push_back (f);
    }
    return set;
}

// Restores the plug-in chunk as a host restores a project: inside the host wrapper's document.
void restore (juce::AudioPluginInstance& p, const juce::MemoryBlock& chunk)
{
    juce::MemoryBlock outer;
    p.getStateInformation (outer);
    auto wrapped = juce::AudioProcessor::getXmlFromBinary (outer.getData(), (int) outer.getSize());
    ASSERT_NE (wrapped, nullptr);
    auto* component = wrapped->getChildByName ("IComponent");
    ASSERT_NE (component, nullptr);
    component->deleteAllTextElements();
    component->addTextElement (chunk.toBase64Encoding());
    juce::MemoryBlock restored;
    juce::AudioProcessor::copyXmlToBinary (*wrapped, restored);
    p.setStateInformation (restored.getData(), (int) restored.getSize());
}

void set_parameter (juce::AudioPluginInstance& p, const char* name, float value)
{
    for (auto* q : p.getParameters())
        if (q->getName (64) == name)
            return q->setValueNotifyingHost (value);
    ADD_FAILURE() << "no parameter " << name;
}

struct Take
{
    std::vector<float> left, right, mono;
    std::vector<float> frame_db; // 10 ms RMS of both channels from the note-on
    float peak = 0.0f;
    bool finite = true;
    int off_frame = 0;

    // Mean power of frames [a, b) in dB.
    float db (int a, int b) const
    {
        a = std::max (a, 0);
        b = std::min (b, (int) frame_db.size());
        double sum = 0.0;
        for (int i = a; i < b; ++i)
            sum += std::pow (10.0, frame_db[(size_t) i] / 10.0);
        return b > a && sum > 1e-20 ? (float) (10.0 * std::log10 (sum / (b - a))) : -200.0f;
    }
    // The loudest window of `frames` frames while held: its level and first frame.
    std::pair<float, int> loudest (int frames) const
    {
        std::pair<float, int> best { -200.0f, 0 };
        for (int a = 0; a + frames <= off_frame; ++a)
            if (const float v = db (a, a + frames); v > best.first)
                best = { v, a };
        return best;
    }
};

// Silence for a quarter second, then the notes from sample 0 of the take, released after `hold`
// seconds (rounded to blocks); `seconds` long in all.
Take play (juce::AudioPluginInstance& p, std::initializer_list<int> notes, int velocity, double hold, double seconds)
{
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer none;
    for (int b = 0; b < (int) (0.25 * kRate / kBlock); ++b)
    {
        buffer.clear();
        p.processBlock (buffer, none);
    }
    Take t;
    const int offAt = (int) std::lround (hold * kRate / kBlock);
    t.off_frame = offAt * kBlock / kFrame;
    for (int b = 0; b < (int) (seconds * kRate / kBlock); ++b)
    {
        juce::MidiBuffer midi;
        for (int n : notes)
        {
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) velocity), 0);
            if (b == offAt)
                midi.addEvent (juce::MidiMessage::noteOff (1, n), 0);
        }
        buffer.clear();
        p.processBlock (buffer, midi);
        for (int i = 0; i < kBlock; ++i)
        {
            const float l = buffer.getSample (0, i), r = buffer.getSample (1, i);
            t.finite = t.finite && std::isfinite (l) && std::isfinite (r);
            t.peak = std::max ({ t.peak, std::abs (l), std::abs (r) });
            t.left.push_back (l);
            t.right.push_back (r);
            t.mono.push_back (0.5f * (l + r));
        }
    }
    for (size_t a = 0; a + kFrame <= t.left.size(); a += kFrame)
    {
        double sum = 0.0;
        for (size_t i = a; i < a + kFrame; ++i)
            sum += 0.5 * ((double) t.left[i] * t.left[i] + (double) t.right[i] * t.right[i]);
        t.frame_db.push_back (sum > 1e-20 ? (float) (10.0 * std::log10 (sum / kFrame)) : -200.0f);
    }
    return t;
}

float to_db (double gain) { return gain > 1e-10 ? (float) (20.0 * std::log10 (gain)) : -200.0f; }

struct Pitch
{
    double cents = 0.0;
    int harmonic = 1;
    std::array<double, 8> partials {}; // magnitudes at 1..8 times the measured fundamental
};

// The strongest of the first eight harmonics of the held note, its frequency from how fast its
// phase turns between the onset and the release (a resonant filter swept across it by an LFO
// bends a single long transform's peak by several cents, but not the mean turn of the phase); the
// partials are read at multiples of the fundamental so found, over the loudest second.
Pitch pitch_of (const Take& t, int note)
{
    const int at = t.loudest ((int) (kLevelWindow * kRate / kFrame)).second;
    const size_t begin = (size_t) std::max (0, std::min (at, t.off_frame - 100)) * kFrame;
    const size_t end = std::min (begin + (size_t) kRate, (size_t) t.off_frame * kFrame);
    const size_t held = (size_t) t.off_frame * kFrame;
    const double f0 = 440.0 * std::pow (2.0, (note - 69) / 12.0);
    Pitch p;
    double best = -1.0;
    for (int k = 1; k <= 8; ++k)
        if (const double m = sorbel_test::tone_magnitude (t.mono, 0, held, k * f0, kRate); m > best)
            best = m, p.harmonic = k;
    const double target = p.harmonic * f0;
    // A sound that holds reads from the second half of the hold, once a riser's filter has settled.
    const int half = t.off_frame / 2;
    const size_t from = t.db (half, t.off_frame) > t.loudest (5).first - 30.0f ? (size_t) half * kFrame : 0;
    const double found = sorbel_test::tone_frequency_by_phase (t.mono, from, held, target, kRate, 2048, 240);
    p.cents = 1200.0 * std::log2 (found / target);
    const double fundamental = found / p.harmonic;
    for (int k = 1; k <= 8; ++k)
        p.partials[(size_t) k - 1] = sorbel_test::tone_magnitude (t.mono, begin, end, k * fundamental, kRate);
    return p;
}

// The level curve of a pump while held (0.5 s to the release): its swing (90th minus 10th
// percentile, dB) and how steady its rate is (the envelope's autocorrelation at its strongest
// lag between 60 and 700 ms, 1 for a perfectly periodic swing).
std::pair<float, float> pump_of (const Take& t)
{
    std::vector<float> env (t.frame_db.begin() + 50, t.frame_db.begin() + t.off_frame);
    for (auto& v : env)
        v = std::max (v, -120.0f);
    auto sorted = env;
    std::sort (sorted.begin(), sorted.end());
    const float swing = sorted[sorted.size() * 9 / 10] - sorted[sorted.size() / 10];
    const float mean = std::accumulate (env.begin(), env.end(), 0.0f) / (float) env.size();
    for (auto& v : env)
        v -= mean;
    auto corr = [&] (size_t lag) {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (size_t i = 0; i + lag < env.size(); ++i)
            xy += env[i] * env[i + lag], xx += env[i] * env[i], yy += env[i + lag] * env[i + lag];
        return xx > 0.0 && yy > 0.0 ? (float) (xy / std::sqrt (xx * yy)) : 0.0f;
    };
    float steady = 0.0f;
    for (size_t lag = 6; lag <= 70; ++lag)
        steady = std::max (steady, corr (lag));
    return { swing, steady };
}

// Repeats of a short note after its release: level peaks 4 dB over the dip before them and within
// 40 dB of the note's loudest.
int echoes_of (const Take& t)
{
    const float top = *std::max_element (t.frame_db.begin(), t.frame_db.end());
    int count = 0;
    float dip = t.frame_db[(size_t) t.off_frame];
    for (size_t i = (size_t) t.off_frame + 1; i + 1 < t.frame_db.size(); ++i)
    {
        const float v = t.frame_db[i];
        dip = std::min (dip, v);
        if (v >= t.frame_db[i - 1] && v > t.frame_db[i + 1] && v > dip + 4.0f && v > top - 40.0f)
        {
            ++count;
            dip = v;
        }
    }
    return count;
}

struct Measured
{
    const Expected* expected = nullptr;
    int category = 0;
    float level = -200.0f, quiet = -200.0f, chord_peak = -200.0f;
    Pitch pitch;
    float even_odd = 0.0f, overtones = 0.0f;
    float start = 0.0f, loudest_at = 0.0f, at_045 = 0.0f, end_held = 0.0f, first_100 = 0.0f, loud50 = 0.0f;
    std::vector<std::pair<float, float>> pumps;
    int echoes = 0;
    float tail = -200.0f; // 0.3 to 0.5 s after a short note's release, against its loudest 50 ms
    bool finite = true;
};

Measured measure (juce::AudioPluginInstance& p, const Factory& f, const Expected& e)
{
    Measured m;
    m.expected = &e;
    m.category = f.category;
    restore (p, f.chunk);
    const auto held = play (p, { kC3 }, 100, kHold, kHold + 2.0);
    const auto [level, at] = held.loudest ((int) (kLevelWindow * kRate / kFrame));
    m.level = level;
    m.pitch = pitch_of (held, kC3);
    {
        // The pitch is read from the voice: the repeats and the reverb of a plucked note overlap its
        // decay, and the sum turns its phase as the mix of note and tail changes; a resonant filter
        // that an LFO swings across the fundamental turns it back and forth, by as much as 10 cents
        // over a second that holds no whole number of swings. Neither changes the note played, so
        // the delay, the reverb and the filter's LFO are off for this take; the filter's own course
        // (a pluck's cutoff following its envelope) stays.
        restore (p, f.chunk);
        set_parameter (p, "Delay", 0.0f);
        set_parameter (p, "Riroriroz On", 0.0f);
        set_parameter (p, "Filter Lfo", 0.0f);
        const auto voice = pitch_of (play (p, { kC3 }, 100, kHold, kHold + 0.5), kC3);
        m.pitch.cents = voice.cents;
        m.pitch.harmonic = voice.harmonic;
    }
    const auto& h = m.pitch.partials;
    m.even_odd = (float) ((h[1] + h[3] + h[5]) / std::max (1e-12, h[2] + h[4] + h[6]));
    m.overtones = (float) ((h[1] + h[2] + h[3] + h[4] + h[5]) / std::max (1e-12, h[0]));
    const auto [loud50, loudAt] = held.loudest (5);
    m.loud50 = loud50;
    m.loudest_at = loudAt * 0.01f;
    m.start = held.db (0, 5);
    m.first_100 = held.db (0, 10);
    m.at_045 = held.db (45, 50);
    m.end_held = held.db (held.off_frame - 10, held.off_frame);
    m.finite = held.finite;
    if (e.kind == Kind::pump)
    {
        m.pumps.push_back (pump_of (held));
        for (int again = 0; again < 3; ++again)
        {
            restore (p, f.chunk);
            m.pumps.push_back (pump_of (play (p, { kC3 }, 100, kHold, kHold + 0.5)));
        }
    }

    restore (p, f.chunk);
    m.quiet = play (p, { kC3 }, 50, kHold, kHold + 0.5).loudest ((int) (kLevelWindow * kRate / kFrame)).first;

    restore (p, f.chunk);
    const auto chord = play (p, { 48, 60, 64, 67 }, 127, kHold, kHold + 3.0);
    m.chord_peak = to_db (chord.peak);
    m.finite = m.finite && chord.finite;

    restore (p, f.chunk);
    const auto tick = play (p, { kC3 }, 100, 0.15, 3.0);
    m.echoes = echoes_of (tick);
    m.tail = tick.db (tick.off_frame + 30, tick.off_frame + 50) - tick.loudest (5).first;
    if (tick.loudest (5).first < -150.0f)
        m.tail = -200.0f;
    return m;
}

void print (const std::vector<Measured>& all)
{
    std::ostringstream out;
    out << std::fixed << std::setprecision (1);
    out << "preset              category      level  vel50   peak  cents h  even/odd  overt  start loud@  0.45s   end  pumps(swing/steady)  tail echoes\n";
    for (const auto& m : all)
    {
        out << std::left << std::setw (20) << m.expected->name << std::setw (13) << kCategoryName[m.category] << std::right
            << std::setw (6) << m.level << std::setw (7) << m.quiet - m.level << std::setw (7) << m.chord_peak << std::setw (7)
            << m.pitch.cents << std::setw (2) << m.pitch.harmonic << std::setw (9) << m.even_odd << std::setw (8)
            << m.overtones << std::setw (7) << m.start << std::setw (6) << m.loudest_at << std::setw (7) << m.at_045
            << std::setw (7) << m.end_held << "  ";
        for (const auto& [swing, steady] : m.pumps)
            out << swing << "/" << std::setprecision (2) << steady << std::setprecision (1) << " ";
        out << " " << std::setw (6) << std::max (m.tail, -99.0f);
        if (m.expected->echo)
            out << " " << m.echoes;
        out << "\n";
    }
    std::cout << out.str();
}

std::unique_ptr<juce::AudioPluginInstance> offline_instance()
{
    auto p = sorbel_host_test::load_sorbel (kRate, kBlock);
    if (p != nullptr)
    {
        p->setNonRealtime (true);
        p->prepareToPlay (kRate, kBlock);
    }
    return p;
}
}

TEST (FactorySoundHost, EveryPresetAtItsLevelUnclippedInTuneAndTrueToItsName)
{
    const auto set = factory_set();
    ASSERT_EQ (set.size(), std::size (kExpected));
    auto p = offline_instance();
    ASSERT_NE (p, nullptr);

    std::vector<Measured> all;
    for (const auto& f : set)
    {
        const auto* e = std::find_if (std::begin (kExpected), std::end (kExpected), [&] (const Expected& x) { return f.name == x.name; });
        ASSERT_NE (e, std::end (kExpected)) << f.name << " has no row in the table";
        all.push_back (measure (*p, f, *e));
    }
    print (all);

    const auto [lowest, highest] = std::minmax_element (std::begin (kCategoryLevel), std::end (kCategoryLevel));
    EXPECT_LE (*highest - *lowest, 9.0f);
    for (const auto& m : all)
    {
        SCOPED_TRACE (m.expected->name);
        EXPECT_TRUE (m.finite);
        EXPECT_NEAR (m.level, kCategoryLevel[m.category], 3.0f) << "level against its category's";
        EXPECT_LE (m.chord_peak, -1.0f) << "chord peak";
        EXPECT_NEAR (m.pitch.cents, 0.0, 2.0) << "pitch at C3 (harmonic " << m.pitch.harmonic << ")";
        if (m.expected->echo)
            EXPECT_GE (m.echoes, 2) << "repeats of a short note";
        if (m.expected->rings)
            EXPECT_GT (m.tail, -45.0f) << "rings on after the release";
        EXPECT_LT (m.quiet, m.level - 2.0f) << "velocity 50 against 100";
        switch (m.expected->kind)
        {
            case Kind::plain:
                break;
            case Kind::tonal:
                EXPECT_GT (m.overtones, 0.1f) << "overtones";
                break;
            case Kind::saw:
                EXPECT_GT (m.even_odd, 0.4f) << "even harmonics against odd";
                EXPECT_GT (m.overtones, 0.5f) << "overtones";
                break;
            case Kind::pluck:
                EXPECT_LT (m.at_045, m.loud50 - 12.0f) << "decay";
                break;
            case Kind::key:
                EXPECT_LT (m.loudest_at, 0.2f) << "strike";
                EXPECT_LT (m.end_held, m.loud50 - 5.0f) << "fade while held";
                EXPECT_GT (m.end_held, m.loud50 - 30.0f) << "still sounding";
                break;
            case Kind::pad:
                EXPECT_LT (m.start, m.loud50 - 8.0f) << "swell";
                EXPECT_GT (m.loudest_at, 0.3f) << "swell";
                break;
            case Kind::riser:
                EXPECT_GT (m.end_held, m.first_100 + 10.0f) << "rise";
                break;
            case Kind::pump:
                for (const auto& [swing, steady] : m.pumps)
                {
                    EXPECT_GT (swing, 4.0f) << "pump depth";
                    EXPECT_GT (steady, 0.5f) << "pump rate";
                }
                break;
        }
    }
    p->releaseResources();
}

// The patch a fresh instance plays: no note of the keyboard's useful range drowned by the filter.
TEST (FactorySoundHost, TheBuiltInPatchIsEvenAcrossTheKeyboard)
{
    auto p = offline_instance();
    ASSERT_NE (p, nullptr);
    std::map<int, float> level;
    for (int note = 24; note <= 108; note += 12)
        level[note] = play (*p, { note }, 100, kHold, kHold + 1.0).loudest ((int) (kLevelWindow * kRate / kFrame)).first;
    float mean = 0.0f;
    for (const auto& [note, db] : level)
        mean += db / (float) level.size();
    std::ostringstream out;
    for (const auto& [note, db] : level)
        out << note << ": " << std::fixed << std::setprecision (1) << db << "  ";
    std::cout << "built-in patch " << out.str() << "\n";
    for (const auto& [note, db] : level)
        EXPECT_NEAR (db, mean, 3.0f) << "note " << note;
    p->releaseResources();
}

// "Glide Lead" glides: a note played while the one before is held slides to its pitch (portamento),
// where a note after the last one has died away starts on its own pitch. The lead's vibrato swings
// the pitch by about half a semitone, so the arrival is read as a mean over a fifth of a second.
TEST (FactorySoundHost, GlideLeadSlidesBetweenOverlappingNotes)
{
    const auto set = factory_set();
    const auto glide = std::find_if (set.begin(), set.end(), [] (const Factory& f) { return f.name == "Glide Lead"; });
    ASSERT_NE (glide, set.end());
    auto p = offline_instance();
    ASSERT_NE (p, nullptr);
    constexpr int kG3 = kC3 + 7;
    const double g3 = 440.0 * std::pow (2.0, (kG3 - 69) / 12.0);
    // C3 for a second, G3 from then on, C3 released `overlap` seconds after G3 starts (a negative
    // overlap releases it before); returns G3's pitch in semitones against its own over 40 ms
    // stretches from its onset.
    const auto pitch_course = [&] (double overlap) {
        restore (*p, glide->chunk);
        juce::AudioBuffer<float> buffer (2, kBlock);
        std::vector<float> mono;
        const int g3At = (int) (1.0 * kRate / kBlock), offAt = g3At + (int) std::lround (overlap * kRate / kBlock);
        for (int b = 0; b < g3At + (int) (1.0 * kRate / kBlock); ++b)
        {
            juce::MidiBuffer midi;
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, kC3, (juce::uint8) 100), 0);
            if (b == offAt)
                midi.addEvent (juce::MidiMessage::noteOff (1, kC3), 0);
            if (b == g3At)
                midi.addEvent (juce::MidiMessage::noteOn (1, kG3, (juce::uint8) 100), 0);
            buffer.clear();
            p->processBlock (buffer, midi);
            for (int i = 0; i < kBlock; ++i)
                mono.push_back (0.5f * (buffer.getSample (0, i) + buffer.getSample (1, i)));
        }
        std::vector<double> course;
        const size_t onset = (size_t) g3At * kBlock, span = (size_t) (0.04 * kRate);
        for (size_t a = onset; a + span <= onset + (size_t) (0.6 * kRate); a += span)
        {
            const double f = sorbel_test::strongest_tone (mono, a, a + span, 110.0, 230.0, kRate, 2.0);
            course.push_back (12.0 * std::log2 (f / g3));
        }
        return course;
    };
    const auto legato = pitch_course (0.5), apart = pitch_course (-0.7);
    std::ostringstream out;
    out << std::fixed << std::setprecision (2) << "semitones from G3 every 40 ms, legato:";
    for (double v : legato)
        out << " " << v;
    out << "; after a release:";
    for (double v : apart)
        out << " " << v;
    std::cout << out.str() << "\n";
    EXPECT_LT (legato[0], -2.0) << "starts near the held note's pitch";
    EXPECT_GT (legato[2], legato[0] + 1.0) << "slides up";
    EXPECT_NEAR (std::accumulate (legato.end() - 5, legato.end(), 0.0) / 5.0, 0.0, 0.3) << "arrives at its own pitch";
    EXPECT_NEAR (apart[0], 0.0, 0.6) << "a note after a release starts on its pitch";
    p->releaseResources();
}
