// The reverberator, the reverb module with its tone filter, and DeviDidi: colour, size mapping,
// freeze, silence after the tail, tap placement, all-pass lengths and the clearing on changes.
#include "ClassicTestSupport.h"

#include "modules/classic/ToneFilter.h"
#include "modules/classic/Vorlo_FX_Freeverb.h"
#include "modules/classic/Vorlo_FX_Reverb.h"
#include "modules/classic/revmodel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using classic_test::amplitude_at;
using FxStream = sorbel::classic::FxStream;

// The model is passed by reference and keeps its state, so a second call continues the tail of the
// first. The freeze test relies on that; the signal itself is a copy, and the caller's input stays
// intact.
std::vector<float> run_model (revmodel& model, std::vector<float> s)
{
    for (size_t pos = 0; pos < s.size(); pos += 64)
        model.processmono (s.data() + pos, (int) std::min<size_t> (64, s.size() - pos));
    return s;
}

struct DeviDidiDriver
{
    explicit DeviDidiDriver (double rate) : reverb (rate) { reverb.set_Samplerate (rate); }

    // run() reads these afresh for each block, so a test changes a control by writing the member
    // between two runs. Only send and dry_wet go in as streams; the others are plain values.
    float size = 0.0f, send = 1.0f, color = 0.5f, rnd[4] = { 0.5f, 0.5f, 0.5f, 0.5f }, dry_wet = 1.0f;

    void run (std::vector<float>& l, std::vector<float>& r)
    {
        for (size_t pos = 0; pos < l.size(); pos += 64)
            reverb.filter (l.data() + pos, r.data() + pos, (int) std::min<size_t> (64, l.size() - pos),
                           size, { &send, 0 }, color, rnd[0], rnd[1], rnd[2], rnd[3],
                           { &dry_wet, 0 }, true);
    }

    Vorlo_FX_Reverb reverb;
};
}

TEST (ClassicReverb, ColourBlendsLowDryAndHigh)
{
    const double rate = 44100.0;
    struct Case { float color; double freq; double lo, hi; };
    // lo and hi bound the gain at each frequency. The outer colours keep one end of the spectrum
    // and must bring the other below 0.05, while 0.5 must leave both at 1.
    for (const auto c : { Case { 0.5f, 100.0, 1.0, 1.0 }, Case { 0.5f, 8000.0, 1.0, 1.0 },
                          Case { 0.0f, 100.0, 0.9, 1.3 }, Case { 0.0f, 8000.0, 0.0, 0.05 },
                          Case { 1.0f, 100.0, 0.0, 0.05 }, Case { 1.0f, 8000.0, 0.7, 1.5 } })
    {
        sorbel::classic::ToneFilter tone;
        tone.set_color (c.color, rate);
        const auto in = classic_test::sine (c.freq, rate, 44100, 0.25f);
        std::vector<float> out (in.size());
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = tone.process (0, in[i]);
        if (c.color == 0.5f)
        {
            // The tolerance is far below the spacing of floats near 0.25, about 1e-8, so for all
            // but the tiniest samples this demands exact equality.
            for (size_t i = 0; i < in.size(); ++i)
                ASSERT_NEAR (out[i], in[i], 1e-15f) << "transparent at " << c.freq;
        }
        const double gain = amplitude_at (out, c.freq, rate, 22050, 22050) / 0.25;
        // The 1e-6 leaves room for rounding in the measurement, needed where both bounds are 1.
        EXPECT_GE (gain, c.lo - 1e-6) << c.color << " " << c.freq;
        EXPECT_LE (gain, c.hi + 1e-6) << c.color << " " << c.freq;
    }
}

TEST (ClassicReverb, SizeSetsRoomAndWetGain)
{
    struct Case { float size; float room; float wet1; };
    // Both mappings are linear: room is 0.7 + 0.28 * size and wet gain 1.5 + 1.5 * size, so a size
    // of 0.5 gives 0.84 and 2.25.
    for (const auto c : { Case { 0.0f, 0.7f, 1.5f }, Case { 1.0f, 0.98f, 3.0f }, Case { 0.5f, 0.84f, 2.25f } })
    {
        Vorlo_FX_Freeverb reverb (44100.0);
        reverb.set_Samplerate (44100.0);
        std::vector<float> l (64, 0.0f), r (64, 0.0f);
        const float mix = 1.0f;
        // One silent block is enough, because the size reaches the two models through filter();
        // they are read only after it.
        reverb.filter (l.data(), r.data(), 64, c.size, 0.5f, { &mix, 0 }, true);
        for (int side = 0; side < 2; ++side)
        {
            EXPECT_FLOAT_EQ (reverb.get_model (side).roomsize1, c.room) << c.size;
            EXPECT_FLOAT_EQ (reverb.get_model (side).wet1, c.wet1) << c.size;
        }
    }
}

TEST (ClassicReverb, WidthScalesTheMonoOutput)
{
    revmodel full, narrow;
    // Setting width does nothing to the gains until update() derives them again. The factor 0.5
    // below fits Freeverb's wet * (width / 2 + 0.5) for widths 0 and 1.
    narrow.width = 0.0f;
    narrow.update();
    const auto in = classic_test::noise (4096, 11);
    const auto a = run_model (full, in);
    const auto b = run_model (narrow, in);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_FLOAT_EQ (b[i], 0.5f * a[i]);
}

