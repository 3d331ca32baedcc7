// Distortion module, stereo entry: transfer law and fold, phase bend, curve crossfade, enable
// fade (also around the 16x pass), mix laws, bypass, silence skip, quiet blocks, display curves,
// aliasing of the 16x pass, piecewise long calls and unaligned buffers.
#include "DistortionTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

using namespace dist_test;

namespace
{
std::unique_ptr<Vorlo_FX_Distortion> make (double rate = 44100.0, int max_block = Vorlo_FX_Distortion::kDefaultMaxOversampledBlock)
{
    auto d = std::make_unique<Vorlo_FX_Distortion> ((float) rate, 0.0f, &tables(), max_block);
    d->set_Samplerate (rate);
    return d;
}

// Shapes `inputs` after the enable fade and returns the result of the left channel (the right
// channel carries the negated input and must give the negated result).
std::vector<float> shaped (NIRD_SHAPE_Store* shape, const std::vector<float>& inputs, const Opts& o = {})
{
    auto d = make();
    warm_up (*d, shape, o);
    auto l = inputs;
    std::vector<float> r (inputs.size());
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = -inputs[i];
    run (*d, l.data(), r.data(), (int) l.size(), shape, o);
    for (size_t i = 0; i < r.size(); ++i)
    {
        if (std::isfinite (inputs[i]))
        {
            EXPECT_FLOAT_EQ (r[i], -l[i]) << "odd symmetry at " << inputs[i];
        }
    }
    return l;
}
}

TEST (DistortionModule, TransferFollowsShapeAndFoldsPastFullScale)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { float sp, x, y; };
    const Case cases[] = {
        { 1, 0.25f, 0.25f }, { 1, -0.7f, -0.7f }, { 1, 1.0f, 1.0f }, { 1, -1.0f, -1.0f },
        { 1, 1.5f, 0.5f }, { 1, 2.5f, -0.5f }, { 1, -1.5f, -0.5f }, { 1, 5.0f, 1.0f },
        { 1, 3.0f, -1.0f }, { 1, 4.0f, 0.0f }, { 1, 9.5f, 0.5f }, { 1, inf, 0.0f }, { 1, nan, 0.0f },
        // SP drives the audio path unclamped: 3 folds a full-scale input three quarter-waves deep.
        { 3, 1.0f, -1.0f }, { 3, 0.5f, 0.5f }, { 3, -0.5f, -0.5f }, { 0.5f, 1.0f, 0.5f },
    };
    for (const auto& c : cases)
    {
        auto shape = identity (c.sp);
        const auto out = shaped (shape.get(), { 0.2f, c.x, 0.2f });
        EXPECT_NEAR (out[1], c.y, 1e-6f) << "SP " << c.sp << " x " << c.x;
    }
}

TEST (DistortionModule, PhaseBendActsBelowHalfPhaseOnly)
{
    // s = clamp((ST * strength + 1) / 2): 1 bends the first half of each quarter-wave.
    const float bent = 0.5f * tables().get_Y_01_from_X_01_DATA (0.5f, 0, 1, 0, 1, 0.0f, 1.0f, 1, 1);
    ASSERT_GT (std::fabs (bent - 0.25f), 0.01f);
    struct Case { float st, strength, x, y; };
    for (const Case c : { Case { 1, 1, 0.25f, bent }, Case { 1, 1, 0.75f, 0.75f }, Case { 1, 1, 1.75f, bent },
                          Case { 0, 1, 0.25f, 0.25f }, Case { 1, 0, 0.25f, 0.25f } })
    {
        auto shape = identity (1.0f, c.st);
        Opts o;
        o.strength = c.strength;
        const auto out = shaped (shape.get(), { 0.9f, c.x, 0.9f }, o);
        EXPECT_NEAR (out[1], c.y, 2e-4f) << "ST " << c.st << " strength " << c.strength << " x " << c.x;
    }
}

