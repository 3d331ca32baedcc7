// The plain low-pass's block form against the one-pass kernel it stands in for: the samples in the
// linear part, the hand-over of a block that leaves it, and coefficients that change between blocks.
#include "dsp/foundation/rsplold/KernelPath.h"
#include "dsp/processors/moog1/LadderLinearBlock.h"
#include "dsp/processors/moog1/LadderPairOversampled.h"
#include "dsp/processors/moog1/MoogLpf.h"
#include "dsp/processors/support/ProcDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace ziv::pi::moog1;

namespace
{
using BlockForm = LadderLinearBlock;

// Both channels' rate changers, ladders and blockers, and the kernel state made from them.
struct FormSide
{
    struct Blocker
    {
        float _b0 = 0.99992f, _b1 = -0.99992f, _a1 = -0.99984f, _x1 = 0, _y1 = 0;
    };
    using Ladder = MoogLpf::LadderStd;
    ziv::dsp::iir::Upsampler4xSimd<3, 8> ul, ur;
    ziv::dsp::iir::Downsampler4xSimd<3, 8> ql, qr;
    Ladder fl, fr;
    Blocker bl, br;
    BlockForm::State ps;

    static Ladder::Data& data (Ladder& f) { return *static_cast<Ladder::Data*> (f.use_data ()); }

    explicit FormSide (float cutoff, float reso, float gcomp)
    {
        for (auto* r : { &ul, &ur })
            r->set_coefs (MoogLpf::get_coef_42 ().data (), MoogLpf::get_coef_21 ().data ());
        for (auto* r : { &ql, &qr })
            r->set_coefs (MoogLpf::get_coef_42 ().data (), MoogLpf::get_coef_21 ().data ());
        for (auto* f : { &fl, &fr })
            f->init (4 * 48000.0f, 0.6f * 48000.0f, 0.125f);
        set (cutoff, reso, gcomp);
        ps.load (ul, ur, data (fl), data (fr), bl, br, ql, qr);
    }

    // New settings, brought into the kernel state's constants.
    void set (float cutoff, float reso, float gcomp)
    {
        for (auto* f : { &fl, &fr })
        {
            f->set_param (cutoff, reso, gcomp);
            f->update_coef_if_needed ();
        }
        ps.update_consts (data (fl), data (fr), bl, br);
    }

    // settle: calls with the same coefficients before the form is made (none: at once); work: the
    // build's units this call may spend (all: the build in one call).
    bool prepare (BlockForm& form, int settle = 0, int work = BlockForm::kWorkAll)
    {
        form.new_call (work);
        return form.prepare (data (fl), data (fr), bl, br, ul, ql, settle);
    }
};

// The kept kernel the processor runs on this machine.
BlockForm::Kernel kernel_here ()
{
    if (rsplold::kernel_path_runs (rsplold::KernelPath::fma))
        return oversampled_avx512_runs () ? &process_lowpass_pair_oversampled_fused_avx512_kept<3, 8>
                                          : &process_lowpass_pair_oversampled_fused_kept<3, 8>;
    return &process_lowpass_pair_oversampled_kept<3, 8>;
}

void fill_noise (std::vector<float>& v, float amp, std::mt19937& rng)
{
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    for (auto& x : v)
        x = amp * u (rng);
}

// Two partials of peak amp at the cycles a sample given (the phases kept from call to call), as
// the built-in patch's notes reach the slot (its input scaled to 1/50).
struct Tones
{
    double f0, f1, p0 = 0, p1 = 0;
    void fill (std::vector<float>& v, float amp)
    {
        for (auto& x : v)
        {
            x = float (amp * (0.6 * std::sin (p0) + 0.4 * std::sin (p1)));
            p0 += 2 * 3.141592653589793 * f0;
            p1 += 2 * 3.141592653589793 * f1;
        }
    }
};

// Output difference against the reference's energy, accumulated over blocks.
struct FormDiff
{
    double sig = 0, err = 0;
    void add (const float* a, const float* ref, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            sig += double (ref[i]) * ref[i];
            err += (double (a[i]) - ref[i]) * (double (a[i]) - ref[i]);
        }
    }
    double db () const { return 10.0 * std::log10 (std::max (err, 1e-300) / sig); }
};

// The form's blocks in a call of 64 samples.
constexpr int kBlocksPerCall = 64 / BlockForm::kLen;

// One ladder's cutoff moved by a hertz (undo: back to kChangeCutoff).
constexpr float kChangeCutoff = 1200.0f;
void change_ladder (FormSide::Ladder& f, bool undo)
{
    f.set_param (undo ? kChangeCutoff : kChangeCutoff + 1.0f, 0.6f, 0.5f);
    f.update_coef_if_needed ();
}

// The half-band stages' coefficients, or (not plain) with one of them moved by a few float steps.
const double* coef_21 (bool plain)
{
    static const std::array<double, 8> moved = [] {
        std::array<double, 8> c = MoogLpf::get_coef_21 ();
        c[3] *= 1.0 + 1e-5;
        return c;
    }();
    return plain ? MoogLpf::get_coef_21 ().data () : moved.data ();
}

bool same_float_bits (const float* a, const float* b, int n) { return std::memcmp (a, b, sizeof (float) * size_t (n)) == 0; }

// The plain product r = M z of the whole matrix (column-major, zeros included), each row summed in
// column order from +0: through one rounding a term when fused, else products and sums apart.
void plain_product (const double* m, const double* z, bool fused, double* r)
{
    for (int row = 0; row < BlockForm::kRows; ++row)
    {
        double acc = 0;
        for (int j = 0; j < BlockForm::kCols; ++j)
        {
            const double a = m[j * BlockForm::kRows + row];
            acc = fused ? std::fma (a, z[j], acc) : acc + a * z[j];
        }
        r[row] = acc;
    }
}
} // namespace

TEST (LadderLinearBlock, FollowsTheKernelInTheLinearPart)
{
    // Random cutoffs, resonances up to the shortened chain's limit, gain compensations and quiet
    // input levels (inside the saturators' linear part, the built-in patch's included), from a
    // state the kernel ran into: the form's samples stay within -100 dB of the kernel's over
    // calls of mixed lengths (whole blocks and tails), nearly all of its blocks run as the form,
    // and its state at the end is the kernel's within float rounding.
    if (! rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        GTEST_SKIP () << "no AVX on this processor";
    const BlockForm::Kernel kernel = kernel_here ();
    constexpr int kLengths[6] = { 64, 64, 37, 16, 64, 5 };
    std::mt19937 rng (73);
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    double worst = -400;
    for (int trial = 0; trial < 16; ++trial)
    {
        const float cutoff = 30.0f * std::pow (600.0f, u (rng));
        const float reso = MoogLpf::kShortChainResonance * u (rng);
        const float gcomp = u (rng);
        // Even trials white noise, odd ones tones: the noise's level is kept lower, as its
        // spectrum drives the stages harder than the tones' for the same peak.
        const bool tones = (trial % 2) != 0;
        const float amp = (tones ? 0.02f : 0.003f) * std::pow (10.0f, -2.0f * u (rng));
        Tones tone { (20.0 + 400.0 * u (rng)) / 48000.0, (500.0 + 3000.0 * u (rng)) / 48000.0 };
        const auto input = [&] (std::vector<float>& v, std::vector<float>& w) {
            if (tones)
            {
                tone.fill (v, amp);
                w = v;
                for (auto& x : w)
                    x *= -0.8f;
            }
            else
            {
                fill_noise (v, amp, rng);
                fill_noise (w, amp, rng);
            }
        };
        FormSide side (cutoff, reso, gcomp);
        std::vector<float> l (64), r (64), ol (64), orr (64), el (64), er (64);
        for (int b = 0; b < 8; ++b)
        {
            input (l, r);
            kernel (side.ps, ol.data (), orr.data (), l.data (), r.data (), 64);
        }
        BlockForm form;
        ASSERT_TRUE (side.prepare (form));
        BlockForm::State ref = side.ps;
        FormDiff diff;
        int whole_blocks = 0;
        for (int b = 0; b < 180; ++b)
        {
            const int n = kLengths[b % 6];
            input (l, r);
            kernel (ref, el.data (), er.data (), l.data (), r.data (), n);
            form.run (side.ps, kernel, ol.data (), orr.data (), l.data (), r.data (), n);
            diff.add (ol.data (), el.data (), n);
            diff.add (orr.data (), er.data (), n);
            whole_blocks += n / BlockForm::kLen;
        }
        const double db = diff.db ();
        worst = std::max (worst, db);
        EXPECT_LT (db, -100.0) << "cutoff " << cutoff << " reso " << reso << " amp " << amp;
        EXPECT_GE (form.linear_blocks (), whole_blocks * 9 / 10) << "cutoff " << cutoff << " reso " << reso << " amp " << amp;
        form.flush (side.ps);
        double a[2][BlockForm::kStates], e[2][BlockForm::kStates];
        form.read_state (side.ps, a[0], a[1]);
        form.read_state (ref, e[0], e[1]);
        double norm = 0, dev = 0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < BlockForm::kStates; ++i)
            {
                norm = std::max (norm, std::abs (e[c][i]));
                dev = std::max (dev, std::abs (a[c][i] - e[c][i]));
            }
        EXPECT_LT (dev, norm * 1e-5) << "cutoff " << cutoff << " reso " << reso;
    }
    std::printf ("block form against the kernel, worst trial: %.1f dB\n", worst);
}

