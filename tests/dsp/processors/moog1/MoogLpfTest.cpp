// Oversampled multi-mode ladder processor: latency, default pass-through, mode responses, variant
// switching, self and side-chain FM, clearing and a stress run.
#include "dsp/foundation/piapi/PluginPoolHostMini.h"
#include "dsp/foundation/pi/param/Tools.h"
#include "dsp/foundation/rsplold/KernelPath.h"
#include "dsp/processors/moog1/LadderPairOversampled.h"
#include "dsp/processors/moog1/LadderPairSimd.h"
#include "dsp/processors/moog1/MoogLpf.h"
#include "dsp/processors/support/ProcDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <ratio>
#include <type_traits>
#include <utility>
#include <vector>

using namespace ziv::pi::moog1;
using ziv::test::Sig;

namespace
{

struct Fixture : ziv::test::ProcFixture<MoogLpf, MoogLpfDesc>
{
    explicit Fixture (double fs = 44100) : ProcFixture (2, 2, fs) {}
    double gain_at (double f, double amp = 0.01)
    {
        return ziv::test::steady_gain (_run, f, _run._fs, amp, 8192);
    }
};

// Both channels' ladders, blockers and rate changers as the one-pass low-pass takes them.
struct OnePassSide
{
    struct Blocker
    {
        float _b0 = 0.99992f, _b1 = -0.99992f, _a1 = -0.99984f, _x1 = 0, _y1 = 0;
    };
    using Ladder = MoogLpf::LadderStd;
    using Up = ziv::dsp::iir::Upsampler4xSimd<3, 8>;
    using Down = ziv::dsp::iir::Downsampler4xSimd<3, 8>;
    Ladder fl, fr;
    Blocker bl, br;
    Up ul, ur;
    Down ql, qr;

    static Ladder::Data& data (Ladder& f) { return *static_cast<Ladder::Data*> (f.use_data ()); }

    void set_up (float cutoff, float reso, float gcomp)
    {
        for (auto* f : { &fl, &fr })
        {
            f->init (4 * 48000.0f, 0.6f * 48000.0f, 0.125f);
            f->set_param (cutoff, reso, gcomp);
            f->process_block (nullptr, nullptr, 0);
        }
        for (auto* r : { &ul, &ur })
            r->set_coefs (MoogLpf::get_coef_42 ().data (), MoogLpf::get_coef_21 ().data ());
        for (auto* r : { &ql, &qr })
            r->set_coefs (MoogLpf::get_coef_42 ().data (), MoogLpf::get_coef_21 ().data ());
    }
};

// Stereo noise of level `amp` in samples 1 to len (sample 0 is left for a shifted in-place call),
// one sample in four 30 times louder, so that the bursts drive the saturators past their linear part.
void fill_bursts (std::vector<float>& l, std::vector<float>& r, int len, float amp, std::mt19937& rng,
                  std::uniform_real_distribution<float>& u)
{
    for (int i = 1; i <= len; ++i)
    {
        const float burst = (u (rng) < 0.25f) ? 30.0f : 1.0f;
        l[(size_t) i] = burst * amp * (2.0f * u (rng) - 1.0f);
        r[(size_t) i] = burst * amp * (2.0f * u (rng) - 1.0f);
    }
}

// Two rate changers carry the same memories in both their half-band stages, to the bit.
template <typename Stage>
bool same_stage (Stage& a, Stage& b)
{
    return std::memcmp (a.even_mem (), b.even_mem (), sizeof (float) * (Stage::NE + 1)) == 0
           && std::memcmp (a.odd_mem (), b.odd_mem (), sizeof (float) * (Stage::NO + 1)) == 0;
}

template <typename RateChanger>
bool same_rate_changer (RateChanger& a, RateChanger& b)
{
    return same_stage (a.stage_42 (), b.stage_42 ()) && same_stage (a.stage_21 (), b.stage_21 ());
}
} // namespace

TEST (MoogLpf, DescriptorAndLatency)
{
    MoogLpfDesc desc;
    const auto info = desc.get_info ();
    EXPECT_EQ (info.unique_id, "moog1");
    EXPECT_EQ (ziv::pi::param::Tools::print_name_bestfit (8, info.name.c_str ()), "Moog flt");
    int ni = 0, no = 0, ns = -1;
    desc.get_nbr_io (ni, no, ns);
    EXPECT_EQ (ni, 2);
    EXPECT_EQ (no, 1);
    EXPECT_EQ (ns, 0);
    ASSERT_EQ (desc.get_nbr_param (ziv::piapi::ParamCateg_GLOBAL), Param_NBR_ELT);
    const auto& reso = desc.get_param_info (ziv::piapi::ParamCateg_GLOBAL, Param_RESO);
    EXPECT_NEAR (reso.conv_nrm_to_nat (0.45), 0.9, 1e-9);
    EXPECT_NEAR (reso.conv_nrm_to_nat (0.75), 1.05, 1e-9);
    EXPECT_EQ (desc.get_param_info (ziv::piapi::ParamCateg_GLOBAL, Param_CUTOFF).get_categ (), 3);

    for (double fs : { 44100.0, 48000.0 })
    {
        Fixture f (fs);
        EXPECT_EQ (f._latency, 4) << fs;
        EXPECT_EQ (f._plug.get_state (), ziv::piapi::PluginInterface::State_ACTIVE);
    }
}

TEST (MoogLpf, DefaultsInvertAndDelayAndBlockDc)
{
    Fixture f;
    EXPECT_NEAR (f.gain_at (1000), 1.0, 0.01);
    // Four one-pole stages at 20480 Hz (bilinear at 4 x 44100): |1 / (1 + j 0.722)|^4.
    EXPECT_NEAR (f.gain_at (15000), 0.432, 0.01);
    // Polarity and delay: the output follows -input a latency later.
    Sig x = ziv::test::make_sine (500, 44100, 4096, 0.01);
    f._run.request_clear ();
    Sig y = f._run.run_mono_first (x);
    double err = 0;
    for (int i = 2048; i < 4096; ++i)
        err = std::max (err, double (std::fabs (y[size_t (i)] + x[size_t (i - f._latency)])));
    EXPECT_LT (err, 0.01 * 0.05);
    // A DC step decays away.
    Sig dc (44100, 0.01f);
    Sig z = f._run.run_mono_first (dc);
    EXPECT_LT (std::fabs (z.back ()), 0.01 * 0.01);
}

TEST (MoogLpf, ModeResponses)
{
    // Without resonance every tap is a power of the one-pole 1 / (1 + s) (all inverted alike), so
    // each mode's response is |sum of w_n H^n| with H^4 for the ladder output.
    const auto expected_db = [] (int mode, double f_rel) {
        const std::complex<double> h = 1.0 / (1.0 + std::complex<double> (0, f_rel));
        std::complex<double> acc = 0;
        std::complex<double> hp = 1;
        for (int n = 0; n < 5; ++n)
        {
            acc += double (MoogLpf::_weight_table[mode][n]) * hp;
            hp *= h;
        }
        return ziv::test::db (std::abs (acc));
    };
    for (int mode = 0; mode < Mode_NBR_ELT; ++mode)
    {
        Fixture f;
        f.set (Param_MODE, mode);
        f.set (Param_CUTOFF, 1000);
        f._run.run_mono_first (Sig (64, 0.0f));
        for (double freq : { 100.0, 1000.0, 4000.0 })
        {
            // Bilinear-transform frequency warping at 4 x 44100.
            const double f_rel = std::tan (3.14159265358979 * freq / 176400) / std::tan (3.14159265358979 * 1000 / 176400);
            const double want = expected_db (mode, f_rel);
            const double got = ziv::test::db (f.gain_at (freq));
            if (want < -40)
                EXPECT_LT (got, -35) << mode << " " << freq;
            else
                EXPECT_NEAR (got, want, 0.3) << mode << " " << freq;
        }
    }
}

TEST (MoogLpf, VariantSwitchKeepsTheFilterRunning)
{
    // At a low level Flip feeds back exactly what Standard does: switching mid-stream must not
    // change a single sample.
    Fixture a;
    Fixture b;
    for (Fixture* f : { &a, &b })
    {
        f->set (Param_CUTOFF, 800);
        f->set (Param_RESO, 0.6);
    }
    Sig x = ziv::test::make_noise (4096, 2, 0.001f);
    Sig head (x.begin (), x.begin () + 2048);
    Sig tail (x.begin () + 2048, x.end ());
    Sig ya = a._run.run_mono_first (head);
    Sig yb = b._run.run_mono_first (head);
    b.set (Param_VARIANT, Variant_FLIP);
    ya = a._run.run_mono_first (tail);
    yb = b._run.run_mono_first (tail);
    for (size_t i = 0; i < ya.size (); ++i)
        ASSERT_NEAR (ya[i], yb[i], 1e-9) << i;
    // Quantize at that level drops the resonance: the output changes.
    b.set (Param_VARIANT, Variant_QUANTIZE);
    ya = a._run.run_mono_first (tail);
    yb = b._run.run_mono_first (tail);
    double diff = 0;
    for (size_t i = 0; i < ya.size (); ++i)
        diff = std::max (diff, double (std::fabs (ya[i] - yb[i])));
    EXPECT_GT (diff, 1e-5);
}

