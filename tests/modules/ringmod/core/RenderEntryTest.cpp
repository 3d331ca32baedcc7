// The voice render entry around the core: preparation once per start, the partner oscillator
// mixed back as the dry part, the modulation-amount glide in 8-sample steps, the formant
// micro-filter, and mode 0's inline curve path with its curve modulation.
#include "CoreRig.h"

#include <gtest/gtest.h>

using namespace core_test;

namespace
{
constexpr double kF = 375.0;

SORBEL_WarpCurveVoiceValues modulation (int target, float amount)
{
    SORBEL_WarpCurveVoiceValues v;
    v.active = true;
    v.modulation_target = target;
    v.modulation_amount = amount;
    return v;
}

// A voice (hz, wave) through the formant micro-filter of `type` in `mode`, and the same voice
// without it.
struct FormantPair
{
    Rig r, ref;
    std::unique_ptr<NIRD_SHAPE_Store> shape = identity();
    SORBEL_WarpCurveVoiceValues v;

    FormantPair (int mode, int type, float position, double hz = kF, int wave = 0)
        : r (hz, kRate, wave), ref (hz, kRate, wave)
    {
        for (auto* x : { &r, &ref })
        {
            x->call.shape = shape.get();
            x->call.mode = mode;
        }
        v.active = true;
        v.formant_type = type;
        v.formant_position = position;
        r.call.values = &v;
        r.call.formant_position = { &v.formant_position, 0 };
    }
};

double mean (const std::vector<float>& x, size_t from)
{
    double s = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        s += x[i];
    return s / (double) (x.size() - from);
}
}

TEST (RenderEntry, PreparesOnceUntilTheNextStart)
{
    Rig r;
    auto shape = identity();
    r.call.shape = shape.get();
    r.call.mode = 5;
    r.render (256);
    auto& st = r.state();
    const double phase = st.main_phase, depth = st.smoothed;
    ASSERT_TRUE (st.prepared);
    r.m->SORBEL_prepare_warp_state (r.call.slot, r.call.lane, false);
    EXPECT_EQ (st.main_phase, phase);
    EXPECT_EQ (st.smoothed, depth);
    EXPECT_EQ (st.stored_mode, 5);

    // A light reset, or the voice starting a note, prepares again: the mode state starts over and
    // the modulator takes the reader's phase.
    for (int how = 0; how < 2; ++how)
    {
        if (how == 0)
            r.m->SORBEL_Memset_Zero_LIGHT();
        else
            r.m->core->unprepare_slot (r.call.slot);
        r.m->SORBEL_prepare_warp_state (r.call.slot, r.call.lane, false);
        EXPECT_EQ (st.stored_mode, -1);
        EXPECT_EQ (st.smoothed, 0.0);
        const double reader = (double) r.m->lanes->reader (0, r.call.slot, r.call.lane).get_playback_pos() / (2048.0 * 4294967296.0);
        EXPECT_NEAR (st.main_phase, reader - std::floor (reader), 1e-9);
    }
}

TEST (RenderEntry, PartnerCarriesTheDryPart)
{
    // AM by a constant curve of 0.25: the core alone gives 0.25 x tone; with the partner the level
    // mix is u w min(1, 2a) + min(1, 2 - 2a) p, p the plain tone.
    Rig plain;
    plain.call.core_on = false;
    const double tone = amplitude (plain.render (24000), kF);
    struct Case { float a, w; double gain; };
    for (const auto& c : { Case { 0.0f, 1.0f, 1.0 }, Case { 1.0f, 1.0f, 0.25 }, Case { 0.5f, 0.5f, 1.125 },
                           Case { 1.0f, 0.0f, 0.0 } })
    {
        Rig r;
        auto shape = constant (0.25f);
        r.call.shape = shape.get();
        r.call.mode = 2;
        r.level = c.a;
        r.wet = c.w;
        r.m->core->partner_switch = true;
        const auto out = r.render (24000);
        EXPECT_NEAR (amplitude (out, kF), c.gain * tone, 0.01) << c.a << " " << c.w;
        EXPECT_TRUE (r.state().partner_aligned);
    }
}

TEST (RenderEntry, ModulationAmountGlidesInEightSampleSteps)
{
    Rig r (kF, 44100.0);
    auto shape = triangle();
    r.call.shape = shape.get();
    r.call.mode = 2;
    auto values = modulation (2, 1.0f);
    r.call.values = &values;
    auto& g = r.state().glide;

    r.render (512); // 64 steps of 8 samples
    r.render (16);  // 66 steps: 66 x 8 / 529.2
    EXPECT_NEAR (g.current, 66.0 * 8.0 / 529.2, 1e-5);
    EXPECT_EQ (g.key, 2);
    r.render (8); // the 67th step reaches the target
    EXPECT_EQ (g.current, 1.0f);
    r.render (64);
    EXPECT_EQ (g.current, 1.0f);

    r.call.mode = 4; // a new mode glides again from 0
    r.render (8);
    EXPECT_NEAR (g.current, 8.0 / 529.2, 1e-6);
    EXPECT_EQ (g.last_mode, 4);

    values.modulation_target = 3; // a new target: the old one glides out before the new one in
    r.render (8);
    EXPECT_EQ (g.key, 2);
    EXPECT_EQ (g.current, 0.0f);
    r.render (8);
    EXPECT_EQ (g.key, 3);
    EXPECT_NEAR (g.current, 8.0 / 529.2, 1e-6);
}

