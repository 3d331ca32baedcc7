// STRING, BODY and MODAL: the string loop's tuning across its range and the level estimate that
// keeps its gain steady as the curve modulation crosses 0; the band-pass sections of BODY and
// MODAL; and the resonator modes heard on rendered audio (amount 0, BODY's gain, MODAL's spread,
// pitches where every resonator is muted, the string's length and its reset on selection).
#include "ModesRig.h"
#include "modules/ringmod/core/ModeMath.h"

#include <gtest/gtest.h>

#include <bit>
#include <complex>
#include <numbers>
#include <random>

#if defined(__linux__)
#include "support/ResidentPages.h"
#endif

using namespace modes_test;

namespace
{
constexpr double kPi = std::numbers::pi;

// Open-loop response of the string's 16 taps at f cycles per sample, from the loop's own reading
// of an impulse written into its line.
std::complex<double> open_loop (double length, const float coef[16], double f)
{
    auto s = std::make_unique<StringRecord>();
    std::copy (coef, coef + 16, s->coef);
    StringTap taps[16];
    make_string_taps (length, taps);
    std::complex<double> acc {};
    const int n = (int) std::ceil (length) + 4;
    for (int i = 0; i < n; ++i)
    {
        float end;
        const float y = string_loop_output (*s, taps, end);
        acc += (double) y * std::polar (1.0, -2.0 * kPi * f * i);
        string_loop_write (*s, i == 0 ? 1.0f : 0.0f);
    }
    // The loop writes its input in the sample it reads: the feedback adds no sample of its own.
    return acc;
}
}

TEST (ResonatorModes, StringLoopResonatesAtMultiplesOfItsLengthAcrossTheRange)
{
    // At harmonic m of the loop the open loop must turn by whole cycles: a phase error d there
    // moves the resonance by d / (2 pi m) of m / L. Harmonics of at least 8 samples a cycle, where
    // the taps' linear interpolation neither detunes nor dulls the loop.
    const float curve[8] = { 1.0f, 0.8f, 0.9f, 0.3f, 0.6f, 0.2f, 0.5f, 0.1f };
    float coef[16];
    SORBEL_make_string_loop_filter (curve, coef, nullptr);
    for (double L : { 16.0, 16.5, 37.3, 100.0, 480.7, 2000.25, 8190.0 })
        for (int m = 1; m <= 8 && m / L <= 0.125; ++m)
        {
            const auto h = open_loop (L, coef, m / L);
            const double cents = 1200.0 * std::log2 (1.0 + std::arg (h) / (2.0 * kPi * m));
            EXPECT_LT (std::abs (cents), 3.0) << "L " << L << " m " << m;
            const double gain = 0.85 * curve[m - 1] + 0.15; // relative to harmonic 1's
            EXPECT_NEAR (std::abs (h) / std::abs (open_loop (L, coef, 1.0 / L)), gain, 0.05 * gain) << L << " " << m;
        }
}

TEST (ResonatorModes, StringPeakGainEstimateEqualsTheMeasurementSoTheLevelHoldsAcrossZero)
{
    // Without curve modulation the loop's peak gain is estimated from its first coefficient; with
    // it, measured at the harmonics. Both must agree for the unmodulated design, and the measured
    // gain of a blend must approach the estimate as the blend vanishes.
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    for (int t = 0; t < 50; ++t)
    {
        float s[8], other[8], coef[16], coef2[16], mixed[16];
        for (int k = 0; k < 8; ++k)
        {
            s[k] = t == 0 ? 1.0f : u (rng);
            other[k] = s[k] * (1.0f - 0.97f * (float) k / 7.0f);
        }
        SORBEL_make_string_loop_filter (s, coef, nullptr);
        SORBEL_make_string_loop_filter (other, coef2, nullptr);
        const float estimated = string_loop_peak_estimated (s, coef[0]);
        EXPECT_NEAR (string_loop_peak_measured (coef), estimated, 1e-5f) << t;
        for (int k = 0; k < 16; ++k)
            mixed[k] = coef[k] + (coef2[k] - coef[k]) * 1e-4f;
        EXPECT_NEAR (string_loop_peak_measured (mixed), estimated, 1e-3f) << t;
        EXPECT_LE (estimated, 1.0f);
    }
}