TEST (MoogLpf, SelfFmAndSideChain)
{
    Sig x = ziv::test::make_sine (300, 44100, 8192, 0.3);
    Fixture plain;
    plain.set (Param_CUTOFF, 1000);
    plain.set (Param_RESO, 0.5);
    const Sig ref = plain._run.run_mono_first (x);

    // Self-FM on with amplitude 0 takes the per-sample path and sounds the same.
    Fixture zero;
    zero.set (Param_CUTOFF, 1000);
    zero.set (Param_RESO, 0.5);
    zero.set (Param_SELF_ON, 1);
    const Sig y0 = zero._run.run_mono_first (x);
    for (size_t i = 0; i < x.size (); ++i)
        ASSERT_NEAR (y0[i], ref[i], 1e-6) << i;

    // With an amplitude it changes the sound and stays finite.
    Fixture self;
    self.set (Param_CUTOFF, 1000);
    self.set (Param_RESO, 0.5);
    self.set (Param_SELF_ON, 1);
    self.set (Param_SELF_AMP, 100);
    const Sig y1 = self._run.run_mono_first (x);
    EXPECT_TRUE (ziv::test::all_finite (y1));
    EXPECT_GT (std::fabs (ziv::test::rms (y1, 4096) / ziv::test::rms (ref, 4096) - 1), 0.05);

    // Side chain switched on but not supplied: silent side chain, no change.
    Fixture sc;
    sc.set (Param_CUTOFF, 1000);
    sc.set (Param_RESO, 0.5);
    sc.set (Param_SC_ON, 1);
    sc.set (Param_SC_AMP, 1);
    const Sig y2 = sc._run.run_mono_first (x);
    for (size_t i = 0; i < x.size (); ++i)
        ASSERT_NEAR (y2[i], ref[i], 1e-6) << i;

    // Supplied: a constant side chain of 0.125 with amplitude 1 is a pitch offset of 1 octave,
    // which the first-order law turns into a cutoff of about 1000 (1 + ln 2) Hz.
    Fixture sc2;
    sc2._plug.set_side_chain_present (true);
    sc2.set (Param_CUTOFF, 1000);
    sc2.set (Param_SC_ON, 1);
    sc2.set (Param_SC_AMP, 1);
    Fixture up;
    up.set (Param_CUTOFF, 1000 * (1 + std::log (2.0)));
    const Sig t = ziv::test::make_sine (2000, 44100, 8192, 0.01);
    const std::vector<Sig> in = { t, t, Sig (t.size (), 0.125f), Sig (t.size (), 0.125f) };
    const Sig ys = sc2._run.run (in)[0];
    const Sig yu = up._run.run_mono_first (t);
    const double gs = ziv::test::sine_amp (ys, 2000, 44100, 4096);
    const double gu = ziv::test::sine_amp (yu, 2000, 44100, 4096);
    EXPECT_NEAR (ziv::test::db (gs / gu), 0, 0.5);
}

TEST (MoogLpf, ClearAndOneSampleBlocks)
{
    Fixture f;
    f.set (Param_CUTOFF, 500);
    f.set (Param_RESO, 1.2);
    f._run.run_mono_first (ziv::test::make_noise (4096, 4, 0.5f));
    f._run.request_clear ();
    const Sig y = f._run.run_mono_first (Sig (256, 0.0f));
    EXPECT_EQ (ziv::test::rms (y), 0.0);

    // Blocks of one sample: the amplitude ramp reaches its target at once.
    Fixture g;
    g.set (Param_SELF_ON, 1);
    g.set (Param_SELF_AMP, 50);
    const Sig z = g._run.run_mono_first (ziv::test::make_noise (512, 6, 0.2f), 1);
    EXPECT_TRUE (ziv::test::all_finite (z));
}

TEST (MoogLpf, StressExtremesStayFinite)
{
    for (int mode = 0; mode < Mode_NBR_ELT; ++mode)
        for (int variant = 0; variant < Variant_NBR_ELT; ++variant)
        {
            Fixture f;
            f._plug.set_side_chain_present (true);
            f.set (Param_MODE, mode);
            f.set (Param_VARIANT, variant);
            f.set (Param_RESO, 1.5);
            f.set (Param_GCOMP, 1);
            f.set (Param_SELF_ON, 1);
            f.set (Param_SELF_AMP, 100);
            f.set (Param_SC_ON, 1);
            f.set (Param_SC_AMP, 10);
            Sig x = ziv::test::make_noise (2048, unsigned (mode * 7 + variant), 8.0f);
            f.set (Param_CUTOFF, (mode & 1) ? 20 : 20480);
            const auto y = f._run.run ({ x, x, x, x }, 37);
            ASSERT_TRUE (ziv::test::all_finite (y[0])) << mode << " " << variant;
            ASSERT_TRUE (ziv::test::all_finite (y[1]));
        }
}

TEST (MoogLpf, PairedChannelsEqualEachChannelAlone)
{
    // The stereo low-pass runs both ladders in one vector pass, and every stereo run both
    // channels' rate changers; a mono run of each channel takes the plain per-channel path. Loud
    // random input at high resonance (saturated stages, a running feedback estimate), buffers one
    // float off a 16-byte boundary, each variant of the low-pass and a high-pass with self-FM
    // (the per-sample path): the two agree.
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> u (-3.0f, 3.0f);
    constexpr int kLen = 64 * 40;
    std::vector<float> in[2], out[2], alone[2];
    for (int c = 0; c < 2; ++c)
    {
        in[c].resize (kLen + 1);
        for (auto& v : in[c])
            v = u (rng);
        out[c].assign (kLen + 1, 0.0f);
        alone[c].assign (kLen + 1, 0.0f);
    }
    for (int variant = 0; variant <= Variant_NBR_ELT; ++variant)
    {
        Fixture stereo, left, right;
        const bool self_fm = variant == Variant_NBR_ELT;
        for (auto* f : { &stereo, &left, &right })
        {
            f->set (Param_VARIANT, self_fm ? Variant_STD : variant);
            if (self_fm)
            {
                f->set (Param_MODE, Mode_HP4);
                f->set (Param_SELF_ON, 1);
                f->set (Param_SELF_AMP, 30);
            }
            f->set (Param_CUTOFF, 1500);
            f->set (Param_RESO, 1.3);
            f->set (Param_GCOMP, 0.7);
            f->_run.run_mono_first (Sig (64, 0.0f)); // the settings reach the processor
        }
        auto run = [] (Fixture& f, int channels, const float* const* src, float* const* dst) {
            for (int pos = 0; pos < kLen; pos += 64)
            {
                const float* s[2] = { src[0] + pos, channels > 1 ? src[1] + pos : nullptr };
                float* d[2] = { dst[0] + pos, channels > 1 ? dst[1] + pos : nullptr };
                ziv::piapi::ProcInfo info;
                info.src_arr = s;
                info.dst_arr = d;
                info.nbr_chn_in = channels;
                info.nbr_chn_out = channels;
                info.nbr_spl = 64;
                info.evt_arr = nullptr;
                info.nbr_evt = 0;
                f._plug.process_block (info);
            }
        };
        const float* src[2] = { in[0].data() + 1, in[1].data() + 1 };
        float* dst[2] = { out[0].data() + 1, out[1].data() + 1 };
        run (stereo, 2, src, dst);
        for (int c = 0; c < 2; ++c)
        {
            const float* s[1] = { src[c] };
            float* d[1] = { alone[c].data() + 1 };
            run (c == 0 ? left : right, 1, s, d);
            double peak = 0.0, diff = 0.0;
            for (int i = 1; i <= kLen; ++i)
            {
                peak = std::max (peak, (double) std::abs (alone[c][(size_t) i]));
                diff = std::max (diff, (double) std::abs (alone[c][(size_t) i] - out[c][(size_t) i]));
            }
            ASSERT_GT (peak, 0.01) << variant;
            EXPECT_LT (diff, peak * 1e-5) << "variant " << variant << " channel " << c; // below -100 dB
        }
    }
}

