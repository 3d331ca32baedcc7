// The factory presets as a player meets them: each one, loaded into the instrument, is silent
// before a note, sounds at a sane level while the note is held, falls silent after its release,
// sounds unlike every other factory preset, and sounds like its category: basses dark, leads
// bright and held, plucks dying away, keys striking and fading, pads swelling in and out, the
// moving categories moving.
#include "engine/chain/ChainPresetText.h"
#include "plugin/FactoryPresetInstall.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace
{
constexpr double kRate = 44100.0;
constexpr int kBlock = 441;               // 10 ms
constexpr int kNoteOn = 10, kNoteOff = 90; // blocks: the note from 0.1 s to 0.9 s
constexpr int kBlocks = 330;              // 3.3 s

struct Heard
{
    juce::String name;
    std::vector<float> level_db; // per 10 ms block, RMS of both channels
    float peak = 0.0f;
    float loudest = -200.0f;     // loudest 50 ms while the note is held
    float brightness = 0.0f;     // first-difference energy over signal energy while it sounds, in dB
    float crossings = 0.0f;      // zero crossings per second while it sounds
    float swing = 0.0f;          // loudest minus quietest 10 ms from 0.2 s into the note to its release
    int loudest_at = 0;          // block where the loudest 50 ms begin
    int category = 0;
    bool finite = true;

    float mean_db (int from, int to) const
    {
        double sum = 0.0;
        for (int b = from; b < to; ++b)
            sum += std::pow (10.0, level_db[(size_t) b] / 10.0);
        const double mean = sum / (to - from);
        return mean > 1e-20 ? (float) (10.0 * std::log10 (mean)) : -200.0f;
    }
};

Heard listen (NIRDAudioProcessor& p, const char* text, int note = 48)
{
    Heard h;
    const auto [name, rank] = sorbel::factoryPresetName (text);
    h.name = name;
    h.category = sorbel::preset::category_of_rank (rank);
    auto decoded = sorbel::preset::decode (juce::String (text), p.chain->preset_header());
    EXPECT_EQ (decoded.report, sorbel::preset::kLoadOk) << h.name;
    if (decoded.root == nullptr)
        return h;
    p.chain->Load_TOVEK_Preset ({}, {}, std::move (decoded.root), sorbel::preset::category_of_rank (decoded.rank));
    p.chain->Clear_Buffer_After_Load_Preset();

    juce::AudioBuffer<float> buffer (2, kBlock);
    double diff = 0.0, energy = 0.0;
    int crossings = 0, sounding = 0;
    float last = 0.0f;
    for (int b = 0; b < kBlocks; ++b)
    {
        juce::MidiBuffer midi;
        if (b == kNoteOn)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        if (b == kNoteOff)
            midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
        buffer.clear();
        p.processBlock (buffer, midi);

        double sum = 0.0;
        for (int i = 0; i < kBlock; ++i)
        {
            const float l = buffer.getSample (0, i), r = buffer.getSample (1, i);
            h.finite = h.finite && std::isfinite (l) && std::isfinite (r);
            h.peak = std::max ({ h.peak, std::abs (l), std::abs (r) });
            sum += 0.5 * ((double) l * l + (double) r * r);
            if (b >= kNoteOn + 5 && b < kNoteOff)
            {
                diff += (double) (l - last) * (l - last);
                energy += (double) l * l;
                crossings += (last < 0.0f) != (l < 0.0f);
            }
            last = l;
        }
        if (b >= kNoteOn + 5 && b < kNoteOff && sum > 1e-12)
            ++sounding;
        h.level_db.push_back (sum > 1e-20 ? (float) (10.0 * std::log10 (sum / kBlock)) : -200.0f);
    }
    for (int b = kNoteOn; b + 5 <= kNoteOff; ++b)
        if (const float db = h.mean_db (b, b + 5); db > h.loudest)
            h.loudest = db, h.loudest_at = b;
    const auto held = h.level_db.begin();
    const auto [quietest, loudest] = std::minmax_element (held + kNoteOn + 20, held + kNoteOff);
    h.swing = *loudest - *quietest;
    h.brightness = energy > 1e-12 ? (float) (10.0 * std::log10 (diff / energy)) : -200.0f;
    h.crossings = sounding > 0 ? (float) crossings / (sounding * kBlock / (float) kRate) : 0.0f;
    return h;
}

// Two presets sound alike when level, envelope and colour all stay within a listener's
// tolerance: about 2 dB in level, 4 dB in the envelope's course, 2 dB in brightness.
bool alike (const Heard& a, const Heard& b)
{
    const int marks[] = { kNoteOn + 3, kNoteOn + 10, kNoteOn + 30, kNoteOff - 5, kNoteOff + 10, kNoteOff + 40 };
    for (int m : marks)
        if (std::abs (std::max (a.mean_db (m, m + 5), -90.0f) - std::max (b.mean_db (m, m + 5), -90.0f)) > 4.0f)
            return false;
    return std::abs (a.loudest - b.loudest) <= 2.0f && std::abs (a.brightness - b.brightness) <= 2.0f
           && std::abs (a.crossings - b.crossings) <= 0.1f * std::max (a.crossings, b.crossings);
}

// The whole set, heard once for every test of this file.
const std::vector<Heard>& heard_set()
{
    static const std::vector<Heard> heard = []
    {
        // Two instances, each hearing every other preset, keep the test short.
        const auto table = sorbel::resources::factoryPresets();
        std::vector<Heard> all ((size_t) table.count);
        for (int half = 0; half < 2; ++half)
        {
            NIRDAudioProcessor p;
            p.prepareToPlay (kRate, kBlock);
            for (int i = half; i < table.count; i += 2)
                all[(size_t) i] = listen (p, table.texts[i]);
        }
        return all;
    }();
    return heard;
}

void expect_playable (const Heard& h)
{
    SCOPED_TRACE (h.name.toStdString());
    EXPECT_TRUE (h.finite);
    EXPECT_LT (h.mean_db (0, kNoteOn), -70.0f) << "sound before the note";
    EXPECT_GT (h.loudest, -32.0f) << "too quiet while the note is held";
    EXPECT_LT (h.loudest, -8.0f) << "too loud while the note is held";
    EXPECT_LT (juce::Decibels::gainToDecibels (h.peak), -1.0f) << "peaks too close to full scale";
    // The amp envelope shapes the sources ahead of the reverb and the delay, so their tails ring on
    // after the release; they die away all the same, where a note that never stops would not.
    const float tail = h.mean_db (kBlocks - 40, kBlocks);
    EXPECT_LT (tail, h.loudest - 24.0f) << "still loud long after the release";
    EXPECT_LT (tail, std::max (h.mean_db (kNoteOff + 40, kNoteOff + 80) - 10.0f, -90.0f)) << "not dying away after the release";
}
}

