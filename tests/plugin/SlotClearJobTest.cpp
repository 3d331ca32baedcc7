// The slot clear a sequence's silence begins with (the random-mode sequence's randomize, the
// preset fade at zero) runs on the job worker while the silence lasts: offline every block waits
// for it, so a render sounds the same however slow the worker is; in real time a late clear makes
// the silence last until it is done; and whatever else touches the slots (a prepare, a state
// restore, the editor's drive, the instance going) waits for the clear or drops it safely.
#include "engine/chain/RandomizeJob.h"
#include "platform/UserFolders.h"
#include "plugin/PluginProcessor.h"
#include "support/EngineCommands.h"
#include "support/WaitWhile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace slot_clear
{
constexpr int kBlock = 64;

struct Host
{
    NIRDAudioProcessor p;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;
    int block = 0;
    std::vector<float> out;
    std::vector<int> strikes { 0 }; // blocks a chord is struck in (a clear ends the notes it finds)
    int silent_blocks = 0;          // blocks the sequence's silence held

    Host (bool offline, uint32_t clearDelayUs)
    {
        p.setNonRealtime (offline);
        p.prepareToPlay (48000.0, kBlock);
        p.slot_clear_delay_us = clearDelayUs;
        midi.ensureSize (1024);
    }

    // Whether the sequence under way is in its silence (the random-mode sequence's before or after
    // its randomize, the preset fade's at zero).
    bool in_silence() const
    {
        const auto& r = p.chain->random_sequence;
        return (r.random_fade_out && (r.random_silence_before > 0 || r.random_silence_after > 0 || r.randomize_waiting))
               || (p.preset_switch_pending && p.preset_gain <= 0.0f);
    }

    // One block, a chord struck in the blocks listed; the randomize and the preset load are
    // prepared in time (only the clear is slow).
    void play (int blocks = 1)
    {
        for (int b = 0; b < blocks; ++b, ++block)
        {
            sorbel_test::waitWhile ([this] {
                return p.jobs->busy (sorbel::job::randomize) || p.jobs->busy (sorbel::job::preset_switch);
            }, [] {});
            midi.clear();
            if (std::find (strikes.begin(), strikes.end(), block) != strikes.end())
                for (int n : { 48, 55, 60 })
                    midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), 5);
            buffer.clear();
            p.processBlock (buffer, midi);
            silent_blocks += in_silence() ? 1 : 0;
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + kBlock);
            COMMAND_POST* r = nullptr;
            while (p.rings.toInterface.pop (r))
                COMMAND_POST_delete (r);
        }
    }

    void command (int id, int e, const juce::String& path = {}) { sorbel_test::post_command (p, id, e, path); }

    // Starts the random-mode sequence (category 5, a fixed seed) or a preset switch through the fade.
    void start (bool randomize, const juce::String& preset)
    {
        if (randomize)
        {
            p.chain->random_sequence.seeds[5] = 0xC1EA5ull;
            command (sorbel::cmd::random_category, 5);
        }
        else
            command (sorbel::cmd::load_preset, 3, preset);
    }
};

// A preset unlike the built-in patch, saved by another instance: randomized, or (deterministic,
// with no noise node whose seed differs between instances) the built-in patch with other values.
juce::String saved_preset (bool randomized)
{
    juce::String folder, unused;
    _get_path_TOVEK_CURRENT_PLUGIN_Presets (folder, unused);
    NIRDAudioProcessor source;
    source.prepareToPlay (48000.0, kBlock);
    auto& c = *source.chain;
    if (randomized)
    {
        c.random_sequence.seed_category = 3;
        c.random_sequence.seeds[3] = 777;
        c.SORBEL_Randomize_V1 (false, true, -1, false);
    }
    else
    {
        for (auto* hp : *c.host_param_list())
            if (juce::String (hp->name) == "FILTER Cutoff" || juce::String (hp->name) == "Global Gain")
                hp->parameter()->setValueNotifyingHost (0.35f);
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;
        source.processBlock (buffer, midi);
    }
    const auto file = juce::File (folder).getChildFile (randomized ? "Slot Clear.txt" : "Slot Clear Plain.txt");
    EXPECT_TRUE (c.Save_TOVEK_Preset (file.getFullPathName(), true, nullptr, false));
    return file.getFullPathName();
}

}