TEST (DistortionModule, OnlyTheChangedMarkRenewsTheCurveWithASixteenSampleCrossfade)
{
    auto d = make();
    auto a = line_to (0.2f), b = line_to (0.8f), c = line_to (0.4f);
    warm_up (*d, a.get());

    // A different store without the mark: the cached curve stays.
    std::vector<float> l (64, 0.5f), r (64, 0.5f);
    run (*d, l.data(), r.data(), 64, b.get());
    EXPECT_FLOAT_EQ (l[63], 0.1f);

    // The mark starts a crossfade of 16 samples at 44.1 kHz, taken up and cleared.
    Vorlo_FX_Distortion::set_changed_mark (b.get(), 1.0f);
    std::fill (l.begin(), l.end(), 0.5f);
    r = l;
    run (*d, l.data(), r.data(), 64, b.get());
    EXPECT_EQ (Vorlo_FX_Distortion::get_changed_mark (b.get()), 0.0f);
    for (int i = 0; i < 64; ++i)
    {
        const float q = std::min (1.0f, (float) i / 16.0f);
        EXPECT_NEAR (l[(size_t) i], (1 - q) * 0.1f + q * 0.4f, 1e-5f) << i;
    }

    // A change arriving mid-crossfade waits for its end.
    Vorlo_FX_Distortion::set_changed_mark (a.get(), 1.0f);
    std::fill (l.begin(), l.end(), 0.5f);
    r = l;
    run (*d, l.data(), r.data(), 8, a.get());          // crossfade to a, half way
    Vorlo_FX_Distortion::set_changed_mark (c.get(), 1.0f);
    run (*d, l.data() + 8, r.data() + 8, 8, c.get());  // c arrives: a's crossfade runs on
    EXPECT_EQ (Vorlo_FX_Distortion::get_changed_mark (c.get()), 1.0f);
    EXPECT_NEAR (l[15], (1 - 15 / 16.0f) * 0.4f + 15 / 16.0f * 0.1f, 1e-5f);
    run (*d, l.data() + 16, r.data() + 16, 48, c.get()); // now c is taken up
    EXPECT_EQ (Vorlo_FX_Distortion::get_changed_mark (c.get()), 0.0f);
    EXPECT_NEAR (l[63], 0.2f, 1e-5f);
}

TEST (DistortionModule, EnableFadeIsTwoHundredSamplesAlsoAroundTheOversampledPass)
{
    for (bool x4 : { false, true })
    {
        auto d = make();
        auto shape = line_to (0.5f);
        Opts o;
        o.x4 = x4;
        EXPECT_EQ (d->get_enable_level(), 0.0f);

        // Fading in: 150 samples leave it short of 1, 200 reach it.
        std::vector<float> l (50, 0.8f), r (50, 0.8f);
        run (*d, l.data(), r.data(), 50, shape.get(), o);
        if (! x4) // first sample: 0.005 of the shaped 0.4, 0.995 of the dry 0.8
        {
            EXPECT_NEAR (l[0], 0.005f * 0.4f + 0.995f * 0.8f, 1e-6f);
        }
        for (int k = 1; k < 4; ++k)
        {
            EXPECT_LT (d->get_enable_level(), 1.0f) << x4;
            std::fill (l.begin(), l.end(), 0.8f);
            r = l;
            run (*d, l.data(), r.data(), 50, shape.get(), o);
        }
        EXPECT_EQ (d->get_enable_level(), 1.0f) << x4;
        EXPECT_NEAR (l[49], 0.4f, 1e-3f) << x4;

        // Fading out over 200 samples, then the calls leave the buffers untouched.
        o.on = false;
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_GT (d->get_enable_level(), 0.0f) << x4;
            std::fill (l.begin(), l.end(), 0.8f);
            r = l;
            run (*d, l.data(), r.data(), 50, shape.get(), o);
        }
        EXPECT_EQ (d->get_enable_level(), 0.0f) << x4;
        auto in = sine (64, 0.05, 0.7f);
        auto ll = in, rr = in;
        EXPECT_EQ (run (*d, ll.data(), rr.data(), 64, shape.get(), o), nullptr);
        EXPECT_EQ (ll, in) << x4;
        EXPECT_EQ (rr, in) << x4;
    }
}

TEST (DistortionModule, WetLevelAndDryWetLaws)
{
    auto shape = line_to (0.5f); // shaped = x / 2
    struct Case { float mix, wet, gain; };
    for (const Case c : { Case { 0.5f, 1, 1.5f }, Case { 0, 1, 1 }, Case { 1, 1, 0.5f }, Case { 1, 0, 0 },
                          Case { 0.25f, 1, 1.25f }, Case { 0.5f, 0.5f, 1.25f }, Case { 0.75f, 1, 1.0f } })
    {
        Opts o;
        o.mix = c.mix;
        o.wet = c.wet;
        const auto out = shaped (shape.get(), { 0.3f, -0.6f, 0.3f }, o);
        EXPECT_NEAR (out[1], -0.6f * c.gain, 1e-6f) << c.mix << " " << c.wet;
    }

    // Per-sample streams follow every sample.
    auto d = make();
    warm_up (*d, shape.get());
    std::vector<float> mix (64), wet (64), l (64, 0.4f), r (64, 0.4f);
    for (int i = 0; i < 64; ++i)
    {
        mix[(size_t) i] = (float) i / 63.0f;
        wet[(size_t) i] = 1.0f - (float) i / 126.0f;
    }
    d->filter (l.data(), r.data(), shape.get(), 1, false, 1.0, wet.data(), 1, true, 1, mix.data(), 1, true, 64, nullptr);
    for (int i = 0; i < 64; ++i)
    {
        const float m = mix[(size_t) i];
        const float expect = 0.2f * wet[(size_t) i] * std::min (1.0f, 2 * m) + 0.4f * std::min (1.0f, 2 - 2 * m);
        EXPECT_NEAR (l[(size_t) i], expect, 1e-6f) << i;
    }
}

