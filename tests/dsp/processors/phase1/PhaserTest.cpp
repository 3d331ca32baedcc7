// Vuzera DI: descriptor, dry path, sideband frequencies and direction, hold, all-pass stages,
// band-pass switch, routing and stress.
#include "dsp/foundation/piapi/PluginPoolHostMini.h"
#include "dsp/processors/phase1/AllPassChainRun.h"
#include "dsp/processors/phase1/Phaser.h"
#include "dsp/processors/support/ProcStress.h"
#include "../../foundation/SineFit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace ziv;
using ziv::pi::phase1::Phaser;
using ziv::pi::phase1::PhaserDesc;

namespace
{

// Turns a natural value, such as a delay in seconds, into the normalised one that set_nrm expects.
const auto nrm = &ziv::test::nrm_of<PhaserDesc>;

} // namespace

TEST (Phaser, DescriptorTexts)
{
    const PhaserDesc desc;
    const auto info = desc.get_info ();
    EXPECT_EQ (info.unique_id, "phaser1");
    EXPECT_EQ (info.name, "Vuzera DI");
    EXPECT_EQ (info.extra_code, 2);
    EXPECT_EQ (desc.get_nbr_param (piapi::ParamCateg_GLOBAL), 15);
    const auto& dly = desc.get_param_info (piapi::ParamCateg_GLOBAL, PhaserDesc::Param_AP_DELAY);
    // The text is in microseconds: 0.0005 s reads 500, and the leading space is part of the
    // string.
    EXPECT_EQ (dly.conv_nat_to_str (0.0005, 0), " 500");
    // The limit is stored as a float, so the expected value must be the widened 0.001f. The double
    // 0.001 differs by more than this comparison tolerates.
    EXPECT_DOUBLE_EQ (dly.get_nat_max (), double (0.001f));
    // Natural phase is in turns and its text in degrees: -0.5 times 360 gives -180.
    EXPECT_EQ (desc.get_param_info (piapi::ParamCateg_GLOBAL, PhaserDesc::Param_PHASE_OFS).conv_nat_to_str (-0.5, 0),
               " -180");
    // Natural depth is an index, not a coefficient count: index 3 reads 32.
    EXPECT_EQ (desc.get_param_info (piapi::ParamCateg_GLOBAL, PhaserDesc::Param_DEPTH).conv_nat_to_str (3, 0), "32");
    EXPECT_EQ (desc.get_param_info (piapi::ParamCateg_GLOBAL, PhaserDesc::Param_STEREO_MIX).conv_nat_to_str (2, 0),
               "Bi-mono");
}

// Full feedback keeps the wet path busy, so a mix of 0 has to remove it entirely for the exact
// comparison to hold. The two channels carry different noise, which also exposes a swap or a leak
// between them.
TEST (Phaser, MixZeroIsTheDryInput)
{
    ziv::test::ProcHost<Phaser> drv (2, 2);
    drv.reset (44100);
    drv.set_nrm (PhaserDesc::Param_MIX, 0.0f);
    drv.set_nrm (PhaserDesc::Param_FDBK_LEVEL, 1.0f);
    const auto a = ziv::test::make_uniform_noise (2048, 1);
    const auto b = ziv::test::make_uniform_noise (2048, 2);
    const auto out = drv.run ({ a, b });
    // The first sub-block still fades from the default mix.
    for (size_t i = 64; i < a.size (); ++i)
    {
        ASSERT_EQ (out[0][i], a[i]);
        ASSERT_EQ (out[1][i], b[i]);
    }
}

