// The classic effect types in their slots: tuning for unusable rates, which types a clear
// reaches, activity while fading, caller buffers without alignment, extreme modulation and the
// absence of allocations on the audio path.
#include "ClassicTestSupport.h"
#include "wrappers/support/AllocationCounter.h"

#include "modules/classic/Vorlo_FX_Volume_Pedal.h"
#include "modules/classic/WR_Export_Class.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Puts each listed effect type into a SlotRig, sets its parameters, runs sound through it in small
// blocks and checks the output or the slot's state. Fresh rigs are built per type and condition,
// because the modules carry delay, filter and fade state from one block to the next. Seeded noise
// lets two rigs with equal parameters be compared exactly, and a run of silence afterwards exposes
// what a module still holds in memory.
const std::vector<int> kClassicTypes { 0, 1, 3, 4, 5, 6, 10, 12 };

// Index of the parameter that carries the type's on switch.
int on_index (const Engine_FX& fx)
{
    // Takes the first catalogue entry flagged as a switch, so the tests need no table of switch
    // positions per type. An index the catalogue rejects is passed over, because on_switch is read
    // after the call has succeeded.
    for (int i = 0; i < fx.param_count; ++i)
    {
        FX_PARAM_INIT v;
        if (fx.get_param_catalogue_values (i, v) && v.on_switch)
            return i;
    }
    return -1;
}

// Processes the noise in place and returns the left channel followed by the right, so one vector
// comparison covers both sides. The rig's state carries on into the next call, which lets a test
// build up a tail or step through a fade with several renders.
std::vector<float> render (classic_test::SlotRig& rig, size_t length, int seed, size_t offset = 0)
{
    // The offset elements come first and are left out of the result; an offset of 1 starts the
    // processed data 4 bytes into the storage.
    std::vector<float> l (length + offset), r (length + offset);
    const auto nl = classic_test::noise (length, seed), nr = classic_test::noise (length, seed + 1);
    std::copy (nl.begin(), nl.end(), l.begin() + (long) offset);
    std::copy (nr.begin(), nr.end(), r.begin() + (long) offset);
    // A length that 64 does not divide ends in a short block: 100 would run as 64 and 36.
    for (size_t pos = 0; pos < length; pos += 64)
        rig.run (l.data() + offset + pos, r.data() + offset + pos, (int) std::min<size_t> (64, length - pos));
    std::vector<float> out (l.begin() + (long) offset, l.end());
    out.insert (out.end(), r.begin() + (long) offset, r.end());
    return out;
}
}

TEST (ClassicSlots, UnusableRateTunesEveryModuleForTheDefaultRate)
{
    for (const int type : kClassicTypes)
    {
        classic_test::SlotRig low (type, 1000.0), normal (type, 44100.0);
        low.set_defaults();
        normal.set_defaults();
        const auto a = render (low, 8192, 7);
        const auto b = render (normal, 8192, 7);
        EXPECT_EQ (a, b) << type;
        std::vector<float> input = classic_test::noise (8192, 7);
        // The first 8192 values are the left channel, whose input was the noise of seed 7. Without
        // this check two rigs that merely pass the input through would also count as equal.
        EXPECT_NE (std::vector<float> (a.begin(), a.begin() + 8192), input) << type; // the module ran
    }
    classic_test::SlotRig low (6, 1000.0), high (6, 48000.0);
    // Both lengths fit a tenth of the rate plus 5: 4410 + 5 and 4800 + 5. A line sized for 1000 Hz
    // would come to 105 by the same sum, so 4415 shows that 44100 was used.
    EXPECT_EQ (low.fx->get_module()->get_volume()->get_delay_line_length(), 4415);
    EXPECT_EQ (high.fx->get_module()->get_volume()->get_delay_line_length(), 4805);
}

