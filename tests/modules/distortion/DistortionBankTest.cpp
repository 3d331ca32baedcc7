// The Distortion module with a warp wave bank in the shape's place: the first bank fades in from
// the shape's own result, then the bank's transfer curve alone shapes the signal.
#include "DistortionTestSupport.h"
#include "modules/distortion/DistortionBank.h"
#include "modules/wavebank/WarpBankTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace dist_test;

namespace
{
bool copy_falling_ramp (void const*, SORBEL_WarpSnapshot& snapshot)
{
    static const std::vector<wavebank_test::ShapeDraft> shapes { wavebank_test::ramp_down() };
    wavebank_test::fill_snapshot (snapshot, shapes);
    return true;
}
}

TEST (DistortionBank, BankCurveFadesInFromTheShapeThenReplacesIt)
{
    using Bank = SORBEL_WarpOscBank;
    std::atomic<bool> notify { false };
    Bank bank (wavebank_test::plain_sampler(), &notify);

    Vorlo_FX_Distortion d (44100.0f, 0.0f, &tables());
    auto shape = identity(); // the shape gives x, the bank's falling ramp 1 - x
    warm_up (d, shape.get());

    const float one = 1.0f;
    std::vector<float> l (64), r (64);
    const auto block = [&]
    {
        bank.begin_block (Bank::kMorphLinear, 64, true);
        bank.request_build ({ 1, 1 }, copy_falling_ramp, nullptr);
        bank.adopt_published (44100.0);
        bank.fill_block_locations (0.0f, nullptr, 0, 0.0f);
        std::fill (l.begin(), l.end(), 0.25f);
        std::fill (r.begin(), r.end(), -0.25f);
        std::unique_ptr<NIRD_SHAPE_Store> display (d.filter (l.data(), r.data(), shape.get(), 1.0f, false, 1.0, &one, 0,
                                                             true, 1.0f, &one, 0, true, 64, &bank));
        bank.end_block();
    };

    bool adopted = false;
    for (int tries = 0; tries < 20000 && ! adopted; ++tries)
    {
        const int before = bank.has_current() ? 1 : 0;
        block();
        if (before == 0 && bank.has_current())
        {
            adopted = true; // this block started the 441-sample fade from the shape's result
            for (int i = 0; i < 64; ++i)
            {
                const float w = (float) (i + 1) / 441.0f;
                EXPECT_NEAR (l[(size_t) i], w * 0.75f + (1 - w) * 0.25f, 1e-5f) << i;
                EXPECT_NEAR (r[(size_t) i], -l[(size_t) i], 1e-6f) << i;
            }
        }
        else
        {
            EXPECT_FLOAT_EQ (l[10], 0.25f); // no bank yet: the shape
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    }
    ASSERT_TRUE (adopted);

    for (int k = 0; k < 8; ++k) // past the fade: the bank alone
        block();
    EXPECT_FLOAT_EQ (l[30], 0.75f);
    EXPECT_FLOAT_EQ (r[30], -0.75f);
}

TEST (DistortionBank, TheBanksCurveReadAsABlockIsEachSamplesRead)
{
    // The bank's curve in the shape's place is read a run at a time; each value must be the one
    // the bank gives that sample alone, with the shape's own value as the fallback while the
    // first bank fades in. A twin without the bank gives the shape's values. Inputs sweep past
    // the folds (both signs, past 4 after the drive) and the call is one float off alignment.
    // At the base rate a call shorter than one run; in the 16x pass (sixteen sub-samples per
    // bank position) four whole runs.
    using Bank = SORBEL_WarpOscBank;
    struct Case
    {
        int per, n;
    };
    for (const Case c : { Case { 1, 61 }, Case { 16, 1024 } })
    {
        SCOPED_TRACE (c.per);
        const int n = c.n;
        const double rate_ratio = 1.0 / c.per;
        std::atomic<bool> notify { false };
        Bank bank (wavebank_test::plain_sampler(), &notify);
        Vorlo_FX_Distortion d (44100.0f, 0.0f, &tables()), twin (44100.0f, 0.0f, &tables());
        auto shape = wavy (4, 0.9f);
        shape->SP = 2.5f;
        auto twin_shape = wavy (4, 0.9f);
        twin_shape->SP = 2.5f;
        warm_up (d, shape.get());
        warm_up (twin, twin_shape.get());

        const float one = 1.0f;
        std::vector<float> l ((size_t) n + 1), r ((size_t) n + 1), tl ((size_t) n + 1), tr ((size_t) n + 1);
        int checked_fading = 0, checked_alone = 0;
        for (int block = 0; block < 20000 && checked_alone < 6; ++block)
        {
            bank.begin_block (Bank::kMorphLinear, (n + c.per - 1) / c.per, true);
            bank.request_build ({ 1, 1 }, copy_falling_ramp, nullptr);
            bank.adopt_published (44100.0);
            bank.fill_block_locations (0.0f, nullptr, 0, 0.0f);
            for (int i = 0; i < n; ++i)
            {
                l[(size_t) i + 1] = tl[(size_t) i + 1] = 1.7f * std::sin (0.37f * (float) (i + block));
                r[(size_t) i + 1] = tr[(size_t) i + 1] = -0.9f * std::cos (0.23f * (float) (i + block));
            }
            const bool ready = sorbel::distortion::bank_has_curves (&bank);
            const bool alone = sorbel::distortion::bank_fades_in_alone (&bank);
            std::vector<float> expected_l ((size_t) n), expected_r ((size_t) n);
            std::unique_ptr<NIRD_SHAPE_Store> shown (twin.filter (tl.data() + 1, tr.data() + 1, twin_shape.get(), 1.0f, false,
                                                                  rate_ratio, &one, 0, true, 1.0f, &one, 0, true, n, nullptr));
            for (int i = 0; i < n; ++i)
            {
                const auto at = [&] (const std::vector<float>& in, const std::vector<float>& own) {
                    return sorbel::distortion::bank_transfer (&bank, in[(size_t) i + 1], i / c.per,
                                                              alone ? own[(size_t) i + 1] : 0.0f, 1.0f);
                };
                expected_l[(size_t) i] = ready ? at (l, tl) : tl[(size_t) i + 1];
                expected_r[(size_t) i] = ready ? at (r, tr) : tr[(size_t) i + 1];
            }
            std::unique_ptr<NIRD_SHAPE_Store> display (d.filter (l.data() + 1, r.data() + 1, shape.get(), 1.0f, false, rate_ratio,
                                                                 &one, 0, true, 1.0f, &one, 0, true, n, &bank));
            bank.end_block();
            for (int i = 0; i < n; ++i)
            {
                ASSERT_EQ (l[(size_t) i + 1], expected_l[(size_t) i]) << block << " " << i;
                ASSERT_EQ (r[(size_t) i + 1], expected_r[(size_t) i]) << block << " " << i;
            }
            if (ready)
                ++(alone ? checked_fading : checked_alone);
            else
                std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
        EXPECT_GT (checked_fading, 0);
        EXPECT_EQ (checked_alone, 6);
    }
}