TEST (MoogLpf, SettingsAndResetsBetweenBlocksReachTheKeptOnePassState)
{
    // The stereo low-pass keeps its one-pass state and constants from block to block. After each
    // change below, the processor's output equals that of a fresh one set up as it ends up, to the
    // bit: the constants follow a new cutoff or resonance (their history ran on silence, so the
    // state is zero as in the fresh one), and a clear or a new sample rate drops the kept state
    // of a processor that had run on loud input. Both channels differ, blocks of 64 and of 37.
    struct Case
    {
        const char* what;
        double cutoff0, reso0, cutoff1, reso1;
        bool loud_history, clear, new_rate;
    };
    const Case cases[] = {
        { "cutoff", 800, 0.4, 2500, 0.4, false, false, false },
        { "resonance", 1500, 0.2, 1500, 0.8, false, false, false },
        { "both, small step", 1500, 0.5, 1500.5, 0.5001, false, false, false },
        { "clear", 1500, 0.8, 1500, 0.8, true, true, false },
        { "sample rate", 1500, 0.8, 1500, 0.8, true, false, true },
    };
    const Sig l = ziv::test::make_noise (64 * 24, 3, 0.8f), r = ziv::test::make_noise (64 * 24, 4, 0.8f);
    const Sig l2 = ziv::test::make_noise (64 * 24, 5, 0.3f), r2 = ziv::test::make_noise (64 * 24, 6, 0.3f);
    const std::vector<Sig> silence (2, Sig (64, 0.0f));
    for (const Case& c : cases)
        for (const int blk : { 64, 37 })
        {
            Fixture kept (44100);
            Fixture fresh (c.new_rate ? 48000 : 44100);
            kept.set (Param_CUTOFF, c.cutoff0);
            kept.set (Param_RESO, c.reso0);
            kept._run.run (silence);
            if (c.loud_history)
                kept._run.run ({ l, r }, blk);
            else
                kept._run.run (silence);
            kept.set (Param_CUTOFF, c.cutoff1);
            kept.set (Param_RESO, c.reso1);
            if (c.clear)
                kept._run.request_clear ();
            if (c.new_rate)
                kept._run.reset (48000);
            kept._run.run (silence);
            fresh.set (Param_CUTOFF, c.cutoff1);
            fresh.set (Param_RESO, c.reso1);
            fresh._run.run (silence);
            const std::vector<Sig> a = kept._run.run ({ l2, r2 }, blk);
            const std::vector<Sig> b = fresh._run.run ({ l2, r2 }, blk);
            for (int ch = 0; ch < 2; ++ch)
            {
                ASSERT_EQ (a[(size_t) ch].size (), b[(size_t) ch].size ());
                ASSERT_GT (ziv::test::rms (b[(size_t) ch]), 1e-3) << c.what;
                EXPECT_EQ (std::memcmp (a[(size_t) ch].data (), b[(size_t) ch].data (), sizeof (float) * a[(size_t) ch].size ()), 0)
                    << c.what << ", blocks of " << blk << ", channel " << ch;
            }
        }
}

TEST (MoogLpf, LadderPairKernelGivesEachChannelsLadderToTheBit)
{
    // The two-lane kernel against each channel's own ladder and blocker, for the plain and the
    // flipping feedback: random settings up to self-oscillation, inputs from quiet to saturating,
    // odd block lengths and buffers off a 16-byte boundary, blocks run one after another so the
    // state handed back is checked too. Every output sample is the same to the bit.
    struct Blocker
    {
        float _b0 = 0.99f, _b1 = -0.99f, _a1 = -0.98f, _x1 = 0, _y1 = 0;
        float step (float x) noexcept
        {
            const float y = _b0 * x + _b1 * _x1 - _a1 * _y1;
            _x1 = x;
            _y1 = y;
            return y;
        }
    };
    const auto run = [] (auto ladder_tag, auto kernel)
    {
        using Ladder = typename decltype (ladder_tag)::type;
        std::mt19937 rng (21);
        std::uniform_real_distribution<float> u (0.0f, 1.0f);
        std::vector<float> l (300), r (300), l_ref (300), r_ref (300);
        for (int trial = 0; trial < 12; ++trial)
        {
            Ladder fl, fr, rl, rr;
            const float cutoff = 20.0f * std::pow (1000.0f, u (rng));
            const float reso = 1.2f * u (rng);
            const float amp = std::pow (10.0f, -3.0f * u (rng)) * 8.0f;
            for (auto* f : { &fl, &fr, &rl, &rr })
            {
                f->init (4 * 48000.0f, 0.6f * 48000.0f, 0.125f);
                f->set_param (cutoff, reso, 0.6f);
                f->process_block (l.data(), l.data(), 0);
            }
            Blocker bl, br, rbl, rbr;
            for (int len : { 1, 3, 7, 64, 255, 256, 13 })
            {
                const int off = 1 + (len % 3); // 1 to 3 floats off the boundary
                for (int i = 0; i < len; ++i)
                {
                    l[(size_t) (off + i)] = l_ref[(size_t) (off + i)] = amp * (2.0f * u (rng) - 1.0f);
                    r[(size_t) (off + i)] = r_ref[(size_t) (off + i)] = amp * (2.0f * u (rng) - 1.0f);
                }
                auto data = [] (Ladder& f) -> typename Ladder::Data& { return *static_cast<typename Ladder::Data*> (f.use_data()); };
                kernel (data (fl), data (fr), bl, br, l.data() + off, r.data() + off, len);
                rl.process_block (l_ref.data() + off, l_ref.data() + off, len);
                rr.process_block (r_ref.data() + off, r_ref.data() + off, len);
                for (int i = 0; i < len; ++i)
                {
                    const size_t k = (size_t) (off + i);
                    l_ref[k] = rbl.step (l_ref[k]);
                    r_ref[k] = rbr.step (r_ref[k]);
                    ASSERT_EQ (std::bit_cast<uint32_t> (l[k]), std::bit_cast<uint32_t> (l_ref[k]))
                        << "left, length " << len << " sample " << i << " reso " << reso << " amp " << amp;
                    ASSERT_EQ (std::bit_cast<uint32_t> (r[k]), std::bit_cast<uint32_t> (r_ref[k]))
                        << "right, length " << len << " sample " << i << " reso " << reso << " amp " << amp;
                }
            }
        }
    };
    run (std::type_identity<MoogLpf::LadderStd> {}, [] (auto& dl, auto& dr, auto& bl, auto& br, float* l, float* r, int n) {
        process_ladder_pair<ladder_pair::Bypass> (dl, dr, bl, br, l, r, n);
    });
    run (std::type_identity<MoogLpf::LadderFlip> {}, [] (auto& dl, auto& dr, auto& bl, auto& br, float* l, float* r, int n) {
        process_ladder_pair<ladder_pair::NegCond<std::ratio<1, 4>, std::ratio<1, 2>>> (dl, dr, bl, br, l, r, n);
    });
}