TEST (ClassicSlots, RetuningAtTheSameRateKeepsOnlySomeModulesState)
{
    // Delay, reverb and gate re-tune on every call; filter, flanger and phaser only on a new rate;
    // DeviDidi's re-tuning leaves its memory alone.
    struct Case { int type; bool kept; };
    for (const auto c : { Case { 0, false }, Case { 5, false }, Case { 12, false }, Case { 1, true },
                          Case { 3, true }, Case { 4, true }, Case { 10, true } })
    {
        std::vector<std::vector<float>> tails;
        for (const bool retune : { false, true })
        {
            // Both passes use a new rig and the same noise, which leaves the set_Samplerate call
            // as the one difference between the two tails.
            classic_test::SlotRig rig (c.type, 44100.0);
            rig.set_defaults();
            if (c.type == 3 || c.type == 4)
                rig.set (1, 0.9f); // feedback keeps a tail
            if (c.type == 12)
                for (int band = 0; band < 8; ++band)
                    rig.set (2 * band, 0.0f); // gates open: the crossover's ringing is the tail
            render (rig, 8192, 3);
            if (retune)
                rig.fx->set_Samplerate (44100.0, 0);
            // With silence going in, whatever comes out stems from the module's memory.
            std::vector<float> l (4096, 0.0f), r (4096, 0.0f);
            rig.run_signal (l, r);
            tails.push_back (l);
        }
        EXPECT_EQ (tails[0] == tails[1], c.kept) << c.type;
        // Two silent tails would be equal too, so the untouched rig must really ring on for the
        // comparison above to mean something.
        EXPECT_GT (classic_test::rms (tails[0], 0, 4096), 0.0) << c.type;
    }
}

TEST (ClassicSlots, ClearReachesDelayReverbAndDeviDidiOnly)
{
    // A feedback of -1 means that the type needs no parameter raised to leave a tail.
    struct Case { int type; int feedback; bool cleared; };
    for (const auto c : { Case { 0, 1, true }, Case { 5, -1, true }, Case { 10, -1, true },
                          Case { 3, 1, false }, Case { 4, 1, false } })
    {
        classic_test::SlotRig rig (c.type, 44100.0);
        rig.set_defaults();
        if (c.feedback >= 0)
            rig.set (c.feedback, 0.9f);
        render (rig, 8192, 3);
        rig.fx->Clear_Buffers();
        std::vector<float> l (4096, 0.0f), r (4096, 0.0f);
        rig.run_signal (l, r);
        const double tail = classic_test::rms (l, 0, l.size()) + classic_test::rms (r, 0, r.size());
        // A cleared module must return exact zeros, whereas the others have to stay clearly
        // audible, so a change in either direction shows up.
        if (c.cleared)
            EXPECT_EQ (tail, 0.0) << c.type;
        else
            EXPECT_GT (tail, 1e-4) << c.type;
    }
}

TEST (ClassicSlots, ActiveUntilTheOffFadeHasEnded)
{
    for (const int type : kClassicTypes)
    {
        classic_test::SlotRig rig (type, 48000.0);
        rig.set_defaults();
        const int on = on_index (*rig.fx);
        ASSERT_GE (on, 0) << type;
        rig.set (on, 0.0f);
        // 256 samples outlast the fade of 200, so the slot has settled in its off state.
        render (rig, 256, 1);
        EXPECT_FALSE (rig.fx->get_is_active()) << type;
        rig.set (on, 1.0f);
        render (rig, 64, 1);
        EXPECT_TRUE (rig.fx->get_is_active()) << type;
        // Lets the fade in finish, so that the next switch-off starts from fully on.
        render (rig, 256, 1);
        rig.set (on, 0.0f);
        render (rig, 128, 1); // 128 of the 200 fade samples
        EXPECT_TRUE (rig.fx->get_is_active()) << type;
        // Brings the total since the switch-off to 256 samples, past the 200 of the fade.
        render (rig, 128, 1);
        EXPECT_FALSE (rig.fx->get_is_active()) << type;
    }
}

TEST (ClassicSlots, CallerBuffersNeedNoAlignment)
{
    for (const int type : kClassicTypes)
    {
        classic_test::SlotRig aligned (type, 48000.0), shifted (type, 48000.0);
        aligned.set_defaults();
        shifted.set_defaults();
        EXPECT_EQ (render (aligned, 4096, 9), render (shifted, 4096, 9, 1)) << type;
    }
}