TEST (DistortionModule, BypassLeavesSignalUnshapedButStillMixed)
{
    auto shape = line_to (0.5f);
    for (bool x4 : { false, true })
    {
        Opts o;
        o.shaping = false;
        o.x4 = x4;       // "x4" does nothing without shaping
        o.wet = 0.0f;    // skipped without shaping
        o.mix = 0.5f;    // wet and dry both at full level
        const auto out = shaped (shape.get(), { 0.3f, -0.6f, 0.3f }, o);
        EXPECT_FLOAT_EQ (out[1], -1.2f) << x4;
    }
}

TEST (DistortionModule, SilentEndedCallsAreSkippedUntilTheCounterFills)
{
    auto d = make(); // the same rate again keeps the construction step: rate / 11289600
    auto shape = line_to (0.5f);
    warm_up (*d, shape.get());
    const auto processed_calls = [&]
    {
        std::vector<int> which;
        for (int k = 1; k <= 64; ++k)
        {
            std::vector<float> l (64, 0.5f), r (64, 0.5f);
            l[0] = l[63] = r[0] = r[63] = 0.0f;
            run (*d, l.data(), r.data(), 64, shape.get());
            if (l[10] != 0.5f)
                which.push_back (k);
        }
        return which;
    };
    EXPECT_EQ (processed_calls(), (std::vector<int> { 32, 64 }));

    d->set_Samplerate (48000.0); // a real change: rate / 2822400 from then on
    d->set_Samplerate (44100.0);
    EXPECT_EQ (processed_calls(), (std::vector<int> { 8, 16, 24, 32, 40, 48, 56, 64 }));
}

TEST (DistortionModule, QuietBlocksAreNotShaped)
{
    // This shape starts at 0.5: shaping near-silence would add an offset.
    auto shape = store_of ({ { 0.0f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f } });
    auto quiet = shaped (shape.get(), { 5e-5f, -9e-5f, 5e-5f });
    EXPECT_EQ (quiet, (std::vector<float> { 5e-5f, -9e-5f, 5e-5f }));
    auto loud = shaped (shape.get(), { 5e-5f, 2e-4f, 5e-5f });
    EXPECT_NEAR (loud[0], 0.5f, 1e-3f);
}

TEST (DistortionModule, DisplayCurvesAfterClearCarryTheFoldedCurveAndReadouts)
{
    auto d = make();
    auto shape = store_of ({ { 0.0f, 0.0f, 0.8f, 0.3f, 0.6f, 0.7f }, { 0.6f, 0.7f, 0.2f, 0.9f, 1.0f, 1.0f } });
    shape->SP = 2.0f;

    // The constructor asks for no refresh: the first call returns the curve of the first build.
    std::vector<float> l = sine (64, 0.01, 0.6f), r = l;
    EXPECT_NE (run (*d, l.data(), r.data(), 64, shape.get()), nullptr);
    warm_up (*d, shape.get());
    EXPECT_EQ (run (*d, l.data(), r.data(), 64, shape.get()), nullptr);
    EXPECT_EQ (run (*d, l.data(), r.data(), 64, nullptr), nullptr);

    d->Clear_Buffers();
    std::vector<std::unique_ptr<NIRD_SHAPE_Store>> got;
    for (int k = 0; k < 4; ++k)
    {
        l = sine (64, 0.01, 0.6f);
        r = l;
        got.push_back (run (*d, l.data(), r.data(), 64, shape.get()));
    }
    ASSERT_NE (got[0], nullptr);
    ASSERT_NE (got[1], nullptr);
    ASSERT_NE (got[2], nullptr);
    EXPECT_EQ (got[3], nullptr);

    auto& display = *got[2];
    EXPECT_EQ (Vorlo_FX_Distortion::get_display_repeat (&display), 2.0f);
    EXPECT_GT (Vorlo_FX_Distortion::get_display_input_level (&display), 0.1f);
    EXPECT_LE (Vorlo_FX_Distortion::get_display_input_level (&display), 0.6f);
    EXPECT_GE (Vorlo_FX_Distortion::get_display_output_level (&display), 0.0f);
    // The curve is the module's transfer curve without the bend, over input and output -1..1.
    for (int i = 0; i <= 100; ++i)
    {
        const float x = (float) i / 100.0f;
        EXPECT_NEAR (display.get_value_at_X_Position (x, &tables()), d->get_display_curve_01 (x, true, shape.get()), 3e-3f) << x;
    }
}