TEST (LadderLinearBlock, BoundHoldsEveryStageInputWithinTheLinearPart)
{
    // The bound's promise, checked against the model itself: from states the form reached and
    // blocks of noise and tones at levels swept across the knee, every block it proves linear
    // keeps all 20 stage inputs of each of its samples within the limit (stepped one sample at a
    // time). Nor is it empty: it proves blocks whose largest stage input is above a fifth of the
    // knee, and it refuses blocks that do leave the linear part.
    if (! rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        GTEST_SKIP () << "no AVX on this processor";
    const BlockForm::Kernel kernel = kernel_here ();
    std::mt19937 rng (29);
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    int proved = 0, proved_high = 0, refused_outside = 0, outside = 0;
    for (int trial = 0; trial < 12; ++trial)
    {
        FormSide side (40.0f * std::pow (400.0f, u (rng)), MoogLpf::kShortChainResonance * u (rng), u (rng));
        BlockForm form;
        ASSERT_TRUE (side.prepare (form));
        Tones tone { (20.0 + 300.0 * u (rng)) / 48000.0, (300.0 + 2000.0 * u (rng)) / 48000.0 };
        std::vector<float> l (BlockForm::kLen), r (BlockForm::kLen), ol (BlockForm::kLen), orr (BlockForm::kLen);
        for (int b = 0; b < 120; ++b)
        {
            // Levels from far inside to well past the knee, up and down.
            const float level = std::pow (10.0f, -3.0f + 2.5f * std::abs (float ((b % 40) - 20)) / 20.0f);
            if (trial % 2 == 0)
            {
                // After a loud block the state lies off its usual directions: some blocks are
                // silent, so that the state alone drives the stages.
                const float gain = (b % 3 == 0) ? 0.0f : 0.3f;
                fill_noise (l, level * gain, rng);
                fill_noise (r, level * gain, rng);
            }
            else
            {
                tone.fill (l, level);
                fill_noise (r, level * 0.2f, rng);
            }
            // The form's state, and the model's stage inputs from it over the block.
            form.take (side.ps);
            BlockForm probe = form;
            BlockForm::State ps = side.ps;
            probe.flush (ps);
            double s[2][BlockForm::kStates];
            probe.read_state (ps, s[0], s[1]);
            double top = 0;
            for (int c = 0; c < 2; ++c)
                for (int t = 0; t < BlockForm::kLen; ++t)
                {
                    double stages[BlockForm::kStages];
                    form.model ().step (s[c], (c == 0 ? l : r)[size_t (t)], stages);
                    for (double v : stages)
                        top = std::max (top, std::abs (v));
                }
            const bool linear = form.block_is_linear (l.data (), r.data ());
            if (linear)
            {
                ++proved;
                proved_high += top > 0.1;
                ASSERT_LE (top, BlockForm::kLinearLimit) << "trial " << trial << " block " << b;
            }
            if (top > 0.5)
            {
                ++outside;
                refused_outside += ! linear;
            }
            form.run (side.ps, kernel, ol.data (), orr.data (), l.data (), r.data (), BlockForm::kLen);
        }
    }
    EXPECT_GT (proved, 200);
    EXPECT_GT (proved_high, 10);
    EXPECT_GT (outside, 10);
    EXPECT_EQ (refused_outside, outside);
}

TEST (LadderLinearBlock, BlockLeavingTheLinearPartIsTheKernelsFromItsStartState)
{
    // After quiet calls the form holds the state. A call turns loud at `loud` (driving the
    // saturators): the whole blocks before the one that holds it run as the form, and from that
    // block's start the samples and the state are the kernel's from the form's state there, to
    // the bit. Quiet again, the form takes the state back and follows the kernel.
    if (! rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        GTEST_SKIP () << "no AVX on this processor";
    const BlockForm::Kernel kernel = kernel_here ();
    struct Case
    {
        int loud, len;
    };
    const Case cases[] = { { 5, 64 }, { 20, 64 }, { 47, 61 }, { 0, 16 }, { 63, 64 } };
    std::mt19937 rng (11);
    for (const Case& c : cases)
    {
        FormSide side (1800.0f, 0.8f, 0.5f);
        BlockForm form;
        ASSERT_TRUE (side.prepare (form));
        std::vector<float> l (64), r (64), ol (64), orr (64), el (64), er (64);
        for (int b = 0; b < 6; ++b)
        {
            fill_noise (l, 0.002f, rng);
            fill_noise (r, 0.002f, rng);
            form.run (side.ps, kernel, ol.data (), orr.data (), l.data (), r.data (), 64);
        }
        ASSERT_TRUE (form.live ());
        fill_noise (l, 0.002f, rng);
        fill_noise (r, 0.002f, rng);
        std::uniform_real_distribution<float> u (-3.0f, 3.0f);
        for (int i = c.loud; i < c.len; ++i)
        {
            l[size_t (i)] = u (rng);
            r[size_t (i)] = u (rng);
        }
        // The expected: a copy of the form runs the blocks before, then hands its state to the
        // kernel.
        BlockForm probe = form;
        BlockForm::State ps_probe = side.ps;
        const int start = c.loud / BlockForm::kLen * BlockForm::kLen;
        if (start > 0)
            probe.run (ps_probe, kernel, el.data (), er.data (), l.data (), r.data (), start);
        probe.flush (ps_probe);
        kernel (ps_probe, el.data () + start, er.data () + start, l.data () + start, r.data () + start, c.len - start);

        const int64_t linear_before = form.linear_blocks ();
        form.run (side.ps, kernel, ol.data (), orr.data (), l.data (), r.data (), c.len);
        EXPECT_EQ (form.linear_blocks () - linear_before, start / BlockForm::kLen) << "loud from " << c.loud;
        EXPECT_FALSE (form.live ());
        EXPECT_TRUE (same_float_bits (ol.data (), el.data (), c.len)) << "loud from " << c.loud;
        EXPECT_TRUE (same_float_bits (orr.data (), er.data (), c.len)) << "loud from " << c.loud;
        double a[2][BlockForm::kStates], e[2][BlockForm::kStates];
        form.read_state (side.ps, a[0], a[1]);
        form.read_state (ps_probe, e[0], e[1]);
        EXPECT_EQ (std::memcmp (a, e, sizeof (a)), 0) << "loud from " << c.loud;

        // Quiet again: after the burst has died away the form runs again, on the kernel's state.
        BlockForm::State ref = side.ps;
        FormDiff diff;
        const int64_t linear_mid = form.linear_blocks ();
        for (int b = 0; b < 200; ++b)
        {
            fill_noise (l, 0.001f, rng);
            fill_noise (r, 0.001f, rng);
            kernel (ref, el.data (), er.data (), l.data (), r.data (), 64);
            form.run (side.ps, kernel, ol.data (), orr.data (), l.data (), r.data (), 64);
            diff.add (ol.data (), el.data (), 64);
            diff.add (orr.data (), er.data (), 64);
        }
        EXPECT_GT (form.linear_blocks () - linear_mid, 100 * kBlocksPerCall) << "loud from " << c.loud;
        EXPECT_LT (diff.db (), -100.0) << "loud from " << c.loud;
    }
}

TEST (LadderLinearBlock, CoefficientsChangedBetweenBlocksRemakeTheForm)
{
    // Settings change between calls while the form holds the state: it waits for the new
    // coefficients to settle (the kernel runs meanwhile, from the form's state), is made again for
    // them (and only then), and follows the kernel on both sides of the change. Then the processor itself: its stereo low-pass runs the form on quiet input and
    // makes it again when the cutoff moves.
    if (! rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        GTEST_SKIP () << "no AVX on this processor";
    const BlockForm::Kernel kernel = kernel_here ();
    struct Case
    {
        const char* what;
        float cutoff0, reso0, gcomp0, cutoff1, reso1, gcomp1;
    };
    const Case cases[] = {
        { "cutoff", 800, 0.5f, 0.5f, 2500, 0.5f, 0.5f },
        { "resonance", 1500, 0.2f, 0.5f, 1500, 0.9f, 0.5f },
        { "gain compensation", 1500, 0.7f, 0.1f, 1500, 0.7f, 0.9f },
        { "small step", 3000, 0.6f, 0.5f, 3000.5f, 0.6001f, 0.5f },
    };
    std::mt19937 rng (5);
    for (const Case& c : cases)
    {
        FormSide side (c.cutoff0, c.reso0, c.gcomp0);
        FormSide ref (c.cutoff0, c.reso0, c.gcomp0);
        BlockForm form;
        std::vector<float> l (64), r (64), ol (64), orr (64), el (64), er (64);
        FormDiff before, after;
        for (int b = 0; b < 120; ++b)
        {
            if (b == 40)
            {
                side.set (c.cutoff1, c.reso1, c.gcomp1);
                ref.set (c.cutoff1, c.reso1, c.gcomp1);
            }
            const bool ready = side.prepare (form, BlockForm::kSettleCalls);
            // Made after the coefficients have settled, at the start and after the change.
            ASSERT_EQ (ready, b >= (b < 40 ? 0 : 40) + BlockForm::kSettleCalls) << c.what << " call " << b;
            if (! ready)
                form.flush (side.ps);
            fill_noise (l, 0.002f, rng);
            fill_noise (r, 0.002f, rng);
            kernel (ref.ps, el.data (), er.data (), l.data (), r.data (), 64);
            if (ready)
                form.run (side.ps, kernel, ol.data (), orr.data (), l.data (), r.data (), 64);
            else
                kernel (side.ps, ol.data (), orr.data (), l.data (), r.data (), 64);
            FormDiff& d = b < 40 ? before : after;
            d.add (ol.data (), el.data (), 64);
            d.add (orr.data (), er.data (), 64);
        }
        EXPECT_EQ (form.builds (), 2) << c.what;
        EXPECT_GE (form.linear_blocks (), (120 - 2 * BlockForm::kSettleCalls) * kBlocksPerCall * 9 / 10) << c.what;
        EXPECT_LT (before.db (), -100.0) << c.what;
        EXPECT_LT (after.db (), -100.0) << c.what;
    }

    ziv::test::ProcFixture<MoogLpf, MoogLpfDesc> proc (2, 2, 48000);
    proc.set (Param_CUTOFF, 900);
    proc.set (Param_RESO, 0.6);
    // Calls of 64 samples: the form runs from the call the coefficients have settled by (its
    // build spread over the calls before).
    constexpr int kCalls = 20;
    constexpr int kFormCalls = kCalls - BlockForm::kSettleCalls;
    const ziv::test::Sig quiet_l = ziv::test::make_noise (64 * kCalls, 8, 0.002f);
    const ziv::test::Sig quiet_r = ziv::test::make_noise (64 * kCalls, 9, 0.002f);
    proc._run.run ({ quiet_l, quiet_r });
    const auto& f = proc._plug.linear_form ();
    EXPECT_EQ (f.builds (), 1);
    EXPECT_GE (f.linear_blocks (), kFormCalls * kBlocksPerCall - kBlocksPerCall);
    EXPECT_LE (f.linear_blocks (), kFormCalls * kBlocksPerCall);
    proc.set (Param_CUTOFF, 1900);
    proc._run.run ({ quiet_l, quiet_r });
    EXPECT_EQ (f.builds (), 2);
    EXPECT_GE (f.linear_blocks (), 2 * (kFormCalls * kBlocksPerCall - kBlocksPerCall));
    EXPECT_LE (f.linear_blocks (), 2 * kFormCalls * kBlocksPerCall);
}

TEST (LadderLinearBlock, OneSidedChangeIsSeenAtOnce)
{
    // A coefficient of one side only changes after the form is made (one channel's ladder or
    // blocker, the up- or down-samplers alone): the form is refused at the next call (the two
    // sides differ) and taken again at once, without a build, when the change is undone; and the
    // kernel state's constants follow the change as a state loaded afresh with it does, to the bit.
    if (! rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        GTEST_SKIP () << "no AVX on this processor";
    const BlockForm::Kernel kernel = kernel_here ();
    struct Case
    {
        const char* what;
        bool kernel_sees;   // the kernel state's constants come from it (not the rate changers')
        void (*change) (FormSide&, bool undo);
    };
    const Case cases[] = {
        { "left ladder", true, [] (FormSide& s, bool undo) { change_ladder (s.fl, undo); } },
        { "right ladder", true, [] (FormSide& s, bool undo) { change_ladder (s.fr, undo); } },
        { "left blocker", true, [] (FormSide& s, bool undo) { s.bl._a1 = undo ? -0.99984f : -0.99985f; } },
        { "right blocker", true, [] (FormSide& s, bool undo) { s.br._b1 = undo ? -0.99992f : -0.99993f; } },
        { "up-sampler", false, [] (FormSide& s, bool undo) { s.ul.set_coefs (MoogLpf::get_coef_42 ().data (), coef_21 (undo)); } },
        { "down-sampler", false, [] (FormSide& s, bool undo) { s.ql.set_coefs (MoogLpf::get_coef_42 ().data (), coef_21 (undo)); } },
    };
    std::mt19937 rng (29);
    std::vector<float> l (64), r (64), ol (64), orr (64), el (64), er (64);
    for (const Case& c : cases)
    {
        FormSide side (kChangeCutoff, 0.6f, 0.5f);
        BlockForm form;
        ASSERT_TRUE (side.prepare (form)) << c.what;
        fill_noise (l, 0.002f, rng);
        fill_noise (r, 0.002f, rng);
        form.run (side.ps, kernel, ol.data (), orr.data (), l.data (), r.data (), 64);
        ASSERT_GT (form.linear_blocks (), 0) << c.what;
        form.flush (side.ps);
        c.change (side, false);
        EXPECT_FALSE (side.prepare (form, BlockForm::kSettleCalls)) << c.what;
        EXPECT_FALSE (side.prepare (form, 0)) << c.what << ": the sides differ";
        if (c.kernel_sees)
        {
            // The kept state brought up to date, against one loaded from the same states with
            // the changed coefficients.
            side.ps.update_consts (FormSide::data (side.fl), FormSide::data (side.fr), side.bl, side.br);
            side.ps.store (side.ul, side.ur, FormSide::data (side.fl), FormSide::data (side.fr), side.bl, side.br, side.ql, side.qr);
            BlockForm::State fresh;
            fresh.load (side.ul, side.ur, FormSide::data (side.fl), FormSide::data (side.fr), side.bl, side.br, side.ql, side.qr);
            fill_noise (l, 0.2f, rng);
            fill_noise (r, 0.2f, rng);
            kernel (side.ps, ol.data (), orr.data (), l.data (), r.data (), 64);
            kernel (fresh, el.data (), er.data (), l.data (), r.data (), 64);
            EXPECT_TRUE (same_float_bits (ol.data (), el.data (), 64) && same_float_bits (orr.data (), er.data (), 64)) << c.what;
        }
        c.change (side, true);
        EXPECT_TRUE (side.prepare (form, BlockForm::kSettleCalls)) << c.what << ": undone";
        EXPECT_EQ (form.builds (), 1) << c.what;
    }
}

TEST (LadderLinearBlock, BuildSpreadOverCallsIsTheOneCallBuild)
{
    // The build in slices, each call spending at most its work, the kernel running between them:
    // the form is not ready before the calls its plan counts, and then its matrices, directions
    // and bounds are those of the build made in one call, byte for byte. Coefficients that change
    // during a build start it again: the form made is the new coefficients' (and only one build
    // is counted).
    if (! rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        GTEST_SKIP () << "no AVX on this processor";
    const BlockForm::Kernel kernel = kernel_here ();
    struct Case
    {
        const char* what;
        int work;
        int change_at;  // the call whose coefficients change (none: -1)
        int settle = 0;
    };
    const Case cases[] = {
        { "the processor's share", BlockForm::kWorkPerCall, -1 },
        { "the dearest unit's work", BlockForm::kMaxUnitCost, -1 },
        { "an odd share", 17, -1 },
        { "all but one unit", BlockForm::kWorkAll - 1, -1 },
        { "change after the first call", BlockForm::kWorkPerCall, 1 },
        { "change late in the build", BlockForm::kMaxUnitCost, 40 },
        // As the processor runs it: done in the settling calls, taken once they are over.
        { "settling, the processor's share", BlockForm::kWorkPerCall, -1, BlockForm::kSettleCalls },
        { "settling, change mid-build", BlockForm::kWorkPerCall, 4, BlockForm::kSettleCalls },
    };
    std::mt19937 rng (41);
    for (const Case& c : cases)
    {
        FormSide side (700.0f, 0.4f, 0.5f);
        BlockForm form;
        std::vector<float> l (64), r (64), ol (64), orr (64);
        int start = 0;
        int calls = 0;
        for (bool ready = false; ! ready; ++calls)
        {
            ASSERT_LT (calls, 400) << c.what;
            if (calls == c.change_at)
            {
                ASSERT_TRUE (form.building ()) << c.what;
                side.set (2600.0f, 0.85f, 0.3f);
                start = calls;
            }
            ready = side.prepare (form, c.settle, c.work);
            if (! ready)
            {
                form.flush (side.ps);
                fill_noise (l, 0.002f, rng);
                fill_noise (r, 0.002f, rng);
                kernel (side.ps, ol.data (), orr.data (), l.data (), r.data (), 64);
            }
        }
        EXPECT_EQ (calls - start, std::max (BlockForm::calls_for (c.work), c.settle + 1)) << c.what;
        EXPECT_EQ (form.builds (), 1) << c.what;
        EXPECT_FALSE (form.building ()) << c.what;

        FormSide once (700.0f, 0.4f, 0.5f);
        if (c.change_at >= 0)
            once.set (2600.0f, 0.85f, 0.3f);
        BlockForm whole;
        ASSERT_TRUE (once.prepare (whole));
        EXPECT_TRUE (form.made_alike (whole)) << c.what;
        // Nor is the comparison blind: the other coefficients' form differs.
        FormSide other (c.change_at >= 0 ? 700.0f : 2600.0f, c.change_at >= 0 ? 0.4f : 0.85f, c.change_at >= 0 ? 0.5f : 0.3f);
        BlockForm other_form;
        ASSERT_TRUE (other.prepare (other_form));
        EXPECT_FALSE (form.made_alike (other_form)) << c.what;
    }
    // The processor's share keeps the build to several calls, within the settling ones.
    EXPECT_GT (BlockForm::kBuildCalls, 4);
    EXPECT_LE (BlockForm::kBuildCalls, BlockForm::kSettleCalls + 1);
    EXPECT_EQ (BlockForm::kBuildCalls, BlockForm::calls_for (BlockForm::kWorkPerCall));
}

TEST (LadderLinearBlock, LaneBuildIsThePlainBuildOnRandomSettings)
{
    // On random ladder settings, the form the processor's 256-bit build makes, in one call or
    // spread over calls as the processor runs it (restarted by settings changed mid-build, or
    // made again over a form made for other settings), is the plain scalar build's made in one
    // call, byte for byte; and that of no other settings.
    if (! rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        GTEST_SKIP () << "no AVX on this processor";
    struct Settings
    {
        float cutoff, reso, gcomp;
    };
    std::mt19937 rng (977);
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    const auto draw = [&] { return Settings { 40.0f * std::pow (500.0f, u (rng)), 0.95f * u (rng), u (rng) }; };
    const auto plain_form = [] (const Settings& s, BlockForm& form) {
        FormSide side (s.cutoff, s.reso, s.gcomp);
        form.use_plain_build (true);
        return side.prepare (form);
    };
    struct Way
    {
        const char* what;
        int work;
        int change_at;  // the call whose settings change (none: -1)
        bool made_before = false;   // the form made for the second settings first
    };
    const Way ways[] = {
        { "in one call", BlockForm::kWorkAll, -1 },
        { "the processor's share", BlockForm::kWorkPerCall, -1 },
        { "the dearest unit's work", BlockForm::kMaxUnitCost, -1 },
        { "an odd share", 17, -1 },
        { "changed in the second call", BlockForm::kWorkPerCall, 1 },
        { "changed in the lanes' phases", BlockForm::kMaxUnitCost, 37 },
        { "changed late", BlockForm::kWorkPerCall, BlockForm::kBuildCalls - 1 },
        { "over a form made for other settings", BlockForm::kWorkPerCall, -1, true },
    };
    for (int n = 0; n < 8; ++n)
    {
        const Settings first = draw ();
        const Settings second = draw ();
        BlockForm plain_first, plain_second;
        ASSERT_TRUE (plain_form (first, plain_first));
        ASSERT_TRUE (plain_form (second, plain_second));
        ASSERT_FALSE (plain_first.made_alike (plain_second)) << n;
        for (const Way& w : ways)
        {
            FormSide side (first.cutoff, first.reso, first.gcomp);
            BlockForm form;
            if (w.made_before)
            {
                side.set (second.cutoff, second.reso, second.gcomp);
                ASSERT_TRUE (side.prepare (form));
                ASSERT_TRUE (form.made_alike (plain_second)) << w.what;
                side.set (first.cutoff, first.reso, first.gcomp);
            }
            bool ready = false;
            for (int call = 0; ! ready; ++call)
            {
                ASSERT_LT (call, 400) << w.what;
                if (call == w.change_at)
                {
                    ASSERT_TRUE (form.building ()) << w.what;
                    side.set (second.cutoff, second.reso, second.gcomp);
                }
                ready = side.prepare (form, 0, w.work);
            }
            const BlockForm& want = w.change_at >= 0 ? plain_second : plain_first;
            const BlockForm& other = w.change_at >= 0 ? plain_first : plain_second;
            EXPECT_TRUE (form.made_alike (want)) << w.what << ", settings " << n << ": cutoff " << first.cutoff;
            EXPECT_FALSE (form.made_alike (other)) << w.what << ", settings " << n;
            EXPECT_EQ (form.builds (), w.made_before ? 2 : 1) << w.what;
        }
    }
}

TEST (LadderLinearBlock, BuildStartsOnlyOnCoefficientsThatCanStillBeUsed)
{
    // Histories of coefficients, each a list of holds (calls with the same coefficients; a hold's
    // id names its coefficients, and ids seen before come back to those): per hold, the build
    // work spent in it and the first call the form is ready, against the rule. With the form
    // usable after settle calls and a build taking calls, the build starts after wait =
    // max (1, settle - calls + 1) calls of a hold (none: settle 0), so it completes on the call
    // the form may first be used, or as early after it as the build allows; a hold no longer
    // than that wait spends nothing; a build started for other coefficients loses the form made
    // before, and coefficients the form is made for are taken at once.
    constexpr int S = BlockForm::kSettleCalls;
    struct Case
    {
        const char* what;
        int work;
        int settle;
        std::vector<int> holds;
        std::vector<int> ids = {};  // none: a new id for every hold
    };
    const auto repeat = [] (int hold, int times) { return std::vector<int> (std::size_t (times), hold); };
    const Case cases[] = {
        { "moving every call, the processor's share", BlockForm::kWorkPerCall, S, repeat (1, 30) },
        { "holding two calls", BlockForm::kWorkPerCall, S, repeat (2, 12) },
        { "holding until just short, just in time, long", BlockForm::kWorkPerCall, S, { 11, 12, 13, 40 } },
        { "moving every call, a build longer than the settling", 30, S, repeat (1, 30) },
        { "holding two calls, a build longer than the settling", 30, S, repeat (2, 12) },
        { "holding, a build longer than the settling", 30, S, { 14, 15, 16, 40 } },
        { "a short build: waiting, then holding", 60, S, { 5, 5, 5, 6, 9, 12, 13, 30 } },
        { "a build in one call", BlockForm::kWorkAll, S, { 1, 12, 12, 13, 20 } },
        { "little settling", BlockForm::kWorkPerCall, 3, { 1, 1, 1, 2, 2, 20 } },
        { "no settling", BlockForm::kWorkPerCall, 0, { 1, 1, 11, 12, 20 } },
        { "back to the made ones after a call", BlockForm::kWorkPerCall, S, { 20, 1, 20 }, { 0, 1, 0 } },
        { "back to the made ones after a build started", BlockForm::kWorkPerCall, S, { 20, 3, 20 }, { 0, 1, 0 } },
    };
    for (const Case& c : cases)
    {
        const int calls = BlockForm::calls_for (c.work);
        const int wait = c.settle > 0 ? std::max (1, c.settle - calls + 1) : 0;
        FormSide side (600.0f, 0.5f, 0.5f);
        BlockForm form;
        int made = -1;   // the id the form is made for
        int64_t builds = 0;
        for (std::size_t h = 0; h < c.holds.size (); ++h)
        {
            const int hold = c.holds[h];
            const int id = c.ids.empty () ? int (h) + 1 : c.ids[h] + 1;
            side.set (600.0f + 150.0f * float (id), 0.5f, 0.5f);
            const int64_t work0 = form.build_work ();
            int first_ready = -1;
            for (int k = 0; k < hold; ++k)
            {
                const bool ready = side.prepare (form, c.settle, c.work);
                if (ready && first_ready < 0)
                    first_ready = k;
                EXPECT_TRUE (! (first_ready >= 0 && ! ready)) << c.what << ", hold " << h << " call " << k << ": ready again lost";
            }
            const int64_t spent = form.build_work () - work0;
            if (id == made)
            {
                EXPECT_EQ (spent, 0) << c.what << ", hold " << h;
                EXPECT_EQ (first_ready, 0) << c.what << ", hold " << h;
            }
            else if (hold <= wait)
            {
                EXPECT_EQ (spent, 0) << c.what << ", hold " << h;
                EXPECT_EQ (first_ready, -1) << c.what << ", hold " << h;
            }
            else
            {
                made = -1;
                const int building = hold - wait;
                if (building >= calls)
                {
                    EXPECT_EQ (spent, BlockForm::kWorkAll) << c.what << ", hold " << h;
                    EXPECT_EQ (first_ready, std::max (c.settle, wait + calls - 1)) << c.what << ", hold " << h;
                    made = id;
                    ++builds;
                }
                else
                {
                    // Each call spends its work but what the next unit does not fit in.
                    EXPECT_LE (spent, int64_t (building) * c.work) << c.what << ", hold " << h;
                    EXPECT_GE (spent, int64_t (building) * (c.work - BlockForm::kMaxUnitCost + 1)) << c.what << ", hold " << h;
                    EXPECT_EQ (first_ready, -1) << c.what << ", hold " << h;
                }
            }
        }
        EXPECT_EQ (form.builds (), builds) << c.what;
    }
    // The processor's share: a build fits in the settling calls, so the form is first used on
    // the same call as when every build started at once.
    EXPECT_LE (BlockForm::kBuildCalls, BlockForm::kSettleCalls);

    // The processor itself, on quiet input in calls of 64 samples: a cutoff swept from call to
    // call spends no build work, one held afterwards is built once and the form runs.
    if (! rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        return;
    ziv::test::ProcFixture<MoogLpf, MoogLpfDesc> proc (2, 2, 48000);
    proc.set (Param_RESO, 0.6);
    const auto& f = proc._plug.linear_form ();
    constexpr int kSweep = 60;
    for (int k = 0; k < kSweep; ++k)
    {
        proc.set (Param_CUTOFF, 700.0 + 23.0 * k);
        proc._run.run ({ ziv::test::make_noise (64, 100u + (unsigned) k, 0.002f), ziv::test::make_noise (64, 200u + (unsigned) k, 0.002f) });
    }
    EXPECT_EQ (f.build_work (), 0);
    EXPECT_EQ (f.builds (), 0);
    for (int k = 0; k < 3 * S; ++k)
        proc._run.run ({ ziv::test::make_noise (64, 300u + (unsigned) k, 0.002f), ziv::test::make_noise (64, 400u + (unsigned) k, 0.002f) });
    EXPECT_EQ (f.builds (), 1);
    EXPECT_GT (f.linear_blocks (), 0);
}

TEST (LadderLinearBlock, StateNearTheKneeAloneIsRefused)
{
    // Quiet input after a state that by itself drives a stage to the knee: the bound's state part
    // alone must refuse the block. States of a few kinds (reached from noise and from a high
    // tone, and random), scaled so that a silent
    // block's largest stage input (the model's, stepped from the state as the kernel holds it)
    // is just past the limit: every such block is refused. Scaled to a tenth of the limit, the
    // states reached from signals are proved.
    if (! rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        GTEST_SKIP () << "no AVX on this processor";
    struct Case
    {
        const char* what;
        float cutoff, reso;
        int kind;   // 0: from noise, 1: from a tone near the top of the band, 2: random
    };
    const Case cases[] = {
        { "noise, low cutoff", 300, 0.5f, 0 },      { "noise, high cutoff", 6000, 0.9f, 0 },
        { "high tone, low cutoff", 300, 0.2f, 1 },  { "high tone, high cutoff", 9000, 0.7f, 1 },
        { "random, low cutoff", 200, 0.6f, 2 },     { "random, high cutoff", 5000, 0.3f, 2 },
        { "random, mid cutoff", 1200, 0.95f, 2 },
    };
    std::mt19937 rng (97);
    std::normal_distribution<double> gauss;
    const std::vector<float> silence (BlockForm::kLen, 0.0f);
    for (const Case& c : cases)
    {
        FormSide side (c.cutoff, c.reso, 0.5f);
        BlockForm form;
        ASSERT_TRUE (side.prepare (form));
        const BlockForm::Model& m = form.model ();
        double s[2][BlockForm::kStates] = {};
        for (int ch = 0; ch < 2; ++ch)
        {
            if (c.kind == 2)
            {
                // Random over the variables, the copies as the chain keeps them.
                for (double& v : s[ch])
                    v = gauss (rng);
                for (const auto& copy : BlockForm::kCopies)
                    s[ch][copy.var] = s[ch][copy.of];
            }
            else
                for (int n = 0; n < 300; ++n)
                {
                    const double x = c.kind == 0 ? gauss (rng) : std::sin (2 * 3.141592653589793 * 0.43 * n + ch);
                    m.step (s[ch], x, nullptr);
                }
        }
        // The silent block's largest stage input from a state.
        const auto top_of = [&] (const double* st) {
            double t[BlockForm::kStates];
            std::copy (st, st + BlockForm::kStates, t);
            double top = 0;
            for (int n = 0; n < BlockForm::kLen; ++n)
            {
                double stages[BlockForm::kStages];
                m.step (t, 0.0, stages);
                for (double v : stages)
                    top = std::max (top, std::abs (v));
            }
            return top;
        };
        for (const double target : { 0.52, 0.0499 })
        {
            double sc[2][BlockForm::kStates];
            for (int ch = 0; ch < 2; ++ch)
            {
                const double scale = target / top_of (s[ch]);
                for (int i = 0; i < BlockForm::kStates; ++i)
                    sc[ch][i] = s[ch][i] * scale;
            }
            form.drop ();
            form.write_state (side.ps, sc[0], sc[1]);
            form.take (side.ps);
            double held[2][BlockForm::kStates];
            form.read_state (side.ps, held[0], held[1]);
            const double top = std::max (top_of (held[0]), top_of (held[1]));
            const bool linear = form.block_is_linear (silence.data (), silence.data ());
            if (top > BlockForm::kLinearLimit)
            {
                EXPECT_FALSE (linear) << c.what << ": largest stage input " << top;
            }
            else if (c.kind != 2)
            {
                EXPECT_TRUE (linear) << c.what << ": largest stage input " << top;
            }
        }
    }
}

TEST (LadderLinearBlock, ProductSkipsOnlyZerosOfTheMatrix)
{
    // The products leave out the vectors of rows a range of columns does not reach (the AVX-512
    // one in vectors of 8 rows, the 256-bit ones in vectors of 4): for made forms over the range
    // of settings, every entry they leave out is zero, and the ranges cover every column once, in
    // order.
    struct Table
    {
        const char* what;
        const BlockForm::ColumnRange* begin;
        const BlockForm::ColumnRange* end;
        int width;
    };
    const Table tables[] = {
        { "vectors of 8", BlockForm::kColumnRanges.begin (), BlockForm::kColumnRanges.end (), 8 },
        { "vectors of 4", BlockForm::kQuadRanges.begin (), BlockForm::kQuadRanges.end (), 4 },
    };
    for (const Table& t : tables)
    {
        int at = 0;
        for (const auto* range = t.begin; range != t.end; ++range)
        {
            EXPECT_EQ (range->from, at) << t.what;
            EXPECT_LT (range->from, range->to) << t.what;
            at = range->to;
        }
        EXPECT_EQ (at, BlockForm::kCols) << t.what;
    }
    struct Case
    {
        float cutoff, reso, gcomp;
    };
    const Case cases[] = { { 30, 0, 0 }, { 400, 0.5f, 0.5f }, { 2500, 0.9f, 1 }, { 16000, MoogLpf::kShortChainResonance, 0.3f } };
    for (const Case& c : cases)
    {
        FormSide side (c.cutoff, c.reso, c.gcomp);
        BlockForm form;
        ASSERT_TRUE (side.prepare (form));
        EXPECT_LE (form.bound_states (), BlockForm::kLadderStates);
        for (const Table& t : tables)
        {
            int skipped_nonzero = 0, kept_nonzero = 0;
            for (const auto* range = t.begin; range != t.end; ++range)
                for (int j = range->from; j < range->to; ++j)
                    for (int row = 0; row < BlockForm::kRows; ++row)
                    {
                        const bool nonzero = form.matrix ()[j * BlockForm::kRows + row] != 0.0;
                        const bool kept = ((range->rows >> (row / t.width)) & 1u) != 0;
                        (kept ? kept_nonzero : skipped_nonzero) += nonzero;
                    }
            EXPECT_EQ (skipped_nonzero, 0) << t.what << ", cutoff " << c.cutoff;
            // Not vacuous: the kept part holds the chain.
            EXPECT_GT (kept_nonzero, BlockForm::kRows * BlockForm::kCols / 2) << t.what << ", cutoff " << c.cutoff;
        }
    }
}

TEST (LadderLinearBlock, BoundOfTheHeldStateIsTheBoundOfThatStateTakenAgain)
{
    // The bound reads the held state's coordinates along its directions from beside the state,
    // where the last block's product put them (or a take, or a build made while the form held the
    // state): its value is that of a form made for the same coefficients that takes the same state
    // afresh (rounded to float by the hand-over), on silence (the state's part alone) and on quiet
    // noise.
    if (! rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        GTEST_SKIP () << "no AVX on this processor";
    const BlockForm::Kernel kernel = kernel_here ();
    struct Case
    {
        const char* what;
        float cutoff0, reso0, cutoff1, reso1;  // made for the first, then (held) for the second
        int blocks;                             // calls of 64 samples run before
    };
    const Case cases[] = {
        { "after blocks", 900, 0.5f, 900, 0.5f, 6 },
        { "after one block", 3000, 0.8f, 3000, 0.8f, 0 },
        { "made again while held, cutoff", 600, 0.3f, 4000, 0.3f, 6 },
        { "made again while held, resonance", 1500, 0.1f, 1500, 0.9f, 6 },
    };
    std::mt19937 rng (17);
    double worst = 0;
    for (const Case& c : cases)
    {
        FormSide side (c.cutoff0, c.reso0, 0.5f);
        BlockForm form;
        ASSERT_TRUE (side.prepare (form));
        std::vector<float> l (64), r (64), ol (64), orr (64);
        for (int b = 0; b < c.blocks; ++b)
        {
            fill_noise (l, 0.003f, rng);
            fill_noise (r, 0.003f, rng);
            form.run (side.ps, kernel, ol.data (), orr.data (), l.data (), r.data (), 64);
        }
        fill_noise (l, 0.003f, rng);
        fill_noise (r, 0.003f, rng);
        form.run (side.ps, kernel, ol.data (), orr.data (), l.data (), r.data (), BlockForm::kLen);
        ASSERT_TRUE (form.live ()) << c.what;
        if (c.cutoff1 != c.cutoff0 || c.reso1 != c.reso0)
        {
            side.set (c.cutoff1, c.reso1, 0.5f);
            ASSERT_TRUE (side.prepare (form)) << c.what;
            ASSERT_TRUE (form.live ()) << c.what;
        }
        BlockForm probe = form;
        BlockForm::State ps = side.ps;
        probe.flush (ps);
        BlockForm fresh;
        ASSERT_TRUE (side.prepare (fresh));
        fresh.take (ps);
        const std::vector<float> silence (BlockForm::kLen, 0.0f);
        fill_noise (l, 0.003f, rng);
        fill_noise (r, 0.003f, rng);
        for (const bool quiet : { false, true })
        {
            const float* xl = quiet ? l.data () : silence.data ();
            const float* xr = quiet ? r.data () : silence.data ();
            const double held = form.block_bound (xl, xr);
            const double again = fresh.block_bound (xl, xr);
            ASSERT_GT (again, 0.0) << c.what;
            const double dev = std::abs (held - again) / again;
            worst = std::max (worst, dev);
            EXPECT_LT (dev, 1e-4) << c.what << (quiet ? ", quiet noise" : ", silence") << ": " << held << " against " << again;
        }
    }
    std::printf ("held state's bound against the state taken again, worst: %.2g\n", worst);
}

TEST (LadderLinearBlock, ProductBuildsAreThePlainProductOfTheWholeMatrix)
{
    // Each build of the block product that runs here, on made matrices and random states and
    // inputs of both channels, gives the plain product of the whole matrix (zeros included) to the
    // bit: the fused builds its sums in column order through one rounding a term, the AVX one its
    // products and sums rounded apart.
    using Build = BlockForm::ProductBuild;
    struct Case
    {
        Build build;
        bool fused;
        bool runs;
    };
    const bool fma = rsplold::kernel_path_runs (rsplold::KernelPath::fma);
    const Case cases[] = {
        { Build::avx512, true, fma && rsplold::avx512_path_runs () },
        { Build::fma, true, fma },
        { Build::avx, false, rsplold::kernel_path_runs (rsplold::KernelPath::avx) },
    };
    std::mt19937 rng (3);
    std::normal_distribution<double> gauss;
    int compared = 0;
    for (const float cutoff : { 250.0f, 5000.0f })
    {
        FormSide side (cutoff, 0.7f, 0.5f);
        BlockForm form;
        ASSERT_TRUE (side.prepare (form));
        const double* const m = form.matrix ();
        std::vector<double, fstb::AllocAlign<double, 64>> z (2 * BlockForm::kCols), r (2 * BlockForm::kRows), want (BlockForm::kRows);
        for (int trial = 0; trial < 4; ++trial)
        {
            for (auto& v : z)
                v = gauss (rng) * (trial == 3 ? 1e-3 : 1.0);
            for (const Case& c : cases)
            {
                if (! c.runs)
                    continue;
                std::fill (r.begin (), r.end (), -7.0);
                BlockForm::product (c.build, m, z.data (), z.data () + BlockForm::kCols, r.data (), r.data () + BlockForm::kRows);
                for (int ch = 0; ch < 2; ++ch)
                {
                    const double* const zc = z.data () + ch * BlockForm::kCols;
                    for (int row = 0; row < BlockForm::kRows; ++row)
                    {
                        double acc = 0;
                        for (int j = 0; j < BlockForm::kCols; ++j)
                        {
                            const double a = m[j * BlockForm::kRows + row];
                            acc = c.fused ? std::fma (a, zc[j], acc) : acc + a * zc[j];
                        }
                        want[size_t (row)] = acc;
                    }
                    EXPECT_TRUE (std::memcmp (want.data (), r.data () + ch * BlockForm::kRows, sizeof (double) * BlockForm::kRows) == 0)
                        << "build " << int (c.build) << " cutoff " << cutoff << " channel " << ch;
                    ++compared;
                }
            }
        }
    }
    if (compared == 0)
        GTEST_SKIP () << "no AVX on this processor";
}

TEST (LadderLinearBlock, ProductBuildsAreThePlainProductOfRandomMatrices)
{
    // Each build of the block product that runs here against the plain product of the whole
    // matrix, to the bit, on random matrices: every entry the 256-bit products' ranges of columns
    // keep random and nonzero (of mixed magnitudes), the rest zero, so that a term left out or
    // summed out of its column order shows wherever it falls (a made matrix has zeros inside the
    // vectors it keeps). The inputs of both channels random, read one value off their alignment
    // (the products broadcast them), some of them zeros of either sign, or all +0 against a
    // negative matrix: every product -0, which a sum started other than at +0 keeps where the
    // plain sum gives +0.
    using Build = BlockForm::ProductBuild;
    constexpr int kRows = BlockForm::kRows;
    constexpr int kCols = BlockForm::kCols;
    struct Product
    {
        Build build;
        bool fused;
        bool runs;
    };
    const bool fma = rsplold::kernel_path_runs (rsplold::KernelPath::fma);
    const Product products[] = {
        { Build::avx512, true, fma && rsplold::avx512_path_runs () },
        { Build::fma, true, fma },
        { Build::avx, false, rsplold::kernel_path_runs (rsplold::KernelPath::avx) },
    };
    enum class Inputs
    {
        random,
        quiet,
        signed_zeros,
        some_zeros,
        zeros_against_matrix
    };
    struct Case
    {
        const char* what;
        Inputs inputs;
        int spread;     // the matrix entries' magnitudes over 2^-spread .. 2^spread
    };
    const Case cases[] = {
        { "random inputs", Inputs::random, 0 },
        { "random inputs, spread matrix", Inputs::random, 20 },
        { "quiet inputs, spread matrix", Inputs::quiet, 8 },
        { "zeros of either sign", Inputs::signed_zeros, 4 },
        { "inputs half zeros", Inputs::some_zeros, 4 },
        { "+0 inputs, negative matrix", Inputs::zeros_against_matrix, 4 },
    };
    std::mt19937 rng (59);
    std::normal_distribution<double> gauss;
    std::uniform_int_distribution<int> coin (0, 1);
    std::vector<double, fstb::AllocAlign<double, 64>> m (size_t (kRows * kCols)), z (2 * kCols + 1), r (2 * kRows);
    std::vector<double> want (kRows);
    int compared = 0;
    for (const Case& c : cases)
    {
        std::uniform_int_distribution<int> expo (-c.spread, c.spread);
        for (int trial = 0; trial < 3; ++trial)
        {
            std::fill (m.begin (), m.end (), 0.0);
            for (const auto& range : BlockForm::kQuadRanges)
                for (int j = range.from; j < range.to; ++j)
                    for (int row = 0; row < kRows; ++row)
                        if (((range.rows >> (row / 4)) & 1u) != 0)
                        {
                            double v = 0;
                            while (v == 0)
                                v = std::ldexp (gauss (rng), expo (rng));
                            m[size_t (j * kRows + row)] = c.inputs == Inputs::zeros_against_matrix ? -std::abs (v) : v;
                        }
            // One value in: the inputs off the 32- and 64-byte boundaries the form keeps.
            double* const zl = z.data () + 1;
            double* const zr = zl + kCols;
            for (int i = 0; i < 2 * kCols; ++i)
            {
                double v = gauss (rng);
                switch (c.inputs)
                {
                case Inputs::random: break;
                case Inputs::quiet: v *= 1e-4; break;
                case Inputs::signed_zeros: v = coin (rng) != 0 ? -0.0 : 0.0; break;
                case Inputs::some_zeros: v = coin (rng) != 0 ? (coin (rng) != 0 ? -0.0 : 0.0) : v; break;
                case Inputs::zeros_against_matrix: v = 0.0; break;
                }
                zl[i] = v;
            }
            for (const Product& p : products)
            {
                if (! p.runs)
                    continue;
                std::fill (r.begin (), r.end (), -7.0);
                BlockForm::product (p.build, m.data (), zl, zr, r.data (), r.data () + kRows);
                for (int ch = 0; ch < 2; ++ch)
                {
                    plain_product (m.data (), ch == 0 ? zl : zr, p.fused, want.data ());
                    int rows_off = 0;
                    for (int row = 0; row < kRows; ++row)
                        rows_off += std::memcmp (&want[size_t (row)], &r[size_t (ch * kRows + row)], sizeof (double)) != 0;
                    EXPECT_EQ (rows_off, 0) << "build " << int (p.build) << ", " << c.what << ", trial " << trial << ", channel " << ch;
                    ++compared;
                }
            }
        }
    }
    if (compared == 0)
        GTEST_SKIP () << "no AVX on this processor";
}

TEST (LadderLinearBlock, CallIsThePlainProductOfItsBlockAndTheKernelFromTheStateReached)
{
    // A call of any length from one sample to two blocks, from buffers off their alignment, in
    // place or apart: its whole blocks the plain product (summed as the form's build sums it) of
    // the matrix with the state (first the one taken, in its held coordinates; then the last
    // block's next state) and the block's inputs, rounded to float, and the rest the kernel's
    // from the last next state written back to the kernel's layout (the whole call the kernel's
    // when shorter than a block); all to the bit, and the last block's rows in double too.
    if (! rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        GTEST_SKIP () << "no AVX on this processor";
    const BlockForm::Kernel kernel = kernel_here ();
    const bool fused = rsplold::kernel_path () == rsplold::KernelPath::fma;
    constexpr int kRows = BlockForm::kRows;
    constexpr int kCols = BlockForm::kCols;
    constexpr int kLen = BlockForm::kLen;
    std::mt19937 rng (83);
    FormSide side (1500.0f, 0.4f, 0.5f);
    std::vector<float> l (64), r (64), ol (64), orr (64);
    for (int b = 0; b < 8; ++b)
    {
        fill_noise (l, 0.003f, rng);
        fill_noise (r, 0.003f, rng);
        kernel (side.ps, ol.data (), orr.data (), l.data (), r.data (), 64);
    }
    BlockForm made;
    ASSERT_TRUE (side.prepare (made));
    const double* const m = made.matrix ();
    // The block's start state in held coordinates, as the form takes it.
    double vars[2][BlockForm::kStates];
    made.read_state (side.ps, vars[0], vars[1]);
    double z[2][kCols];
    for (int ch = 0; ch < 2; ++ch)
        made.to_held (vars[ch], z[ch]);
    struct Layout
    {
        const char* what;
        int offset;     // floats off the buffers' 64-byte boundary
        bool in_place;
    };
    const Layout layouts[] = { { "aligned, apart", 0, false }, { "one off, apart", 1, false }, { "three off, in place", 3, true } };
    std::vector<float, fstb::AllocAlign<float, 64>> buf (4 * 80);
    for (const Layout& lay : layouts)
        for (int n = 1; n <= 2 * kLen; ++n)
        {
            const std::string at = std::string (lay.what) + ", length " + std::to_string (n);
            float* const src[2] = { buf.data () + lay.offset, buf.data () + 80 + lay.offset };
            float* const dst[2] = { lay.in_place ? src[0] : buf.data () + 160 + lay.offset, lay.in_place ? src[1] : buf.data () + 240 + lay.offset };
            std::vector<float> in[2] = { std::vector<float> (size_t (n)), std::vector<float> (size_t (n)) };
            for (int ch = 0; ch < 2; ++ch)
            {
                fill_noise (in[ch], 0.003f, rng);
                std::copy (in[ch].begin (), in[ch].end (), src[ch]);
            }
            // The expected samples.
            std::vector<float> want[2] = { std::vector<float> (size_t (n)), std::vector<float> (size_t (n)) };
            BlockForm::State ref = side.ps;
            // Whole blocks through the product (each block's next state the next one's start),
            // the rest through the kernel from the last next state.
            double zc[2][kCols];
            double rows[2][kRows];
            for (int ch = 0; ch < 2; ++ch)
                std::copy (z[ch], z[ch] + BlockForm::kHeld, zc[ch]);
            int from = 0;
            for (; from + kLen <= n; from += kLen)
                for (int ch = 0; ch < 2; ++ch)
                {
                    for (int t = 0; t < kLen; ++t)
                        zc[ch][BlockForm::kHeld + t] = in[ch][size_t (from + t)];
                    plain_product (m, zc[ch], fused, rows[ch]);
                    for (int t = 0; t < kLen; ++t)
                        want[ch][size_t (from + t)] = float (rows[ch][t]);
                    std::copy (rows[ch] + kLen, rows[ch] + kLen + BlockForm::kHeld, zc[ch]);
                }
            if (from > 0)
            {
                double next[2][BlockForm::kStates];
                for (int ch = 0; ch < 2; ++ch)
                    made.from_held (zc[ch], next[ch]);
                made.write_state (ref, next[0], next[1]);
            }
            if (from < n)
                kernel (ref, want[0].data () + from, want[1].data () + from, in[0].data () + from, in[1].data () + from, n - from);

            BlockForm form = made;
            BlockForm::State ps = side.ps;
            form.run (ps, kernel, dst[0], dst[1], src[0], src[1], n);
            ASSERT_EQ (form.linear_blocks (), n / kLen) << at;
            for (int ch = 0; ch < 2; ++ch)
            {
                int off = 0;
                for (int t = 0; t < n; ++t)
                    off += std::memcmp (&want[ch][size_t (t)], dst[ch] + t, sizeof (float)) != 0;
                EXPECT_EQ (off, 0) << at << ", channel " << ch;
                // The last block's rows in double (the outputs' rounding to float hides most
                // differences there), as the next block and the bound read them.
                if (n >= kLen)
                {
                    EXPECT_TRUE (std::memcmp (rows[ch], form.last_rows (ch), sizeof (rows[ch])) == 0) << at << ", channel " << ch;
                }
            }
        }
}

TEST (LadderLinearBlock, ChainKeepsTheCopiesTheFormLeavesOut)
{
    // The form holds each copied value once. That is exact only if the chain itself keeps every
    // copy equal to the variable it copies, bit for bit: the kernel (quiet and driving the
    // saturators, from its own start and after hand-overs from the form) and the model alike.
    if (! rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        GTEST_SKIP () << "no AVX on this processor";
    const BlockForm::Kernel kernel = kernel_here ();
    struct Case
    {
        const char* what;
        float level;
        int len;
    };
    // Quiet calls the form runs, then calls at the case's level and length, then quiet again.
    const Case cases[] = { { "quiet, with tails", 0.002f, 37 }, { "loud", 2.0f, 64 }, { "past full scale", 8.0f, 37 }, { "short calls", 0.5f, 5 } };
    std::mt19937 rng (59);
    int compared = 0;
    for (const Case& c : cases)
    {
        FormSide side (1300.0f, 0.8f, 0.5f);
        BlockForm form;
        ASSERT_TRUE (side.prepare (form));
        std::vector<float> l (64), r (64), ol (64), orr (64);
        for (int b = 0; b < 60; ++b)
        {
            const bool own = b >= 8 && b < 16;
            fill_noise (l, own ? c.level : 0.0005f, rng);
            fill_noise (r, own ? c.level : 0.0005f, rng);
            form.run (side.ps, kernel, ol.data (), orr.data (), l.data (), r.data (), own ? c.len : 64);
            BlockForm::State ps = side.ps;
            BlockForm probe = form;
            probe.flush (ps);
            double s[2][BlockForm::kStates];
            probe.read_state (ps, s[0], s[1]);
            for (int ch = 0; ch < 2; ++ch)
                for (const auto& copy : BlockForm::kCopies)
                {
                    ASSERT_EQ (std::memcmp (&s[ch][copy.var], &s[ch][copy.of], sizeof (double)), 0)
                        << c.what << " call " << b << ": variable " << copy.var << " is not " << copy.of;
                    ++compared;
                }
        }
        EXPECT_GT (form.linear_blocks (), 0) << c.what;
        EXPECT_GT (form.kernel_runs (), 0) << c.what;
    }
    // The model from a state off the copies puts them back after one step.
    FormSide side (500.0f, 0.3f, 0.5f);
    BlockForm form;
    ASSERT_TRUE (side.prepare (form));
    std::normal_distribution<double> gauss;
    double s[BlockForm::kStates];
    for (double& v : s)
        v = gauss (rng);
    form.model ().step (s, 0.3, nullptr);
    for (const auto& copy : BlockForm::kCopies)
        EXPECT_EQ (s[copy.var], s[copy.of]) << "variable " << copy.var;
    EXPECT_GT (compared, 0);
}

TEST (LadderLinearBlock, StateOffTheCopiesIsLeftToTheKernel)
{
    // A kernel state whose copy differs from the variable it copies (which the chain never makes)
    // is not taken: the form would hold one value for both. The whole call is the kernel's, to
    // the bit, and the form takes the state once the copies agree again.
    if (! rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        GTEST_SKIP () << "no AVX on this processor";
    const BlockForm::Kernel kernel = kernel_here ();
    std::mt19937 rng (23);
    for (const auto& copy : BlockForm::kCopies)
        for (int ch = 0; ch < 2; ++ch)
        {
            FormSide side (2200.0f, 0.5f, 0.5f);
            BlockForm form;
            ASSERT_TRUE (side.prepare (form));
            std::vector<float> l (64), r (64), ol (64), orr (64), el (64), er (64);
            fill_noise (l, 0.002f, rng);
            fill_noise (r, 0.002f, rng);
            kernel (side.ps, ol.data (), orr.data (), l.data (), r.data (), 64);
            double s[2][BlockForm::kStates];
            form.read_state (side.ps, s[0], s[1]);
            s[ch][copy.var] = s[ch][copy.of] + 1e-4;
            form.write_state (side.ps, s[0], s[1]);
            BlockForm::State ref = side.ps;
            fill_noise (l, 0.002f, rng);
            fill_noise (r, 0.002f, rng);
            form.run (side.ps, kernel, ol.data (), orr.data (), l.data (), r.data (), 64);
            kernel (ref, el.data (), er.data (), l.data (), r.data (), 64);
            EXPECT_FALSE (form.live ()) << "variable " << copy.var << " channel " << ch;
            EXPECT_EQ (form.linear_blocks (), 0) << "variable " << copy.var << " channel " << ch;
            EXPECT_FALSE (form.block_is_linear (l.data (), r.data ())) << "variable " << copy.var << " channel " << ch;
            EXPECT_TRUE (same_float_bits (ol.data (), el.data (), 64) && same_float_bits (orr.data (), er.data (), 64))
                << "variable " << copy.var << " channel " << ch;
            // The kernel's next step puts the copy back: the form takes the state from there.
            form.run (side.ps, kernel, ol.data (), orr.data (), l.data (), r.data (), 64);
            EXPECT_GT (form.linear_blocks (), 0) << "variable " << copy.var << " channel " << ch;
        }
}

TEST (LadderLinearBlock, HeldBasisIsOrthogonalAndTheMatrixIsTheModelsBlockInIt)
{
    // The held state's basis, made by the build for each setting: orthogonal to rounding, turning
    // the ladder's own variables alone (the rest plain). In it, the matrix is the model's block:
    // from random states (their copies as the chain keeps them) and random inputs, its product
    // gives the model's kLen outputs, its next state (taken back to the variables) the model's
    // state after them, and its coordinates rows the next state's coordinates along the bound's
    // directions, all to double rounding.
    struct Case
    {
        float cutoff, reso, gcomp;
    };
    const Case cases[] = { { 30, 0, 0 }, { 400, 0.5f, 0.5f }, { 2500, 0.9f, 1 }, { 16000, MoogLpf::kShortChainResonance, 0.3f } };
    constexpr int kHeld = BlockForm::kHeld;
    constexpr int kRows = BlockForm::kRows;
    constexpr int kLadderVars = 27;     // the up-samplers' and ladder's, first in the model's state
    constexpr int kTurned = ladder_block_build::kTurned;
    std::mt19937 rng (31);
    std::normal_distribution<double> gauss;
    double worst_orth = 0, worst_model = 0;
    for (const Case& c : cases)
    {
        FormSide side (c.cutoff, c.reso, c.gcomp);
        BlockForm form;
        ASSERT_TRUE (side.prepare (form));
        const double* const q = form.basis ();
        for (int i = 0; i < kHeld; ++i)
            for (int j = 0; j < kHeld; ++j)
            {
                if (i >= kTurned || j >= kTurned)
                {
                    ASSERT_EQ (q[i * kHeld + j], i == j ? 1.0 : 0.0) << "cutoff " << c.cutoff << ": " << i << ", " << j;
                }
                double dot = 0;
                for (int r = 0; r < kHeld; ++r)
                    dot += q[r * kHeld + i] * q[r * kHeld + j];
                const double dev = std::abs (dot - (i == j ? 1.0 : 0.0));
                worst_orth = std::max (worst_orth, dev);
                ASSERT_LT (dev, 1e-13) << "cutoff " << c.cutoff << ": columns " << i << ", " << j;
            }
        // Not the plain basis: the build has turned the ladder's own variables.
        int turned = 0;
        for (int i = 0; i < kTurned; ++i)
            turned += std::abs (q[i * kHeld + i]) < 0.999;
        EXPECT_GT (turned, kTurned / 2) << "cutoff " << c.cutoff;

        for (int trial = 0; trial < 4; ++trial)
        {
            double vars[BlockForm::kStates];
            for (double& v : vars)
                v = gauss (rng);
            for (const auto& copy : BlockForm::kCopies)
                vars[copy.var] = vars[copy.of];
            double x[BlockForm::kLen];
            for (double& v : x)
                v = gauss (rng);
            std::vector<double> z (BlockForm::kCols), r (kRows, 0.0);
            form.to_held (vars, z.data ());
            // The held coordinates measure each part as its variables do (a held value that
            // stands for copies counts as all of them): the bound's norms are the model's.
            for (int part = 0; part < 2; ++part)
            {
                const int from = part == 0 ? 0 : BlockForm::kLadderStates;
                const int to = part == 0 ? BlockForm::kLadderStates : kHeld;
                const int var_from = part == 0 ? 0 : kLadderVars;
                const int var_to = part == 0 ? kLadderVars : BlockForm::kStates;
                double held_sq = 0, var_sq = 0;
                for (int h = from; h < to; ++h)
                    held_sq += z[size_t (h)] * z[size_t (h)];
                for (int v = var_from; v < var_to; ++v)
                    var_sq += vars[v] * vars[v];
                EXPECT_NEAR (held_sq, var_sq, 1e-12 * var_sq) << "cutoff " << c.cutoff << " part " << part;
            }
            std::copy (x, x + BlockForm::kLen, z.begin () + kHeld);
            for (int j = 0; j < BlockForm::kCols; ++j)
                for (int row = 0; row < kRows; ++row)
                    r[size_t (row)] += form.matrix ()[j * kRows + row] * z[size_t (j)];
            double y[BlockForm::kLen];
            double top = 0;
            for (int t = 0; t < BlockForm::kLen; ++t)
            {
                y[t] = form.model ().step (vars, x[t], nullptr);
                top = std::max (top, std::abs (y[t]));
            }
            for (double v : vars)
                top = std::max (top, std::abs (v));
            double next[BlockForm::kStates];
            form.from_held (r.data () + BlockForm::kLen, next);
            double dev = 0;
            for (int t = 0; t < BlockForm::kLen; ++t)
                dev = std::max (dev, std::abs (r[size_t (t)] - y[t]));
            for (int v = 0; v < BlockForm::kStates; ++v)
                dev = std::max (dev, std::abs (next[v] - vars[v]));
            // The coordinates: the directions (in the plain held variables) against the next
            // state turned back to them.
            double plain[kHeld];
            for (int h = 0; h < kHeld; ++h)
            {
                double acc = 0;
                for (int i = 0; i < kHeld; ++i)
                    acc += q[h * kHeld + i] * r[size_t (BlockForm::kLen + i)];
                plain[h] = acc;
            }
            for (int d = 0; d < BlockForm::kDirs; ++d)
            {
                double want = 0;
                for (int h = 0; h < kHeld; ++h)
                    want += form.directions ()[d * kHeld + h] * plain[h];
                dev = std::max (dev, std::abs (r[size_t (BlockForm::kCoordRow + d)] - want));
            }
            worst_model = std::max (worst_model, dev / top);
            EXPECT_LT (dev, 1e-11 * top) << "cutoff " << c.cutoff << " trial " << trial;
        }
    }
    std::printf ("basis off orthogonal: %.2g; matrix against the model: %.2g\n", worst_orth, worst_model);
}

TEST (LadderLinearBlock, StateHeldAcrossABuildIsKept)
{
    // The form holds the state when its coefficients change and it is made again at once (the
    // held basis is made anew with the matrices): the state it hands back afterwards is the one it
    // held, to rounding, and from it the form follows the kernel as before.
    if (! rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        GTEST_SKIP () << "no AVX on this processor";
    const BlockForm::Kernel kernel = kernel_here ();
    struct Case
    {
        float cutoff0, reso0, cutoff1, reso1;
    };
    const Case cases[] = { { 600, 0.3f, 4000, 0.3f }, { 1500, 0.1f, 1500, 0.9f }, { 9000, 0.8f, 200, 0.2f } };
    std::mt19937 rng (43);
    for (const Case& c : cases)
    {
        FormSide side (c.cutoff0, c.reso0, 0.5f);
        BlockForm form;
        ASSERT_TRUE (side.prepare (form));
        std::vector<float> l (64), r (64), ol (64), orr (64), el (64), er (64);
        for (int b = 0; b < 6; ++b)
        {
            fill_noise (l, 0.003f, rng);
            fill_noise (r, 0.003f, rng);
            form.run (side.ps, kernel, ol.data (), orr.data (), l.data (), r.data (), 64);
        }
        ASSERT_TRUE (form.live ());
        BlockForm probe = form;
        BlockForm::State before = side.ps;
        probe.flush (before);
        side.set (c.cutoff1, c.reso1, 0.5f);
        ASSERT_TRUE (side.prepare (form));
        ASSERT_TRUE (form.live ());
        BlockForm::State after = side.ps;
        BlockForm kept = form;
        kept.flush (after);
        double a[2][BlockForm::kStates], e[2][BlockForm::kStates];
        form.read_state (after, a[0], a[1]);
        form.read_state (before, e[0], e[1]);
        double norm = 0, dev = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < BlockForm::kStates; ++i)
            {
                norm = std::max (norm, std::abs (e[ch][i]));
                dev = std::max (dev, std::abs (a[ch][i] - e[ch][i]));
            }
        ASSERT_GT (norm, 0.0);
        EXPECT_LT (dev, 1e-9 * norm) << "cutoff " << c.cutoff0 << " to " << c.cutoff1;
        // And on from there, against the kernel from the state it held.
        BlockForm::State ref = before;
        ref.update_consts (FormSide::data (side.fl), FormSide::data (side.fr), side.bl, side.br);
        FormDiff diff;
        for (int b = 0; b < 20; ++b)
        {
            fill_noise (l, 0.003f, rng);
            fill_noise (r, 0.003f, rng);
            kernel (ref, el.data (), er.data (), l.data (), r.data (), 64);
            form.run (side.ps, kernel, ol.data (), orr.data (), l.data (), r.data (), 64);
            diff.add (ol.data (), el.data (), 64);
            diff.add (orr.data (), er.data (), 64);
        }
        EXPECT_GT (form.linear_blocks (), 6 * kBlocksPerCall + 10 * kBlocksPerCall) << "cutoff " << c.cutoff0 << " to " << c.cutoff1;
        EXPECT_LT (diff.db (), -100.0) << "cutoff " << c.cutoff0 << " to " << c.cutoff1;
    }
}

TEST (LadderLinearBlock, ProofIsTheBoundAgainstTheLimitWhicheverInputPartIsSmaller)
{
    // block_is_linear decides from the plain input part alone where that proves the block, and
    // reads the inputs' directions only where it does not: its answer is still the bound's
    // against the limit. Inputs scaled about where the bound meets the limit, in one channel (the
    // other silent), from states the form reached; shapes for which the plain input part is the
    // smaller (noise) and the one along the inputs' directions (low tones), and samples that
    // are not numbers.
    if (! rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        GTEST_SKIP () << "no AVX on this processor";
    const BlockForm::Kernel kernel = kernel_here ();
    struct Form
    {
        float cutoff, reso;
    };
    const Form forms[] = { { 300, 0.2f }, { 1200, 0.6f }, { 5000, 0.9f } };
    const double scales[] = { 0.0, 0.5, 1.0 - 1e-3, 1.0 - 1e-9, 1.0 + 1e-9, 1.0 + 1e-3, 2.0 };
    std::mt19937 rng (41);
    const std::vector<float> silence (BlockForm::kLen, 0.0f);
    int plain_smaller = 0, dirs_smaller = 0, checked = 0;
    double state_share = 0; // the largest share of the limit the state's part took
    for (const Form& f : forms)
    {
        FormSide side (f.cutoff, f.reso, 0.5f);
        BlockForm form;
        ASSERT_TRUE (side.prepare (form));
        Tones tone { 40.0 / 48000.0, 90.0 / 48000.0 };
        std::vector<float> l (64), r (64), ol (64), orr (64);
        for (int round = 0; round < 4; ++round)
        {
            // A state of the form's own: a few calls of tones and noise, from quiet to where the
            // state's part is a good share of the limit.
            const float state_level = 0.0003f * float (1 + 6 * round);
            for (int b = 0; b < 3; ++b)
            {
                tone.fill (l, state_level);
                fill_noise (r, state_level, rng);
                form.run (side.ps, kernel, ol.data (), orr.data (), l.data (), r.data (), 64);
            }
            form.take (side.ps);
            ASSERT_TRUE (form.live ());
            for (int shape = 0; shape < 2; ++shape)
            {
                std::vector<float> x (BlockForm::kLen);
                if (shape == 0)
                    fill_noise (x, 1.0f, rng);
                else
                    tone.fill (x, 1.0f);
                double norm = 0;
                for (float v : x)
                    norm += double (v) * v;
                norm = std::sqrt (norm);
                for (int c = 0; c < 2; ++c)
                {
                    const auto bound = [&] (const float* in) { return c == 0 ? form.block_bound (in, silence.data ()) : form.block_bound (silence.data (), in); };
                    const auto linear = [&] (const float* in) { return c == 0 ? form.block_is_linear (in, silence.data ()) : form.block_is_linear (silence.data (), in); };
                    const double at_rest = bound (silence.data ());
                    if (! (at_rest < 0.8 * BlockForm::kLinearLimit))
                        continue; // the state alone leaves too little room
                    state_share = std::max (state_share, at_rest / BlockForm::kLinearLimit);
                    // The scale at which the bound meets the limit.
                    std::vector<float> y (x.size ());
                    const auto scaled = [&] (double a) {
                        for (size_t t = 0; t < x.size (); ++t)
                            y[t] = float (a * x[t]);
                        return y.data ();
                    };
                    double lo = 0, hi = 1;
                    while (bound (scaled (hi)) <= BlockForm::kLinearLimit && hi < 1e6)
                        hi *= 2;
                    for (int it = 0; it < 60; ++it)
                    {
                        const double mid = 0.5 * (lo + hi);
                        (bound (scaled (mid)) <= BlockForm::kLinearLimit ? lo : hi) = mid;
                    }
                    // Which input part the bound took there.
                    const double input_part = bound (scaled (lo)) - at_rest;
                    if (input_part >= (1.0 - 1e-6) * form.input_gain () * lo * norm)
                        ++plain_smaller;
                    else
                        ++dirs_smaller;
                    // Past the meeting by half of what the state's part adds: where the plain
                    // input part alone would still be within the limit.
                    std::vector<double> at_scales (std::begin (scales), std::end (scales));
                    at_scales.push_back (1.0 + 0.5 * at_rest / (BlockForm::kLinearLimit - at_rest));
                    for (const double s : at_scales)
                    {
                        const float* in = scaled (s * lo);
                        ASSERT_EQ (linear (in), bound (in) <= BlockForm::kLinearLimit)
                            << "cutoff " << f.cutoff << " round " << round << " shape " << shape << " channel " << c << " scale " << s;
                        ++checked;
                    }
                    for (const int at : { 0, BlockForm::kLen - 1 })
                    {
                        scaled (0.5 * lo);
                        y[size_t (at)] = std::numeric_limits<float>::quiet_NaN ();
                        EXPECT_FALSE (linear (y.data ())) << "NaN at " << at << ", channel " << c;
                    }
                }
            }
            form.flush (side.ps);
        }
    }
    EXPECT_GT (plain_smaller, 0);
    EXPECT_GT (dirs_smaller, 0);
    EXPECT_GT (checked, 200);
    EXPECT_GT (state_share, 0.2);
    std::printf ("proofs checked: %d; the plain input part the smaller: %d, the directions': %d; the state's part up to %.2f of the limit\n", checked,
                 plain_smaller, dirs_smaller, state_share);
}
