// Biquads: measured magnitudes against the analytic response, block splits, four-lane forms, packs.
#include "dsp/foundation/iir/Biquad.h"
#include "dsp/foundation/iir/Biquad4Simd.h"
#include "dsp/foundation/iir/BiquadPackSimd.h"
#include "dsp/foundation/SineFit.h"
#include "dsp/foundation/rsplold/KernelPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <random>

using namespace ziv::dsp::iir;
using namespace sorbel_test;

namespace
{

// RBJ cookbook sections by the bilinear transform.
void design_lowpass (float b[3], float a[3], double fc, double q)
{
    // fc is in cycles per sample, so callers divide hertz by the sample rate: 1 kHz at 44.1 kHz
    // comes in as 0.0227. It has to stay below 0.5, and q above 0.
    const double w = 2 * pi * fc, c = std::cos (w), al = std::sin (w) / (2 * q), a0 = 1 + al;
    // Dividing by a0 makes the leading denominator term 1. Both coefficient sums then come to 2 (1
    // - c) / a0, which gives unity gain at DC.
    b[0] = float ((1 - c) / 2 / a0); b[1] = float ((1 - c) / a0); b[2] = b[0];
    a[0] = 1; a[1] = float (-2 * c / a0); a[2] = float ((1 - al) / a0);
}

// The square root of the linear gain goes into A, since numerator and denominator each contribute
// one factor of A at fc. For 9 dB, A is 10^0.225 = 1.679 and the gain at fc is A * A = 2.818. At 0
// dB the two polynomials are equal and the section passes its input.
void design_peak (float b[3], float a[3], double fc, double q, double gain_db)
{
    const double A = std::pow (10.0, gain_db / 40), w = 2 * pi * fc, c = std::cos (w);
    const double al = std::sin (w) / (2 * q), a0 = 1 + al / A;
    b[0] = float ((1 + al * A) / a0); b[1] = float (-2 * c / a0); b[2] = float ((1 - al * A) / a0);
    // The middle terms of numerator and denominator are the same in this design, so a[1] is copied
    // and b has to be filled first.
    a[0] = 1; a[1] = b[1]; a[2] = float ((1 - al / A) / a0);
}

// The generator is seeded on each call, so the same length and seed give the same samples again.
// Tests rely on this to feed one signal to several filters, and change the seed where signals must
// differ.
std::vector<float> noise (int len, unsigned seed = 1)
{
    std::mt19937 gen (seed);
    std::uniform_real_distribution<float> d (-1, 1);
    std::vector<float> v (static_cast<size_t> (len));
    for (auto& x : v) x = d (gen);
    return v;
}

// Frequencies are snapped to whole periods of the measuring window.
constexpr int win_len = 4096;
// A sine with a whole number of periods in the window can be fitted without leakage from its cut
// ends. For 1 kHz at 44.1 kHz, 0.022676 * 4096 = 92.88 rounds to 93, so the measurement is made at
// 93 / 4096, about 1001.3 Hz.
double snap (double f) { return std::round (f * win_len) / win_len; }

// Runs a sine through the filter and fits a sine of the same frequency to the output; the
// magnitude of the fit is taken as the gain. freq should come from snap(), because the fit spans
// exactly win_len samples.
double measure_gain (Biquad& f, double freq)
{
    // The first two windows, 8192 samples, let the start-up transient die away. Only the third is
    // fitted, so the result is the steady state.
    const int len = win_len * 3;
    auto      x   = make_sine (len, freq);
    std::vector<float> y (static_cast<size_t> (len));
    // One filter is measured at several frequencies in a row; without this the tail of the
    // previous sine would enter the next measurement.
    f.clear_buffers ();
    f.process_block (y.data (), x.data (), len);
    return std::abs (sine_fit (y.data (), len - win_len, win_len, freq));
}

} // namespace

TEST (Biquad, MeasuredMagnitudeMatchesAnalyticResponse)
{
    struct Case { const char* name; bool peak; double fc, q, gain_db; };
    const Case cases[] = {
        { "lowpass 1 kHz", false, 1000.0 / 44100, 0.70710678, 0 },
        { "lowpass 5 kHz resonant", false, 5000.0 / 44100, 4.0, 0 },
        { "peak +9 dB at 2 kHz", true, 2000.0 / 44100, 1.5, 9.0 },
    };
    // Each case is checked twice: against the response computed from the very coefficients the
    // filter holds, then against the gain the design promises at fc. The second check would also
    // catch a mistake in the design functions, which the first cannot see.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Biquad f;
        float b[3], a[3];
        if (c.peak) design_peak (b, a, c.fc, c.q, c.gain_db);
        else        design_lowpass (b, a, c.fc, c.q);
        f.set_z_eq (b, a);
        // The highest probe is 0.3 and the largest 2 * fc is 10000 / 44100 = 0.227, so all of them
        // stay below the Nyquist limit of 0.5.
        for (double freq : { 100.0 / 44100, c.fc, 0.5 * c.fc, 2 * c.fc, 0.3 })
        {
            // The snapped value is used for both the expected and the measured gain, so the
            // rounding of the frequency adds no error to this comparison.
            freq = snap (freq);
            const double expected = biquad_mag (b, a, freq);
            EXPECT_NEAR (to_db (measure_gain (f, freq)), to_db (expected), 0.02) << freq;
        }
        // Analytic landmarks of the designs: Butterworth -3 dB at fc, peak gain at fc, Q gain at fc.
        const double at_fc = to_db (measure_gain (f, snap (c.fc)));
        // The targets belong to the exact fc while the measurement sits at the nearest snapped
        // frequency, hence wider tolerances than above. A lowpass of this kind has gain q at fc:
        // 0.7071 gives -3.01 dB, and 4 gives 12.04 dB, on a slope steep enough to need 0.1 dB.
        if (c.peak)            EXPECT_NEAR (at_fc, c.gain_db, 0.05);
        else if (c.q < 1)      EXPECT_NEAR (at_fc, -3.0103, 0.05);
        else                   EXPECT_NEAR (at_fc, to_db (c.q), 0.1);
    }
}