TEST (ClassicReverb, FreezeHoldsTheTailAndTakesNoInput)
{
    revmodel fed, quiet;
    const auto in = classic_test::noise (8192, 13);
    // Both models get the same history, so that they hold identical tails when they are frozen and
    // any later difference can only come from the new input.
    run_model (fed, in);
    run_model (quiet, in);
    for (auto* m : { &fed, &quiet })
    {
        // The order matters: mode has to be set and applied before mute(), which would otherwise
        // clear the tail that the rest of the test listens to.
        m->mode = 1.0f;
        m->update();
        m->mute(); // kept in freeze mode
    }
    const auto a = run_model (fed, classic_test::noise (8192, 17));
    const auto b = run_model (quiet, std::vector<float> (8192, 0.0f));
    EXPECT_EQ (a, b);
    // Two silent outputs would be equal as well, so this makes sure that the frozen tail is still
    // sounding.
    EXPECT_GT (classic_test::rms (a, 4096, 4096), 1e-3);
}

TEST (ClassicReverb, SilenceAfterTheTailIsExactlyZero)
{
    // With a transparent colour nothing but the reverberator holds sound, and its flushing takes
    // it to exact zeros; another colour leaves the tone filter's last bits far below audibility.
    struct Case { float color; float limit; };
    for (const auto c : { Case { 0.5f, 0.0f }, Case { 0.3f, 1e-20f } })
    {
        Vorlo_FX_Freeverb reverb (44100.0);
        reverb.set_Samplerate (44100.0);
        const float mix = 0.7f;
        auto l = classic_test::noise (44100, 19), r = classic_test::noise (44100, 23);
        // One second of noise is followed by 19 seconds of silence. At size 0 the room is at its
        // smallest value, 0.7, so the tail has time to die away before the last second is checked.
        l.resize (44100 * 20, 0.0f);
        r.resize (44100 * 20, 0.0f);
        for (size_t pos = 0; pos < l.size(); pos += 64)
            reverb.filter (l.data() + pos, r.data() + pos, (int) std::min<size_t> (64, l.size() - pos),
                           0.0f, c.color, { &mix, 0 }, true);
        EXPECT_GT (classic_test::rms (l, 44100, 4410), 1e-4); // the tail was there
        for (size_t i = l.size() - 44100; i < l.size(); ++i)
        {
            ASSERT_LE (std::fabs (l[i]), c.limit) << c.color << " " << i;
            ASSERT_LE (std::fabs (r[i]), c.limit) << c.color << " " << i;
        }
    }
}

TEST (ClassicDeviDidi, TapsSitNearTwentyTwoThousandSamplesReadModuloTheTapLine)
{
    DeviDidiDriver d (44100.0);
    EXPECT_EQ (d.reverb.get_tap_length (0, 0), 22067);
    // The taps on both sides are spread over at most 21 samples above the shortest, so none can
    // arrive before tap 0 on the left.
    for (int k = 0; k < Vorlo_FX_Reverb::kTaps; ++k)
        for (int side = 0; side < 2; ++side)
        {
            EXPECT_GE (d.reverb.get_tap_length (side, k), 22067);
            EXPECT_LE (d.reverb.get_tap_length (side, k), 22067 + 21);
        }

    // An impulse leaves the taps 22067 mod 8192 = 5683 samples later.
    std::vector<float> fade_l (256, 0.0f), fade_r (256, 0.0f);
    // A short silent run comes first, so that the impulse does not fall into the start of the
    // module's fade.
    d.run (fade_l, fade_r);
    std::vector<float> l (8192, 0.0f), r (8192, 0.0f);
    l[0] = r[0] = 1.0f;
    d.run (l, r);
    // 22067 is 2 * 8192 + 5683, which gives the first possible arrival. The exact zeros before it
    // also show that no dry signal leaks through at a fully wet mix.
    for (size_t i = 0; i < 5683; ++i)
        ASSERT_EQ (l[i], 0.0f) << i;
    EXPECT_NE (l[5683], 0.0f);
}

TEST (ClassicDeviDidi, SizeSetsTheAllPassLengths)
{
    struct Case { float size; int side; std::array<int64_t, 4> lengths; };
    // The right side's lengths differ slightly from the left's at the same size, which keeps the
    // two channels from ringing alike. They are read after one block, since filter() is what
    // receives the size.
    for (const auto& c : { Case { 0.0f, 0, { 3, 5, 7, 11 } }, Case { 0.0f, 1, { 3, 6, 8, 13 } },
                           Case { 1.0f, 0, { 5181, 9643, 13300, 20248 } } })
    {
        DeviDidiDriver d (44100.0);
        d.size = c.size;
        std::vector<float> l (64, 0.0f), r (64, 0.0f);
        d.run (l, r);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ (d.reverb.get_stage_length (c.side, k), c.lengths[(size_t) k]) << c.size << " " << k;
    }
}

TEST (ClassicDeviDidi, AnySizeOrSpreadChangeClearsTheMemory)
{
    // Index 0 "Size", 1..4 the spread controls; -1 changes nothing.
    for (int changed = -1; changed <= 4; ++changed)
    {
        DeviDidiDriver d (44100.0);
        d.size = 0.3f;
        auto l = classic_test::noise (16384, 29), r = classic_test::noise (16384, 31);
        d.run (l, r);

        if (changed == 0)
            d.size = 0.31f;
        else if (changed > 0)
            d.rnd[changed - 1] = 0.2f;
        // 16384 samples are two full turns of the 8192-sample tap line, so anything left in it
        // would be read out. The sum must be exactly 0, even for a size step as small as 0.30 to
        // 0.31.
        std::vector<float> ql (16384, 0.0f), qr (16384, 0.0f);
        d.run (ql, qr);
        const double tail = classic_test::rms (ql, 0, ql.size()) + classic_test::rms (qr, 0, qr.size());
        if (changed < 0)
            EXPECT_GT (tail, 1e-3);
        else
            EXPECT_EQ (tail, 0.0) << changed;
    }
}
