// The formant micro-filter: its state after a rate change, the pass-through cases, and a formant
// that passes its own frequency and holds back frequencies far above it.
#include "modules/ringmod/MicroFx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
// Peak output of a sine of f Hz through the filter at formant position 0 (vowel "a": 800 and
// 1150 Hz for type 21), after the resonators settled.
float peak_through (SORBEL_MicroFX_MONO& m, double f)
{
    m.clear();
    float peak = 0.0f;
    std::vector<float> buf (64), pos (64, 0.0f);
    for (int block = 0; block < 150; ++block)
    {
        for (int i = 0; i < 64; ++i)
            buf[(size_t) i] = (float) std::sin (2.0 * M_PI * f * (block * 64 + i) / 48000.0);
        m.filter (buf.data(), 64, 21, 440.0f, nullptr, pos.data());
        if (block > 100)
            for (float v : buf)
                peak = std::max (peak, std::abs (v));
    }
    return peak;
}
}

TEST (MicroFx, RateSetsLengthsAndClearsTheState)
{
    auto m = std::make_unique<SORBEL_MicroFX_MONO>();
    for (double r : { 44100.0, 96000.0, 500.0, std::nan ("") })
    {
        m->history[5] = 1.0f;
        m->index[0] = 3;
        m->set_rate (r);
        const double used = (r >= 2000.0) ? r : 44100.0;
        EXPECT_EQ (m->rate, used);
        EXPECT_EQ (m->length, (int) (used * 0.01 + 0.5));
        EXPECT_FLOAT_EQ (m->step, 1.0f / (float) (int) (used * 0.005 + 0.5));
        EXPECT_EQ (m->history[5], 0.0f);
        EXPECT_EQ (m->index[0], -1);
        EXPECT_EQ (m->gain[0], 0.5f);
    }
}

TEST (MicroFx, PassThroughCasesAndFormantSelectivity)
{
    auto m = std::make_unique<SORBEL_MicroFX_MONO>();
    m->set_rate (48000.0);
    std::vector<float> buf (64, 0.5f);
    m->filter (buf.data(), 64, 20, 440.0f, nullptr, nullptr); // not a formant type
    EXPECT_EQ (buf[10], 0.5f);
    const std::vector<float> none (64, 0.0f);
    m->filter (buf.data(), 64, 21, 440.0f, none.data(), nullptr); // no wet amount
    EXPECT_EQ (buf[10], 0.5f);
    EXPECT_GT (peak_through (*m, 800.0), 10.0f * peak_through (*m, 6000.0));
}