// One filter takes the signal as a single block and its twin takes it one sample at a time. The
// outputs are compared for equality, without a tolerance, so block and sample paths must do the
// same arithmetic.
TEST (Biquad, BlockSplitsAndStartIndexGiveIdenticalResults)
{
    float b[3], a[3];
    design_peak (b, a, 0.05, 2.0, -6);
    const auto x = noise (101);
    // The two history slots swap roles as samples go by, so a block may begin with the newest
    // sample in either slot. Both starts are covered.
    for (int start_idx : { 0, 1 })
    {
        Biquad whole, single;
        whole.set_z_eq (b, a);
        single.set_z_eq (b, a);
        if (start_idx == 1)
        {
            // Bring both to index 1 with one sample.
            const float s = 0.25f;
            whole.process_sample (s);
            single.process_sample (s);
        }
        std::vector<float> y1 (x.size ()), y2 (x.size ());
        whole.process_block (y1.data (), x.data (), int (x.size ()));
        for (size_t i = 0; i < x.size (); ++i)
            single.process_block (&y2[i], &x[i], 1);
        for (size_t i = 0; i < x.size (); ++i)
            ASSERT_EQ (y1[i], y2[i]) << i;
        // Equal output is not enough: _mem_pos tells which slot is the newest, and a wrong value
        // would only show in the block that follows.
        EXPECT_EQ (whole._mem_pos, single._mem_pos);
    }
}

// No coefficients are set here, so this pins down what a freshly built filter does: output equal
// to input, sample for sample, with source and destination the same buffer.
TEST (Biquad, IdentityPassesAnyLengthInPlace)
{
    for (int len : { 1, 2, 3, 64 })
    {
        Biquad f;
        // Odd lengths start at index 1 and even ones at index 0, so both starting slots are met
        // within the four lengths.
        f._mem_pos = len & 1;
        auto x = noise (len, unsigned (len));
        auto y = x;
        f.process_block (y.data (), y.data (), len);
        EXPECT_EQ (x, y);
    }
}

namespace
{

// Holds the same four sections twice, as scalar filters and as the lanes of one unit, so that a
// test can run either form from the same starting point. Lane l stands for the l-th section of the
// cascade.
struct Cascade4
{
    Biquad  ref[4];
    Biquad4Simd simd;

    explicit Cascade4 (unsigned seed)
    {
        const double fcs[4] = { 0.01, 0.05, 0.12, 0.3 };
        for (int l = 0; l < 4; ++l)
        {
            float b[3], a[3];
            // The seed shifts the centre frequencies by 10 % per step, and must stay small: with 6
            // the last section lies at 0.48, with 7 it would be at 0.51 and beyond Nyquist. Even
            // lanes boost by 6 dB and odd ones cut by 4 dB, so swapped lanes have different
            // sections.
            design_peak (b, a, fcs[l] * (1 + 0.1 * seed), 1.0 + l, l % 2 ? -4.0 : 6.0);
            ref[l].set_z_eq (b, a);
            simd.set_z_eq_one (l, b, a);
        }
    }
    // Sends one sample through sections 0 to 3 in turn. Each call advances the four histories, so
    // it has to be called once per input sample and in input order.
    float ref_step (float x)
    {
        for (auto& r : ref) x = r.process_sample (x);
        return x;
    }
};

} // namespace

TEST (Biquad4Simd, SerialImmediateEqualsPerSampleCascadeForAnyBlocking)
{
    const auto x = noise (400, 7);
    // The sizes lie below, at and above the four lanes, with several that are no multiple of four.
    // The whole signal in one block is the last.
    for (int blk : { 1, 3, 4, 5, 17, 64, 400 })
    {
        SCOPED_TRACE (blk);
        // A new cascade for each block size, because both forms carry history and the comparison
        // must start from the same state.
        Cascade4 c (1);
        std::vector<float> y = x; // in place
        for (int pos = 0; pos < int (x.size ()); pos += blk)
        {
            // The last block takes what is left: with 17 there are 23 full blocks, 391 samples,
            // and then one of 9.
            const int n = std::min (blk, int (x.size ()) - pos);
            c.simd.process_block_serial_immediate (&y[static_cast<size_t> (pos)], &y[static_cast<size_t> (pos)], n);
        }
        // The reference runs from the untouched x, since y has been overwritten in place. A small
        // tolerance is enough here; the test below asks for equal bits of work from known
        // histories.
        for (size_t i = 0; i < x.size (); ++i)
            ASSERT_NEAR (y[i], c.ref_step (x[i]), 2e-5f) << i;
    }
}

