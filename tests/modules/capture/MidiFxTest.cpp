// MIDI FX: pitch bend and controller messages from "VALUE", full scale for constant and per-sample
// streams, channel choice, thinning by "RATE", and the gates that keep it silent.
#include "modules/capture/CaptureSlotFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace
{
enum Param { kValue = 0, kCC = 1, kCH = 2, kActive = 3, kRate = 9 };

// Starts with both gates open, pitch bend on the first channel and no thinning, so a test sets
// just what it varies.
struct MidiFx
{
    capture_test::SlotRig rig { 19, 48000.0 };

    MidiFx()
    {
        rig.fx->render_flag = true;
        rig.set (kActive, 1.0f);
        rig.set (kCC, 0.0f);
        rig.set (kCH, 0.0f);
        rig.set (kRate, 0.0f);
    }

    // One sub-block; returns its messages as three raw bytes with their positions.
    std::vector<std::pair<int, std::array<int, 3>>> run (int n = 64, int offset = 0)
    {
        // Emptied first, so a second call returns new messages alone. n may not exceed the 64
        // frames of l and r.
        rig.midi.clear();
        float l[64] {}, r[64] {};
        rig.run (l, r, n, offset);
        std::vector<std::pair<int, std::array<int, 3>>> out;
        for (const auto m : rig.midi)
        {
            const auto* d = m.data;
            out.push_back ({ m.samplePosition, { d[0], d[1], d[2] } });
        }
        return out;
    }
};
}

TEST (MidiFx, CentredValueSendsOnePitchBend)
{
    MidiFx fx;
    fx.rig.set (kValue, 0.5f);
    const auto first = fx.run (64, 128);
    ASSERT_EQ (first.size(), 1u);
    EXPECT_EQ (first[0].first, 128);
    // Pitch bend carries 14 bits, low seven first: 0x00 and 0x40 give 0x40 * 128 = 8192, the
    // middle of 0..16383.
    EXPECT_EQ (first[0].second, (std::array<int, 3> { 0xE0, 0x00, 0x40 }));
    EXPECT_TRUE (fx.run().empty()); // unchanged: nothing more
}

TEST (MidiFx, ControllerChannelAndFullScale)
{
    struct Case { float cc; float ch; float value; bool perSample; std::array<int, 3> bytes; };
    // CC at 0 picks pitch bend; 0.5 and 1.0 pick controllers 64 and 127. CH at 1.0 puts 15 in the
    // low status nibble. The NaN case expects silence, marked by -1 as first byte.
    for (const Case k : { Case { 0.5f, 0.0f, 1.0f, false, { 0xB0, 64, 127 } },
                          Case { 0.5f, 0.0f, 1.0f, true, { 0xB0, 64, 127 } },
                          Case { 1.0f, 1.0f, 0.0f, false, { 0xBF, 127, 0 } },
                          Case { 0.0f, 1.0f, 1.0f, false, { 0xEF, 0x7F, 0x7F } },
                          Case { 0.0f, 0.0f, std::nanf (""), false, { -1, -1, -1 } } })
    {
        MidiFx fx;
        fx.rig.set (kCC, k.cc);
        fx.rig.set (kCH, k.ch);
        // Equal ends make a flat ramp, so 64 per-sample values must still give one message.
        if (k.perSample)
            fx.rig.set_ramp (kValue, k.value, k.value, 64);
        else
            fx.rig.set (kValue, k.value);
        const auto out = fx.run();
        if (k.bytes[0] < 0)
        {
            EXPECT_TRUE (out.empty());
            continue;
        }
        ASSERT_EQ (out.size(), 1u) << k.cc << " " << k.value;
        EXPECT_EQ (out[0].second, k.bytes) << k.cc << " " << k.ch << " " << k.value;
    }
}

TEST (MidiFx, RateThinsSlowMovesButFollowsFastOnes)
{
    struct Case { float rate; float from; float to; size_t messages; };
    // From 0.40 to 0.43 a controller moves under four steps (0.03 * 127 = 3.8), yet RATE 0 sends
    // 64 messages, so repeated bytes are not held back.
    for (const Case k : { Case { 1.0f, 0.40f, 0.43f, 1 }, Case { 1.0f, 0.40f, 0.50f, 64 },
                          Case { 0.0f, 0.40f, 0.43f, 64 }, Case { 0.5f, 0.40f, 0.43f, 8 } })
    {
        MidiFx fx;
        fx.rig.set (kCC, 0.5f);
        fx.rig.set (kRate, k.rate);
        fx.rig.set_ramp (kValue, k.from, k.to, 64);
        EXPECT_EQ (fx.run().size(), k.messages) << k.rate << " " << k.to;
    }
}

TEST (MidiFx, SilentWhenInactiveOrNotRendering)
{
    for (bool active : { false, true })
    {
        MidiFx fx;
        fx.rig.set (kActive, active ? 1.0f : 0.0f);
        // One gate is shut in each pass, so either must silence the slot by itself.
        fx.rig.fx->render_flag = ! active;
        fx.rig.set (kValue, 0.7f);
        EXPECT_TRUE (fx.run().empty()) << active;
    }
}
