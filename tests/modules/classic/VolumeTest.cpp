// Volume module through its slot: pan laws, fine volume, polarity glide, gliding delay, the
// neutral shortcut, the reference dry side and the sync outputs.
#include "ClassicTestSupport.h"

#include "modules/classic/Vorlo_FX_Volume_Pedal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Drives the Volume module through a slot of type 6 and compares its output with gains worked out
// by hand. VolumeRig sets a neutral starting state, each test changes a few parameters, and
// gains() runs the slot until its fades have settled. Constant inputs turn output samples directly
// into gains, an impulse shows the delay, and distinct reference values tell which dry source was
// used. Since the module glides from its earlier state, tests of a transition settle the rig first
// and then change the parameter.
enum Param
{
    // The values are the slot's parameter indices, so the order is fixed: WetRec is 6 and HasDly
    // is 17, which also ends the constructor's loop.
    Level = 0, Pan, MainDW, DryWet, On, Sync, WetRec, Export, Offset16, PhInv, PhShf, ReadAhead,
    PanLaw, VolFine, VfDb, VfOn, Kick, HasDly
};

// A Volume slot at unity with everything optional off.
struct VolumeRig : classic_test::SlotRig
{
    explicit VolumeRig (double sampleRate = 44100.0) : SlotRig (6, sampleRate)
    {
        // Zeroes the whole range first, so that a test starts from the five values set below and
        // not from the slot's defaults.
        for (int p = 0; p <= HasDly; ++p)
            set (p, 0.0f);
        set (Level, 1.0f);
        set (Pan, 0.5f);
        set (DryWet, 1.0f);
        set (On, 1.0f);
    }

    Vorlo_FX_Volume_Pedal& module() { return *fx->get_module()->get_volume(); }

    // Output for a constant input of 1 on both sides, after the on fade has settled.
    std::pair<float, float> gains()
    {
        // 512 samples outlast the on fade, and the last one is the settled gain. The call also
        // advances the module, which is why some tests run it and ignore the result.
        std::vector<float> l (512, 1.0f), r (512, 1.0f);
        run_signal (l, r);
        return { l.back(), r.back() };
    }
};
}

TEST (ClassicVolume, PanLawsByIndex)
{
    const float r2 = std::sqrt (2.0f);
    const float c8 = std::cos (juce::MathConstants<float>::pi / 8), s8 = std::sin (juce::MathConstants<float>::pi / 8);
    struct Case { float law; float pan; float left, right; };
    // With law 0 the near side is 1.5 - pan and the far side 2 * pan: pan 0.25 gives 1.25 and 0.5.
    // Law 0.3 uses square roots and 0.5 a sine and cosine pair, each scaled by the root of 2 so
    // that the centre gives 1. Law 0.9 holds the near side at 1 and lowers the other to 2 * 0.25 =
    // 0.5.
    for (const auto c : { Case { 0.0f, 0.25f, 1.25f, 0.5f }, Case { 0.3f, 0.25f, r2 * std::sqrt (0.75f), r2 * 0.5f },
                          Case { 0.5f, 0.25f, r2 * c8, r2 * s8 }, Case { 0.9f, 0.25f, 1.0f, 0.5f },
                          Case { 0.0f, 0.0f, 1.5f, 0.0f }, Case { 0.0f, 1.0f, 0.0f, 1.5f },
                          Case { 0.9f, 0.0f, 1.0f, 0.0f } })
    {
        VolumeRig rig;
        rig.set (PanLaw, c.law);
        rig.set (Pan, c.pan);
        const auto [l, r] = rig.gains();
        EXPECT_NEAR (l, c.left, 1e-5) << c.law << " " << c.pan;
        EXPECT_NEAR (r, c.right, 1e-5) << c.law << " " << c.pan;
    }
    // Centred pan is unity in every law, also on the full path (a level just below 1).
    for (const float law : { 0.0f, 0.3f, 0.5f, 0.9f, 1.0f })
    {
        VolumeRig rig;
        rig.set (PanLaw, law);
        rig.set (Level, 0.5f);
        const auto [l, r] = rig.gains();
        EXPECT_NEAR (l, 0.5f, 1e-6) << law;
        EXPECT_NEAR (r, 0.5f, 1e-6) << law;
    }
}