TEST (ResonatorModes, BandPassesPeakAtUnityOnTheirFrequency)
{
    struct Case { double f, q; };
    for (const auto& c : { Case { 0.01, 0.25 }, Case { 0.01, 8.0 }, Case { 0.1, 32.0 }, Case { 0.3, 2.0 }, Case { 0.45, 12.0 } })
    {
        const auto bp = band_pass (c.f, c.q);
        auto gain = [&bp] (double f) {
            const auto z = std::polar (1.0, -2.0 * kPi * f);
            return std::abs (bp.b0 * (1.0 - z * z) / (1.0 + bp.a1 * z + bp.a2 * z * z));
        };
        EXPECT_NEAR (gain (c.f), 1.0, 1e-9) << c.f << " " << c.q;
        double best = 0.0, at = 0.0;
        for (int i = 1; i < 20000; ++i)
        {
            const double f = 0.5 * i / 20000.0;
            if (gain (f) > best)
            {
                best = gain (f);
                at = f;
            }
        }
        EXPECT_NEAR (at, c.f, 0.5 / 20000.0 + 1e-9) << c.f << " " << c.q;
    }
}

TEST (ResonatorModes, EdgeCasesOnRenderedAudio)
{
    auto flat = constant (1.0f);
    auto tri = triangle();
    const auto plain = tone (24000);
    const double T = amplitude (plain, 375.0);
    auto high_tone = tone (24000, 2000.0);
    const double T_high = amplitude (high_tone, 2000.0);

    {   // STRING with amount 0: d = 0, the tone whatever the loop holds.
        auto r = mode_rig (7, tri.get(), 0.0f);
        EXPECT_EQ (max_difference (r->render (24000), plain, 0), 0.0f);
    }
    {   // STRING at 480 Hz (1/100 cycle per sample, R = 1) tunes its loop to 100 samples.
        auto r = mode_rig (7, tri.get(), 1.0f, 480.0);
        r->render (640);
        EXPECT_NEAR (mode_state (*r).string.length, 100.0, 0.01);
    }
    {   // BODY with a flat curve of 1: eight modes at 1.35 / sqrt(8), the sine on the first, x 3.5.
        auto r = mode_rig (8, flat.get(), 1.0f);
        EXPECT_NEAR (amplitude (r->render (24000), 375.0), T * 3.5 * 1.35 / std::sqrt (8.0), 0.02);
    }
    // Every resonator at or above 0.49 cycles per sample (2 kHz x 12): only the tone's part of the
    // blend is left, (1 - A) x tone at full level.
    for (int mode : { 8, 9 })
    {
        auto r = mode_rig (mode, flat.get(), 0.5f, 2000.0);
        r->call.ratio_flags = kRatio4 | kRatio2 | kRatio3to2;
        r->call.modulator_ratio = 12.0;
        EXPECT_NEAR (amplitude (r->render (24000), 2000.0), 0.5 * T_high, 0.01) << mode;
    }
}

TEST (ResonatorModes, ModalSpreadFollowsCurveModulationTarget1)
{
    // Modes from f / 16 up over 2, 4 or 6 octaves (mod1 = -1, 0, 1): the top mode lands on f / 4
    // (no harmonic of the saw), on f or on 4 f. A harmonic on a mode passes at the bank's gain
    // 4.4 x 1.55 / sqrt(12); the saw's fundamental finds no mode below two octaves of spread.
    const int wave = 78;
    const double f = 375.0;
    const auto saw = tone (24000, f, wave);
    const double peak_gain = 4.4 * 1.55 / std::sqrt (12.0);
    auto flat = constant (1.0f);
    struct Case { float mod1; int harmonic; double gain; double tolerance; };
    for (const auto& c : { Case { -1.0f, 1, 0.0, 0.15 }, Case { 0.0f, 1, peak_gain, 0.15 * peak_gain },
                           Case { 1.0f, 4, peak_gain, 0.15 * peak_gain } })
    {
        auto r = mode_rig (9, flat.get(), 1.0f, f, wave);
        r->call.modulator_ratio = 1.0 / 16.0;
        auto values = modulation (1, c.mod1);
        r->call.values = &values;
        const auto out = r->render (24000);
        const double h = c.harmonic * f;
        EXPECT_NEAR (amplitude (out, h) / amplitude (saw, h), c.gain, c.tolerance) << c.mod1;
    }
}

TEST (ResonatorModes, SelectingStringClearsItsLine)
{
    auto tri = triangle();
    auto r = mode_rig (7, tri.get(), 1.0f);
    r->render (4800);
    r->call.mode = 8;
    r->render (64);
    r->call.mode = 7;
    r->render (64);
    const auto& s = mode_state (*r).string;
    int written = 0;
    for (float v : s.line)
        written += v != 0.0f ? 1 : 0;
    EXPECT_LE (written, 64);
    EXPECT_GT (written, 0);
}