TEST (FactoryPresetSound, TheSetCoversEveryCategoryWithInitFirst)
{
    const auto table = sorbel::resources::factoryPresets();
    ASSERT_GE (table.count, 17);
    EXPECT_EQ (sorbel::factoryPresetName (table.texts[0]).name, "INIT");
    int perCategory[8] = {};
    juce::StringArray names;
    for (int i = 0; i < table.count; ++i)
    {
        const auto [name, rank] = sorbel::factoryPresetName (table.texts[i]);
        const int category = sorbel::preset::category_of_rank (rank);
        ASSERT_GE (category, 3) << name;
        ++perCategory[category - 3];
        EXPECT_FALSE (names.contains (name, true)) << name;
        names.add (name);
        EXPECT_TRUE (juce::String (table.texts[i]).startsWith ("TOVEK Sorbel_PRESET:"));
    }
    for (int c = 0; c < 8; ++c)
        EXPECT_GE (perCategory[c] - (c == 0 ? 1 : 0), 2) << "category " << c;
}

TEST (FactoryPresetSound, EveryPresetPlaysStopsAndSoundsItsOwnWay)
{
    const auto& heard = heard_set();
    for (const auto& h : heard)
        expect_playable (h);
    for (size_t i = 0; i < heard.size(); ++i)
        for (size_t j = i + 1; j < heard.size(); ++j)
            EXPECT_FALSE (alike (heard[i], heard[j])) << heard[i].name << " and " << heard[j].name << " sound alike";
}

