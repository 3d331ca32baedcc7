// Every slot type of the capture family driven with parameter streams that jump, leave 0..1 or are
// not numbers, per sub-block and per sample, with triggers firing at random: the audio stays finite
// and bounded, and nothing crashes.
#include "modules/capture/CaptureSlotFixture.h"
#include "modules/capture/LiveControlKeys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

TEST (CaptureStress, WildStreamsKeepTheAudioFinite)
{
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