TEST (Biquad4Simd, SerialImmediateGivesTheScalarCascadeToTheBit)
{
    // The pipeline's fill and drain steps and the vector steps between them do each lane's
    // sample steps with the scalar operations: random stable sections, random histories (the
    // most recent slot at either index), blocks of every length on buffers one float off
    // alignment, in place and not.
    std::mt19937 gen (5);
    std::uniform_real_distribution<float> d (-1, 1);
    for (const bool in_place : { false, true })
    {
        SCOPED_TRACE (in_place ? "in place" : "apart");
        Biquad4Simd u;
        Biquad ref[4];
        for (int l = 0; l < 4; ++l)
        {
            // A section is stable when |a2| < 1 and |a1| < 1 + a2. Drawing a2 first and scaling a1
            // by 0.95 (1 + a2) keeps inside that triangle: a2 = -0.8 limits a1 to 0.19 either way.
            // Unstable sections would grow without bound and make the comparison meaningless.
            const float a2 = d (gen) * 0.9f;
            const float b[3] = { d (gen), d (gen), d (gen) };
            const float a[3] = { 1, d (gen) * 0.95f * (1 + a2), a2 };
            const float h[4] = { d (gen), d (gen), d (gen), d (gen) };
            u.set_z_eq_one (l, b, a);
            ref[l].set_z_eq (b, a);
            // The index is shared by the four lanes, so it is set once, before the first history
            // is written. Moving it afterwards would swap the newest and the older slot.
            if (l == 0)
                u._data._mem_pos = 1;
            u.set_state_one (l, h[0], h[1], h[2], h[3]);
            // The scalar filters keep their newest sample in slot 0 while the unit keeps it in
            // slot 1. The values agree by age: h[0] and h[1] are the last two inputs, h[2] and
            // h[3] the last two outputs, newest first.
            ref[l]._mem_pos = 0;
            ref[l]._mem_x[0] = h[0];
            ref[l]._mem_x[1] = h[1];
            ref[l]._mem_y[0] = h[2];
            ref[l]._mem_y[1] = h[3];
        }
        // Histories are carried from one length to the next, so a state left wrong by a short
        // block shows up in the blocks after it.
        for (const int len : { 5, 6, 7, 8, 9, 31, 64, 4, 3, 1, 2, 100, 33 })
        {
            // The spare float lets the pass start at element 1, one float past the start of the
            // allocation.
            std::vector<float> in (size_t (len) + 1), out (size_t (len) + 1);
            for (auto& x : in) x = d (gen);
            // Kept aside because the in-place run overwrites the input before the reference has
            // read it.
            const std::vector<float> x = in;
            float* dst = in_place ? in.data () + 1 : out.data () + 1;
            u.process_block_serial_immediate (dst, in.data () + 1, len);
            for (int i = 0; i < len; ++i)
            {
                float v = x[size_t (i) + 1];
                for (auto& r : ref) v = r.process_sample (v);
                ASSERT_EQ (dst[i], v) << "length " << len << " sample " << i;
            }
        }
    }
}

TEST (Biquad4Simd, PairOfEightStageChainsGivesTheScalarSectionsToTheBit)
{
    // Two channels' eight-section chains (two units each) in one pass: every sample and the
    // states left for the next block must be those of the scalar sections one after another.
    // Random stable sections and histories (the units' most recent slots at either index), a
    // run of blocks of every kind of length (shorter and longer than the pipeline's fill and
    // drain), on buffers one float off alignment, in place and not.
    std::mt19937 gen (29);
    std::uniform_real_distribution<float> d (-1, 1);
    for (const bool in_place : { false, true })
    {
        SCOPED_TRACE (in_place ? "in place" : "apart");
        Biquad4Simd u[2][2]; // [channel][unit]
        Biquad ref[2][8];
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 2; ++k)
            {
                // Gives 0, 1 for the first channel and 1, 0 for the second, so the two units of a
                // chain differ, and so do the units that sit at the same place in the two chains.
                u[c][k]._data._mem_pos = (c + k) & 1;
                for (int l = 0; l < 4; ++l)
                {
                    const float a2 = d (gen) * 0.9f;
                    const float b[3] = { d (gen), d (gen), d (gen) };
                    const float a[3] = { 1, d (gen) * 0.95f * (1 + a2), a2 };
                    const float h[4] = { d (gen), d (gen), d (gen), d (gen) };
                    u[c][k].set_z_eq_one (l, b, a);
                    u[c][k].set_state_one (l, h[0], h[1], h[2], h[3]);
                    // The scalar chain is numbered straight through: unit 1, lane 2 is section 6.
                    Biquad& r = ref[c][k * 4 + l];
                    r.set_z_eq (b, a);
                    r._mem_pos = 0;
                    r._mem_x[0] = h[0];
                    r._mem_x[1] = h[1];
                    r._mem_y[0] = h[2];
                    r._mem_y[1] = h[3];
                }
            }
        for (const int len : { 64, 16, 17, 15, 9, 8, 1, 31, 100, 18, 5, 64 })
        {
            std::vector<float> in[2], out[2];
            float* dst[2];
            for (int c = 0; c < 2; ++c)
            {
                in[c].resize (size_t (len) + 1);
                for (auto& x : in[c]) x = d (gen);
                out[c].assign (size_t (len) + 1, 0.0f);
                dst[c] = in_place ? in[c].data () + 1 : out[c].data () + 1;
            }
            // Both inputs are copied before the pass, as in place it writes over them.
            const std::vector<float> x[2] = { in[0], in[1] };
            // The arguments go chain by chain: the two units in signal order, then that chain's
            // destination and source. One length serves both.
            Biquad4Simd::process_pair_serial_immediate_8 (u[0][0], u[0][1], dst[0], in[0].data () + 1, u[1][0], u[1][1],
                                                          dst[1], in[1].data () + 1, len);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < len; ++i)
                {
                    float v = x[c][size_t (i) + 1];
                    // The eight sections run in order for each sample, and ref keeps its history
                    // across the list of lengths just as the units do.
                    for (auto& r : ref[c]) v = r.process_sample (v);
                    ASSERT_EQ (dst[c][i], v) << "length " << len << " channel " << c << " sample " << i;
                }
        }
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < 8; ++s)
            {
                float x1, x2, y1, y2;
                // States are read by age, newest input, older input, newest output, older output,
                // because the slot index of a unit need not match that of the scalar filter.
                // Section 6 is read from unit 1, lane 2.
                u[c][s / 4].get_state_one (s % 4, x1, x2, y1, y2);
                const Biquad& r = ref[c][s];
                EXPECT_EQ (x1, r._mem_x[r._mem_pos]) << c << " " << s;
                EXPECT_EQ (x2, r._mem_x[1 - r._mem_pos]) << c << " " << s;
                EXPECT_EQ (y1, r._mem_y[r._mem_pos]) << c << " " << s;
                EXPECT_EQ (y2, r._mem_y[1 - r._mem_pos]) << c << " " << s;
            }
    }
}