TEST (ClassicVolume, FineVolumeReplacesTheLevelWithoutTouchingItsNode)
{
    struct Case { float db, fine; bool on; float gain; };
    // The gain in dB is the range times (fine - 0.5): 18 * 0.5 = 9 dB, which is 10 to the power 9
    // / 20 = 0.45. A range of 0 or a fine value of 0.5 therefore gives unity, and with the switch
    // off the level of 0.3 applies.
    for (const auto c : { Case { 0.5f, 1.0f, true, std::pow (10.0f, 0.45f) },  // 18 dB range
                          Case { 1.0f, 0.0f, true, std::pow (10.0f, -17.5f / 20.0f) },
                          Case { 1.0f, 1.0f, true, std::pow (10.0f, 17.5f / 20.0f) }, // 35 dB range
                          Case { 0.0f, 0.9f, true, 1.0f }, Case { 0.5f, 0.5f, true, 1.0f },
                          Case { 0.5f, 1.0f, false, 0.3f } })
    {
        VolumeRig rig;
        // 0.3 differs from each gain the fine volume yields here, so a level that still took part
        // would show.
        rig.set (Level, 0.3f);
        rig.set (VfDb, c.db);
        rig.set (VolFine, c.fine);
        rig.set (VfOn, c.on ? 1.0f : 0.0f);
        const auto [l, r] = rig.gains();
        // The tolerance scales with the gain, which reaches about 7.5 at +17.5 dB.
        EXPECT_NEAR (l, c.gain, 1e-4 * c.gain) << c.db << " " << c.fine;
        EXPECT_NEAR (r, c.gain, 1e-4 * c.gain) << c.db << " " << c.fine;
        EXPECT_EQ (rig.fx->sg_processors[Level]->out[0], 0.3f);
    }

    // A per-sample fine stream sets the gain of every sample.
    VolumeRig rig;
    rig.set (VfDb, 0.5f);
    rig.set (VfOn, 1.0f);
    rig.gains();
    // i / 63 spans 0 to 1 over the block, so the gain climbs from -9 dB to +9 dB and a value held
    // for the whole block would miss the curve.
    rig.set_per_sample (VolFine, [] (int i) { return (float) i / 63.0f; });
    std::vector<float> l (64, 1.0f), r (64, 1.0f);
    rig.run (l.data(), r.data(), 64);
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR (l[(size_t) i], std::pow (10.0f, 18.0f * ((float) i / 63.0f - 0.5f) / 20.0f), 1e-4) << i;
}

TEST (ClassicVolume, PolarityFlipTakesFourHundredSamples)
{
    VolumeRig rig;
    rig.gains();
    rig.set (PhInv, 1.0f);
    std::vector<float> l (512, 1.0f), r (512, 1.0f);
    rig.run_signal (l, r);
    // Going from +1 to -1 in 400 samples is 0.005 per sample, so the 200th sample, index 199,
    // passes through 0. Index 395 has made 396 steps and is near -0.98, still short of the end.
    EXPECT_NEAR (l[199], 0.0f, 1e-4);
    EXPECT_GT (l[395], -1.0f);
    EXPECT_EQ (l[405], -1.0f);
    EXPECT_EQ (r[511], -1.0f);
    rig.set (PhInv, 0.0f);
    // The buffers hold the previous output, so they need the constant input again.
    std::fill (l.begin(), l.end(), 1.0f);
    rig.run_signal (l, r);
    // The way back is a glide too: its first sample is already one step away from -1.
    EXPECT_GT (l[0], -1.0f);
    EXPECT_EQ (l[511], 1.0f); // back at +1 after 400 samples
}

TEST (ClassicVolume, DelayGlidesToItsTargetAndDelaysBySoMuch)
{
    struct Case { double rate; int64_t line; float target; };
    // The farthest delay is two samples less than the line length: 4415 - 2 = 4413 and 4805 - 2 =
    // 4803.
    for (const auto c : { Case { 44100.0, 4415, 4413.0f }, Case { 48000.0, 4805, 4803.0f } })
    {
        VolumeRig rig (c.rate);
        EXPECT_EQ (rig.module().get_delay_line_length(), c.line);
        rig.set (HasDly, 1.0f);
        rig.set (PhShf, 0.5f);
        rig.gains(); // the first block only takes note of the shift
        EXPECT_EQ (rig.module().get_target_delay(), 3.0f);
        rig.set (PhShf, 1.0f);
        std::vector<float> l (64, 0.0f), r (64, 0.0f);
        rig.run (l.data(), r.data(), 64);
        EXPECT_EQ (rig.module().get_target_delay(), c.target);
        // The delay moves by 0.1 sample per sample, so one block of 64 adds 6.4.
        EXPECT_NEAR (rig.module().get_current_delay(), 3.0f + 6.4f, 1e-3);

        // At 48000 Hz the remaining 4803 - 9.4 samples of delay take about 47936 samples, which
        // 50000 covers. The silence also empties the line before the impulse.
        std::vector<float> glide_l (50000, 0.0f), glide_r (50000, 0.0f);
        rig.run_signal (glide_l, glide_r);
        EXPECT_EQ (rig.module().get_current_delay(), c.target);
        std::vector<float> il (8192, 0.0f), ir (8192, 0.0f);
        il[0] = ir[0] = 1.0f;
        rig.run_signal (il, ir);
        // The glide has landed on a whole number, so the impulse returns at that index with its
        // full height, not spread over two samples.
        EXPECT_EQ (il[(size_t) c.target], 1.0f);
        EXPECT_EQ (ir[(size_t) c.target], 1.0f);
    }
}