#if defined(__linux__)
// The first selection of STRING on a record whose line never sounded clears nothing: the line
// stays on uncommitted zero pages but where the loop writes and reads, so a new voice layout in
// this mode meets no page faults for clearing its lines on the audio thread.
TEST (ResonatorModes, AFirstStringSelectionLeavesItsUnwrittenLineUncommitted)
{
    auto tri = triangle();
    auto r = mode_rig (7, tri.get(), 1.0f);
    r->render (64);
    const auto& line = mode_state (*r).string.line;
    const int committed = sorbel_test::resident_pages (line, sizeof (line));
    ASSERT_GE (committed, 0);
    // Cleared whole it would be every one of its 8 or 9 pages.
    EXPECT_LE (committed, 4);
}
#endif

TEST (ResonatorModes, SettledBandsWhoseInputsHoldRenderAsBandsMadeAnew)
{
    // BODY and MODAL run settled bands as they stand while the inputs they settled with hold:
    // against voices that design and glide them every block, the same samples as each input
    // moves in turn (amount, ratio, curve, the spread or band shape of modulation target 1, the
    // shift of target 3), each after the bands have settled on the last one.
    auto tri = triangle();
    auto flat = constant (0.5f);
    const SORBEL_WarpCurveVoiceValues spread = modulation (1, 0.4f), shift = modulation (3, 0.5f);
    constexpr int kSpell = 300; // blocks of 64 samples: long enough for every glide to arrive
    for (int mode : { 8, 9 })
    {
        auto kept = mode_rig (mode, tri.get(), 0.6f), fresh = mode_rig (mode, tri.get(), 0.6f);
        const auto change = [&] (Rig& r, int block) {
            switch (block)
            {
                case 1 * kSpell: r.call.amount = 0.3f; break;
                case 2 * kSpell: r.call.modulator_ratio = 1.5; break;
                case 3 * kSpell: r.call.shape = flat.get(); break;
                case 4 * kSpell: r.call.values = &spread; break;
                case 5 * kSpell: r.call.values = &shift; break;
                default: break;
            }
        };
        std::vector<float> a, b;
        for (int block = 0; block < 6 * kSpell; ++block)
        {
            if (block % kSpell == 0 && block > 0)
            {
                const auto& st = mode_state (*kept);
                ASSERT_TRUE (mode == 8 ? st.body.held : st.modal.held) << "mode " << mode << " block " << block;
            }
            change (*kept, block);
            change (*fresh, block);
            auto& st = mode_state (*fresh);
            st.body.held = st.modal.held = st.modal.bank_made = false;
            const auto x = kept->render (64), y = fresh->render (64);
            a.insert (a.end(), x.begin(), x.end());
            b.insert (b.end(), y.begin(), y.end());
        }
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ (std::bit_cast<uint32_t> (a[i]), std::bit_cast<uint32_t> (b[i])) << "mode " << mode << " sample " << i;
        EXPECT_GT (rms (a, a.size() - 6400, a.size()), 0.01) << mode;
    }
}

TEST (ResonatorModes, BandsKeptFromTheLastBlockRenderAsBandsMadeAnew)
{
    // BODY's and MODAL's band-passes (and their spread and smoothing) are made again only when
    // their frequency or quality moves, and settled bands whose inputs hold are run as they
    // stand; STRING's taps, exciter pole, rate constants and loop filter only when length,
    // cutoff, rate or curve do: against voices that make them every block, the same samples
    // while the amount, the ratio and then the curve move.
    auto tri = triangle();
    auto flat = constant (0.5f);
    for (int mode : { 7, 8, 9 })
    {
        const auto change = [&flat] (Rig& r, int block) {
            if (block == 30)
                r.call.amount = 0.3f;
            if (block == 60)
                r.call.modulator_ratio = 1.5;
            if (block == 90)
                r.call.shape = flat.get();
        };
        const auto forget = [] (ModeVoiceState& st) {
            for (auto& band : st.body.bands)
                band.made = false;
            for (auto& band : st.modal.bands)
                band.made = false;
            st.modal.spread_of = st.modal.rate_of = 0.0;
            st.modal.held = st.body.held = false;
            st.body.rate_of = 0.0;
            st.string.taps_of = 0.0;
            st.string.pole_of = st.string.rate_of = -1.0;
            st.string.loop_made = st.string.peak_made = false;
        };
        const auto [a, b] = render_kept_and_fresh (mode, tri.get(), 0.6f, change, forget);
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ (std::bit_cast<uint32_t> (a[i]), std::bit_cast<uint32_t> (b[i])) << "mode " << mode << " sample " << i;
        EXPECT_GT (rms (a, 0, a.size()), 0.01) << mode;
    }
}