TEST (Biquad4Simd, SerialLatencyIsCascadeDelayedByFour)
{
    Cascade4 c (2);
    const auto x = noise (300, 3);
    std::vector<float> y (x.size ());
    // The split at 123 is not a multiple of four, so the samples still travelling through the
    // lanes must survive the block boundary.
    c.simd.process_block_serial_latency (y.data (), x.data (), 123);
    c.simd.process_block_serial_latency (y.data () + 123, x.data () + 123, 177);
    // The first four outputs come from lanes that have not yet been reached by input, and must be
    // exact zeros.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (y[static_cast<size_t> (i)], 0.0f);
    // The reference lags by four: y[4] belongs to x[0]. The last four inputs are still inside the
    // unit at the end and are not compared.
    for (size_t i = 4; i < x.size (); ++i)
        ASSERT_NEAR (y[i], c.ref_step (x[i - 4]), 2e-5f) << i;
}

TEST (Biquad4Simd, TwoByTwoRunsTwoStereoCascadesOneFrameLate)
{
    Biquad4Simd u;
    Biquad ref[4];
    float b[3], a[3];
    // Four different lowpasses, from 0.02 to 0.17 cycles per sample with q from 0.5 to 3.5, so a
    // sample sent through the wrong lane gives a visibly different result.
    for (int l = 0; l < 4; ++l)
    {
        design_lowpass (b, a, 0.02 + 0.05 * l, 0.5 + l);
        u.set_z_eq_one (l, b, a);
        ref[l].set_z_eq (b, a);
    }
    const int n = 97;
    auto l = noise (n, 11), r = noise (n, 12);
    std::vector<float> inter (static_cast<size_t> (2 * n)), out (static_cast<size_t> (2 * n));
    for (int i = 0; i < n; ++i) { inter[static_cast<size_t> (2 * i)] = l[static_cast<size_t> (i)]; inter[static_cast<size_t> (2 * i + 1)] = r[static_cast<size_t> (i)]; }
    // Lengths count stereo frames while the pointers step in floats: 40 frames take 80 floats,
    // which is where the second call starts.
    u.process_block_2x2_latency (out.data (), inter.data (), 40);
    u.process_block_2x2_latency (out.data () + 80, inter.data () + 80, n - 40);
    EXPECT_EQ (out[0], 0.0f);
    EXPECT_EQ (out[1], 0.0f);
    for (int i = 1; i < n; ++i)
    {
        // Left runs through lanes 0 and 2, right through lanes 1 and 3. With one frame of delay,
        // output frame i belongs to input frame i - 1.
        const float el = ref[2].process_sample (ref[0].process_sample (l[static_cast<size_t> (i - 1)]));
        const float er = ref[3].process_sample (ref[1].process_sample (r[static_cast<size_t> (i - 1)]));
        ASSERT_NEAR (out[static_cast<size_t> (2 * i)], el, 1e-5f) << i;
        ASSERT_NEAR (out[static_cast<size_t> (2 * i + 1)], er, 1e-5f) << i;
    }
}