// A 1000 Hz sine goes in and each output should hold one line, 2 Hz below or above it at the
// default speed. Direction 1 exchanges the outputs, and hold stops the rotation so that both stay
// at 1000 Hz.
TEST (Phaser, SidebandsMoveByTheSpeedAndDirectionSwapsThem)
{
    const double rate = 44100;
    const auto sig = sorbel_test::make_sine (88200, 1000 / rate, 0.1);
    struct Case { float dir; bool hold; double f0; double f1; };
    for (const Case& c : { Case { 0, false, 998, 1002 }, Case { 1, false, 1002, 998 }, Case { 0, true, 1000, 1000 } })
    {
        ziv::test::ProcHost<Phaser> drv (1, 2);
        drv.reset (rate);
        drv.set_nrm (PhaserDesc::Param_MIX, 1.0f);
        drv.set_nrm (PhaserDesc::Param_DEPTH, 1.0f); // 32 coefficients
        drv.set_nrm (PhaserDesc::Param_DIRECTION, c.dir);
        drv.set_nrm (PhaserDesc::Param_HOLD, c.hold ? 1.0f : 0.0f);
        drv.request (true, false);
        const auto out = drv.run_mono (sig);
        // The fit covers the last 44100 samples, exactly one second. Lines at 998, 1000 and 1002
        // Hz each complete whole cycles in it, so one does not leak into the measurement of
        // another.
        const int beg = 44100;
        const int len = 44100;
        for (int ch = 0; ch < 2; ++ch)
        {
            const double want = (ch == 0) ? c.f0 : c.f1;
            const double other = (ch == 0) ? c.f1 : c.f0;
            const double a = std::abs (sorbel_test::sine_fit (out[size_t (ch)].data (), beg, len, want / rate));
            EXPECT_NEAR (a, 0.1, 0.01) << c.dir << " " << ch;
            // Under hold both frequencies are 1000 Hz, so the other line is the wanted one and
            // must not be tested for absence.
            if (! c.hold)
            {
                const double b = std::abs (sorbel_test::sine_fit (out[size_t (ch)].data (), beg, len, other / rate));
                // The unwanted sideband has to stay below a twentieth of the 0.1 input amplitude,
                // about -26 dB.
                EXPECT_LT (b, 0.005) << c.dir << " " << ch;
            }
        }
    }
}

TEST (Phaser, AllPassStagesAndBandPassSwitch)
{
    // The stage count is delay times rate, rounded up: 0.0005 * 48000 is 24 whole stages, while
    // 0.0005 * 44100 = 22.05 needs 23, the last one counting for 0.05 of a stage.
    struct Case { double rate; int stages; double frac; };
    for (const Case& c : { Case { 48000, 24, 0 }, Case { 44100, 23, 0.05 } })
    {
        ziv::test::ProcHost<Phaser> drv (1, 1);
        auto& proc = drv._plugin;
        drv.reset (c.rate);
        drv.set_nrm (PhaserDesc::Param_AP_DELAY, nrm (PhaserDesc::Param_AP_DELAY, 0.0005));
        drv.set_nrm (PhaserDesc::Param_AP_COEF, nrm (PhaserDesc::Param_AP_COEF, -0.3));
        // A Q of 0.101 is enough to switch the band-pass on. The default settings tested at the
        // end leave it off.
        drv.set_nrm (PhaserDesc::Param_BPF_Q, nrm (PhaserDesc::Param_BPF_Q, 0.101));
        // The chain is inspected after some audio has run, so that processing has taken up the new
        // settings.
        drv.run_mono (std::vector<float> (128, 0.1f));
        const auto& chain = proc.use_voice (0).use_chain ();
        ASSERT_EQ (chain.get_length (), c.stages);
        EXPECT_FLOAT_EQ (chain.stage (0)._coef, -0.3f);
        // A partial last stage has its coefficient blended from -1 towards the common value: -1 +
        // 0.7 * 0.05 = -0.965. With no fraction the last stage equals the others.
        const float last = (c.frac > 0) ? float (-1 + (-0.3 + 1) * c.frac) : -0.3f;
        EXPECT_NEAR (chain.stage (c.stages - 1)._coef, last, 1e-4);
        EXPECT_TRUE (proc.use_voice (0).is_bpf_active ());
    }
    // With default parameters the chain has no stages at all, so callers must accept a length of
    // 0.
    ziv::test::ProcHost<Phaser> drv (1, 1);
    auto& proc = drv._plugin;
    drv.reset (44100);
    drv.run_mono (std::vector<float> (64, 0.1f));
    EXPECT_EQ (proc.use_voice (0).use_chain ().get_length (), 0);
    EXPECT_FALSE (proc.use_voice (0).is_bpf_active ());
}

