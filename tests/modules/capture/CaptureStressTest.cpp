// Every slot type of the capture family driven with parameter streams that jump, leave 0..1 or are
// not numbers, per sub-block and per sample, with triggers firing at random: the audio stays finite
// and bounded, and nothing crashes.
#include "modules/capture/CaptureSlotFixture.h"
#include "modules/capture/LiveControlKeys.h"
#include "modules/capture/VUR2Export.h"
#include "wrappers/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{
// Random button presses may ask the recorder to open its export folder: open nothing.
struct NoFolderOpening
{
    NoFolderOpening() { sorbel::capture::set_folder_opener ([] (const juce::File&) {}); }
    ~NoFolderOpening() { sorbel::capture::set_folder_opener ([] (const juce::File&) {}); }
};
}

TEST (CaptureStress, WildStreamsKeepTheAudioFinite)
{
    const NoFolderOpening noOpening;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float wild[] = { nan, -inf, inf, -3.0f, 7.0f, 0.0f, 1.0f, 0.5f, 0.25f, 0.999f };
    for (int type : { 8, 9, 11, 13, 15, 19 })
    {
        std::mt19937 rng ((unsigned) type);
        std::uniform_int_distribution<int> pick (0, 9), coin (0, 3), frameOf (0, 63);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        capture_test::SlotRig rig (type, type == 15 ? 96000.0 : 44100.0);
        rig.fx->render_flag = true;
        const int params = rig.fx->param_count;
        float l[64], r[64];
        for (int block = 0; block < 600; ++block)
        {
            for (int p = 0; p < params; ++p)
            {
                auto* proc = rig.fx->sg_processors[(size_t) p];
                proc->stride = coin (rng) == 0 ? 1 : 0;
                for (int i = 0; i < 64; ++i)
                    proc->out[i] = coin (rng) == 0 ? wild[pick (rng)] : unit (rng);
            }
            rig.triggers.fill (0);
            if (coin (rng) == 0)
            {
                const int bits = 1 << pick (rng);
                rig.triggers[(size_t) frameOf (rng)] = bits;
                rig.triggers[66] = bits;
            }
            sorbel::capture::live_control_keys().page_up = coin (rng) == 0;
            sorbel::capture::live_control_keys().page_down = coin (rng) < 2;
            const int n = 1 + frameOf (rng);
            for (int i = 0; i < n; ++i)
            {
                l[i] = 0.9f * std::sin (0.031f * (float) (block * 64 + i));
                r[i] = 0.9f * std::cos (0.017f * (float) (block * 64 + i));
            }
            rig.midi.clear();
            rig.run (l, r, n, 7);
            for (int i = 0; i < n; ++i)
            {
                ASSERT_TRUE (std::isfinite (l[i]) && std::isfinite (r[i])) << type << " block " << block;
                ASSERT_LE (std::abs (l[i]), 4.0f) << type;
                ASSERT_LE (std::abs (r[i]), 4.0f) << type;
            }
            for (const auto m : rig.midi)
            {
                ASSERT_GE (m.samplePosition, 7) << type;
                ASSERT_LT (m.samplePosition, 7 + n) << type;
            }
        }
    }
    sorbel::capture::live_control_keys().page_up = false;
    sorbel::capture::live_control_keys().page_down = false;
}

// Driving of the same kind, with each setting held for a while so fades, takes, captured slices,
// key gestures and the recorder's tasks play out: after construction the audio thread never
// allocates (exports, note detection and compaction run on the recorder's worker, which this
// counter does not see).
TEST (CaptureStress, TheAudioThreadNeverAllocates)
{
    const NoFolderOpening noOpening;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = { nan, -2.0f, 0.0f, 1.0f, 0.5f, 0.25f, 0.75f, 0.999f, 0.1f, 0.6f };
    for (int type : { 8, 9, 11, 13, 15, 19 })
    {
        std::mt19937 rng ((unsigned) type + 100u);
        std::uniform_int_distribution<int> pick (0, 9), coin (0, 3), frameOf (0, 63);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        capture_test::SlotRig rig (type, 48000.0);
        rig.fx->render_flag = true;
        rig.midi.ensureSize (64 * 1024);
        const int params = rig.fx->param_count;
        float l[64], r[64];
        int changedBlocks = 0, midiEvents = 0;
        long allocations = 0;
        {
            sorbel_test::AllocationCounter counter;
            for (int block = 0; block < 3000; ++block)
            {
                if (block % 25 == 0)
                {
                    for (int p = 0; p < params; ++p)
                    {
                        auto* proc = rig.fx->sg_processors[(size_t) p];
                        proc->stride = coin (rng) == 0 ? 1 : 0;
                        for (int i = 0; i < 64; ++i)
                            proc->out[i] = coin (rng) == 0 ? values[pick (rng)] : unit (rng);
                    }
                    const bool on = block % 1000 < 900;
                    if (type == 9)
                        rig.set (11, on ? 1.0f : 0.0f);
                    if (type == 13)
                    {
                        rig.set (0, block % 500 < 400 ? 1.0f : 0.0f); // Record
                        rig.set (2, 0.1f);                             // Record Gate
                        rig.set (3, 0.5f);                             // Record Trig
                        rig.set (27, on ? 1.0f : 0.0f);
                    }
                }
                rig.triggers.fill (0);
                if (coin (rng) == 0)
                {
                    const int bits = 1 << pick (rng);
                    rig.triggers[(size_t) frameOf (rng)] = bits;
                    rig.triggers[66] = bits;
                }
                // Taps, a hold and Page Up with taps for the key analysers.
                sorbel::capture::live_control_keys().page_up = block >= 2000 && block < 2600;
                sorbel::capture::live_control_keys().page_down = block % 400 < 5 || (block >= 1200 && block < 2000);
                const int n = block % 7 == 0 ? 1 + frameOf (rng) : 64;
                const float amplitude = (block / 40) % 3 == 0 ? 0.0f : 0.7f; // bursts for the takes
                for (int i = 0; i < n; ++i)
                {
                    l[i] = amplitude * std::sin (0.031f * (float) (block * 64 + i));
                    r[i] = amplitude * std::cos (0.017f * (float) (block * 64 + i));
                }
                const float first = l[n - 1];
                rig.midi.clear();
                rig.run (l, r, n);
                changedBlocks += l[n - 1] != first ? 1 : 0;
                midiEvents += rig.midi.getNumEvents();
            }
            allocations = counter.count();
        }
        EXPECT_EQ (allocations, 0) << "type " << type;
        // Each slot did its work meanwhile: changed the audio or sent MIDI (the recorder passes
        // its audio as it is; its takes and tasks are counted in its own tests).
        if (type != 13)
        {
            EXPECT_GT (changedBlocks + midiEvents, 0) << "type " << type;
        }
    }
    sorbel::capture::live_control_keys().page_up = false;
    sorbel::capture::live_control_keys().page_down = false;
}