TEST (Biquad4Simd, PairLatencyInOneWideVectorGivesTheFourLaneSamplesToTheBit)
{
    // The wide form is called directly below, and a processor without AVX would stop on its
    // instructions, so the test has to leave first.
    if (! rsplold::kernel_path_runs (rsplold::KernelPath::avx))
        GTEST_SKIP () << "no AVX on this processor";
    // Random stable coefficients and random histories, units whose history slots sit in opposite positions, buffers one float off
    // alignment, lengths of every kind, in place and not.
    std::mt19937 gen (21);
    std::uniform_real_distribution<float> d (-1, 1);
    for (const bool in_place : { false, true })
        for (const int len : { 1, 2, 3, 7, 8, 9, 27, 60, 333 })
        {
            SCOPED_TRACE (testing::Message () << "length " << len << (in_place ? ", in place" : ""));
            Biquad4Simd u[2];
            for (auto& v : u)
            {
                for (int l = 0; l < 4; ++l)
                {
                    const float b[3] = { d (gen), d (gen), d (gen) };
                    const float a2 = d (gen) * 0.9f;
                    const float a[3] = { 1, d (gen) * 0.95f * (1 + a2), a2 };
                    v.set_z_eq_one (l, b, a);
                    // The order in which the four arguments are drawn is left to the language
                    // implementation. It does no harm, since the second pair of units is a copy
                    // and not drawn again.
                    v.set_state_one (l, d (gen), d (gen), d (gen), d (gen));
                }
            }
            u[1]._data._mem_pos = 1;
            // Copied after the index of u[1] has been moved, so both passes start from identical
            // units.
            Biquad4Simd w[2] = { u[0], u[1] };
            std::vector<float> in[2], out[4];
            for (auto& v : in)
            {
                v.resize (size_t (len) + 1);
                for (auto& x : v) x = d (gen);
            }
            // Outputs 0 and 1 belong to the four-lane pass, 2 and 3 to the wide one, and k & 1
            // gives both passes the same two inputs. In place, the output buffer is loaded with
            // the input beforehand.
            for (int k = 0; k < 4; ++k)
                out[k] = in_place ? in[k & 1] : std::vector<float> (size_t (len) + 1, 0.0f);
            float* dst[4];
            const float* src[4];
            // Pointers are taken only after the vectors have their final contents, as an
            // assignment to a vector may move its storage.
            for (int k = 0; k < 4; ++k)
            {
                dst[k] = out[k].data () + 1;
                src[k] = in_place ? dst[k] : in[k & 1].data () + 1;
            }
            Biquad4SimdProc::process_pair_serial_latency (u[0]._data, dst[0], src[0], u[1]._data, dst[1], src[1], len);
            Biquad4SimdProc::process_pair_serial_latency_avx (w[0]._data, dst[2], src[2], w[1]._data, dst[3], src[3], len);
            for (int c = 0; c < 2; ++c)
            {
                for (int i = 0; i < len; ++i)
                    ASSERT_EQ (dst[c][i], dst[c + 2][i]) << "unit " << c << " sample " << i;
                // The two passes must also agree on the slot index, not just on the histories read
                // by age.
                EXPECT_EQ (u[c]._data._mem_pos, w[c]._data._mem_pos);
                for (int l = 0; l < 4; ++l)
                {
                    float p[4], q[4];
                    u[c].get_state_one (l, p[0], p[1], p[2], p[3]);
                    w[c].get_state_one (l, q[0], q[1], q[2], q[3]);
                    for (int k = 0; k < 4; ++k)
                        EXPECT_EQ (p[k], q[k]) << "unit " << c << " lane " << l;
                }
            }
        }
}

namespace
{

// Reference pack: one Biquad per (stage, channel).
struct RefPack
{
    std::vector<std::vector<Biquad>> chn; // [c][s]
    // Sections already there keep their coefficients and history; added ones are default filters,
    // which pass their input. Going to fewer stages or channels drops the rest.
    void configure (int s, int c)
    {
        chn.resize (static_cast<size_t> (c));
        for (auto& v : chn) v.resize (static_cast<size_t> (s));
    }
    // Each stage takes the whole block, in place, before the next one starts. That equals running
    // sample by sample, because no stage feeds back into an earlier one.
    void process (std::vector<std::vector<float>>& io)
    {
        for (size_t c = 0; c < chn.size (); ++c)
            for (auto& f : chn[c])
                f.process_block (io[c].data (), io[c].data (), int (io[c].size ()));
    }
};

// Gives the same section to both forms. The reference must already be configured to this shape,
// and its indices run channel first where set_biquad takes the stage first. The design varies with
// both numbers, so mixing up stages or channels changes the output.
void set_both (BiquadPackSimd& p, RefPack& r, int s, int c)
{
    float b[3], a[3];
    design_peak (b, a, 0.01 + 0.013 * s + 0.002 * c, 0.7 + 0.3 * c, (s + c) % 2 ? 5.0 : -7.0);
    p.set_biquad (s, c, b, a);
    r.chn[static_cast<size_t> (c)][static_cast<size_t> (s)].set_z_eq (b, a);
}

// Runs one block of fresh noise through both forms and compares. Histories carry over to the next
// call. A failed ASSERT leaves only this function, and the calling test goes on.
void run_both (BiquadPackSimd& p, RefPack& r, int nbr_chn, int len, unsigned seed)
{
    std::vector<std::vector<float>> io (static_cast<size_t> (nbr_chn)), ref (static_cast<size_t> (nbr_chn));
    std::vector<float*> ptr (static_cast<size_t> (nbr_chn));
    for (int c = 0; c < nbr_chn; ++c)
    {
        io[static_cast<size_t> (c)] = noise (len, seed + unsigned (c));
        // The reference input is copied before the pack runs, since the pack works in place on io.
        ref[static_cast<size_t> (c)] = io[static_cast<size_t> (c)];
        ptr[static_cast<size_t> (c)] = io[static_cast<size_t> (c)].data ();
    }
    p.process_block (ptr.data (), ptr.data (), len);
    r.process (ref);
    for (int c = 0; c < nbr_chn; ++c)
        for (int i = 0; i < len; ++i)
            ASSERT_NEAR (io[static_cast<size_t> (c)][static_cast<size_t> (i)], ref[static_cast<size_t> (c)][static_cast<size_t> (i)], 5e-5f) << c << " " << i;
}

} // namespace