// What a player expects of each category, as figures with a clear margin to the factory set's
// own (so run-to-run variation of the random voice spread never decides).
TEST (FactoryPresetSound, EachPresetSoundsLikeItsCategory)
{
    const auto heldEnd = [] (const Heard& h) { return h.mean_db (kNoteOff - 5, kNoteOff); };
    const struct
    {
        int category;
        const char* character;
        std::function<bool (const Heard&)> holds;
    } characters[] = {
        { 3, "low and dark: brightness below -24 dB", [] (const Heard& h) { return h.brightness < -24.0f; } },
        { 4, "a held bass with bite: brightness above -24 dB, within 4 dB of its loudest at the release",
          [&] (const Heard& h) { return h.brightness > -24.0f && heldEnd (h) > h.loudest - 4.0f; } },
        { 5, "moving: the level swings by 8 dB while held", [] (const Heard& h) { return h.swing > 8.0f; } },
        { 6, "bright and present: brightness above -18 dB, within 3 dB of its loudest at the release",
          [&] (const Heard& h) { return h.brightness > -18.0f && heldEnd (h) > h.loudest - 3.0f; } },
        { 7, "decays: 0.4 s after the onset 12 dB below its loudest",
          [] (const Heard& h) { return h.mean_db (kNoteOn + 40, kNoteOn + 45) < h.loudest - 12.0f; } },
        { 8, "swells in and fades out: the first 50 ms 8 dB below its loudest, 0.2 s after the release still within 12 dB of the held level",
          [&] (const Heard& h) {
              return h.mean_db (kNoteOn, kNoteOn + 5) < h.loudest - 8.0f
                     && h.mean_db (kNoteOff + 20, kNoteOff + 25) > heldEnd (h) - 12.0f;
          } },
        { 9, "struck: loudest in the first 0.2 s, 5 dB down yet sounding at the release",
          [&] (const Heard& h) {
              return h.loudest_at < kNoteOn + 20 && heldEnd (h) < h.loudest - 5.0f && heldEnd (h) > -45.0f;
          } },
        { 10, "moving: the level swings by 10 dB while held", [] (const Heard& h) { return h.swing > 10.0f; } },
    };
    int checked = 0;
    for (const auto& h : heard_set())
        for (const auto& c : characters)
            if (c.category == h.category && h.name != "INIT")
            {
                ++checked;
                EXPECT_TRUE (c.holds (h)) << h.name << " is not " << c.character << " (brightness " << h.brightness
                                          << " dB, loudest " << h.loudest << " dB at block " << h.loudest_at
                                          << ", held end " << heldEnd (h) << " dB, swing " << h.swing << " dB)";
            }
    EXPECT_GE (checked, 16);

    // Basses sit well below leads in colour.
    for (const auto& bass : heard_set())
        for (const auto& lead : heard_set())
            if (bass.category == 3 && lead.category == 6)
            {
                EXPECT_LT (bass.brightness, lead.brightness - 6.0f) << bass.name << " against " << lead.name;
            }
}

// Above the basses every preset plays across the keyboard: three octaves up (C6) a held note is at
// most 15 dB quieter than at C3, so no filter setting leaves the top of the keyboard silent.
TEST (FactoryPresetSound, PresetsAboveTheBassesSoundThreeOctavesUp)
{
    const auto table = sorbel::resources::factoryPresets();
    NIRDAudioProcessor p;
    p.prepareToPlay (kRate, kBlock);
    int checked = 0;
    for (const auto& low : heard_set())
    {
        if (low.category <= 5)
            continue;
        for (int i = 0; i < table.count; ++i)
            if (sorbel::factoryPresetName (table.texts[i]).name == low.name)
            {
                const Heard high = listen (p, table.texts[i], 84);
                EXPECT_GT (high.loudest, low.loudest - 15.0f) << low.name << " at C6 against C3";
                ++checked;
            }
    }
    EXPECT_GE (checked, 10);
}