TEST (DistortionModule, OversampledPassStaysBandLimited)
{
    // A 5 kHz sine folded hard (SP 3): its harmonics above 22 kHz alias straight back at the base
    // rate, but not through the 16x pass.
    constexpr int l2 = 13, n = 1 << l2, bin = 929, lead = 2048;
    auto shape = identity (3.0f);
    const auto alias_db = [&] (bool x4)
    {
        auto d = make();
        Opts o;
        o.x4 = x4;
        auto in = sine (lead + n, (double) bin / n, 0.9f);
        auto l = in, r = in;
        for (int k = 0; k < (lead + n) / 64; ++k)
            run (*d, l.data() + 64 * k, r.data() + 64 * k, 64, shape.get(), o);
        const auto p = power_spectrum (std::vector<float> (l.begin() + lead, l.end()), l2);
        double harmonic = 0, alias = 0;
        for (int k = 8; k < n / 2; ++k)
        {
            const bool near_harmonic = std::abs (k - bin) <= 6 || std::abs (k - 3 * bin) <= 6;
            (near_harmonic ? harmonic : alias) += p[(size_t) k];
        }
        return 10.0 * std::log10 (alias / harmonic);
    };
    const double plain = alias_db (false), oversampled = alias_db (true);
    EXPECT_GT (plain, -40.0); // the measurement sees the base-rate aliasing
    EXPECT_LT (oversampled, -60.0);
    EXPECT_LT (oversampled, plain - 40.0);
}

TEST (DistortionModule, LongCallsRunInPiecesAndBuffersNeedNoAlignment)
{
    auto shape = identity (2.0f);
    const auto in = sine (1000, 0.013, 0.8f);
    std::vector<float> whole, pieces, unaligned;
    for (int variant = 0; variant < 3; ++variant)
    {
        auto d = variant == 1 ? make (44100.0, 64) : make();
        Opts o;
        o.x4 = true;
        warm_up (*d, shape.get(), o);
        std::vector<float> storage (in.size() + 4), right (in.size() + 4);
        float* l = storage.data() + (variant == 2 ? 1 : 0); // one float off the allocation's alignment
        float* r = right.data() + (variant == 2 ? 1 : 0);
        std::copy (in.begin(), in.end(), l);
        std::copy (in.begin(), in.end(), r);
        run (*d, l, r, (int) in.size(), shape.get(), o);
        (variant == 0 ? whole : variant == 1 ? pieces : unaligned).assign (l, l + in.size());
    }
    for (size_t i = 0; i < in.size(); ++i)
    {
        ASSERT_NEAR (pieces[i], whole[i], 1e-5f) << i;
        ASSERT_EQ (unaligned[i], whole[i]) << i;
    }
    EXPECT_GT (std::abs (whole[500] - in[500]), 1e-3f); // and it was shaped
}

TEST (DistortionModule, RandomDrivingStaysFinite)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    auto d = make (96000.0);
    std::vector<std::unique_ptr<NIRD_SHAPE_Store>> shapes;
    for (int s = 0; s < 4; ++s)
    {
        auto shape = std::make_unique<NIRD_SHAPE_Store>();
        float x = 0, y = u (rng);
        for (int k = 1; k <= 5; ++k)
        {
            const float x2 = k == 5 ? 1.0f : x + 0.2f * u (rng) + 0.01f, y2 = u (rng);
            shape->push_segment ({ x, y, u (rng), u (rng), x2, y2 });
            x = x2;
            y = y2;
        }
        shape->SP = 0.5f + 63.0f * u (rng);
        shape->ST = 2 * u (rng) - 1;
        shapes.push_back (std::move (shape));
    }
    for (int call = 0; call < 3000; ++call)
    {
        auto* shape = call % 97 == 0 ? nullptr : shapes[(size_t) (call / 50) % shapes.size()].get();
        if (shape != nullptr && call % 13 == 0)
            Vorlo_FX_Distortion::set_changed_mark (shape, 1.0f);
        if (call % 500 == 250)
            d->Clear_Buffers();
        Opts o;
        o.strength = u (rng);
        o.x4 = (call / 40) % 2 == 1;
        o.on = (call / 300) % 4 != 3;
        o.mix = u (rng);
        o.wet = 2 * u (rng);
        const int n = 1 + (int) (63 * u (rng));
        std::vector<float> l ((size_t) n), r ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            l[(size_t) i] = 40.0f * (u (rng) - 0.5f);
            r[(size_t) i] = call % 7 == 0 ? 0.0f : u (rng) - 0.5f;
        }
        run (*d, l.data(), r.data(), n, shape, o);
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE (std::isfinite (l[(size_t) i]) && std::isfinite (r[(size_t) i])) << call;
    }
}
