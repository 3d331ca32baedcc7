// Plate tank: topology delays, modulation, freeze, decay, the band filter and the fractional delay.
#include "dsp/processors/verb2/ReverbDattorro.h"

#include "dsp/processors/support/ProcDriver.h"

#include <gtest/gtest.h>

using ziv::dsp::spat::ReverbDattorro;
using ziv::test::Sig;

namespace
{

// Puts a stereo tank into a known state and then either feeds it test signals and measures the
// output, or reads back its delays, modulation state and filter coefficients. The fixture applies
// a full set of parameters before any audio, and its runner pushes both channels through in
// blocks, so state carries over from one run to the next on the same tank. Tests that compare two
// conditions therefore build a separate tank for each. The last tests leave the tank aside and
// drive the fractional delay and the all-pass built on it directly.
struct Tank
{
    ReverbDattorro t;
    explicit Tank (double fs = 44100)
    {
        t.set_sample_freq (fs);
        t.set_decay (0.5f);
        t.set_room_size (1);
        t.set_diffusion_input (1);
        t.set_diffusion_tank (1);
        t.set_filter_input (20, 20480);
        t.set_filter_tank (2.5f, 40960);
        t.set_pitch_shift (0, true);
        t.set_freeze (false);
    }
    // Runs l and r (equal lengths) in blocks of 64.
    std::pair<Sig, Sig> run (const Sig& l, const Sig& r)
    {
        // The left length sizes both outputs and bounds both reads, so a shorter right input would
        // be read past its end.
        Sig ol (l.size ()), orr (l.size ());
        for (size_t p = 0; p < l.size (); p += 64)
        {
            // The last block may be short: 4410 samples make 68 full blocks and one of 58.
            const int n = int (std::min<size_t> (64, l.size () - p));
            t.process_block (ol.data () + p, orr.data () + p, l.data () + p, r.data () + p, n);
        }
        return { ol, orr };
    }
};

} // namespace

TEST (ReverbDattorro, TopologyDelaysAt44100)
{
    Tank k;
    // Delays are in whole samples and compared exactly, so even a change of rounding in the
    // scaling to the sample rate shows up here.
    EXPECT_EQ (k.t.get_line_delay (0, 0), 6598);
    EXPECT_EQ (k.t.get_line_delay (0, 1), 5512);
    EXPECT_EQ (k.t.get_line_delay (1, 0), 6249);
    EXPECT_EQ (k.t.get_line_delay (1, 1), 4623);
    const int taps[7] = { 394, 4407, 2835, 2958, 2949, 277, 1580 };
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (k.t.get_tap (0, i), taps[i]) << i;
}

TEST (ReverbDattorro, SmallestRoomSitsAtTheMinimumDelay)
{
    Tank k;
    k.t.set_room_size (1.0f / 256);
    k.t.clear_buffers ();
    // Four blocks of silence go through before the delays are read, so the values checked are
    // those in use after processing at the new size.
    k.run (Sig (256, 0.f), Sig (256, 0.f));
    EXPECT_EQ (k.t.get_line_delay (1, 1), 0);
    for (int h = 0; h < 2; ++h)
        for (int s = 0; s < 2; ++s)
            EXPECT_EQ (k.t.get_apf_delay_int (h, s), 44) << h << s; // 0.001 fs
}

TEST (ReverbDattorro, TailDecaysWithTheLoopGainAndFreezeHoldsIt)
{
    // Returns the late level over the early level, from two windows of 22050 samples each. A
    // result of 1 means no decay, and the first 0.1 s is skipped to leave out the onset.
    auto tail_ratio = [] (float decay, bool freeze) {
        Tank k;
        k.t.set_decay (decay);
        const int len = 44100 * 3;
        Sig in = ziv::test::impulse (len);
        if (freeze)
        {
            // Feed noise-like content, then freeze.
            Sig s = ziv::test::make_sine (523, 44100, size_t (8820), 0.5);
            // The same tank is filled for 0.2 s and then frozen, and the input becomes silence, so
            // the measured tail can come only from what the tank already holds.
            k.run (s, s);
            k.t.set_freeze (true);
            in = Sig (size_t (len), 0.f);
        }
        auto [l, r] = k.run (in, in);
        EXPECT_TRUE (ziv::test::all_finite (l) && ziv::test::all_finite (r));
        return ziv::test::rms (l, len - 22050, len) / ziv::test::rms (l, 4410, 26460);
    };
    const double fast = tail_ratio (0.3f, false);
    const double slow = tail_ratio (0.9f, false);
    EXPECT_LT (fast, 1e-4);
    // A relative bound: the longer decay must leave a tail at least 40 dB above the shorter one,
    // while the next check makes sure that it still falls.
    EXPECT_GT (slow, fast * 100);
    EXPECT_LT (slow, 0.5);
    // Uses the decay setting that fell below 1e-4 above. Staying within a factor of 2 either way
    // shows that freeze overrides the loop gain without letting the level grow.
    const double frozen = tail_ratio (0.3f, true);
    EXPECT_GT (frozen, 0.5);
    EXPECT_LT (frozen, 2.0);
}

