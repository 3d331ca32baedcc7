// A voice added into the wet sums: the AVX build against the plain one and against the law
// written out per sample, on random buffers one float off a 16-byte boundary, at every length a
// block takes.
#include "dsp/foundation/fstb/CpuId.h"
#include "modules/ringmod/VoiceMix.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace sorbel::ringmod;

TEST (VoiceMix, EveryBuildAddsTheRampedVoiceAsTheLawSaysToTheBit)
{
    const bool avx = fstb::CpuId::process()._avx_usable_flag;
    std::mt19937 rng (23);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f), g (0.0f, 1.0f);
    for (int n = 1; n <= 64; ++n)
    {
        // Each buffer its own allocation, starting one float past an aligned address.
        std::vector<std::vector<float>> store (7, std::vector<float> ((size_t) n + 8));
        auto at = [&store] (int k) { return store[(size_t) k].data() + 1; };
        for (int k = 0; k < 7; ++k)
            for (auto& x : store[(size_t) k])
                x = k == 2 ? g (rng) : u (rng);
        float* side_l = at (0);
        float* side_r = at (1);
        float* env = at (2);
        const VoiceMix v { g (rng), g (rng), g (rng), g (rng), g (rng), g (rng) };
        std::memcpy (at (5), at (3), sizeof (float) * (size_t) n);
        std::memcpy (at (6), at (4), sizeof (float) * (size_t) n);
        std::vector<float> law_l (at (3), at (3) + n), law_r (at (4), at (4) + n);
        for (int i = 0; i < n; ++i)
        {
            const float t = (float) (i + 1) * (1.0f / (float) n);
            const float w = env[i] * (v.l0 + (v.l1 - v.l0) * t);
            law_l[(size_t) i] += side_l[i] * w * (v.sl + (v.tl - v.sl) * t);
            law_r[(size_t) i] += side_r[i] * w * (v.sr + (v.tr - v.sr) * t);
        }
        mix_voice_plain (at (3), at (4), side_l, side_r, env, n, v);
        ASSERT_EQ (std::memcmp (at (3), law_l.data(), sizeof (float) * (size_t) n), 0) << n;
        ASSERT_EQ (std::memcmp (at (4), law_r.data(), sizeof (float) * (size_t) n), 0) << n;
        if (! avx)
            continue;
        mix_voice_avx (at (5), at (6), side_l, side_r, env, n, v);
        ASSERT_EQ (std::memcmp (at (5), law_l.data(), sizeof (float) * (size_t) n), 0) << n;
        ASSERT_EQ (std::memcmp (at (6), law_r.data(), sizeof (float) * (size_t) n), 0) << n;
    }
}