namespace
{
// An == would call 0.0f and -0.0f equal and a NaN different from itself. Comparing the bytes
// separates the zeros and lets equal NaNs match.
bool same_bits (float a, float b) { return std::memcmp (&a, &b, sizeof (a)) == 0; }

// Every lane's history (by age) of two units, to the bit.
void expect_same_histories (const Biquad4Simd& got, const Biquad4Simd& want, const char* what)
{
    for (int l = 0; l < 4; ++l)
    {
        float g[4], w[4];
        got.get_state_one (l, g[0], g[1], g[2], g[3]);
        want.get_state_one (l, w[0], w[1], w[2], w[3]);
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE (same_bits (g[k], w[k])) << what << " lane " << l << " history " << k << ": " << g[k] << " against " << w[k];
    }
}
} // namespace

TEST (Biquad4Simd, TwinPairOfEightStageChainsIsThePairPassOnOneChainToTheBit)
{
    // Two eight-section chains with the same coefficients, histories and input: the twin pass
    // runs one and must give the pair pass's samples and leave all four units as the pair pass
    // leaves them. Random stable sections and histories (the b units' most recent slots at the
    // other index), blocks of every kind of length from the shortest the pass takes, a block of
    // odd numbers (NaN, infinity, signed zeros, a denormal), buffers one float off alignment, in
    // place and not.
    if (! Biquad4Simd::twin_kernel_runs ())
        GTEST_SKIP () << "no AVX2 on this processor";
    std::mt19937 gen (31);
    std::uniform_real_distribution<float> d (-1, 1);
    for (const bool in_place : { false, true })
    {
        SCOPED_TRACE (in_place ? "in place" : "apart");
        Biquad4Simd twin[2][2], pair[2][2]; // [chain][unit]
        for (int k = 0; k < 2; ++k)
        {
            // The a units hold indices 0, 1 and the b units 1, 0, so the chains agree in history
            // by age but not in where it is stored.
            twin[0][k]._data._mem_pos = k;
            twin[1][k]._data._mem_pos = 1 - k;
            for (int l = 0; l < 4; ++l)
            {
                const float a2 = d (gen) * 0.9f;
                const float b[3] = { d (gen), d (gen), d (gen) };
                const float a[3] = { 1, d (gen) * 0.95f * (1 + a2), a2 };
                const float h[4] = { d (gen), d (gen), d (gen), d (gen) };
                for (int c = 0; c < 2; ++c)
                {
                    twin[c][k].set_z_eq_one (l, b, a);
                    twin[c][k].set_state_one (l, h[0], h[1], h[2], h[3]);
                }
            }
        }
        // The pair pass gets copies of the prepared units, so the two passes start alike down to
        // the slot index.
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 2; ++k)
                pair[c][k] = twin[c][k];
        // Checks the precondition of the twin pass: running one chain for two is valid only while
        // their states agree, and the differing slot index must not count as a difference.
        ASSERT_TRUE (Biquad4Simd::same_state (twin[0][0], twin[1][0]));
        ASSERT_TRUE (Biquad4Simd::same_state (twin[0][1], twin[1][1]));

        const float odd[] = { NAN, 0.0f, -0.0f, INFINITY, 1e-40f, -1e-40f };
        int block = 0;
        for (const int len : { 64, 16, 17, 31, 100, 18, 29, 64, 64 })
        {
            SCOPED_TRACE (testing::Message () << "block " << block << ", length " << len);
            std::vector<float> x (size_t (len) + 1);
            for (auto& v : x) v = d (gen);
            // Puts the odd values at samples 2, 7, 12, 17, 22 and 27 of the eighth block. The
            // ninth block then starts from the histories they leave behind.
            if (block == 7)
                for (size_t i = 0; i < std::size (odd); ++i)
                    x[3 + 5 * i] = odd[i];
            ++block;
            // Each run owns its input copy, because in place the first pass would destroy what the
            // next one has to read.
            std::vector<float> in_a = x, in_b = x, out_a (x.size ()), out_b (x.size ()), t_in = x, t_out (x.size ());
            float* dst_a = in_place ? in_a.data () + 1 : out_a.data () + 1;
            float* dst_b = in_place ? in_b.data () + 1 : out_b.data () + 1;
            float* dst_t = in_place ? t_in.data () + 1 : t_out.data () + 1;
            Biquad4Simd::process_pair_serial_immediate_8 (pair[0][0], pair[0][1], dst_a, in_a.data () + 1, pair[1][0], pair[1][1],
                                                          dst_b, in_b.data () + 1, len);
            // The twin pass takes one source and one destination for both chains, and returns true
            // when it did the work.
            ASSERT_TRUE (Biquad4Simd::process_twin_serial_immediate_8 (twin[0][0], twin[0][1], dst_t, t_in.data () + 1, twin[1][0],
                                                                        twin[1][1], len));
            for (int i = 0; i < len; ++i)
            {
                ASSERT_TRUE (same_bits (dst_t[i], dst_a[i])) << "sample " << i << ": " << dst_t[i] << " against " << dst_a[i];
                // The pair pass must itself give the same samples on both chains, otherwise one
                // twin output could not stand for the two.
                ASSERT_TRUE (same_bits (dst_b[i], dst_a[i])) << "sample " << i;
            }
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < 2; ++k)
                    expect_same_histories (twin[c][k], pair[c][k], c == 0 ? "chain a" : "chain b");
            // The history checks do not stop the test by themselves. Later blocks would start from
            // states already wrong, so one failing block ends it.
            if (testing::Test::HasFailure ())
                return;
        }
    }
    // Shorter blocks are the pair pass's: the twin pass leaves them, and the units, alone.
    Biquad4Simd u[4];
    std::vector<float> x (15, 0.5f), y (15, 7.0f);
    // 15 is one below the shortest length taken, 16. The caller learns from the false result that
    // it still has to process the block, and y must keep its fill value.
    EXPECT_FALSE (Biquad4Simd::process_twin_serial_immediate_8 (u[0], u[1], y.data (), x.data (), u[2], u[3], 15));
    EXPECT_EQ (y, std::vector<float> (15, 7.0f));
}