TEST (ClassicVolume, NeutralShortcutGivesWhatTheFullPathGives)
{
    struct Case { float level, dry_wet, pan; bool reference; };
    // The cases are unity, a level of 0, and a fully dry mix with and without the reference pair;
    // in the dry cases the level of 0.7 must have no effect.
    for (const auto c : { Case { 1.0f, 1.0f, 0.5f, false }, Case { 0.0f, 1.0f, 0.3f, false },
                          Case { 0.7f, 0.0f, 0.5f, false }, Case { 0.7f, 0.0f, 0.5f, true } })
    {
        std::vector<std::vector<float>> outputs;
        for (const bool streamed : { false, true })
        {
            VolumeRig rig;
            rig.set (MainDW, c.reference ? 1.0f : 0.0f);
            rig.gains();
            if (streamed) // the same values as per-sample streams take the full path
            {
                rig.set_per_sample (Level, [&] (int) { return c.level; });
                rig.set_per_sample (DryWet, [&] (int) { return c.dry_wet; });
                rig.set_per_sample (Pan, [&] (int) { return c.pan; });
            }
            else
            {
                rig.set (Level, c.level);
                rig.set (DryWet, c.dry_wet);
                rig.set (Pan, c.pan);
            }
            // The fixed seeds give both passes the same input, and four different seeds make a
            // mixed-up channel or source visible.
            auto l = classic_test::noise (64, 41), r = classic_test::noise (64, 43);
            auto bl = classic_test::noise (64, 47), br = classic_test::noise (64, 53);
            rig.run (l.data(), r.data(), 64, nullptr, nullptr, bl.data(), br.data());
            l.insert (l.end(), r.begin(), r.end());
            outputs.push_back (l);
        }
        for (size_t i = 0; i < outputs[0].size(); ++i)
            ASSERT_NEAR (outputs[0][i], outputs[1][i], 2e-5f) << c.level << " " << c.dry_wet << " " << i;
    }
}

TEST (ClassicVolume, MainDryWetTakesTheReferencePairAndReportsSync)
{
    struct Case { bool main; bool both; bool expect_reference; };
    for (const auto c : { Case { true, true, true }, Case { true, false, false }, Case { false, true, false } })
    {
        VolumeRig rig;
        rig.set (MainDW, c.main ? 1.0f : 0.0f);
        rig.set (DryWet, 0.25f); // half wet, full dry
        rig.set (Level, 0.0f);   // the wet side is silent: the output is the dry side
        rig.set (Sync, 1.0f);
        rig.set (Offset16, 0.375f);
        rig.gains();
        // Input and reference differ in value, and the reference also in sign between the sides,
        // so a wrong source or swapped channels cannot pass.
        std::vector<float> l (64, 0.5f), r (64, 0.5f), bl (64, 0.25f), br (64, -0.25f);
        bool sync = false;
        float offset = -1.0f;
        // With one reference channel null the pair is not used, and the dry side falls back to the
        // input.
        rig.run (l.data(), r.data(), 64, nullptr, nullptr, bl.data(), c.both ? br.data() : nullptr,
                 nullptr, &sync, &offset);
        EXPECT_EQ (l[10], c.expect_reference ? 0.25f : 0.5f) << c.main << c.both;
        EXPECT_EQ (r[10], c.expect_reference ? -0.25f : 0.5f) << c.main << c.both;
        // Sync and offset depend on MainDW alone: they are reported even when the reference pair
        // is incomplete, and with MainDW off both variables keep the values they were given above.
        EXPECT_EQ (sync, c.main);
        EXPECT_EQ (offset, c.main ? 0.375f : -1.0f);
        EXPECT_EQ (rig.module().get_main_dry(), c.main);
    }
}
