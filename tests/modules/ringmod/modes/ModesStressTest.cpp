// Every mode under random curves, amounts, switches, curve modulation and pitches over the whole
// key range, with the bowed string and the spread on and off: the output stays finite and within
// a few times full scale, and chords keep sounding.
#include "../core/CoreRig.h"

#include <gtest/gtest.h>

#include <random>

using namespace core_test;
using ringmod_test::Driver;

TEST (ModesStress, RandomSettingsOverEveryModeStayFiniteAndBounded)
{
    std::mt19937 rng (77);
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    std::vector<std::unique_ptr<NIRD_SHAPE_Store>> shapes;
    shapes.push_back (identity (3.0f));
    shapes.push_back (triangle());
    shapes.push_back (constant (1.0f));
    shapes.push_back (constant (0.0f));
    shapes.push_back (identity (0.2f));

    Driver d (&shape_test::tables());
    d.args.unison_count = 4;
    auto pick = [&] { return shapes[(size_t) (u (rng) * (float) shapes.size()) % shapes.size()].get(); };
    float peak = 0.0f;
    int silent_stretches = 0;
    for (int stretch = 0; stretch < 96; ++stretch)
    {
        const int mode = stretch % 16;
        d.args.warp_mode = mode;
        d.args.shaper_on = u (rng) < 0.9f;
        d.args.shaper_shape = pick();
        d.args.shaper_st = u (rng);
        d.args.curve_on = u (rng) < 0.8f;
        d.args.curve_mode = (int) (u (rng) * 29.0f);
        d.args.curve_shape = pick();
        d.args.c1 = u (rng) < 0.5f;
        d.args.c2 = u (rng) < 0.5f;
        d.args.c3 = u (rng) < 0.5f;
        d.args.sym = u (rng) < 0.5f;
        d.args.ratio_3_2 = u (rng) < 0.3f;
        d.args.ratio_2 = u (rng) < 0.3f;
        d.args.ratio_4 = u (rng) < 0.2f;
        d.args.ratio_div = u (rng) < 0.3f;
        d.args.ratio_alt = u (rng) < 0.3f;
        d.args.partner_osc = u (rng) < 0.5f;
        d.args.bow = u (rng) < 0.3f;
        d.args.zidure = u (rng) < 0.3f;
        d.args.legato = u (rng) < 0.3f;
        d.args.unison_depth = u (rng);
        d.args.wave_index = (int) (u (rng) * 312.0f);
        if (stretch % 4 == 0) // every fourth stretch lets the chord go and starts a new one
            while (! d.held.empty())
                d.release (d.held.front().note);
        d.press ((int) (u (rng) * 128.0f) % 128);
        const size_t from = d.left.size();
        d.run (0.03);
        float stretch_peak = 0.0f;
        for (size_t i = from; i < d.left.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (d.left[i]) && std::isfinite (d.right[i])) << "mode " << mode << " at " << i;
            stretch_peak = std::max ({ stretch_peak, std::abs (d.left[i]), std::abs (d.right[i]) });
        }
        peak = std::max (peak, stretch_peak);
        silent_stretches += stretch_peak < 1e-4f ? 1 : 0;
    }
    EXPECT_LT (peak, 8.0f);
    EXPECT_LT (silent_stretches, 24);
}