TEST (RenderEntry, FormantFilterRunsInTheCoreOrAfterIt)
{
    // The formant types colour the tone through the core's formant stage in modes 0, 2 and 4,
    // through the entry's micro-filter in the other modes; inactive curve values restart the
    // filter.
    for (int mode : { 1, 2 })
    {
        FormantPair f (mode, 21, 0.5f);
        auto& r = f.r;
        auto& v = f.v;
        const auto out = r.render (24000), base = f.ref.render (24000);
        double diff = 0.0;
        for (size_t i = 12000; i < out.size(); ++i)
            diff = std::max (diff, (double) std::abs (out[i] - base[i]));
        EXPECT_GT (diff, 0.05) << mode;
        auto& micro = r.m->micro[(size_t) WarpCoreStore::index (false, r.call.slot, r.call.lane)];
        EXPECT_GE (micro.index[0], 0) << mode;
        v.active = false;
        r.render (64);
        EXPECT_EQ (micro.index[0], -1);
    }
}

// In the core's formant stage a formant type keeps its vowel across the keyboard (its base is
// 440 whatever the voice plays): "Hollow" at its middle treats 800 Hz alike in a 200 Hz and a
// 400 Hz sawtooth. After the core, in the other modes, the same type takes the voice's pitch as
// its base and moves with it.
TEST (RenderEntry, FormantTypesKeepTheirVowelInTheCoreAndFollowThePitchAfterIt)
{
    constexpr int kSawtooth = 78;
    auto response_at_800 = [] (int mode, double voice_hz) {
        FormantPair f (mode, 21, 0.5f, voice_hz, kSawtooth);
        for (auto* x : { &f.r, &f.ref })
        {
            x->call.shaper_on = false;                // mode 0: the formant stage alone
            x->call.amount = mode == 0 ? 1.0f : 0.0f; // mode 1: the plain tone into the micro-filter
        }
        return amplitude (f.r.render (24000), 800.0) / amplitude (f.ref.render (24000), 800.0);
    };
    const double core_low = response_at_800 (0, 200.0), core_high = response_at_800 (0, 400.0);
    EXPECT_NEAR (core_high, core_low, 0.03 * core_low);
    const double after_low = response_at_800 (1, 200.0), after_high = response_at_800 (1, 400.0);
    EXPECT_GT (std::abs (after_high - after_low), 0.1 * after_low) << after_low << " " << after_high;
}

TEST (RenderEntry, CurvePathBiasAndDriveFollowTheirLaws)
{
    Rig plain;
    plain.call.core_on = false;
    const double input = amplitude (plain.render (24000), kF);

    // Forced curve path without modulation: the identity shape passes the tone unchanged.
    {
        Rig r;
        auto shape = identity();
        r.call.shape = shape.get();
        SORBEL_WarpCurveVoiceValues v;
        v.active = v.forcing = true;
        r.call.values = &v;
        const auto out = r.render (24000);
        EXPECT_NEAR (amplitude (out, kF), input, 1e-3);
        EXPECT_LT (amplitude (out, 3 * kF), 1e-4);
    }
    // Target 1 biases the shaper: even harmonics appear, while the bias's own response is taken
    // off and the DC blocker keeps the mean at 0.
    {
        Rig r;
        auto shape = identity (2.0f);
        r.call.shape = shape.get();
        auto v = modulation (1, 1.0f);
        v.forcing = true;
        r.call.values = &v;
        const auto out = r.render (48000);
        EXPECT_GT (amplitude (out, 2 * kF), 0.05);
        EXPECT_LT (std::abs (mean (out, 24000)), 2e-3);
    }
    // Target 2 drives by 2^(3v) and scales the output by its inverse square root; the oversampled
    // path follows the same law.
    for (bool os : { false, true })
    {
        Rig r;
        auto shape = identity();
        r.call.shape = shape.get();
        r.call.oversampled = os;
        r.call.amount = 1.0f / 3.0f; // v = 1/3: drive 2
        auto v = modulation (2, 1.0f);
        v.forcing = true;
        r.call.values = &v;
        const auto out = r.render (24000);
        // The fold of 2 sin at its first two odd harmonics, over sqrt(2).
        struct H { int k; double fold; };
        for (const auto& h : { H { 1, 0.0 }, H { 3, 0.0 } })
        {
            constexpr int steps = 1 << 14;
            double acc = 0.0;
            for (int i = 0; i < steps; ++i)
            {
                const double t = 2.0 * M_PI * (i + 0.5) / steps;
                double u = std::abs (2.0 * input * std::sin (t));
                double y = u <= 1.0 ? u : 2.0 - u;
                acc += (std::sin (t) < 0.0 ? -y : y) * std::sin (h.k * t);
            }
            const double expected = std::abs (2.0 * acc / steps) / std::sqrt (2.0);
            EXPECT_NEAR (amplitude (out, h.k * kF), expected, 0.01) << "os " << os << " h" << h.k;
        }
    }
}
