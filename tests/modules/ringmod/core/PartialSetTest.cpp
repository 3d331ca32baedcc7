// The additive modes' partial set: amplitudes from the curve and its modulation, the tables by
// partial, and the renderer's sum with gliding amplitudes.
#include "CoreRig.h"
#include "modules/ringmod/core/PartialSet.h"

#include <gtest/gtest.h>

using namespace core_test;

namespace
{
// A reader on the built-in sine at `hz` (48 kHz).
rsplold::ResamplerFltPhaseWarp sine_reader (double hz)
{
    const auto& set = sorbel::ringmod::WaveTableSet::builtin (true);
    rsplold::ResamplerFltPhaseWarp r;
    r.set_interp (set.interp());
    r.set_sample (set.table (0));
    r.set_pitch (std::llround (std::log2 (hz * 2048.0 / kRate) * 65536.0));
    r.clear_buffers();
    return r;
}
}

TEST (PartialSet, AmplitudesFollowTheCurveAndItsModulation)
{
    auto reader = sine_reader (100.0);
    const float flat[8] = { 1, 1, 1, 1, 1, 1, 1, 1 };
    struct Case { const float* curve; double inc; float mod1, mod2, mod3; std::array<float, 8> a; float gain; };
    const std::array<float, 8> ramp { 0, 1 / 7.f, 2 / 7.f, 3 / 7.f, 4 / 7.f, 5 / 7.f, 6 / 7.f, 1 };
    std::array<float, 8> tilt {}, odd_even {};
    for (int k = 0; k < 8; ++k)
    {
        tilt[(size_t) k] = std::exp2 (((float) k / 7.0f - 0.5f) * 4.0f);
        odd_even[(size_t) k] = k % 2 == 1 ? 1.95f : 0.05f;
    }
    float tilt_sum = 0.0f;
    for (float v : tilt)
        tilt_sum += v;
    for (const auto& c : { Case { flat, 0.001, 0, 0, 0, { 1, 1, 1, 1, 1, 1, 1, 1 }, 1.0f / 8.0f },
                           Case { nullptr, 0.001, 0, 0, 0, ramp, 0.25f },
                           Case { flat, 0.001, 1, 0, 0, tilt, 1.0f / tilt_sum },
                           Case { flat, 0.001, 0, 1, 0, odd_even, 1.0f / 8.0f },
                           Case { flat, 0.1, 0, 0, 0, { 1, 1, 1, 1, 0, 0, 0, 0 }, 0.25f } }) // 5 x 0.1 >= 0.49
    {
        PartialSet set;
        const float gain = prepare_partial_set (set, c.curve, c.inc, c.mod1, c.mod2, c.mod3, reader);
        for (int k = 0; k < 8; ++k)
            EXPECT_NEAR (set.amplitude[(size_t) k], c.a[(size_t) k], 1e-5f) << k;
        EXPECT_NEAR (gain, c.gain, 1e-5f);
    }

    // Full formant emphasis at the top partial: the set collapses onto it, keeping its energy
    // divided by its former sum.
    PartialSet set;
    prepare_partial_set (set, flat, 0.001, 0.0f, 0.0f, 1.0f, reader);
    double g2 = 0.0;
    for (int k = 0; k < 8; ++k)
        g2 += std::exp (-4.0 * (k - 7) * (k - 7));
    EXPECT_NEAR (set.amplitude[7], std::sqrt (8.0 / g2) / 8.0, 1e-4);
    EXPECT_LT (set.amplitude[5], 1e-3f * set.amplitude[7]);

    // Higher partials read higher (smoother) mip levels.
    prepare_partial_set (set, flat, 0.02, 0.0f, 0.0f, 0.0f, reader = sine_reader (1000.0));
    EXPECT_GT (set.table[7]._level, set.table[0]._level);
}

TEST (PartialSet, RendererSumsPartialsAtTheirRatiosWithGlidingAmplitudes)
{
    const double hz = 375.0, inc = hz / kRate;
    auto reader = sine_reader (hz);
    PartialSet set;
    const float curve[8] = { 0, 0, 1, 0, 0, 0, 0, 0 }; // the third partial alone
    prepare_partial_set (set, curve, inc, 0.0f, 0.0f, 0.0f, reader);
    PartialVoice voice;
    voice.phase[5] = 0.25;
    std::vector<float> out (24000), scratch (64);
    double last_level = 0.0;
    bool rising = true;
    for (int b = 0; b < 24000 / 64; ++b)
    {
        render_partial_set (set, voice, 1.0f, inc, 0.01, reader, out.data() + b * 64, scratch.data(), 64);
        rising = rising && voice.second[2] >= last_level && voice.second[2] <= 1.0f;
        last_level = voice.second[2];
    }
    EXPECT_TRUE (rising);
    EXPECT_EQ (voice.second[2], 1.0); // snapped onto the target
    EXPECT_NEAR (amplitude (out, 3 * hz), 1.0, 0.02); // the band-limited table's sine peaks near 0.99
    EXPECT_LT (amplitude (out, hz), 1e-3);
    // A silent partial only moves its phase: 24000 samples at 6 x 375 Hz are whole cycles.
    EXPECT_NEAR (voice.phase[5], 0.25, 1e-6);
}