TEST (Phaser, Routing)
{
    const auto a = ziv::test::make_uniform_noise (1024, 3);
    const auto b = ziv::test::make_uniform_noise (1024, 4);
    // Each call builds a new host and feeds the same noise, so two results differ only through the
    // routing arguments. The stereo mode 0, 1 or 2 becomes 0, 0.5 or 1 in normalised form.
    auto run = [&] (int nbr_in, int nbr_out, int stereo, int mono) {
        ziv::test::ProcHost<Phaser> drv (nbr_in, nbr_out);
        drv.reset (44100);
        drv.set_nrm (PhaserDesc::Param_MIX, 1.0f);
        drv.set_nrm (PhaserDesc::Param_STEREO_MIX, float (stereo) * 0.5f);
        drv.set_nrm (PhaserDesc::Param_MONO_MIX, float (mono));
        drv.request (true, false);
        return (nbr_in == 1) ? drv.run ({ a }) : drv.run ({ a, b });
    };
    // One input, two outputs, bi-mono "Left": both outputs carry A.
    const auto bl = run (1, 2, 2, 0);
    EXPECT_EQ (bl[0], bl[1]);
    const auto sm = run (1, 2, 0, 0);
    // Mode 0 changes what output 1 carries but leaves output 0 alone. Equality here covers all
    // 1024 samples, while the inequality below is met by a single differing one.
    EXPECT_EQ (sm[0], bl[0]);
    EXPECT_NE (sm[1], bl[1]);
    // Two inputs, bi-mono "Left": twice A of each channel; spatial separate gives A0 and B1.
    const auto b2 = run (2, 2, 2, 0);
    const auto sep = run (2, 2, 1, 0);
    // The factor of 2 comes from the two input channels both contributing A, where spatial
    // separate has one. The first 64 samples are skipped, and the comparison leaves room for float
    // rounding.
    for (size_t i = 64; i < a.size (); ++i)
        ASSERT_FLOAT_EQ (b2[0][i], 2 * sep[0][i]);
    // Changing the mono mix from 0 to 1 must reach output 1 when two inputs run in bi-mono.
    const auto mixed = run (2, 2, 2, 1);
    EXPECT_NE (mixed[1], b2[1]);
}

TEST (Phaser, ExtremeSettingsStayFinite)
{
    ziv::test::ProcHost<Phaser> drv (2, 2);
    drv.reset (48000);
    const std::vector<ziv::test::Sig> in (2, ziv::test::make_uniform_noise (64, 7));
    const auto out = ziv::test::run_random_extremes (drv, in, { .nbr_param = PhaserDesc::Param_NBR_ELT, .seed = 17 });
    EXPECT_TRUE (ziv::test::all_finite (out[0]));
    EXPECT_TRUE (ziv::test::all_finite (out[1]));
    // A runaway feedback loop can grow large and still be finite, so the level is bounded as well.
    EXPECT_LT (ziv::test::rms (out[0], 0, std::ptrdiff_t (out[0].size ())), 4.0);
}

// Stereo runs the two voices side by side: each channel is what a one-input run of that channel
// gives, to the bit, with a long all-pass chain, feedback and a moving rotation.
TEST (Phaser, VoicesSideBySideGiveWhatEachGivesAlone)
{
    const auto a = ziv::test::make_uniform_noise (2048, 7);
    const auto b = ziv::test::make_uniform_noise (2048, 8);
    auto set_up = [] (ziv::test::ProcHost<Phaser>& drv) {
        drv.reset (48000);
        drv.set_nrm (PhaserDesc::Param_MIX, 0.7f);
        drv.set_nrm (PhaserDesc::Param_STEREO_MIX, 0.5f); // spatial separate
        // At 48000 Hz this delay is 36.96 samples, hence 37 stages with a partial last one.
        drv.set_nrm (PhaserDesc::Param_AP_DELAY, nrm (PhaserDesc::Param_AP_DELAY, 0.00077));
        drv.set_nrm (PhaserDesc::Param_AP_COEF, nrm (PhaserDesc::Param_AP_COEF, 0.31));
        drv.set_nrm (PhaserDesc::Param_FDBK_LEVEL, nrm (PhaserDesc::Param_FDBK_LEVEL, 0.9));
        drv.set_nrm (PhaserDesc::Param_FDBK_COLOR, 0.3f);
        drv.set_nrm (PhaserDesc::Param_SPEED, 0.6f);
        drv.set_nrm (PhaserDesc::Param_BPF_Q, 0.4f);
    };
    // Each one-input host still has two outputs, because channel B must be compared on output 1.
    // The left host therefore supplies output 0 and the right host output 1.
    ziv::test::ProcHost<Phaser> stereo (2, 2), left (1, 2), right (1, 2);
    for (auto* drv : { &stereo, &left, &right })
        set_up (*drv);
    const auto both = stereo.run ({ a, b });
    const auto from_a = left.run ({ a });
    const auto from_b = right.run ({ b });
    // Confirms that the long chain is really in use. The comparisons below would say little about
    // the paired chain code if it were short or empty.
    ASSERT_GT (stereo._plugin.use_voice (0).use_chain ().get_length (), 30);
    EXPECT_EQ (both[0], from_a[0]);
    EXPECT_EQ (both[1], from_b[1]);
}