TEST (ReverbDattorro, FrozenTankIgnoresNewInput)
{
    Tank a;
    Tank b;
    Sig s = ziv::test::make_sine (300, 44100, size_t (4410), 0.5);
    // Both tanks get an identical history up to the last run, so any later difference can come
    // only from the input given after the freeze.
    a.run (s, s);
    b.run (s, s);
    a.t.set_freeze (true);
    b.t.set_freeze (true);
    a.run (Sig (8820, 0.f), Sig (8820, 0.f)); // the 10 ms input fade has settled
    b.run (Sig (8820, 0.f), Sig (8820, 0.f));
    // One tank gets a full-scale sine on the left and the other gets silence. The outputs must
    // match exactly, not just closely, so the slightest leak of input fails.
    auto [la, ra] = a.run (ziv::test::make_sine (2000, 44100, size_t (4410), 1.0), Sig (4410, 0.f));
    auto [lb, rb] = b.run (Sig (4410, 0.f), Sig (4410, 0.f));
    for (int i = 0; i < 4410; i += 101)
        ASSERT_EQ (la[size_t (i)], lb[size_t (i)]) << i;
}

TEST (ReverbDattorro, FlushSilencesClearRestartsTheModulation)
{
    Tank k;
    Sig s = ziv::test::make_sine (300, 44100, size_t (4410), 0.5);
    k.run (s, s);
    k.t.flush_tank ();
    auto [l, r] = k.run (Sig (4410, 0.f), Sig (4410, 0.f));
    // The window starts at sample 0, so the flush must silence the tail at once rather than fade
    // it.
    EXPECT_LT (ziv::test::rms (l, 0, 4410), 1e-12);
    k.t.clear_buffers ();
    EXPECT_FLOAT_EQ (k.t.use_mod_state (0, 0).phase, -1.0f);
    EXPECT_FLOAT_EQ (k.t.use_mod_state (1, 1).phase, 0.5f);
    EXPECT_EQ (k.t.use_mod_state (1, 0).counter, 44100 / 2);
}

TEST (ReverbDattorro, PitchShiftSawtoothStepsTheDelay)
{
    Tank k;
    k.t.set_pitch_shift (1200, false); // ratio 2 on half 1 stage 2 only, depth clamped
    // The sample rate cancels out: 0.5 / 0.03 is about 16.67.
    EXPECT_NEAR (k.t.get_rate_factor (), 0.5 * 44100 / (0.03 * 44100), 1e-3);
    EXPECT_FLOAT_EQ (k.t.use_mod_state (0, 0).step, 0.0f);
    // Plain auto takes a copy, so generating a block of delays here does not advance the tank's
    // own modulation state.
    auto st = k.t.use_mod_state (1, 1);
    std::array<int, 64> dly {};
    k.t.process_modulation_block (dly.data (), st, 64);
    // Delays count in 64ths of a sample, so a change of -64, give or take 1 for rounding, is one
    // whole sample. Of the 63 differences 60 must match, which leaves room for a sawtooth jump.
    int nbr_unit = 0;
    for (int i = 1; i < 64; ++i)
        if (std::abs ((dly[size_t (i)] - dly[size_t (i - 1)]) + 64) <= 1)
            ++nbr_unit;
    EXPECT_GE (nbr_unit, 60); // one sample less delay per sample: the signal leaves an octave up
    // No shift: only the slow random wander moves the delay.
    k.t.set_pitch_shift (0, true);
    auto st0 = k.t.use_mod_state (0, 0);
    k.t.process_modulation_block (dly.data (), st0, 64);
    // Two units are 1/32 of a sample, over the whole block.
    EXPECT_LE (std::abs (dly[63] - dly[0]), 2);
}