// Offline, a worker that starts the clear 30 ms late gives the render of one that starts it at
// once, bit for bit: each block waits for the clear. Both sequences, each followed by a chord
// (the clear ends the notes it finds). A randomized patch may seed noise nodes per instance, so
// its comparison ends where the chord strikes; the preset is a deterministic one.
TEST (SlotClearJob, AnOfflineRenderDoesNotDependOnTheWorkersSpeed)
{
    const auto preset = slot_clear::saved_preset (false);
    constexpr int kStrike = 100 + 450;
    for (const bool randomize : { true, false })
    {
        SCOPED_TRACE (randomize ? "randomize" : "preset");
        std::vector<float> renders[2];
        int run = 0;
        for (const uint32_t delay : { 0u, 30000u })
        {
            slot_clear::Host h (true, delay);
            h.strikes.push_back (kStrike);
            h.play (100);
            h.start (randomize, preset);
            h.play (600);
            renders[run++] = h.out;
            // The sequence ran: its silence, and the chord struck after it sounds.
            EXPECT_GE (h.silent_blocks * slot_clear::kBlock, randomize ? 8192 + 2048 : 8640);
            EXPECT_GT (std::abs (h.out.back()) + std::abs (h.out[h.out.size() - 100]), 0.0f);
        }
        ASSERT_EQ (renders[0].size(), renders[1].size());
        const size_t compared = randomize ? (size_t) kStrike * slot_clear::kBlock : renders[0].size();
        size_t firstDiff = compared;
        for (size_t i = 0; i < compared && firstDiff == compared; ++i)
            if (renders[0][i] != renders[1][i])
                firstDiff = i;
        EXPECT_EQ (firstDiff, compared) << "first different sample";
    }
}

// In real time the audio thread leaves the clear to the worker: the block the silence begins in
// returns with the clear still to do, and blocks rest (silent, no slot run) until it is done. On
// time (done before each block) the silences keep their length. A late worker is made here by
// holding its clear back: 200 blocks rest meanwhile, longer than either silence, which lasts until
// the clear is done; the sound comes back after it.
TEST (SlotClearJob, ALateClearInRealTimeLengthensTheSilence)
{
    const auto preset = slot_clear::saved_preset (true);
    constexpr int kHeld = 200;
    for (const bool randomize : { true, false })
    {
        SCOPED_TRACE (randomize ? "randomize" : "preset");
        for (const bool late : { false, true })
        {
            SCOPED_TRACE (late ? "late" : "on time");
            slot_clear::Host h (false, 0);
            h.p.slot_clear_held = late;
            h.strikes.push_back (1000);
            h.play (100);
            h.start (randomize, preset);
            bool placed = false;
            int rested = 0;
            for (int b = 0; b < 1500; ++b)
            {
                if (! late)
                    sorbel_test::waitWhile ([&h] { return h.p.jobs->busy (sorbel::job::slot_clear); }, [] {});
                else if (placed && rested == kHeld)
                {
                    h.p.slot_clear_held = false;
                    sorbel_test::waitWhile ([&h] { return h.p.chain->slots_clearing(); }, [] {});
                }
                h.play();
                if (placed && h.p.chain->slots_clearing())
                {
                    ++rested;
                    EXPECT_EQ (h.p.dsp_stats.slot_calls, 0) << "no slot runs while the worker clears";
                }
                if (late && ! placed && h.p.chain->slots_clearing())
                {
                    placed = true;
                    h.p.dsp_stats = {};
                }
            }
            EXPECT_FALSE (h.p.chain->slots_clearing());
            EXPECT_GT (std::abs (h.out.back()) + std::abs (h.out[h.out.size() - 100]), 0.0f) << "a chord after the silence";
            const int silence = h.silent_blocks * slot_clear::kBlock;
            const int fixed = randomize ? 8192 + 2048 : 8640;
            if (! late)
            {
                EXPECT_GE (silence, fixed);
                EXPECT_LT (silence, fixed + 2 * slot_clear::kBlock);
            }
            else
            {
                EXPECT_EQ (rested, kHeld);
                EXPECT_GE (silence, (randomize ? 8192 : 0) + kHeld * slot_clear::kBlock);
                EXPECT_LT (silence, (randomize ? 8192 : 0) + (kHeld + 3) * slot_clear::kBlock);
            }
        }
    }
}

// Whatever else touches the slots while a clear waits for the worker: a prepare and a state
// restore drop it (and clear the slots themselves), the editor's drive skips its turn, and an
// instance destroyed with it pending goes cleanly.
TEST (SlotClearJob, APrepareARestoreTheDriveOrTheInstanceGoingWhileTheClearWaitsAreSafe)
{
    juce::MemoryBlock state;
    {
        slot_clear::Host source (false, 0);
        source.p.getStateInformation (state);
    }
    for (int action = 0; action < 3; ++action)
    {
        SCOPED_TRACE (action);
        auto h = std::make_unique<slot_clear::Host> (false, 0);
        h->p.slot_clear_held = true;
        h->play (100);
        h->start (true, {});
        for (int b = 0; b < 400 && ! h->p.chain->slots_clearing(); ++b)
            h->play();
        ASSERT_TRUE (h->p.chain->slots_clearing());
        EXPECT_FALSE (h->p.drive_stopped_host (0)) << "the drive leaves the slots to the clear";
        if (action == 0)
            h->p.prepareToPlay (48000.0, slot_clear::kBlock);
        else if (action == 1)
            h->p.setStateInformation (state.getData(), (int) state.getSize());
        else
        {
            h.reset();
            continue;
        }
        h->p.slot_clear_held = false;
        EXPECT_FALSE (h->p.chain->slots_clearing());
        h->out.clear();
        h->play (50);
        EXPECT_FALSE (h->p.chain->slots_clearing());
    }
}