TEST (BiquadPackSimd, OneSignalOnTwoChannelsRunsAsOneWhileTheirStatesAgreeAndGivesEachChannelAloneToTheBit)
{
    // A two-channel pack fed one signal on both channels runs them as one chain, and must still
    // give each channel what a pack of that channel alone gives. Blocks with two signals leave the
    // states apart, so the same signal afterwards no longer runs as one until the states agree
    // again (a clear), and a section that differs between the channels keeps them apart.
    struct Step
    {
        int len;
        bool same;      // one signal on both channels
        int action;     // 0 none, 1 clear every pack before the block, 2 channel 1's first section moved,
                        // 3 moved back, 4 its zeros alone moved (twice the gain)
        bool as_one;    // where the processor has AVX2 and the chains come in pairs of units
    };
    // The flag follows the state: the block of 8 is too short to run as one but keeps the states
    // equal, so the next 64 does again. After two different signals or a changed section, equal
    // input is not enough, and moving the section back does not help until a clear. Action 4
    // leaves the denominator alone, so the numerators have to be compared too.
    const Step plan[] = {
        { 64, true, 0, true }, { 64, true, 0, true }, { 17, true, 0, true }, { 8, true, 0, false }, { 64, true, 0, true },
        { 64, false, 0, false }, { 64, true, 0, false }, { 31, true, 0, false },
        { 64, true, 1, true }, { 64, true, 0, true }, { 64, true, 2, false }, { 64, true, 3, false }, { 64, true, 1, true },
        { 64, true, 4, false }, { 64, true, 3, false }, { 64, true, 1, true },
    };
    for (const int stages : { 8, 12, 16 })
    {
        SCOPED_TRACE (testing::Message () << stages << " stages");
        BiquadPackSimd pack, alone[2];
        pack.configure (stages, 2);
        for (auto& a : alone)
            a.configure (stages, 1);
        // Moving a section raises its centre frequency by 0.05, for stage 0 from 0.01 to 0.06.
        const auto design = [] (int st, bool moved, float b[3], float a[3]) {
            design_peak (b, a, 0.01 + 0.013 * st + (moved ? 0.05 : 0.0), 0.7, st % 2 ? 5.0 : -7.0);
        };
        for (int st = 0; st < stages; ++st)
        {
            float b[3], a[3];
            design (st, false, b, a);
            for (int c = 0; c < 2; ++c)
            {
                pack.set_biquad (st, c, b, a);
                alone[c].set_biquad (st, 0, b, a);
            }
        }
        // Eight stages fill one pair of units. With 12 there are three units and one has no
        // partner, so the pack is expected to run the channels apart on any processor.
        const bool pairs = stages % 8 == 0 && Biquad4Simd::twin_kernel_runs ();
        unsigned seed = 70;
        int n = 0;
        for (const Step& step : plan)
        {
            SCOPED_TRACE (testing::Message () << "block " << n++);
            if (step.action == 1)
            {
                pack.clear_buffers ();
                for (auto& a : alone)
                    a.clear_buffers ();
            }
            if (step.action >= 2)
            {
                float b[3], a[3];
                // Only action 2 asks for the moved design; 3 and 4 start from the original one,
                // and 4 then doubles its numerator.
                design (0, step.action == 2, b, a);
                if (step.action == 4)
                    for (float& v : b)
                        v *= 2;
                // The change goes to channel 1 alone, which is channel 0 of its own single-channel
                // pack.
                pack.set_biquad (0, 1, b, a);
                alone[1].set_biquad (0, 0, b, a);
            }
            std::vector<float> in[2], out[2], ref[2];
            for (int c = 0; c < 2; ++c)
            {
                // Channel 0 takes seed, channel 1 takes the same one for a shared signal and seed
                // + 1 otherwise. Stepping by 2 per block keeps the seeds from coming round again.
                const auto x = noise (step.len, step.same || c == 0 ? seed : seed + 1);
                in[c].assign (size_t (step.len) + 1, 0.0f);
                std::copy (x.begin (), x.end (), in[c].begin () + 1);
                out[c].assign (size_t (step.len) + 1, 0.0f);
                ref[c] = x;
                float* r = ref[c].data ();
                alone[c].process_block (&r, &r, step.len);
            }
            seed += 2;
            const float* src[2] = { in[0].data () + 1, in[1].data () + 1 };
            float* dst[2] = { out[0].data () + 1, out[1].data () + 1 };
            // The return value reports whether the pack ran the channels as one. It is checked
            // next to the samples, since separate runs would give correct samples as well.
            EXPECT_EQ (pack.process_block (dst, src, step.len), step.as_one && pairs);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < step.len; ++i)
                    ASSERT_TRUE (same_bits (dst[c][i], ref[c][size_t (i)])) << "channel " << c << " sample " << i;
        }
    }
}