TEST (ReverbDattorro, BandFilterAndBandReject)
{
    ReverbDattorro t;
    t.set_sample_freq (44100);
    auto gain_at = [&t] (float lo, float hi, double f) {
        // Each call starts with a new filter and measures the second half of the sine, after 0.1 s
        // of settling. Dividing by the RMS of a 0.5 sine gives a linear gain.
        ReverbDattorro::FilterBand band;
        band.lo = lo;
        band.hi = hi;
        t.compute_filter_coef (band);
        ziv::dsp::spat::SvfData flt;
        flt.set_coefs (band.coef);
        Sig s = ziv::test::make_sine (f, 44100, size_t (8820), 0.5);
        flt.process_block (s.data (), int (s.size ()));
        return ziv::test::rms (s, 4410, 8820) / (0.5 / std::sqrt (2.0));
    };
    EXPECT_NEAR (gain_at (20, 20000, 1000), 1.0, 0.01);
    // With both edges on the test frequency each one takes off 3 dB, and 0.707 x 0.707 = 0.5.
    EXPECT_NEAR (gain_at (1000, 1000, 1000), 0.5, 0.02);
    // The test tone lies a factor of 20 beyond the edge, where a first-order slope leaves about
    // 1/20 = 0.05.
    EXPECT_LT (gain_at (20, 200, 4000), 0.06);
    EXPECT_LT (gain_at (2000, 20000, 100), 0.06);
    // High cut below low cut: a dip between them, flat far outside.
    EXPECT_LT (gain_at (4000, 250, 1000), 0.5);
    // The dip above was probed at 1000 Hz, the geometric mean of 250 and 4000. This tone is three
    // octaves below the lower edge and the next one two octaves above the upper edge.
    EXPECT_NEAR (gain_at (4000, 250, 30), 1.0, 0.05);
    EXPECT_NEAR (gain_at (4000, 250, 18000), 1.0, 0.1);
}

TEST (ReverbDattorro, FractionalDelayTableInterpolates)
{
    using Frac = ziv::dsp::spat::DelayFrac<float, 6>;
    const auto& tab = Frac::use_phase_arr ();
    // At phase 0 the delay is a whole number of samples, so one weight is 1 and the rest cancel.
    // The loop below checks that the weights sum to 1 at each phase, which keeps a constant signal
    // unchanged.
    EXPECT_FLOAT_EQ (tab[0][2], 1.0f);
    EXPECT_FLOAT_EQ (tab[0][0] + tab[0][1] + tab[0][3], 0.0f);
    for (const auto& c : tab)
        EXPECT_NEAR (c[0] + c[1] + c[2] + c[3], 1.0f, 1e-6f);
    // A ramp read at 10.5 samples gives the value half-way.
    Frac d;
    d.set_max_len (100);
    std::vector<float> ramp (50);
    for (int i = 0; i < 50; ++i)
        ramp[size_t (i)] = float (i);
    d.write_block (ramp.data (), 50);
    // After 50 writes a delay of n reads the value 50 - n, so 10.5 samples must give 39.5, between
    // the stored 39 and 40.
    EXPECT_NEAR (d.read_at (0, 10 * 64 + 32), 50 - 10.5f, 1e-4f);
}

TEST (ReverbDattorro, ModulatedAllPassReadsOnlyWrittenSamples)
{
    // With g = 0 the all-pass is a pure delay. A delay falling faster than the block advances (an
    // octave-up sawtooth near the minimum delay) must still read the signal, not stale ring cells.
    ziv::dsp::spat::DelayAllPass<float, 6> ap;
    ap.use_delay ().set_max_len (200);
    ap.set_coef (0);
    std::vector<float> x (256), y (256);
    // Values start at 1, so a cell still holding zero cannot pass for signal.
    for (int i = 0; i < 256; ++i)
        x[size_t (i)] = float (i + 1);
    // Fills the ring with 128 samples at a steady delay of 100. The temporary delay vector lives
    // until the call returns.
    ap.process_block_var_dly (y.data (), x.data (), std::vector<int> (128, 100 * 64).data (), 128);
    std::vector<int> dly (64);
    // The delay drops by one sample per step from 60 and stays at 2 from step 58 on.
    for (int i = 0; i < 64; ++i)
        dly[size_t (i)] = std::max (2, 60 - i) * 64;
    // The read point moves two samples per step: step 0 reads x[68], and step 30, with a delay of
    // 30, reads x[128], the first sample of this same block. From there on the input must already
    // be in the ring when it is read.
    ap.process_block_var_dly (y.data () + 128, x.data () + 128, dly.data (), 64);
    for (int i = 0; i < 64; ++i)
        EXPECT_FLOAT_EQ (y[size_t (128 + i)], x[size_t (128 + i - dly[size_t (i)] / 64)]) << i;
}
