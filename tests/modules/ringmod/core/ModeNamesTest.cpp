// The "WARP" parameter's 16 mode names, in the order in which the slot hands the render core its
// mode: the text a value shows names the mode that value plays.
#include "engine/slot/ParamReadings.h"
#include "engine/texts/UnitTextTestSupport.h"

#include <gtest/gtest.h>

TEST (RenderCoreModes, SixteenNamesInModeOrder)
{
    const char* names[] = { "WAVESHAPER", "PHASE WARP", "AMPLI MOD", "CURVE OSC", "RING MOD", "FREQ MOD",
                            "HARMONICS",  "STRING",     "BODY",      "MODAL",     "ATTRACT",  "ORBIT",
                            "INHARMONIC", "PHASE BANK", "SYNC",      "DISPERSION" };
    for (int mode = 0; mode < 16; ++mode)
        for (float nudge : { -0.02f, 0.0f, 0.02f }) // anywhere inside the value's step
        {
            const float v = std::clamp ((float) mode / 15.0f + nudge, 0.0f, 1.0f);
            EXPECT_EQ (sorbel::slot::index_over (v, 15), mode) << v;
            EXPECT_EQ (unit_text_test::label (127, v), names[mode]) << v;
        }
}