TEST (BiquadPackSimd, EqualsStagesOneAfterAnotherInEveryLayout)
{
    // The shapes range from one section to 16 stages and to 8 channels, with stage and channel
    // counts that do not fill four lanes.
    const std::pair<int, int> shapes[] = { { 1, 1 }, { 3, 2 }, { 16, 2 }, { 1, 3 }, { 2, 8 }, { 5, 1 } };
    for (auto [s, c] : shapes)
    {
        SCOPED_TRACE (testing::Message () << s << " stages x " << c << " channels");
        BiquadPackSimd p;
        RefPack        r;
        p.reserve (s, c);
        p.configure (s, c);
        r.configure (s, c);
        for (int ss = 0; ss < s; ++ss)
            for (int cc = 0; cc < c; ++cc)
                set_both (p, r, ss, cc);
        // The second, three-sample block starts from the history of the first, so state handling
        // is tested along with very short input.
        run_both (p, r, c, 77, 5);
        run_both (p, r, c, 3, 6);
    }
}

TEST (BiquadPackSimd, TwoChannelsSideBySideGiveEachChannelAloneToTheBit)
{
    // Two channels of a serial pack run their units side by side; each must get the samples a
    // pack of that channel alone gives, over blocks of every kind of length, on buffers one float
    // off alignment, in place and not.
    for (const int stages : { 3, 5, 8, 12, 16 })
        for (const bool in_place : { true, false })
        {
            SCOPED_TRACE (testing::Message () << stages << " stages" << (in_place ? ", in place" : ""));
            BiquadPackSimd pair, alone[2];
            pair.configure (stages, 2);
            for (auto& a : alone)
                a.configure (stages, 1);
            // Here the channels have different designs and different noise, so anything crossing
            // from one channel to the other changes the samples.
            for (int st = 0; st < stages; ++st)
                for (int c = 0; c < 2; ++c)
                {
                    float b[3], a[3];
                    design_peak (b, a, 0.01 + 0.013 * st + 0.002 * c, 0.7 + 0.3 * c, (st + c) % 2 ? 5.0 : -7.0);
                    pair.set_biquad (st, c, b, a);
                    alone[c].set_biquad (st, 0, b, a);
                }
            unsigned seed = 40;
            for (const int len : { 64, 1, 3, 4, 5, 77, 64, 2, 63, 8, 9, 10, 17, 64 })
            {
                std::vector<float> in[2], out[2], ref[2];
                for (int c = 0; c < 2; ++c)
                {
                    const auto x = noise (len, seed++);
                    in[c].assign (size_t (len) + 1, 0.0f);
                    std::copy (x.begin (), x.end (), in[c].begin () + 1);
                    out[c].assign (size_t (len) + 1, 0.0f);
                    ref[c] = x;
                    float* r = ref[c].data ();
                    alone[c].process_block (&r, &r, len);
                }
                float* src[2] = { in[0].data () + 1, in[1].data () + 1 };
                // In place, each destination is the source of the same channel; otherwise separate
                // zeroed buffers receive the output.
                float* dst[2] = { in_place ? src[0] : out[0].data () + 1, in_place ? src[1] : out[1].data () + 1 };
                pair.process_block (dst, src, len);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < len; ++i)
                        ASSERT_EQ (dst[c][i], ref[c][size_t (i)]) << "length " << len << " channel " << c << " " << i;
            }
        }
}

TEST (BiquadPackSimd, ReconfigureKeepsSurvivorsAndStartsNewOnesAsPassThrough)
{
    BiquadPackSimd p;
    RefPack        r;
    // Room is reserved for the largest size before any configure call; the shapes used below all
    // stay within 16 stages and 4 channels.
    p.reserve (16, 2);
    p.configure (3, 2);
    r.configure (3, 2);
    for (int s = 0; s < 3; ++s)
        for (int c = 0; c < 2; ++c)
            set_both (p, r, s, c);
    run_both (p, r, 2, 50, 1);

    // Grow to 4 channels with 1 stage (parallel layout): stage 0 of channels 0/1 keeps its state.
    p.configure (1, 4);
    RefPack r2;
    r2.configure (1, 4);
    // Only these two sections are carried over, with coefficients and the history of the first
    // run. Channels 2 and 3 of r2 stay default filters and must match the pack's new channels.
    for (int c = 0; c < 2; ++c)
        r2.chn[static_cast<size_t> (c)][0] = r.chn[static_cast<size_t> (c)][0];
    run_both (p, r2, 4, 50, 2);

    // Back to 3 stages x 2 channels: stages 1 and 2 were dropped, so they restart as pass-through.
    p.configure (3, 2);
    RefPack r3;
    r3.configure (3, 2);
    // Stage 0 comes from r2, not r, because it has processed another 50 samples since.
    for (int c = 0; c < 2; ++c)
        r3.chn[static_cast<size_t> (c)][0] = r2.chn[static_cast<size_t> (c)][0];
    run_both (p, r3, 2, 50, 3);

    p.clear_buffers ();
    // Clearing drops the histories but not the sections. Both sides are cleared, and the short run
    // that follows would show any history left in the pack.
    for (auto& v : r3.chn) for (auto& f : v) f.clear_buffers ();
    run_both (p, r3, 2, 20, 4);
}
