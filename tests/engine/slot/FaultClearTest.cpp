// Capture and freeze slots keep what they captured across preset loads, so a stretch of samples that
// are not numbers stays in their memory for good. A fault reset clears them in full, on the audio
// thread without allocating: silence in then gives silence out, and nothing non-finite comes back.
#include "modules/capture/CaptureSlotFixture.h"
#include "wrappers/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
struct Setting
{
    int param;
    float value;
};

struct Case
{
    int type;
    std::vector<Setting> settings;
    bool triggers; // fire every trigger in every sub-block while the tone plays
};

struct Outcome
{
    int non_finite = 0;      // non-finite samples in the second of silence after the fault
    float late_peak = 0.0f;  // peak of its last quarter
    long allocations = 0;    // during the reset and the silence
};

constexpr double kRate = 48000.0;

Outcome run_case (const Case& c, bool reset)
{
    capture_test::SlotRig rig (c.type, kRate);
    rig.fx->render_flag = true;
    for (const auto& s : c.settings)
        rig.set (s.param, s.value);
    float l[64], r[64];
    long clock = 0;
    const auto play = [&] (int blocks, bool tone, bool nan) {
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 64; ++i, ++clock)
            {
                const float x = tone ? 0.5f * std::sin (0.0577f * (float) clock) : 0.0f;
                l[i] = nan ? std::numeric_limits<float>::quiet_NaN() : x;
                r[i] = nan ? std::numeric_limits<float>::quiet_NaN() : 0.8f * x;
            }
            rig.triggers.fill (c.triggers && tone ? 0x7FFF : 0);
            rig.midi.clear();
            rig.run (l, r, 64);
        }
    };
    play (375, true, false); // half a second of tone: captures, freezes and slices fill
    play (8, false, true);   // the fault: samples that are not numbers reach the module's memory

    Outcome o;
    sorbel_test::AllocationCounter counter;
    if (reset)
        rig.fx->reset_after_fault();
    for (int b = 0; b < 750; ++b) // a second of silence
    {
        play (1, false, false);
        for (int i = 0; i < 64; ++i)
        {
            o.non_finite += std::isfinite (l[i]) && std::isfinite (r[i]) ? 0 : 1;
            if (b >= 560 && std::isfinite (l[i]) && std::isfinite (r[i]))
                o.late_peak = std::max ({ o.late_peak, std::abs (l[i]), std::abs (r[i]) });
        }
    }
    o.allocations = counter.count();
    return o;
}
}

TEST (FaultClear, CaptureAndFreezeSlotsForgetWhatTheyHeld)
{
    const Case cases[] = {
        // 8 Bit/Samplerate: the slowest sample-and-hold and the DC stage on.
        { 8, { { 1, 0.0f }, { 3, 1.0f }, { 5, 1.0f }, { 6, 1.0f }, { 8, 1.0f }, { 10, 1.0f }, { 11, 1.0f } }, false },
        // 11 Dade: triggered slices at 330 Hz, fresh input blended in at full weight, wet only.
        { 11, { { 0, 0.5f }, { 1, 0.5f }, { 5, 1.0f / 13.0f }, { 7, 1.0f }, { 8, 0.0f }, { 9, 1.0f }, { 10, 1.0f } }, true },
        // 15 Raduro 2 in capture mode, the same way.
        { 15, { { 0, 0.5f }, { 1, 0.5f }, { 5, 1.0f }, { 6, 1.0f / 13.0f }, { 8, 1.0f }, { 11, 0.5f }, { 15, 1.0f }, { 16, 1.0f } }, true },
        // 91 and 16: the freeze machine frozen at full amount, every slot at full volume, wet only.
        { 91, { { 0, 1.0f }, { 11, 1.0f }, { 12, 1.0f }, { 13, 1.0f }, { 14, 1.0f }, { 53, 1.0f }, { 54, 1.0f } }, false },
        { 16, { { 0, 1.0f }, { 7, 1.0f }, { 8, 1.0f }, { 9, 1.0f }, { 10, 1.0f }, { 50, 1.0f }, { 51, 1.0f } }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        const Outcome kept = run_case (c, false);
        const Outcome cleared = run_case (c, true);
        if (c.type != 8) // the others hold the fault (or the tone) for as long as they play
        {
            EXPECT_TRUE (kept.non_finite > 0 || kept.late_peak > 1e-3f)
                << "non-finite " << kept.non_finite << ", late peak " << kept.late_peak;
        }
        EXPECT_EQ (cleared.non_finite, 0);
        EXPECT_LT (cleared.late_peak, 1e-6f);
        EXPECT_EQ (cleared.allocations, 0);
    }
}