// A sharp output band-pass whose centre jumps between two values every block, the pair redrawn
// every second, stays finite under full-scale noise: a direct-form biquad there pumped its
// delayed samples up until they overflowed.
TEST (Phaser, BandPassCentreJumpingEveryBlockStaysFinite)
{
    ziv::test::ProcHost<Phaser> drv (2, 2);
    drv.reset (48000);
    drv.set_nrm (PhaserDesc::Param_BPF_Q, 1.0f);
    drv.set_nrm (PhaserDesc::Param_FDBK_LEVEL, 1.0f);
    std::mt19937 random (79);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    // 64 * 750 samples are one second at 48000 Hz. The loop replays this second 20 times by taking
    // b modulo 750.
    const std::vector<ziv::test::Sig> in (2, ziv::test::make_uniform_noise (64 * 750, 79, 1.0f));
    float centre[2] = { 0, 1 };
    std::vector<ziv::test::Sig> out;
    long first_bad = -1;
    for (int b = 0; b < 20 * 750 && first_bad < 0; ++b)
    {
        if (b % 750 == 0)
            centre[0] = unit (random), centre[1] = unit (random);
        // The low bit of b alternates between the two centres, so the filter gets a new target on
        // every block of 64 samples.
        drv.set_nrm (PhaserDesc::Param_BPF_FREQ, centre[b & 1]);
        // Emptied for each block, so that index i below counts within the current one.
        out.clear ();
        drv.run_block (in, size_t (b % 750) * 64, 64, out);
        // Both loops stop at the first bad sample, whose position counts from the start of the
        // run: block 2, sample 5 gives 2 * 64 + 5 = 133.
        for (int i = 0; i < 64 && first_bad < 0; ++i)
            if (! std::isfinite (out[0][size_t (i)]) || ! std::isfinite (out[1][size_t (i)]))
                first_bad = b * 64L + i;
    }
    EXPECT_EQ (first_bad, -1) << "first non-finite sample";
}

// The chain as the voices run it (the input-free part of each stage first) against the stage as
// written, inside a feedback loop like the voice's: below -100 dB of the signal over a second of
// noise, for short and long chains of equal and graded coefficients; two chains side by side give
// what each gives alone, to the bit.
TEST (Phaser, AllPassChainReorderedStaysBelowMinus100dBOfTheChainAsWritten)
{
    using ziv::pi::phase1::ChainStage;
    std::mt19937 random (37);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    for (const int stages : { 1, 5, 24, 37, 49 })
        for (const float feedback : { 0.0f, 0.6f, -0.9f })
        {
            std::vector<ChainStage> plain ((size_t) stages), reordered, paired, other;
            // Even stages share -0.3 and odd ones get a random value from 0.2 to 0.8. All
            // magnitudes stay below 1, which keeps each stage stable.
            for (int k = 0; k < stages; ++k)
                plain[(size_t) k]._coef = k % 2 == 0 ? -0.3f : 0.2f + 0.6f * std::abs (unit (random));
            // Copied before any sample runs, so all four chains start with the same coefficients
            // and the same state.
            reordered = paired = other = plain;
            // Every chain has its own input and output variables. Its feedback uses its own last
            // output, so a rounding difference circulates in that loop as it would in a voice.
            float in_plain = 0, in_reordered = 0, in_paired = 0, in_other = 0;
            float y_plain = 0, y_reordered = 0, y_paired = 0, y_other = 0;
            double peak = 0, worst = 0;
            for (int j = 0; j < 48000; ++j)
            {
                const float x = 0.5f * unit (random);
                y_plain = ziv::pi::phase1::all_pass_chain_plain (plain.data (), stages, in_plain, x + feedback * y_plain);
                y_reordered = ziv::pi::phase1::all_pass_chain (reordered.data (), stages, in_reordered, x + feedback * y_reordered);
                // ua and ub go in as the two inputs and come back as the two outputs. They must be
                // set up from the previous outputs before the call replaces them.
                float ua = x + feedback * y_paired, ub = x + feedback * y_other;
                ziv::pi::phase1::all_pass_chain_pair (paired.data (), other.data (), stages, in_paired, in_other, ua, ub);
                y_paired = ua;
                y_other = ub;
                ASSERT_EQ (y_paired, y_reordered) << stages << " stages, sample " << j;
                ASSERT_EQ (y_other, y_reordered) << stages << " stages, sample " << j;
                peak = std::max (peak, (double) std::abs (y_plain));
                worst = std::max (worst, (double) std::abs (y_plain - y_reordered));
            }
            // -100 dB means the worst error is under 0.00001 of the peak. Identical outputs give
            // the logarithm of 0, minus infinity, which also passes.
            EXPECT_LT (20.0 * std::log10 (worst / peak), -100.0) << stages << " stages, feedback " << feedback;
        }
}
