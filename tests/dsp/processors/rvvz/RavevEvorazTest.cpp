// Eight-band noise gate: descriptor, latency, the flat all-pass sum of the bands, gating below
// and above the threshold, gate amount, links, solo, the extended call (delta, export, record)
// and a stress run.
#include "dsp/foundation/piapi/PluginPoolHostMini.h"
#include "dsp/processors/rvvz/RavevEvoraz.h"
#include "dsp/processors/support/ProcDriver.h"

#include <gtest/gtest.h>

using namespace ziv::pi::rvvz;
using ziv::test::Sig;

namespace
{

constexpr double fs = 44100;

struct Fixture : ziv::test::ProcFixture<RavevEvoraz, RavevEvorazDesc>
{
    explicit Fixture (int nbr_in = 2, double rate = fs) : ProcFixture (nbr_in, nbr_in, rate) {}
    void set_all_bands (double lvl)
    {
        for (int b = 0; b < 8; ++b)
            set (Param_BAND_BASE + b, lvl);
    }
    double gain_at (double f, double rms_lvl, int len = 22050)
    {
        return ziv::test::steady_gain (_run, f, fs, rms_lvl * std::sqrt (2.0), len);
    }
    auto& rec () { return _plug.use_default_record (); }
};

// The seven damping-1.5 all-passes the bands sum to, applied to x.
Sig allpass_sum (const FilterBankSimd& fb, const Sig& x)
{
    std::array<FilterBankSimd::Ap2, 7> ap {};
    for (int k = 0; k < 7; ++k)
    {
        ap[size_t (k)]._a1 = fb.get_xover (k)._w_a1;
        ap[size_t (k)]._a2 = fb.get_xover (k)._w_a2;
    }
    Sig y (x.size ());
    for (size_t i = 0; i < x.size (); ++i)
    {
        float v = x[i];
        for (auto& s : ap)
            v = s.process_sample (v);
        y[i] = v;
    }
    return y;
}

} // namespace

TEST (RavevEvoraz, DescriptorAndLatency)
{
    RavevEvorazDesc desc;
    EXPECT_EQ (desc.get_info ().unique_id, "ravevevoraz");
    ASSERT_EQ (desc.get_nbr_param (ziv::piapi::ParamCateg_GLOBAL), 9);
    const auto& b0 = desc.get_param_info (ziv::piapi::ParamCateg_GLOBAL, Param_BAND_BASE);
    EXPECT_EQ (b0.get_name (100), "Band 20-125 level");
    EXPECT_EQ (b0.get_name (6), "20-125");
    EXPECT_EQ (b0.get_name (3), "B1L");
    EXPECT_EQ (desc.get_param_info (ziv::piapi::ParamCateg_GLOBAL, Param_BAND_BASE + 7).get_name (3), "B8L");
    EXPECT_NEAR (desc.get_param_info (ziv::piapi::ParamCateg_GLOBAL, Param_LVL).conv_nrm_to_nat (0.75), 1e-4, 1e-10);

    EXPECT_EQ (Fixture (2, 44100)._latency, 82);
    EXPECT_EQ (Fixture (2, 48000)._latency, 90);
}

TEST (RavevEvoraz, DefaultsGiveTheFlatAllPassSum)
{
    Fixture f;
    const Sig x = ziv::test::make_noise (4096, 1, 0.5f);
    const Sig y = f._run.run_mono_first (x);
    const Sig ref = allpass_sum (f._plug.use_filter_bank (0), x);
    // Same result up to float rounding, which the low crossovers' poles near 1 amplify a little.
    Sig err (x.size ());
    for (size_t i = 0; i < x.size (); ++i)
        err[i] = y[i] - ref[i];
    EXPECT_LT (ziv::test::rms (err), 1e-4 * ziv::test::rms (ref));
    for (double freq : { 50.0, 700.0, 3000.0, 15000.0 })
        EXPECT_NEAR (ziv::test::db (f.gain_at (freq, 0.1)), 0, 0.01) << freq;
}

TEST (RavevEvoraz, GatesQuietBandsAndPassesLoudOnes)
{
    Fixture f;
    f.set_all_bands (1); // thresholds 1e-5 (-100 dB)
    EXPECT_LT (ziv::test::db (f.gain_at (700, 3e-6)), -60);
    EXPECT_NEAR (ziv::test::db (f.gain_at (700, 1e-3)), 0, 0.05);
    // A silent band with a threshold above 0 is closed; gains come back in the record.
    f._run.run_mono_first (Sig (66150, 0.0f)); // 1.5 s: every follower has released
    for (int b = 0; b < 8; ++b)
        EXPECT_EQ (f._plug.get_last_record ()[size_t (8 + b)], 0.0f) << b;
}