TEST (MoogLpf, ShortChainLadderPairMatchesTheStepByStepPair)
{
    // The plain-feedback pair kernel reorders the sums on its latency chain; the processor uses it
    // up to resonance kShortChainResonance. Against the kernel that follows the ladder's own
    // steps, over random settings in that range and the corners where a rounding difference rings
    // longest (the top resonance, quiet inputs, cutoffs of 0.5-10 kHz; at resonance 1 they reached
    // -79 dB): the difference stays below -100 dB of the output.
    using Ladder = MoogLpf::LadderStd;
    struct Blocker
    {
        float _b0 = 0.99f, _b1 = -0.99f, _a1 = -0.98f, _x1 = 0, _y1 = 0;
    };
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    constexpr int kBlock = 256, kBlocks = 200;
    std::vector<float> l (kBlock), r (kBlock), l_ref (kBlock), r_ref (kBlock);
    const float top = MoogLpf::kShortChainResonance;
    struct Corner { float cutoff, reso, amp; };
    const Corner corners[] = { { 866, top, 0.004f }, { 3040, top, 0.004f }, { 5696, top, 0.0004f },
                               { 10673, top, 0.00004f }, { 1622, top, 0.04f }, { 462, 0.0f, 0.004f },
                               { 1622, 0.5f, 4.0f } };
    constexpr int kCorners = (int) std::size (corners);
    for (int trial = 0; trial < 40 + kCorners; ++trial)
    {
        const float fs = 4 * 48000.0f;
        const bool corner = trial < kCorners;
        const float cutoff = corner ? corners[trial].cutoff : 20.0f * std::pow (1000.0f, u (rng));
        const float reso = corner ? corners[trial].reso : top * u (rng);
        const float amp = corner ? corners[trial].amp : std::pow (10.0f, -3.0f * u (rng)) * 4.0f;
        const float gcomp = u (rng);
        Ladder fl, fr, rl, rr;
        for (auto* f : { &fl, &fr, &rl, &rr })
        {
            f->init (fs, 0.6f * 48000.0f, 0.125f);
            f->set_param (cutoff, reso, gcomp);
            f->process_block (l.data(), l.data(), 0); // coefficients up to date
        }
        Blocker bl, br, rbl, rbr;
        double sig = 0.0, err = 0.0;
        for (int b = 0; b < kBlocks; ++b)
        {
            for (int i = 0; i < kBlock; ++i)
            {
                l[(size_t) i] = l_ref[(size_t) i] = amp * (2.0f * u (rng) - 1.0f);
                r[(size_t) i] = r_ref[(size_t) i] = amp * (2.0f * u (rng) - 1.0f);
            }
            auto data = [] (Ladder& f) -> Ladder::Data& { return *static_cast<Ladder::Data*> (f.use_data()); };
            process_ladder_pair_short_chain (data (fl), data (fr), bl, br, l.data(), r.data(), kBlock);
            process_ladder_pair<ladder_pair::Bypass> (data (rl), data (rr), rbl, rbr, l_ref.data(), r_ref.data(), kBlock);
            for (int i = 0; i < kBlock; ++i)
            {
                ASSERT_TRUE (std::isfinite (l[(size_t) i]) && std::isfinite (r[(size_t) i]));
                sig += (double) l_ref[(size_t) i] * l_ref[(size_t) i] + (double) r_ref[(size_t) i] * r_ref[(size_t) i];
                const double dl = (double) l[(size_t) i] - l_ref[(size_t) i], dr = (double) r[(size_t) i] - r_ref[(size_t) i];
                err += dl * dl + dr * dr;
            }
        }
        ASSERT_GT (sig, 0.0);
        EXPECT_LT (10.0 * std::log10 (std::max (err, 1e-300) / sig), -100.0)
            << "cutoff " << cutoff << " reso " << reso << " amp " << amp;
    }
}

