// A switch-on leaves a processor that has not run since its reset as it is: the types whose
// switch-on resets (the delay, the Moog filter, the plate reverb) sound as ones whose switch-on
// resets again, through a first switch-on, random values every block, a switch-off and a second
// switch-on; the other wrapped types are run the same way.
#include "dsp/processors/verb2/Riroriroz.h"
#include "wrappers/support/WrappedSlot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace sorbel_test;

namespace
{
struct Played
{
    std::vector<float> left, right;
    uint64_t resets_at_switch_on = 0; // resets the first switch-on made
};

// `handed_out`: the processor is handed out before the first switch-on, so its reset is made in
// full (the form before fresh processors were left alone).
Played play (int type, bool handed_out, unsigned seed)
{
    WrappedSlot slot (type);
    std::mt19937 draw (1000u * seed + (unsigned) type);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const auto set_all = [&]
    {
        for (int k = 0; k < slot.param_count(); ++k)
            if (k != slot.on_index())
                slot.set (k, unit (draw));
    };
    Played out;
    make_music (out.left, out.right, 48 * 64, 48000.0, seed);
    if (handed_out)
        slot.wrapper().get_processor();
    const uint64_t before = slot.wrapper().get_reset_count();
    for (size_t block = 0; block < 48; ++block)
    {
        // On for blocks 0..23 and 36..47: two switch-ons from fully off.
        slot.set_on (block < 24 || block >= 36);
        set_all();
        slot.run (out.left.data() + 64 * block, out.right.data() + 64 * block, 64);
        if (block == 0)
            out.resets_at_switch_on = slot.wrapper().get_reset_count() - before;
    }
    return out;
}

bool same_bits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}
}

TEST (KQSwitchOnReset, AProcessorThatHasNotRunSinceItsResetSoundsAsOneResetAgain)
{
    int wrapped = 0;
    for (int type = 60; type <= 91; ++type)
    {
        WrappedSlot probe (type);
        if (sorbel::slot::wrapper_of (probe.slot().get_module()) == nullptr)
            continue;
        ++wrapped;
        const bool resets = type == 62 || type == 76 || type == 88;
        for (unsigned seed : { 1u, 2u, 3u })
        {
            const Played fresh = play (type, false, seed);
            const Played full = play (type, true, seed);
            EXPECT_TRUE (same_bits (fresh.left, full.left) && same_bits (fresh.right, full.right))
                << "type " << type << " seed " << seed;
            EXPECT_EQ (fresh.resets_at_switch_on, 0u) << "type " << type;
            EXPECT_EQ (full.resets_at_switch_on, resets ? 1u : 0u) << "type " << type;
        }
    }
    EXPECT_GE (wrapped, 25);
}

// A slot clear while the plate reverb is off resets it, and its switch-on then leaves it as it is:
// it sounds as the reverb whose buffers were cleared and whose switch-on reset it.
TEST (KQSwitchOnReset, APlateReverbClearedWhileOffSoundsAsOneClearedThenResetAtItsSwitchOn)
{
    for (unsigned seed : { 1u, 2u, 3u })
    {
        std::vector<float> out[2][2];
        uint64_t switchOnResets[2] = {};
        for (int form = 0; form < 2; ++form)
        {
            WrappedSlot slot (88);
            std::mt19937 draw (seed);
            std::uniform_real_distribution<float> unit (0.0f, 1.0f);
            auto& left = out[form][0];
            auto& right = out[form][1];
            make_music (left, right, 48 * 64, 48000.0, seed);
            for (size_t block = 0; block < 48; ++block)
            {
                slot.set_on (block < 24 || block >= 36);
                for (int k = 0; k < slot.param_count(); ++k)
                    if (k != slot.on_index())
                        slot.set (k, unit (draw));
                if (block == 36)
                {
                    // Off since block 24, its fade long ended: the clear of a load.
                    ASSERT_EQ (slot.wrapper().get_enable_level(), 0.0f);
                    if (form == 0)
                        static_cast<ziv::pi::verb2::Riroriroz&> (slot.wrapper().get_processor()).clear_buffers();
                    else
                        slot.slot().Clear_Buffers();
                }
                const uint64_t before = slot.wrapper().get_reset_count();
                slot.run (left.data() + 64 * block, right.data() + 64 * block, 64);
                if (block == 36)
                    switchOnResets[form] = slot.wrapper().get_reset_count() - before;
            }
        }
        EXPECT_TRUE (same_bits (out[0][0], out[1][0]) && same_bits (out[0][1], out[1][1])) << "seed " << seed;
        EXPECT_EQ (switchOnResets[0], 1u);
        EXPECT_EQ (switchOnResets[1], 0u);
    }
}