TEST (RavevEvoraz, AmountLinkAndSolo)
{
    // Amount 0: the gate fades out over 1000 samples, then the quiet tone passes.
    Fixture f;
    f.set_all_bands (1);
    f.rec ()[RavevEvoraz::Rec_AMOUNT] = 0;
    f._run.run_mono_first (Sig (1024, 0.0f));
    EXPECT_NEAR (ziv::test::db (f.gain_at (700, 3e-6)), 0, 0.05);

    // Links: band 2 follows closed band 5 (gain 0) while its own gain is 1.
    struct Case { float morph, want; };
    for (const Case c : { Case { 1, 0 }, { 0, 1 }, { 0.25f, 0 }, { 0.75f, 1 }, { 0.5f, 1 }, { 0.875f, 0.5f } })
    {
        Fixture g;
        g.set (Param_BAND_BASE + 5, 1);
        g.rec ()[RavevEvoraz::Rec_LINK_SRC + 2] = 5;
        g.rec ()[RavevEvoraz::Rec_LINK_MORPH + 2] = c.morph;
        g._run.run_mono_first (Sig (256, 0.0f));
        EXPECT_FLOAT_EQ (g._plug.get_last_record ()[2], c.want) << c.morph;
        EXPECT_FLOAT_EQ (g._plug.get_last_record ()[5], 0.0f);
    }

    // Solo band 3: the others fade out over 1000 samples.
    Fixture s;
    s.rec ()[RavevEvoraz::Rec_SOLO + 3] = 1;
    const Sig mix = [] {
        Sig a = ziv::test::make_sine (700, fs, 8192, 0.1);
        const Sig b = ziv::test::make_sine (5000, fs, 8192, 0.1);
        for (size_t i = 0; i < a.size (); ++i)
            a[i] += b[i];
        return a;
    } ();
    const Sig y = s._run.run_mono_first (mix);
    EXPECT_NEAR (ziv::test::sine_amp (y, 700, fs, 4096) / 0.1, 1, 0.05);
    EXPECT_LT (ziv::test::sine_amp (y, 5000, fs, 4096) / 0.1, 0.01); // what leaks into band 3
}

TEST (RavevEvoraz, ExtendedCallDeltaExportAndRecord)
{
    ziv::PluginPoolHostMini host;
    RavevEvoraz plug (host);
    RavevEvorazDesc desc;
    int lat = 0;
    plug.reset (fs, 64, lat);

    std::vector<Sig> out (21, Sig (64, 0.0f));
    std::array<float*, 21> dst {};
    for (size_t i = 0; i < 21; ++i)
        dst[i] = out[i].data ();
    Sig& rec = out[20];
    for (int b = 0; b < 8; ++b)
    {
        rec[size_t (b)] = -1;
        rec[size_t (8 + b)] = 0.5f;
    }
    rec[RavevEvoraz::Rec_AMOUNT] = 1;
    rec[RavevEvoraz::Rec_DELTA] = 1;
    rec[RavevEvoraz::Rec_EXPORT_IDX] = 3;
    rec[RavevEvoraz::Rec_EXPORT_ON] = 1;
    rec[30] = 123; // an entry the processor does not use comes back as received

    const Sig x = ziv::test::make_noise (64 * 40, 4, 0.001f);
    const ziv::piapi::EventTs evt = ziv::piapi::EventTs::make_param (
        Param_BAND_BASE + 3, float (desc.get_param_info (ziv::piapi::ParamCateg_GLOBAL, Param_BAND_BASE + 3).conv_nat_to_nrm (16)));
    const ziv::piapi::EventTs* evt_ptr = &evt;
    Sig main_sum;
    Sig delta_sum;
    Sig exported;
    for (int blk = 0; blk < 40; ++blk)
    {
        const float* src[2] = { x.data () + blk * 64, x.data () + blk * 64 };
        ziv::piapi::ProcInfo info;
        info.dst_arr = dst.data ();
        info.src_arr = src;
        info.nbr_chn_in = 2;
        info.nbr_chn_out = 21;
        info.nbr_spl = 64;
        info.evt_arr = &evt_ptr;
        info.nbr_evt = (blk == 0) ? 1 : 0;
        plug.process_block (info);
        main_sum.insert (main_sum.end (), out[0].begin (), out[0].end ());
        delta_sum.insert (delta_sum.end (), out[2].begin (), out[2].end ());
        exported.insert (exported.end (), out[4 + 3].begin (), out[4 + 3].end ());
    }
    // Main plus delta is the ungated all-pass sum.
    const Sig ref = allpass_sum (plug.use_filter_bank (0), x);
    for (size_t i = 0; i < x.size (); ++i)
        ASSERT_NEAR (main_sum[i] + delta_sum[i], ref[i], 1e-7) << i;
    // Band 3 is gated off (threshold 1.6e-4 above the noise in it) and its export carries it.
    EXPECT_LT (rec[8 + 3], 0.01f);
    EXPECT_GT (ziv::test::rms (exported, 1280), 1e-5);
    EXPECT_GT (ziv::test::rms (delta_sum, 1280), 1e-5);
    EXPECT_EQ (rec[30], 123.0f);
    EXPECT_EQ (rec[RavevEvoraz::Rec_EXPORT_IDX], 3.0f);
}

TEST (RavevEvoraz, OneChannelHalvesTheLinkedLevel)
{
    Fixture one (1);
    Fixture two (2);
    const Sig x = ziv::test::make_sine (700, fs, 8192, 0.01);
    one._run.run_mono_first (x);
    two._run.run_mono_first (x);
    const float m1 = one._plug.get_last_record ()[16 + 3];
    const float m2 = two._plug.get_last_record ()[16 + 3];
    EXPECT_GT (m2, m1);
    EXPECT_GT (m1, 0.0f);
}

TEST (RavevEvoraz, ClearAndStress)
{
    Fixture f;
    f.set (Param_LVL, 1);
    f.set_all_bands (16);
    auto& r = f.rec ();
    for (int b = 0; b < 8; ++b)
    {
        r[size_t (b)] = float ((b + 3) % 8);
        r[size_t (8 + b)] = float (b) / 7;
    }
    r[RavevEvoraz::Rec_INVERT] = 1;
    const Sig x = ziv::test::make_noise (8192, 5, 20.0f);
    ASSERT_TRUE (ziv::test::all_finite (f._run.run_mono_first (x, 64)));
    ASSERT_TRUE (ziv::test::all_finite (f._run.run_mono_first (x, 37)));
    ASSERT_TRUE (ziv::test::all_finite (f._run.run_mono_first (x, 300))); // longer than announced
    f._run.request_clear ();
    EXPECT_EQ (ziv::test::rms (f._run.run_mono_first (Sig (64, 0.0f))), 0.0);
}