TEST (MoogLpf, OversampledLowPassPassGivesTheSeparatePassesToTheBit)
{
    // The one-pass plain low-pass (rate changers, ladders and blockers sample by sample) against
    // the up-samplers, the short-chain pair kernel and the down-samplers run one after another:
    // random settings up to the top resonance the processor runs it at, inputs that move between
    // quiet and deep in the saturators within a block (so that single steps leave the linear
    // part, and loud trials, where most steps leave it, change within a block from the linear
    // pre-pass to the straight chain through the saturators), each stage's saturator leaving it
    // alone, blocks of odd lengths one float off a 16-byte boundary, one of them in place. The
    // samples and every state carried into the next block are the same to the bit.
    if (! rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        GTEST_SKIP () << "no AVX on this processor";
    using Ladder = OnePassSide::Ladder;
    using Side = OnePassSide;
    const auto bits = [] (float v) { return std::bit_cast<uint32_t> (v); };
    constexpr int kLengths[5] = { 64, 1, 7, 63, 64 };
    std::mt19937 rng (23);
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    const auto data = &OnePassSide::data;
    for (int trial = 0; trial < 40; ++trial)
    {
        const float cutoff = 20.0f * std::pow (1000.0f, u (rng));
        const float reso = MoogLpf::kShortChainResonance * u (rng);
        const float amp = (trial >= 36 ? 1e-4f : std::pow (10.0f, -3.0f * u (rng)) * 40.0f);
        const float gcomp = u (rng);
        Side one, sep; // the one-pass side and the separate passes
        for (Side* side : { &one, &sep })
            side->set_up (cutoff, reso, gcomp);
        // The last trials start with one stage's integrator beyond the knee and a quiet input:
        // the next stage's saturator alone leaves its linear part (a signal seldom does that to
        // any but the first).
        const int loud_stage = trial - 36;
        if (loud_stage >= 0)
            for (Side* side : { &one, &sep })
                for (auto* f : { &side->fl, &side->fr })
                    data (*f)._ist[(size_t) loud_stage] = (f == &side->fl ? 0.1f : -0.12f);
        for (int block = 0; block < 5; ++block)
        {
            const int len = kLengths[block];
            const bool in_place = block == 3;
            std::vector<float> l ((size_t) len + 1), r ((size_t) len + 1), out_l ((size_t) len + 1), out_r ((size_t) len + 1);
            fill_bursts (l, r, len, amp, rng, u);
            std::vector<float> up_l (4 * (size_t) len), up_r (4 * (size_t) len), ref_l ((size_t) len), ref_r ((size_t) len);
            ziv::dsp::iir::upsample_4x_pair (sep.ul, sep.ur, up_l.data (), up_r.data (), l.data () + 1, r.data () + 1, len);
            process_ladder_pair_short_chain (data (sep.fl), data (sep.fr), sep.bl, sep.br, up_l.data (), up_r.data (), 4 * len);
            ziv::dsp::iir::downsample_4x_pair (sep.ql, sep.qr, ref_l.data (), ref_r.data (), up_l.data (), up_r.data (), len);
            float* dst_l = in_place ? l.data () + 1 : out_l.data () + 1;
            float* dst_r = in_place ? r.data () + 1 : out_r.data () + 1;
            process_lowpass_pair_oversampled (one.ul, one.ur, data (one.fl), data (one.fr), one.bl, one.br, one.ql, one.qr,
                                              dst_l, dst_r, l.data () + 1, r.data () + 1, len);
            for (int i = 0; i < len; ++i)
            {
                ASSERT_EQ (bits (dst_l[i]), bits (ref_l[(size_t) i])) << "trial " << trial << " length " << len << " at " << i;
                ASSERT_EQ (bits (dst_r[i]), bits (ref_r[(size_t) i])) << "trial " << trial << " length " << len << " at " << i;
            }
        }
        ASSERT_EQ (std::memcmp (&data (one.fl), &data (sep.fl), sizeof (Ladder::Data)), 0) << "trial " << trial;
        ASSERT_EQ (std::memcmp (&data (one.fr), &data (sep.fr), sizeof (Ladder::Data)), 0) << "trial " << trial;
        for (auto [a, b] : { std::pair (&one.bl, &sep.bl), std::pair (&one.br, &sep.br) })
        {
            ASSERT_EQ (bits (a->_x1), bits (b->_x1));
            ASSERT_EQ (bits (a->_y1), bits (b->_y1));
        }
        for (auto [a, b] : { std::pair (&one.ul, &sep.ul), std::pair (&one.ur, &sep.ur) })
            ASSERT_TRUE (same_rate_changer (*a, *b)) << "trial " << trial;
        for (auto [a, b] : { std::pair (&one.ql, &sep.ql), std::pair (&one.qr, &sep.qr) })
            ASSERT_TRUE (same_rate_changer (*a, *b)) << "trial " << trial;
    }
}

namespace
{
// The one-pass kernel's saturators on four lanes, built as the plain pass and as the fused one:
// the knee made on the magnitude, and the form with the shared one's clamps.
[[gnu::target ("avx")]] __m128 one_pass_saturate (const ladder_oversampled::Consts& kc, __m128 v)
{
    return ladder_oversampled::saturate<false> (kc, v);
}
[[gnu::target ("avx,fma")]] __m128 one_pass_saturate_fused (const ladder_oversampled::Consts& kc, __m128 v)
{
    return ladder_oversampled::saturate<true> (kc, v);
}
[[gnu::target ("avx")]] __m128 one_pass_saturate_clamped (const ladder_oversampled::Consts& kc, __m128 v)
{
    return ladder_oversampled::saturate_clamped (kc, v);
}
[[gnu::target ("avx,fma")]] __m128 one_pass_saturate_clamped_fused (const ladder_oversampled::Consts& kc, __m128 v)
{
    return ladder_oversampled::saturate_clamped (kc, v);
}
}

TEST (MoogLpf, OnePassSaturatorIsTheLaddersSaturatorToTheBit)
{
    // The one-pass kernel's own saturators, in both of their builds, against the ladders' shared
    // one: the knee's ends and their neighbours, both zeros, NaNs of either sign, quiet and
    // signalling, with payloads (they come out with the same bits, but for the sign in the clamped
    // form), the infinities, the smallest
    // numbers, and random values from well inside the linear part to far beyond the knee, mixed
    // four to a vector so that linear and bent lanes meet in one call.
    if (! rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        GTEST_SKIP () << "no AVX on this processor";
    const bool fused = rsplold::kernel_path_runs (rsplold::KernelPath::fma);
    const float inf = std::numeric_limits<float>::infinity ();
    std::vector<float> edges = { 0.0f, -0.0f, inf, -inf, std::numeric_limits<float>::quiet_NaN (),
                                 -std::numeric_limits<float>::quiet_NaN (), std::bit_cast<float> (0x7fa00001u),
                                 std::bit_cast<float> (0xffc12345u), std::numeric_limits<float>::denorm_min (),
                                 -std::numeric_limits<float>::denorm_min () };
    for (float e : { 0.5f, 1.5f })
        for (float v : { e, std::nextafter (e, 0.0f), std::nextafter (e, 2.0f) })
        {
            edges.push_back (v);
            edges.push_back (-v);
        }
    ladder_oversampled::Consts kc {};
    kc.magnitude_bits = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    kc.half = _mm_set1_ps (0.5f);
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    std::uniform_int_distribution<size_t> pick (0, edges.size () - 1);
    const auto bits = [] (float v) { return std::bit_cast<uint32_t> (v); };
    for (int trial = 0; trial < 20000; ++trial)
    {
        alignas (16) float in[4];
        for (float& v : in)
        {
            const int kind = (int) (rng () % 4);
            v = kind == 0 ? edges[pick (rng)] : kind == 1 ? 0.5f * u (rng) : u (rng) * std::pow (10.0f, 2.0f * u (rng));
        }
        alignas (16) float want[4];
        ladder_pair::saturate (ladder_pair::Vec::fromRawArray (in)).copyToRawArray (want);
        using Form = __m128 (*) (const ladder_oversampled::Consts&, __m128);
        struct Named
        {
            Form first;
            const char* second;
        };
        const Named forms[4] = { { &one_pass_saturate, "knee" },
                                                        { &one_pass_saturate_clamped, "clamped" },
                                                        { &one_pass_saturate_fused, "knee, fused build" },
                                                        { &one_pass_saturate_clamped_fused, "clamped, fused build" } };
        for (int f = 0; f < (fused ? 4 : 2); ++f)
        {
            alignas (16) float got[4];
            _mm_store_ps (got, forms[f].first (kc, _mm_load_ps (in)));
            // The clamped form gives a NaN its input's sign, where the shared form (and the knee)
            // give the NaN of the magnitude's path: the same bits but the sign.
            const uint32_t ignored = (f % 2 == 1) ? 0x80000000u : 0u;
            for (int k = 0; k < 4; ++k)
            {
                const uint32_t mask = std::isnan (in[k]) ? ~ignored : ~0u;
                ASSERT_EQ (bits (got[k]) & mask, bits (want[k]) & mask) << "input " << in[k] << " (" << forms[f].second << ")";
            }
        }
    }
}

TEST (MoogLpf, OnePassLowPassGivesTheSameSamplesInBlocksOfAnyLength)
{
    // The one-pass low-pass carries work from one sample to the next within a block (the next
    // sample up-sampled ahead, the last one down-sampled behind) and switches from the linear
    // pre-pass to the straight chain when the saturators are driven; a block of one sample does
    // none of that. Every build, long blocks against the same input fed one sample a call:
    // random settings, quiet, bursting and loud inputs (so that the switch happens within a
    // block), lengths 2 to 64, one of them in place. The samples and every state carried into
    // the next block are the same to the bit.
    if (! rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        GTEST_SKIP () << "no AVX on this processor";
    using Kernel = void (*) (OnePassSide::Up&, OnePassSide::Up&, OnePassSide::Ladder::Data&, OnePassSide::Ladder::Data&,
                             OnePassSide::Blocker&, OnePassSide::Blocker&, OnePassSide::Down&, OnePassSide::Down&, float*,
                             float*, const float*, const float*, int);
    std::vector<std::pair<Kernel, const char*>> kernels {
        { &process_lowpass_pair_oversampled<OnePassSide::Ladder::Data, OnePassSide::Blocker, 3, 8>, "plain" } };
    if (rsplold::kernel_path_runs (rsplold::KernelPath::fma))
        kernels.emplace_back (&process_lowpass_pair_oversampled_fused<OnePassSide::Ladder::Data, OnePassSide::Blocker, 3, 8>, "fused");
    if (rsplold::kernel_path_runs (rsplold::KernelPath::fma) && oversampled_avx512_runs ())
        kernels.emplace_back (&process_lowpass_pair_oversampled_fused_avx512<OnePassSide::Ladder::Data, OnePassSide::Blocker, 3, 8>,
                              "fused, AVX-512");
    const auto bits = [] (float v) { return std::bit_cast<uint32_t> (v); };
    constexpr int kLengths[6] = { 64, 2, 7, 63, 3, 64 };
    const auto data = &OnePassSide::data;
    std::mt19937 rng (47);
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    for (const auto& [kernel, name] : kernels)
        for (int trial = 0; trial < 24; ++trial)
        {
            const float cutoff = 20.0f * std::pow (1000.0f, u (rng));
            const float reso = MoogLpf::kShortChainResonance * u (rng);
            const float amp = std::pow (10.0f, -4.0f * u (rng)) * 40.0f;
            const float gcomp = u (rng);
            OnePassSide whole, single;
            whole.set_up (cutoff, reso, gcomp);
            single.set_up (cutoff, reso, gcomp);
            for (int block = 0; block < 6; ++block)
            {
                const int len = kLengths[block];
                const bool in_place = block == 3;
                std::vector<float> l ((size_t) len + 1), r ((size_t) len + 1), out_l ((size_t) len + 1), out_r ((size_t) len + 1);
                fill_bursts (l, r, len, amp, rng, u);
                std::vector<float> ref_l ((size_t) len), ref_r ((size_t) len);
                for (int i = 0; i < len; ++i)
                    kernel (single.ul, single.ur, data (single.fl), data (single.fr), single.bl, single.br, single.ql,
                            single.qr, ref_l.data () + i, ref_r.data () + i, l.data () + 1 + i, r.data () + 1 + i, 1);
                float* dst_l = in_place ? l.data () + 1 : out_l.data () + 1;
                float* dst_r = in_place ? r.data () + 1 : out_r.data () + 1;
                kernel (whole.ul, whole.ur, data (whole.fl), data (whole.fr), whole.bl, whole.br, whole.ql, whole.qr,
                        dst_l, dst_r, l.data () + 1, r.data () + 1, len);
                for (int i = 0; i < len; ++i)
                {
                    ASSERT_EQ (bits (dst_l[i]), bits (ref_l[(size_t) i])) << name << " trial " << trial << " length " << len << " at " << i;
                    ASSERT_EQ (bits (dst_r[i]), bits (ref_r[(size_t) i])) << name << " trial " << trial << " length " << len << " at " << i;
                }
            }
            ASSERT_EQ (std::memcmp (&data (whole.fl), &data (single.fl), sizeof (OnePassSide::Ladder::Data)), 0) << name << " trial " << trial;
            ASSERT_EQ (std::memcmp (&data (whole.fr), &data (single.fr), sizeof (OnePassSide::Ladder::Data)), 0) << name << " trial " << trial;
            for (auto [a, b] : { std::pair (&whole.bl, &single.bl), std::pair (&whole.br, &single.br) })
            {
                ASSERT_EQ (bits (a->_x1), bits (b->_x1)) << name;
                ASSERT_EQ (bits (a->_y1), bits (b->_y1)) << name;
            }
            for (auto [a, b] : { std::pair (&whole.ul, &single.ul), std::pair (&whole.ur, &single.ur) })
                ASSERT_TRUE (same_rate_changer (*a, *b))
                    << name << " trial " << trial;
            for (auto [a, b] : { std::pair (&whole.ql, &single.ql), std::pair (&whole.qr, &single.qr) })
                ASSERT_TRUE (same_rate_changer (*a, *b))
                    << name << " trial " << trial;
        }
}

TEST (MoogLpf, FusedOnePassLowPassStaysInThePlainPassNoiseFloor)
{
    // The fused build of the one-pass low-pass against the plain one. Its products and sums fuse,
    // so the samples differ in the last bits; the difference must stay in the ladder's rounding
    // noise. Cases: the corners where a rounding difference rings longest (the top resonance the
    // processor runs the pass at, quiet inputs, cutoffs of 0.5-10 kHz), inputs deep in the
    // saturators, and random settings; blocks of odd lengths one float off a 16-byte boundary,
    // one of them in place. Over each trial the difference stays below -100 dB of the output.
    if (! rsplold::kernel_path_runs (rsplold::KernelPath::fma))
        GTEST_SKIP () << "no FMA on this processor";
    const float top = MoogLpf::kShortChainResonance;
    struct Corner { float cutoff, reso, amp; };
    const Corner corners[] = { { 866, top, 0.004f }, { 3040, top, 0.004f }, { 5696, top, 0.0004f },
                               { 10673, top, 0.00004f }, { 1622, top, 0.04f }, { 462, 0.0f, 0.004f },
                               { 1622, 0.5f, 4.0f }, { 300, top, 40.0f } };
    constexpr int kCorners = (int) std::size (corners);
    constexpr int kLengths[5] = { 64, 1, 7, 63, 64 };
    constexpr int kBlocks = 250;
    std::mt19937 rng (31);
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    for (int trial = 0; trial < 32 + kCorners; ++trial)
    {
        const bool corner = trial < kCorners;
        const float cutoff = corner ? corners[trial].cutoff : 20.0f * std::pow (1000.0f, u (rng));
        const float reso = corner ? corners[trial].reso : top * u (rng);
        const float amp = corner ? corners[trial].amp : std::pow (10.0f, -4.0f * u (rng)) * 40.0f;
        const float gcomp = u (rng);
        OnePassSide fused, plain;
        fused.set_up (cutoff, reso, gcomp);
        plain.set_up (cutoff, reso, gcomp);
        double sig = 0.0, err = 0.0;
        for (int block = 0; block < kBlocks; ++block)
        {
            const int len = kLengths[block % 5];
            const bool in_place = block % 5 == 3;
            std::vector<float> l ((size_t) len + 1), r ((size_t) len + 1), out_l ((size_t) len + 1), out_r ((size_t) len + 1);
            for (int i = 1; i <= len; ++i)
            {
                l[(size_t) i] = amp * (2.0f * u (rng) - 1.0f);
                r[(size_t) i] = amp * (2.0f * u (rng) - 1.0f);
            }
            std::vector<float> ref_l ((size_t) len), ref_r ((size_t) len);
            process_lowpass_pair_oversampled (plain.ul, plain.ur, OnePassSide::data (plain.fl), OnePassSide::data (plain.fr),
                                              plain.bl, plain.br, plain.ql, plain.qr, ref_l.data (), ref_r.data (),
                                              l.data () + 1, r.data () + 1, len);
            float* dst_l = in_place ? l.data () + 1 : out_l.data () + 1;
            float* dst_r = in_place ? r.data () + 1 : out_r.data () + 1;
            process_lowpass_pair_oversampled_fused (fused.ul, fused.ur, OnePassSide::data (fused.fl),
                                                    OnePassSide::data (fused.fr), fused.bl, fused.br, fused.ql, fused.qr,
                                                    dst_l, dst_r, l.data () + 1, r.data () + 1, len);
            for (int i = 0; i < len; ++i)
            {
                ASSERT_TRUE (std::isfinite (dst_l[i]) && std::isfinite (dst_r[i])) << "trial " << trial;
                sig += (double) ref_l[(size_t) i] * ref_l[(size_t) i] + (double) ref_r[(size_t) i] * ref_r[(size_t) i];
                const double dl = (double) dst_l[i] - ref_l[(size_t) i], dr = (double) dst_r[i] - ref_r[(size_t) i];
                err += dl * dl + dr * dr;
            }
        }
        ASSERT_GT (sig, 0.0);
        EXPECT_LT (10.0 * std::log10 (std::max (err, 1e-300) / sig), -100.0)
            << "cutoff " << cutoff << " reso " << reso << " amp " << amp;
    }
}

namespace
{
using ziv::dsp::iir::detail::PolyphaseStage2;
using ziv::dsp::iir::resampler_pair::StagePair;

// The rate changers' sections as the fused one-pass pass runs them: inlined into code built for
// FMA.
template <int NC>
[[gnu::target ("avx,fma")]] __m128 fused_sections (StagePair<NC>& pair, __m128 in)
{
    return pair.template process_avx<true> (in);
}

// A path of a stage with each section's product and sum rounded once, a lane at a time.
float fused_path (const float* c, float* m, int sections, float in)
{
    for (int k = 0; k < sections; ++k)
    {
        const float y = std::fma (in - m[k + 1], c[k], m[k]);
        m[k] = in;
        in = y;
    }
    m[sections] = in;
    return in;
}

template <int NC>
void expect_fused_stage_pair_is_its_paths_fused (unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> coef (0.02, 0.98);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    constexpr int NE = PolyphaseStage2<NC>::NE, NO = PolyphaseStage2<NC>::NO;
    for (int trial = 0; trial < 200; ++trial)
    {
        double coefs[2][(size_t) NC];
        for (auto& side : coefs)
            for (double& c : side)
                c = coef (rng);
        PolyphaseStage2<NC> l, r;
        l.set_coefs (coefs[0]);
        r.set_coefs (coefs[1]);
        for (auto* s : { &l, &r })
        {
            for (int k = 0; k <= NE; ++k)
                s->even_mem ()[k] = u (rng);
            for (int k = 0; k <= NO; ++k)
                s->odd_mem ()[k] = u (rng);
        }
        PolyphaseStage2<NC> want_l = l, want_r = r;
        alignas (16) float got[32][4];
        {
            StagePair<NC> pair (l, r);
            for (auto& step : got)
            {
                const __m128 in = _mm_setr_ps (u (rng), u (rng), u (rng), u (rng));
                _mm_store_ps (step, fused_sections (pair, in));
                alignas (16) float lanes[4];
                _mm_store_ps (lanes, in);
                // Lanes: left even path, left odd path, right even path, right odd path.
                const float want[4] = {
                    fused_path (want_l.even_coefs (), want_l.even_mem (), NE, lanes[0]),
                    fused_path (want_l.odd_coefs (), want_l.odd_mem (), NO, lanes[1]),
                    fused_path (want_r.even_coefs (), want_r.even_mem (), NE, lanes[2]),
                    fused_path (want_r.odd_coefs (), want_r.odd_mem (), NO, lanes[3]) };
                for (int k = 0; k < 4; ++k)
                    ASSERT_EQ (std::bit_cast<uint32_t> (step[k]), std::bit_cast<uint32_t> (want[k]))
                        << NC << " coefficients, trial " << trial << ", lane " << k;
            }
        }
        // The memories the pair leaves are the paths' own.
        for (auto [a, b] : { std::pair (&l, &want_l), std::pair (&r, &want_r) })
        {
            EXPECT_EQ (std::memcmp (a->even_mem (), b->even_mem (), sizeof (float) * (NE + 1)), 0) << NC << " trial " << trial;
            EXPECT_EQ (std::memcmp (a->odd_mem (), b->odd_mem (), sizeof (float) * (NO + 1)), 0) << NC << " trial " << trial;
        }
    }
}
}

TEST (MoogLpf, FusedRateChangerSectionsRoundEachProductAndSumOnce)
{
    // The fused pass's rate-changer stages against each path alone with one rounding a section
    // (std::fma), lane by lane to the bit, with random coefficients, memories and inputs: both
    // stages' sizes (an odd count, where the odd path lacks the last section, and an even one).
    if (! rsplold::kernel_path_runs (rsplold::KernelPath::fma))
        GTEST_SKIP () << "no FMA on this processor";
    expect_fused_stage_pair_is_its_paths_fused<3> (41);
    expect_fused_stage_pair_is_its_paths_fused<8> (43);
}

namespace
{
// One channel of the fused one-pass low-pass written out a value at a time: the rate changers'
// paths with one rounding a section, the ladder's step with the chain's products fused into their
// sums (std::fma) and every other product and sum rounded apart, the stage saturators applied to
// every stage input (they return an input in their linear part unchanged, so this is also what the
// kernel's linear pre-pass gives), then the blocker.
struct FusedChannel
{
    OnePassSide::Ladder::Data& d;
    OnePassSide::Blocker& b;
    OnePassSide::Up& up;
    OnePassSide::Down& down;

    static float sat (float v)
    {
        return ladder_pair::saturate (ladder_pair::Vec (v)).get (0);
    }

    // An allpass-pair stage: both paths take `in`; returns (even path, odd path).
    template <class S>
    static std::pair<float, float> paths (S& s, float even_in, float odd_in)
    {
        const float e = fused_path (s.even_coefs (), s.even_mem (), S::NE, even_in);
        const float o = fused_path (s.odd_coefs (), s.odd_mem (), S::NO, odd_in);
        return { e, o };
    }

    float ladder_step (float x)
    {
        const float gss = d._gs * d._scale_inv, ce0k = d._e[0] * d._k, ce0kgs = ce0k * d._gs;
        float a[4], q[4], y[5];
        for (int j = 0; j < 4; ++j)
        {
            a[j] = d._ist[j] + d._gs * d._zst[j];
            q[j] = a[j] * d._scale_inv;
        }
        const float f_part = (d._est[0] + d._d[0] * x) + ce0k * a[3];
        y[0] = sat (std::fma (d._c_in, d._fdbk, d._c_in * x));
        for (int j = 0; j < 4; ++j)
            y[j + 1] = sat (std::fma (gss, y[j], q[j]));
        d._fdbk = std::fma (ce0kgs, y[3], f_part);
        float o[4];
        for (int j = 0; j < 4; ++j)
        {
            const float v = d._gs * (d._zst[j] + y[j]);
            o[j] = d._ist[j] + v;
            d._ist[j] = o[j] + v;
            d._zst[j] = d._g * (y[j + 1] - y[j]) - y[j + 1];
        }
        const float w = d._k * o[3];
        const float e1 = (d._est[1] + d._d[1] * x) + d._e[1] * w;
        const float e2 = (d._est[2] + d._d[2] * x) + d._e[2] * w;
        const float e3 = d._d[3] * x + d._e[3] * w;
        d._est[0] = e1;
        d._est[1] = e2;
        d._est[2] = e3;
        const float out = d._comp * o[3];
        const float dc = (b._b0 * out + b._b1 * b._x1) - b._a1 * b._y1;
        b._x1 = out;
        b._y1 = dc;
        return dc;
    }

    float sample (float in)
    {
        const auto [h0, h1] = paths (up.stage_21 (), in, in);
        const auto [s0, s1] = paths (up.stage_42 (), h0, h0);
        const auto [s2, s3] = paths (up.stage_42 (), h1, h1);
        const float d0 = ladder_step (s0), d1 = ladder_step (s1), d2 = ladder_step (s2), d3 = ladder_step (s3);
        // Each pair's second sample to the even path, its first to the odd one.
        const auto [p0e, p0o] = paths (down.stage_42 (), d1, d0);
        const auto [p1e, p1o] = paths (down.stage_42 (), d3, d2);
        const auto [ye, yo] = paths (down.stage_21 (), 0.5f * (p1e + p1o), 0.5f * (p0o + p0e));
        return 0.5f * (ye + yo);
    }
};
}

TEST (MoogLpf, FusedOnePassLowPassIsItsValueByValueFormToTheBit)
{
    // Each fused build of the one-pass low-pass (the FMA one; where the processor has AVX-512, the
    // one with 32 registers too; both channels side by side, stages two to a register, the rate
    // changers a sample ahead and behind) against each channel alone, a value
    // at a time with the same roundings: random settings up to the top resonance the processor
    // runs it at, quiet and bursting inputs (single steps leave the saturators' linear part, loud
    // trials leave the linear pre-pass for the straight chain), blocks of odd lengths one float
    // off a 16-byte boundary, one of them in place. The samples and the ladders' and blockers'
    // states are the same to the bit.
    if (! rsplold::kernel_path_runs (rsplold::KernelPath::fma))
        GTEST_SKIP () << "no FMA on this processor";
    using Kernel = void (*) (OnePassSide::Up&, OnePassSide::Up&, OnePassSide::Ladder::Data&, OnePassSide::Ladder::Data&,
                             OnePassSide::Blocker&, OnePassSide::Blocker&, OnePassSide::Down&, OnePassSide::Down&, float*,
                             float*, const float*, const float*, int);
    // Both builds of the fused pass where this processor runs them (the one with 32 registers
    // where it has AVX-512).
    std::vector<std::pair<Kernel, const char*>> kernels {
        { &process_lowpass_pair_oversampled_fused<OnePassSide::Ladder::Data, OnePassSide::Blocker, 3, 8>, "fused" } };
    if (oversampled_avx512_runs ())
        kernels.emplace_back (&process_lowpass_pair_oversampled_fused_avx512<OnePassSide::Ladder::Data, OnePassSide::Blocker, 3, 8>,
                              "fused, AVX-512");
    const auto bits = [] (float v) { return std::bit_cast<uint32_t> (v); };
    constexpr int kLengths[5] = { 64, 1, 7, 63, 64 };
    const auto data = &OnePassSide::data;
    for (const auto& [kernel, name] : kernels)
    {
        std::mt19937 rng (53);
        std::uniform_real_distribution<float> u (0.0f, 1.0f);
        for (int trial = 0; trial < 32; ++trial)
        {
            const float cutoff = 20.0f * std::pow (1000.0f, u (rng));
            const float reso = MoogLpf::kShortChainResonance * u (rng);
            const float amp = std::pow (10.0f, -4.0f * u (rng)) * 40.0f;
            const float gcomp = u (rng);
            OnePassSide one, ref;
            one.set_up (cutoff, reso, gcomp);
            ref.set_up (cutoff, reso, gcomp);
            FusedChannel left { data (ref.fl), ref.bl, ref.ul, ref.ql };
            FusedChannel right { data (ref.fr), ref.br, ref.ur, ref.qr };
            for (int block = 0; block < 5; ++block)
            {
                const int len = kLengths[block];
                const bool in_place = block == 3;
                std::vector<float> l ((size_t) len + 1), r ((size_t) len + 1), out_l ((size_t) len + 1), out_r ((size_t) len + 1);
                fill_bursts (l, r, len, amp, rng, u);
                std::vector<float> want_l ((size_t) len), want_r ((size_t) len);
                for (int i = 0; i < len; ++i)
                {
                    want_l[(size_t) i] = left.sample (l[(size_t) i + 1]);
                    want_r[(size_t) i] = right.sample (r[(size_t) i + 1]);
                }
                float* dst_l = in_place ? l.data () + 1 : out_l.data () + 1;
                float* dst_r = in_place ? r.data () + 1 : out_r.data () + 1;
                kernel (one.ul, one.ur, data (one.fl), data (one.fr), one.bl, one.br, one.ql, one.qr, dst_l, dst_r, l.data () + 1,
                        r.data () + 1, len);
                for (int i = 0; i < len; ++i)
                {
                    ASSERT_EQ (bits (dst_l[i]), bits (want_l[(size_t) i])) << name << " trial " << trial << " length " << len << " at " << i;
                    ASSERT_EQ (bits (dst_r[i]), bits (want_r[(size_t) i])) << name << " trial " << trial << " length " << len << " at " << i;
                }
            }
            ASSERT_EQ (std::memcmp (&data (one.fl), &data (ref.fl), sizeof (OnePassSide::Ladder::Data)), 0) << name << " trial " << trial;
            ASSERT_EQ (std::memcmp (&data (one.fr), &data (ref.fr), sizeof (OnePassSide::Ladder::Data)), 0) << name << " trial " << trial;
            for (auto [a, b] : { std::pair (&one.bl, &ref.bl), std::pair (&one.br, &ref.br) })
            {
                ASSERT_EQ (bits (a->_x1), bits (b->_x1)) << name << " trial " << trial;
                ASSERT_EQ (bits (a->_y1), bits (b->_y1)) << name << " trial " << trial;
            }
            for (auto [a, b] : { std::pair (&one.ul, &ref.ul), std::pair (&one.ur, &ref.ur) })
                ASSERT_TRUE (same_rate_changer (*a, *b)) << name << " trial " << trial;
            for (auto [a, b] : { std::pair (&one.ql, &ref.ql), std::pair (&one.qr, &ref.qr) })
                ASSERT_TRUE (same_rate_changer (*a, *b)) << name << " trial " << trial;
        }
    }
}

TEST (MoogLpf, OnePassAvx512BuildGivesTheFmaBuildsSamplesToTheBit)
{
    // The build with 32 registers keeps its constants in registers where the FMA build reads them
    // from memory at every step, and the compiler orders its instructions otherwise; the
    // arithmetic is meant to be the same. Side by side on the same input: every block length from
    // 1 to 70, source and destination each 0 to 3 floats off a 16-byte boundary (one block in
    // five in place), the cutoff and resonance moved between blocks as the slot moves them (new
    // coefficients from an empty block), quiet, bursting and loud input (the pre-pass, single
    // reruns through the saturators, the switch to the straight chain). The samples and every
    // state carried into the next block are the same to the bit.
    if (! rsplold::kernel_path_runs (rsplold::KernelPath::fma) || ! oversampled_avx512_runs ())
        GTEST_SKIP () << "no AVX-512 on this processor";
    const auto bits = [] (float v) { return std::bit_cast<uint32_t> (v); };
    const auto data = &OnePassSide::data;
    std::mt19937 rng (61);
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    const float levels[3] = { 0.004f, 0.3f, 20.0f };
    for (int trial = 0; trial < 12; ++trial)
    {
        const float amp = levels[trial % 3];
        float cutoff = 20.0f * std::pow (1000.0f, u (rng));
        float reso = MoogLpf::kShortChainResonance * u (rng);
        const float gcomp = u (rng);
        OnePassSide wide, fma;
        wide.set_up (cutoff, reso, gcomp);
        fma.set_up (cutoff, reso, gcomp);
        for (int len = 1; len <= 70; ++len)
        {
            const size_t src_off = (size_t) (len % 4), dst_off = (size_t) ((len / 4) % 4);
            const bool in_place = len % 5 == 0;
            const size_t size = (size_t) len + 4;
            std::vector<float> l (size), r (size), out_wl (size), out_wr (size), out_fl (size), out_fr (size);
            std::vector<float> l_fma, r_fma;
            for (int i = 0; i < len; ++i)
            {
                const float burst = (amp < 1.0f && u (rng) < 0.1f) ? 30.0f : 1.0f;
                l[src_off + (size_t) i] = burst * amp * (2.0f * u (rng) - 1.0f);
                r[src_off + (size_t) i] = burst * amp * (2.0f * u (rng) - 1.0f);
            }
            l_fma = l;
            r_fma = r;
            float* wl = in_place ? l.data () + src_off : out_wl.data () + dst_off;
            float* wr = in_place ? r.data () + src_off : out_wr.data () + dst_off;
            float* fl = in_place ? l_fma.data () + src_off : out_fl.data () + dst_off;
            float* fr = in_place ? r_fma.data () + src_off : out_fr.data () + dst_off;
            process_lowpass_pair_oversampled_fused_avx512 (wide.ul, wide.ur, data (wide.fl), data (wide.fr), wide.bl, wide.br,
                                                           wide.ql, wide.qr, wl, wr, l.data () + src_off, r.data () + src_off, len);
            process_lowpass_pair_oversampled_fused (fma.ul, fma.ur, data (fma.fl), data (fma.fr), fma.bl, fma.br, fma.ql, fma.qr,
                                                    fl, fr, l_fma.data () + src_off, r_fma.data () + src_off, len);
            for (int i = 0; i < len; ++i)
            {
                ASSERT_EQ (bits (wl[i]), bits (fl[i])) << "trial " << trial << " length " << len << " at " << i;
                ASSERT_EQ (bits (wr[i]), bits (fr[i])) << "trial " << trial << " length " << len << " at " << i;
            }
            ASSERT_EQ (std::memcmp (&data (wide.fl), &data (fma.fl), sizeof (OnePassSide::Ladder::Data)), 0) << "trial " << trial << " length " << len;
            ASSERT_EQ (std::memcmp (&data (wide.fr), &data (fma.fr), sizeof (OnePassSide::Ladder::Data)), 0) << "trial " << trial << " length " << len;
            for (auto [a, b] : { std::pair (&wide.bl, &fma.bl), std::pair (&wide.br, &fma.br) })
            {
                ASSERT_EQ (bits (a->_x1), bits (b->_x1)) << "trial " << trial << " length " << len;
                ASSERT_EQ (bits (a->_y1), bits (b->_y1)) << "trial " << trial << " length " << len;
            }
            for (auto [a, b] : { std::pair (&wide.ul, &fma.ul), std::pair (&wide.ur, &fma.ur) })
                ASSERT_TRUE (same_rate_changer (*a, *b)) << "trial " << trial << " length " << len;
            for (auto [a, b] : { std::pair (&wide.ql, &fma.ql), std::pair (&wide.qr, &fma.qr) })
                ASSERT_TRUE (same_rate_changer (*a, *b)) << "trial " << trial << " length " << len;
            // The cutoff and resonance move a little, as a modulated slot's do between blocks.
            cutoff = std::clamp (cutoff * std::pow (2.0f, 0.5f * (u (rng) - 0.5f)), 20.0f, 20000.0f);
            reso = std::clamp (reso + 0.05f * (u (rng) - 0.5f), 0.0f, MoogLpf::kShortChainResonance);
            for (OnePassSide* side : { &wide, &fma })
                for (auto* f : { &side->fl, &side->fr })
                {
                    f->set_param (cutoff, reso, gcomp);
                    f->process_block (nullptr, nullptr, 0);
                }
        }
    }
}

TEST (MoogLpf, BlockFormWithoutItsRepeatedComparisonGivesTheComparedRunsSamples)
{
    // Once the block form runs, a sub-block skips the comparison of the coefficients until
    // something may have changed them. Against a processor that compares at every sub-block, the
    // same samples to the bit through every kind of change between stretches of quiet input (the
    // block form runs in each stretch, taken again after the change), in blocks of several lengths.
    if (rsplold::kernel_path () == rsplold::KernelPath::sse2)
        GTEST_SKIP () << "no one-pass form without AVX";
    enum Kind
    {
        kParam, // param set to value
        kClear,
        kRate,    // a reset at value Hz
        kOutputs, // value outputs from here on (one: the channels run apart)
    };
    struct Change
    {
        const char* what;
        Kind kind;
        int param;
        double value;
        bool form_runs; // the stretch after it runs the block form (else the other kernels)
    };
    const Change changes[] = {
        { "nothing", kParam, -1, 0, true },
        { "cutoff", kParam, Param_CUTOFF, 2500, true },
        { "resonance", kParam, Param_RESO, 0.7, true },
        { "gain compensation", kParam, Param_GCOMP, 0.8, true },
        { "variant away", kParam, Param_VARIANT, Variant_FLIP, false },
        { "variant back", kParam, Param_VARIANT, Variant_STD, true },
        { "mode away", kParam, Param_MODE, Mode_HP4, false },
        { "mode back", kParam, Param_MODE, Mode_LP4, true },
        { "self-FM on", kParam, Param_SELF_ON, 1, false },
        { "self-FM off", kParam, Param_SELF_ON, 0, true },
        { "resonance past the short chain", kParam, Param_RESO, 0.99, false },
        { "resonance back", kParam, Param_RESO, 0.3, true },
        { "clear", kClear, -1, 0, true },
        { "sample rate", kRate, -1, 48000, true },
        { "side-chain amount", kParam, Param_SC_AMP, 0.5, true },
        { "one output", kOutputs, -1, 1, false },
        { "two outputs", kOutputs, -1, 2, true },
        { "cutoff again", kParam, Param_CUTOFF, 900, true },
    };
    for (const int blk : { 64, 37, 200 })
    {
        Fixture skipping (44100);
        Fixture comparing (44100);
        comparing._plug.compare_every_call (true);
        Fixture* const both[2] = { &skipping, &comparing };
        for (Fixture* f : both)
        {
            f->set (Param_CUTOFF, 1500);
            f->set (Param_RESO, 0.4);
        }
        unsigned seed = 11;
        for (const Change& c : changes)
        {
            for (Fixture* f : both)
            {
                if (c.kind == kParam && c.param >= 0)
                    f->set (c.param, c.value);
                else if (c.kind == kClear)
                    f->_run.request_clear ();
                else if (c.kind == kRate)
                    f->_run.reset (c.value);
                else if (c.kind == kOutputs)
                    f->_run.set_nbr_out (int (c.value));
            }
            const Sig l = ziv::test::make_noise (64 * 120, seed++, 0.002f), r = ziv::test::make_noise (64 * 120, seed++, 0.0015f);
            const int64_t linear_before = skipping._plug.linear_form ().linear_blocks ();
            const std::vector<Sig> a = skipping._run.run ({ l, r }, blk);
            const std::vector<Sig> b = comparing._run.run ({ l, r }, blk);
            EXPECT_EQ (skipping._plug.linear_form ().linear_blocks (), comparing._plug.linear_form ().linear_blocks ()) << c.what;
            if (c.form_runs)
            {
                EXPECT_GT (skipping._plug.linear_form ().linear_blocks () - linear_before, 0) << c.what << ", blocks of " << blk;
            }
            ASSERT_EQ (a.size (), b.size ());
            for (size_t ch = 0; ch < b.size (); ++ch)
            {
                ASSERT_EQ (a[ch].size (), b[ch].size ());
                ASSERT_GT (ziv::test::rms (b[ch]), 1e-5) << c.what;
                EXPECT_EQ (std::memcmp (a[ch].data (), b[ch].data (), sizeof (float) * a[ch].size ()), 0)
                    << c.what << ", blocks of " << blk << ", channel " << ch;
            }
        }
    }
}
