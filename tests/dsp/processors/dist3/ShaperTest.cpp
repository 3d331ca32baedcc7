// Third distortion's waveshaper: formula and bit types, helpers, bounce, unknown types.
#include "dsp/processors/dist3/Shaper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using ziv::pi::dist3::Shaper;

namespace
{
// Feeds known inputs to the third distortion's waveshaper and compares the results with worked-out
// values. Simple shapes are checked one sample at a time from a table, using one shaper whose type
// is switched between cases. Shapes with memory are run over long signals instead and judged by
// where they settle or whether they stay bounded. Input and output share a buffer throughout.
float shape_one (Shaper& s, int type, float x)
{
    s.set_type (type);
    s.process_block (&x, &x, 1);
    return x;
}
} // namespace

TEST (Dist3Shaper, FormulaAndBitTypes)
{
    Shaper s;
    s.set_sample_freq (176400);
    // A tolerance of 0 asks for the exact float. Asym 1 at 0.9 gives 0.9 + 0.2 = 1.1, held to 1,
    // then 1 - 1 / 9 - 0.2 = 0.6889. The square root is exact at 1 and 4 but gives 1.5 at 2. The
    // last two rows use types outside the known range, which return the input.
    const struct { int type; float x; float y; float tol; } cases[] = {
        { Shaper::Type_ASYM1, -0.2f, -0.2f, 1e-6f },
        { Shaper::Type_ASYM1, 0.9f, 0.68888889f, 1e-5f },
        { Shaper::Type_ASYM1, -2.0f, -0.7f, 1e-6f },
        { Shaper::Type_ASYM1, 0.0f, -std::pow (0.2f, 9.0f) / 9, 1e-8f }, // float rounding around 0.2
        { Shaper::Type_SUDDEN, 0.4f, 0.4f, 1e-5f },
        { Shaper::Type_SUDDEN, -1.0f, -0.75f, 1e-5f },
        { Shaper::Type_BITCRUSH, 0.125f, 0.0f, 0 },
        { Shaper::Type_BITCRUSH, 0.375f, 0.5f, 0 },
        { Shaper::Type_BITCRUSH, 3.0f, 1.0f, 0 },
        { Shaper::Type_SQRT, 4.0f, 2.0f, 0 },
        { Shaper::Type_SQRT, 1.0f, 1.0f, 0 },
        { Shaper::Type_SQRT, 2.0f, 1.5f, 0 },
        { Shaper::Type_SQRT, 1e-39f, 0.0f, 0 },
        { Shaper::Type_BELT, 1.0f, 0.5f, 0 },
        { Shaper::Type_BELT, 2.0f, 1.0f, 0 },
        { Shaper::Type_BELT, 4.0f, 1.0f, 0 },
        { Shaper::Type_BELT, 3.0f, 1.5f, 0 },
        { Shaper::Type_BELT, 1e-38f, 0.0f, 0 },
        { Shaper::Type_BADMOOD, 1.0f, -0.5f, 0 },
        { Shaper::Type_BADMOOD, 2.0f, 1.0f, 0 },
        { Shaper::Type_LIGHT1, 1.5f, 1.25f, 0 },
        { Shaper::Type_LIGHT2, 1.5f, 1.0800781f, 1e-7f },
        { Shaper::Type_LIGHT3, 3.0f, 2.0f, 0 },
        { Shaper::Type_LIGHT3, -1.5f, -1.0f, 0 },
        { Shaper::Type_HARDCLIP, 3.0f, 1.0f, 0 },
        { Shaper::Type_ASINH, 0.01f, std::asinh (0.04f) / 4, 1e-4f },
        { 29, 0.3f, 0.3f, 0 },
        { -4, 0.3f, 0.3f, 0 },
    };
    for (const auto& tc : cases)
        EXPECT_NEAR (shape_one (s, tc.type, tc.x), tc.y, tc.tol) << tc.type << " " << tc.x;
    // The table cannot tell -0 from +0, so the sign of the flushed result is checked separately.
    EXPECT_FALSE (std::signbit (shape_one (s, Shaper::Type_SQRT, -1e-39f)));
}

TEST (Dist3Shaper, BounceSettlesOnAConstantAndHelpersRun)
{
    Shaper s;
    s.set_sample_freq (176400);
    s.set_type (Shaper::Type_BOUNCE);
    std::vector<float> x (20000, 0.3f);
    // Ten zeros before the jump to 0.3 set the ball moving; it then has about 113 ms to come to
    // rest.
    std::fill (x.begin (), x.begin () + 10, 0.0f);
    s.process_block (x.data (), x.data (), int (x.size ()));
    EXPECT_NEAR (x.back (), std::tanh (0.3f), 1e-3f);

    for (int type : { Shaper::Type_PORRIDGE, Shaper::Type_ATTRACT, Shaper::Type_RANDWALK })
    {
        // Each type starts from cleared state, so nothing left by the previous one reaches it.
        s.clear_buffers ();
        s.set_type (type);
        std::vector<float> y (4096);
        for (size_t i = 0; i < y.size (); ++i)
            y[i] = 3.0f * std::sin (float (i) * 0.01f);
        s.process_block (y.data (), y.data (), int (y.size ()));
        for (float v : y)
            ASSERT_TRUE (std::isfinite (v)) << type;
        // The tighter bound applies to the final sample only; the others just have to be finite.
        EXPECT_LT (std::fabs (y.back ()), 4.0f) << type;
    }
}
