// The sub-effect path under random parameters, notes, triggers and call lengths at every rate
// the plug-in runs at: the output stays finite and nothing is allocated once the module exists.
#include "SubTestSupport.h"
#include "wrappers/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <random>

using namespace sub_test;

// Drives SUB_Filter of one module per rate and variant through 600 blocks of noise and sine input,
// with one fixed-seed generator behind every random choice. A block fills its streams, may be cut
// in two at a note start, and is rendered in place, so the buffers passed in are the ones
// inspected afterwards. All fifteen combinations share the generator, so adding or removing a draw
// changes everything after it. Allocations and the finite flag accumulate over the blocks and are
// judged once per module.
TEST (SubPathStress, RandomParametersStayFiniteAndAllocateNothing)
{
    std::mt19937 rng (20261217);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 })
        for (int variant : { 2, 3, 4 })
        {
            Harness h (variant, rate);
            // Per-sample streams for the parameters the path reads per sample or sweeps with.
            float pitch[64], volume[64], wet[64], dry_wet[64], pitch_post[64], ifm[64], lr[64];
            float in_l[64], in_r[64];
            long allocations = 0;
            bool finite = true;
            for (int block = 0; block < 600; ++block)
            {
                auto& a = h.base;
                if (block % 40 == 0)
                {
                    // The remainder keeps the mode within 0 to 6 even if the float draw rounds up
                    // to exactly 1.0.
                    a.mode = (int) (unit (rng) * 7.0f) % 7;
                    a.wave_index = (int) (unit (rng) * 312.0f);
                    a.sync_div = (int) (unit (rng) * 8.0f) % 8;
                    a.osc_sync = unit (rng) > 0.5f;
                    a.osc_note = unit (rng) > 0.8f ? 1 : 0;
                    a.legato = unit (rng) > 0.5f;
                    a.pitch_env_x2 = unit (rng) > 0.5f;
                    a.v2a = unit (rng) > 0.5f;
                    a.v2a_level = unit (rng);
                    a.slide_up = unit (rng);
                    a.slide_down = unit (rng);
                    a.phase = unit (rng);
                    a.dade = unit (rng);
                    a.pitch_bend_range = unit (rng);
                    a.on = unit (rng) > 0.2f;
                    h.note = unit (rng);
                    h.fine_post = unit (rng);
                    h.pitch_bend = unit (rng);
                    h.velocity = unit (rng);
                }
                for (int k = 0; k < 64; ++k)
                {
                    pitch[k] = unit (rng);
                    volume[k] = unit (rng) > 0.1f ? unit (rng) : 0.0f;
                    wet[k] = unit (rng);
                    dry_wet[k] = unit (rng);
                    pitch_post[k] = unit (rng);
                    ifm[k] = unit (rng);
                    lr[k] = unit (rng);
                    in_l[k] = 2.0f * unit (rng) - 1.0f;
                    in_r[k] = (float) std::sin (0.05 * (block * 64 + k));
                }
                std::fill (std::begin (h.triggers), std::end (h.triggers), 0);
                if (unit (rng) > 0.9f)
                    h.triggers[66] = h.triggers[(int) (unit (rng) * 63.0f)] = 1;

                const bool per_sample = unit (rng) > 0.5f;
                // About one block in ten is short, down to n = 0, for which the loop below makes
                // no call.
                const int n = unit (rng) > 0.1f ? 64 : (int) (unit (rng) * 64.0f);
                // A split of 20 in a block of 64 gives a call of 20 samples, then one of 44
                // flagged as a note start. A split of 0 flags the single whole-block call, and -1
                // never matches.
                const int split = unit (rng) > 0.7f ? (int) (unit (rng) * (float) n) : -1;
                // Created after the module and the random fills, so only building the arguments
                // and rendering fall between it and count().
                sorbel_test::AllocationCounter counter;
                for (int start = 0; start < n;)
                {
                    const int len = split > start ? split - start : n - start;
                    auto args = h.args (in_l + start, in_r + start, len, split == start, unit (rng) > 0.5f);
                    if (per_sample)
                    {
                        // Stride 1 reads a value per sample, where the harness's stride 0 holds
                        // one. Adding start keeps the streams aligned with the audio after a
                        // split.
                        args.pitch = { pitch + start, 1 };
                        args.volume = { volume + start, 1 };
                        args.wet_gain = { wet + start, 1 };
                        args.dry_wet = { dry_wet + start, 1 };
                        args.pitch_post = { pitch_post + start, 1 };
                        args.ifm = { ifm + start, 1 };
                        args.lr = { lr + start, 1 };
                    }
                    h.module->SUB_Filter (args);
                    start += len;
                }
                allocations += counter.count();
                for (int k = 0; k < n; ++k)
                    finite = finite && std::isfinite (in_l[k]) && std::isfinite (in_r[k]);
            }
            EXPECT_TRUE (finite) << rate << " variant " << variant;
            EXPECT_EQ (allocations, 0) << rate << " variant " << variant;
        }
}