TEST (ClassicSlots, ExtremeModulationStaysFinite)
{
    for (const int type : kClassicTypes)
    {
        classic_test::SlotRig rig (type, 48000.0);
        // Seeding with the type makes a failing sequence repeat on the next run.
        juce::Random random (type);
        std::vector<float> l (64), r (64);
        // 1500 blocks of 64 are 96000 samples, two seconds at this rate.
        for (int block = 0; block < 1500; ++block)
        {
            for (int p = 0; p < rig.fx->param_count; ++p)
            {
                if (type == 6 && (p == 6 || p == 7)) // no capture files from this test
                    rig.set (p, 0.0f);
                else if (random.nextBool())
                    rig.set (p, random.nextFloat() * 2.0f - 0.5f);
                else
                    rig.set_per_sample (p, [&] (int) { return random.nextFloat() * 2.0f - 0.5f; });
            }
            for (int i = 0; i < 64; ++i)
            {
                // About one left sample in a hundred is a spike of 50, which hits filters and
                // feedback paths far above full scale.
                l[(size_t) i] = random.nextInt (100) == 0 ? 50.0f : random.nextFloat() * 2.0f - 1.0f;
                r[(size_t) i] = random.nextFloat() * 2.0f - 1.0f;
            }
            rig.run (l.data(), r.data(), 64);
            for (int i = 0; i < 64; ++i)
            {
                ASSERT_TRUE (std::isfinite (l[(size_t) i])) << type << " block " << block;
                ASSERT_TRUE (std::isfinite (r[(size_t) i])) << type << " block " << block;
            }
        }
    }
}

TEST (ClassicSlots, AudioPathAllocatesNothing)
{
    {
        sorbel_test::AllocationCounter probe;
        std::vector<int> v (16);
        ASSERT_GT (probe.count(), 0); // the counter sees allocations
    }

    for (const int type : kClassicTypes)
    {
        classic_test::SlotRig rig (type, 48000.0);
        rig.set_defaults();
        const int on = on_index (*rig.fx);
        // Everything the blocks need is set up before the counter starts, since a vector built
        // later would be counted as well.
        std::vector<float> l (64), r (64), sl (64, 0.5f), sr (64, 0.5f);
        juce::AudioPlayHead::CurrentPositionInfo position;
        position.bpm = 120.0;
        position.timeInSeconds = 3.0;
        bool sync = false;
        float offset = 0.0f;
        // Refills the buffers first because the run overwrites them with its output.
        const auto block = [&] (int n = 64) {
            for (int i = 0; i < n; ++i)
                l[(size_t) i] = r[(size_t) i] = 0.3f * std::sin (0.05f * (float) i);
            rig.run (l.data(), r.data(), n, sl.data(), sr.data(), sl.data(), sr.data(), &position, &sync, &offset);
        };

        sorbel_test::AllocationCounter count;
        for (int b = 0; b < 8; ++b)
            block(); // switching on and fading in
        // The switch is left out so that the effect stays on while its other parameters move from
        // 0.3 to 0.363 within a block of 64.
        for (int p = 0; p < rig.fx->param_count; ++p)
            if (p != on)
                rig.set_per_sample (p, [] (int i) { return 0.3f + 0.001f * (float) i; });
        // Alternates full blocks with blocks of 17, a length that is no multiple of a usual vector
        // width.
        for (int b = 0; b < 8; ++b)
            block (b % 2 == 0 ? 64 : 17);
        if (type == 6) // a capture: start, record, stop and hand-off
        {
            rig.set (6, 1.0f);
            rig.set (7, 1.0f);
            for (int b = 0; b < 10; ++b)
                block();
            rig.set (7, 0.0f);
            block();
            block();
        }
        rig.set (on, 0.0f);
        for (int b = 0; b < 8; ++b)
            block(); // fading out, then off
        rig.set (on, 1.0f);
        block();
        // Read before the writer is waited for, so the count covers the blocks and parameter
        // changes above.
        EXPECT_EQ (count.count(), 0) << type;
        if (type == 6)
        {
            auto& writer = rig.fx->get_module()->get_volume()->get_writer();
            EXPECT_TRUE (writer.wait_until_idle (10000));
            // A failed write counts as much as a finished file, so the test does not depend on a
            // writable disk.
            EXPECT_EQ (writer.get_files_written() + writer.get_failures(), 1); // it was handed over
        }
    }
}
