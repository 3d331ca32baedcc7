// Every entry of the aligned dispatch table against the operation's formula, and the shortcuts
// and layouts of the plain forms.
#include "dsp/foundation/mix/Align.h"
#include "dsp/foundation/mix/Fpu.h"

#include "dsp/foundation/mix/MixTestBuffers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

using namespace ziv::dsp::mix;
using mix_test::BufSet;

namespace
{

// The forms of gain an entry can take, matching its suffix: none, _v for a constant, _vlr and
// _vlrauto for a linear ramp over the block.
enum Gain
{
    Gain_UNITY,
    Gain_V,
    Gain_VLR,
    Gain_VLRAUTO
};

constexpr float kS = 0.3f;  // constant gain, or ramp start
constexpr float kE = -0.9f; // ramp end
constexpr float kS2 = 1.2f; // second gain of the spread forms
constexpr float kE2 = 0.4f;

// Gain at sample i of a block of n. A ramp starts exactly at s and stops one step short of e, so
// that the next block can begin at e. With the default gains and n = 4 it runs 0.3, 0, -0.3, -0.6.
// Both ramp kinds share the formula, since the automatic one differs only in its shortcuts for
// equal gains.
double gain_at (Gain kind, int i, int n, double s = kS, double e = kE)
{
    switch (kind)
    {
    case Gain_UNITY: return 1;
    case Gain_V: return s;
    case Gain_VLR:
    case Gain_VLRAUTO:
    default: return s + (e - s) * i / n;
    }
}

// expect (orig, k, j) gives the expected value of float j of output k (or of in-place input k
// when in_place_flag), from the untouched copy of the buffers; NaN means "left as it was".
using Expect = std::function<double (const BufSet& orig, int k, int j, int n)>;
using Run = std::function<void (BufSet& b, int n)>;

// Runs one operation on fresh buffers for several lengths and checks three things: the written
// floats match the formula, the outputs from nbr_out on are unchanged, and nothing is written
// behind the block. out_len_factor is the number of floats per frame in an output, so 2 n floats
// are compared for a stereo interleaved one.
void check (const char* name, int nbr_out, int out_len_factor, const Run& run, const Expect& expect)
{
    // Lengths around multiples of four floats, which is 16 bytes: 1 and 3 are shorter than one
    // group, 4, 16 and 64 fill groups exactly, 7 and 33 leave a remainder.
    for (const int n : { 1, 3, 4, 7, 16, 33, 64 })
    {
        // The tests themselves do not call setup, so it has to come before run, which is where the
        // table entries are looked up.
        Align::setup ();
        BufSet b (64, 0, uint32_t (n) + 7);
        // Built with the same arguments as b, hence with the same contents. It is the reference
        // for in-place operations and for floats that must stay as they were.
        const BufSet orig (64, 0, uint32_t (n) + 7);
        run (b, n);
        for (int k = 0; k < nbr_out; ++k)
            for (int j = 0; j < out_len_factor * n; ++j)
            {
                // The expected value is worked out in double from the untouched copy, because b
                // may already have been overwritten by the operation.
                double want = expect (orig, k, j, n);
                if (std::isnan (want))
                    want = orig.o[k][j];
                // The tolerance has an absolute part for values near 0 and a relative part for
                // larger ones: a wanted 4 allows an error of 5e-5. It leaves room for float
                // rounding in the kernels.
                ASSERT_NEAR (b.o[k][j], want, 1e-5 + 1e-5 * std::abs (want))
                    << name << " n=" << n << " out " << k << " float " << j;
            }
        for (int k = nbr_out; k < BufSet::kNbr; ++k)
            ASSERT_EQ (b.snapshot_out (k), orig.snapshot_out (k)) << name << ": output " << k << " touched";
        // Starts at the first float after the block, for example float 66 for n = 33 with two
        // floats per frame. A kernel that rounds its length up to a whole vector fails here.
        for (int k = 0; k < nbr_out; ++k)
            for (int j = out_len_factor * n; j < b._len; ++j)
                ASSERT_EQ (b.o[k][j], orig.o[k][j]) << name << " n=" << n << ": wrote past the block";
    }
}

// The eight coefficients are all different, so exchanging two fields, or the start and end
// matrices, changes the result.
const ziv::dsp::StereoLevel kM1 { 0.7f, -0.2f, 0.35f, 1.1f };
const ziv::dsp::StereoLevel kM2 { -0.4f, 0.9f, 0.0f, 0.25f };

// Fields are numbered 0 left to left, 1 left to right, 2 right to left, 3 right to right. Any kind
// but Gain_V is taken as a ramp from kM1 to kM2, so unity must not be passed. Field 0 at i = 2 of
// n = 4 is 0.7 - 1.1 * 2 / 4 = 0.15.
double mat_field (int field, Gain kind, int i, int n)
{
    const float s[4] = { kM1.left_to_left, kM1.left_to_right, kM1.right_to_left, kM1.right_to_right };
    const float e[4] = { kM2.left_to_left, kM2.left_to_right, kM2.right_to_left, kM2.right_to_right };
    return (kind == Gain_V) ? s[field] : gain_at (Gain_VLR, i, n, s[field], e[field]);
}

} // namespace

// Each check pairs a lambda that calls the entry with a lambda that states its formula for one
// output float. The gain families come first, once per gain kind, and the entries with a single
// form follow.
TEST (MixKernels, EveryAlignEntryComputesItsFormula)
{
    // One-gain families: each expands to its unity, _v, _vlr and _vlrauto entries as they exist.
    // clang-format off
#define RUN_G(op, kind, ...) [&] (BufSet& b, int n) { \
        if (kind == Gain_UNITY) Align::op (__VA_ARGS__); \
        else if (kind == Gain_V) Align::op##_v (__VA_ARGS__, kS); \
        else if (kind == Gain_VLR) Align::op##_vlr (__VA_ARGS__, kS, kE); \
        else Align::op##_vlrauto (__VA_ARGS__, kS, kE); }
    // clang-format on
    const Gain all[] = { Gain_UNITY, Gain_V, Gain_VLR, Gain_VLRAUTO };
    for (const Gain g : all)
    {
        // The mix entries add to what the output holds, the copy entries replace it. The expected
        // values differ only by that old content.
        for (const bool mix : { false, true })
        {
            const double m = mix ? 1 : 0;
            auto old = [m] (const BufSet& o, int k, int j) { return m * o.o[k][j]; };
            if (mix)
            {
                check ("mix_1_1", 1, 1, RUN_G (mix_1_1, g, b.o[0], b.i[0], n),
                       [&] (const BufSet& o, int, int j, int n) { return old (o, 0, j) + o.i[0][j] * gain_at (g, j, n); });
                check ("mix_1_2", 2, 1, RUN_G (mix_1_2, g, b.o[0], b.o[1], b.i[0], n),
                       [&] (const BufSet& o, int k, int j, int n) { return old (o, k, j) + o.i[0][j] * gain_at (g, j, n); });
                // Two inputs into one output are summed, not averaged, and the gain acts on the
                // sum.
                check ("mix_2_1", 1, 1, RUN_G (mix_2_1, g, b.o[0], b.i[0], b.i[1], n),
                       [&] (const BufSet& o, int, int j, int n) { return old (o, 0, j) + (o.i[0][j] + o.i[1][j]) * gain_at (g, j, n); });
                check ("mix_2_2", 2, 1, RUN_G (mix_2_2, g, b.o[0], b.o[1], b.i[0], b.i[1], n),
                       [&] (const BufSet& o, int k, int j, int n) { return old (o, k, j) + o.i[k][j] * gain_at (g, j, n); });
                // Float j of an interleaved output belongs to frame j / 2, and the ramp advances
                // per frame, not per float. Both channels of a frame therefore get the same gain:
                // floats 4 and 5 both use the gain of frame 2.
                check ("mix_1_2i", 1, 2, RUN_G (mix_1_2i, g, b.o[0], b.i[0], n),
                       [&] (const BufSet& o, int, int j, int n) { return old (o, 0, j) + o.i[0][j / 2] * gain_at (g, j / 2, n); });
                // j % 2 picks the input channel and j / 2 the frame, so float 5 comes from sample
                // 2 of the second input.
                check ("mix_2_2i", 1, 2, RUN_G (mix_2_2i, g, b.o[0], b.i[0], b.i[1], n),
                       [&] (const BufSet& o, int, int j, int n) { return old (o, 0, j) + o.i[j % 2][j / 2] * gain_at (g, j / 2, n); });
                // With interleaved input the roles turn round: output sample j reads floats 2 j
                // and 2 j + 1, again as a plain sum.
                check ("mix_2i_1", 1, 1, RUN_G (mix_2i_1, g, b.o[0], b.i[0], n),
                       [&] (const BufSet& o, int, int j, int n) { return old (o, 0, j) + (o.i[0][2 * j] + o.i[0][2 * j + 1]) * gain_at (g, j, n); });
                check ("mix_2i_2", 2, 1, RUN_G (mix_2i_2, g, b.o[0], b.o[1], b.i[0], n),
                       [&] (const BufSet& o, int k, int j, int n) { return old (o, k, j) + o.i[0][2 * j + k] * gain_at (g, j, n); });
            }
            else
            {
                // No old output appears in the copy formulas, so anything left over from the
                // previous buffer contents shows up as an error.
                check ("copy_1_1", 1, 1, RUN_G (copy_1_1, g, b.o[0], b.i[0], n),
                       [&] (const BufSet& o, int, int j, int n) { return o.i[0][j] * gain_at (g, j, n); });
                check ("copy_1_2", 2, 1, RUN_G (copy_1_2, g, b.o[0], b.o[1], b.i[0], n),
                       [&] (const BufSet& o, int, int j, int n) { return o.i[0][j] * gain_at (g, j, n); });
                check ("copy_2_1", 1, 1, RUN_G (copy_2_1, g, b.o[0], b.i[0], b.i[1], n),
                       [&] (const BufSet& o, int, int j, int n) { return (o.i[0][j] + o.i[1][j]) * gain_at (g, j, n); });
                check ("copy_2_2", 2, 1, RUN_G (copy_2_2, g, b.o[0], b.o[1], b.i[0], b.i[1], n),
                       [&] (const BufSet& o, int k, int j, int n) { return o.i[k][j] * gain_at (g, j, n); });
                check ("copy_1_2i", 1, 2, RUN_G (copy_1_2i, g, b.o[0], b.i[0], n),
                       [&] (const BufSet& o, int, int j, int n) { return o.i[0][j / 2] * gain_at (g, j / 2, n); });
                check ("copy_2_2i", 1, 2, RUN_G (copy_2_2i, g, b.o[0], b.i[0], b.i[1], n),
                       [&] (const BufSet& o, int, int j, int n) { return o.i[j % 2][j / 2] * gain_at (g, j / 2, n); });
                check ("copy_2i_1", 1, 1, RUN_G (copy_2i_1, g, b.o[0], b.i[0], n),
                       [&] (const BufSet& o, int, int j, int n) { return (o.i[0][2 * j] + o.i[0][2 * j + 1]) * gain_at (g, j, n); });
                check ("copy_2i_2", 2, 1, RUN_G (copy_2i_2, g, b.o[0], b.o[1], b.i[0], n),
                       [&] (const BufSet& o, int k, int j, int n) { return o.i[0][2 * j + k] * gain_at (g, j, n); });
            }
        }
        // What follows exists only with a gain. Without this skip, the last branch of the
        // selection would run the _vlrauto entries for unity.
        if (g == Gain_UNITY)
            continue;

        // In-place scaling (no unity entry).
#define RUN_GV(op, kind, ...) [&] (BufSet& b, int n) { \
        if (kind == Gain_V) Align::op##_v (__VA_ARGS__, kS); \
        else if (kind == Gain_VLR) Align::op##_vlr (__VA_ARGS__, kS, kE); \
        else Align::op##_vlrauto (__VA_ARGS__, kS, kE); }
        // The operand is the output buffer itself, so the formula reads it from the untouched
        // copy.
        check ("scale_1", 1, 1, RUN_GV (scale_1, g, b.o[0], n),
               [&] (const BufSet& o, int, int j, int n) { return o.o[0][j] * gain_at (g, j, n); });
        check ("scale_2", 2, 1, RUN_GV (scale_2, g, b.o[0], b.o[1], n),
               [&] (const BufSet& o, int k, int j, int n) { return o.o[k][j] * gain_at (g, j, n); });
        // Here the gain is a position between the inputs: 0 gives the first, 1 the second, and 0.3
        // gives 0.7 of the first plus 0.3 of the second. The ramp towards -0.9 leaves the range 0
        // to 1, where the same formula extrapolates.
        check ("copy_xfade_2_1", 1, 1, RUN_GV (copy_xfade_2_1, g, b.o[0], b.i[0], b.i[1], n),
               [&] (const BufSet& o, int, int j, int n) {
                   return (o.i[1][j] - o.i[0][j]) * gain_at (g, j, n) + o.i[0][j];
               });

        // Spread and matrix forms.
        for (const bool mix : { false, true })
        {
            const double m = mix ? 1 : 0;
            check (mix ? "mix_spread_1_2" : "copy_spread_1_2", 2, 1,
                   [&] (BufSet& b, int n) {
                       // The entry is picked inside the lambda, thus after check has called setup.
                       // The ramp forms take the start gains of both outputs first and then the
                       // end gains.
                       if (g == Gain_V)
                           (mix ? Align::mix_spread_1_2_v : Align::copy_spread_1_2_v) (b.o[0], b.o[1], b.i[0], n, kS, kS2);
                       else if (g == Gain_VLR)
                           (mix ? Align::mix_spread_1_2_vlr : Align::copy_spread_1_2_vlr) (b.o[0], b.o[1], b.i[0], n, kS, kS2, kE, kE2);
                       else
                           (mix ? Align::mix_spread_1_2_vlrauto : Align::copy_spread_1_2_vlrauto) (b.o[0], b.o[1], b.i[0], n, kS, kS2, kE, kE2);
                   },
                   [&] (const BufSet& o, int k, int j, int n) {
                       // Each output follows its own ramp. For n = 4 the second one runs 1.2, 1.0,
                       // 0.8, 0.6.
                       const double gk = (k == 0) ? gain_at (g, j, n, kS, kE) : gain_at (g, j, n, kS2, kE2);
                       // For the copy forms m is 0, which drops the old output from the sum.
                       return m * o.o[k][j] + o.i[0][j] * gk;
                   });
            check (mix ? "mix_mat_2_2" : "copy_mat_2_2", 2, 1,
                   [&] (BufSet& b, int n) {
                       if (g == Gain_V)
                           (mix ? Align::mix_mat_2_2_v : Align::copy_mat_2_2_v) (b.o[0], b.o[1], b.i[0], b.i[1], n, kM1);
                       else if (g == Gain_VLR)
                           (mix ? Align::mix_mat_2_2_vlr : Align::copy_mat_2_2_vlr) (b.o[0], b.o[1], b.i[0], b.i[1], n, kM1, kM2);
                       else
                           (mix ? Align::mix_mat_2_2_vlrauto : Align::copy_mat_2_2_vlrauto) (b.o[0], b.o[1], b.i[0], b.i[1], n, kM1, kM2);
                   },
                   [&] (const BufSet& o, int k, int j, int n) {
                       const double a = o.i[0][j];
                       const double c = o.i[1][j];
                       // The left output gathers the two coefficients that lead to the left,
                       // fields 0 and 2, and the right output fields 1 and 3. Reading the matrix
                       // transposed would swap fields 1 and 2.
                       const double y = (k == 0) ? mat_field (0, g, j, n) * a + mat_field (2, g, j, n) * c
                                                 : mat_field (1, g, j, n) * a + mat_field (3, g, j, n) * c;
                       return m * o.o[k][j] + y;
                   });
        }
    }
#undef RUN_G
#undef RUN_GV

    // Marks the floats an entry must skip, which check replaces by the original value. A formula
    // must therefore not yield NaN for a float that is really written.
    const double nan = std::numeric_limits<double>::quiet_NaN ();

    // Unity-only entries.
    check ("copy_xfade_3_1", 1, 1, [] (BufSet& b, int n) { Align::copy_xfade_3_1 (b.o[0], b.i[0], b.i[1], b.i[2], n); },
           [] (const BufSet& o, int, int j, int) { return (o.i[1][j] - o.i[0][j]) * o.i[2][j] + o.i[0][j]; });
    // Four floats per frame: float 9 is frame 2, channel 1.
    check ("copy_4_4i", 1, 4, [] (BufSet& b, int n) { Align::copy_4_4i (b.o[0], b.i[0], b.i[1], b.i[2], b.i[3], n); },
           [] (const BufSet& o, int, int j, int) { return double (o.i[j % 4][j / 4]); });
    // Fills the first two slots of each four-float frame. The other two belong to someone else and
    // must survive.
    check ("copy_2_4i2", 1, 4, [] (BufSet& b, int n) { Align::copy_2_4i2 (b.o[0], b.i[0], b.i[1], n); },
           [nan] (const BufSet& o, int, int j, int) { return (j % 4 < 2) ? double (o.i[j % 4][j / 4]) : nan; });
    // Writes floats 0, 3, 6 and so on. The two floats behind the last one written are compared as
    // well, so the gap after the final frame is covered.
    check ("copy_1_ni1", 1, 3, [] (BufSet& b, int n) { Align::copy_1_ni1 (b.o[0], b.i[0], n, 3); },
           [nan] (const BufSet& o, int, int j, int) { return (j % 3 == 0) ? double (o.i[0][j / 3]) : nan; });
    check ("copy_4i_1", 1, 1, [] (BufSet& b, int n) { Align::copy_4i_1 (b.o[0], b.i[0], n); },
           [] (const BufSet& o, int, int j, int) {
               return double (o.i[0][4 * j]) + o.i[0][4 * j + 1] + o.i[0][4 * j + 2] + o.i[0][4 * j + 3];
           });
    check ("copy_4i_4", 4, 1, [] (BufSet& b, int n) { Align::copy_4i_4 (b.o[0], b.o[1], b.o[2], b.o[3], b.i[0], n); },
           [] (const BufSet& o, int k, int j, int) { return double (o.i[0][4 * j + k]); });
    check ("copy_4i2_2", 2, 1, [] (BufSet& b, int n) { Align::copy_4i2_2 (b.o[0], b.o[1], b.i[0], n); },
           [] (const BufSet& o, int k, int j, int) { return double (o.i[0][4 * j + k]); });
    check ("copy_ni1_1", 1, 1, [] (BufSet& b, int n) { Align::copy_ni1_1 (b.o[0], b.i[0], n, 3); },
           [] (const BufSet& o, int, int j, int) { return double (o.i[0][3 * j]); });
    // Copies two floats per frame from frames four floats apart into frames two floats apart.
    // Output float 5 is slot 1 of frame 2 and comes from input float 9.
    check ("copy_nip_mip", 1, 2, [] (BufSet& b, int n) { Align::copy_nip_mip (b.o[0], b.i[0], n, 2, 4, 2); },
           [] (const BufSet& o, int, int j, int) { return double (o.i[0][4 * (j / 2) + j % 2]); });
    // With equal pitches and frames copied in full, the result is one contiguous copy of 3 n
    // floats.
    check ("copy_nip_mip same pitch", 1, 3, [] (BufSet& b, int n) { Align::copy_nip_mip (b.o[0], b.i[0], n, 3, 3, 3); },
           [] (const BufSet& o, int, int j, int) { return double (o.i[0][j]); });
    check ("mix_ni1_1", 1, 1, [] (BufSet& b, int n) { Align::mix_ni1_1 (b.o[0], b.i[0], n, 2); },
           [] (const BufSet& o, int, int j, int) { return double (o.o[0][j]) + o.i[0][2 * j]; });
    check ("mult_1_1", 1, 1, [] (BufSet& b, int n) { Align::mult_1_1 (b.o[0], b.i[0], b.i[1], n); },
           [] (const BufSet& o, int, int j, int) { return double (o.i[0][j]) * o.i[1][j]; });
    check ("mult_ip_1_1", 1, 1, [] (BufSet& b, int n) { Align::mult_ip_1_1 (b.o[0], b.i[0], n); },
           [] (const BufSet& o, int, int j, int) { return double (o.o[0][j]) * o.i[0][j]; });
    check ("mult_ip_1_2", 2, 1, [] (BufSet& b, int n) { Align::mult_ip_1_2 (b.o[0], b.o[1], b.i[0], n); },
           [] (const BufSet& o, int k, int j, int) { return double (o.o[k][j]) * o.i[0][j]; });
    check ("mult_ip_2_2", 2, 1, [] (BufSet& b, int n) { Align::mult_ip_2_2 (b.o[0], b.o[1], b.i[0], b.i[1], n); },
           [] (const BufSet& o, int k, int j, int) { return double (o.o[k][j]) * o.i[k][j]; });
    check ("clear", 1, 1, [] (BufSet& b, int n) { Align::clear (b.o[0], n); },
           [] (const BufSet&, int, int, int) { return 0.0; });
    // Three floats are cleared and one is left alone in each frame of four.
    check ("clear_nim", 1, 4, [] (BufSet& b, int n) { Align::clear_nim (b.o[0], n, 3, 1); },
           [nan] (const BufSet&, int, int j, int) { return (j % 4 < 3) ? 0.0 : nan; });
    check ("fill", 1, 1, [] (BufSet& b, int n) { Align::fill (b.o[0], n, kS); },
           [] (const BufSet&, int, int, int) { return double (kS); });
    // A filled ramp obeys the same rule as a gain ramp: it starts at kS and ends one step before
    // kE.
    check ("fill_lr", 1, 1, [] (BufSet& b, int n) { Align::fill_lr (b.o[0], n, kS, kE); },
           [] (const BufSet&, int, int j, int n) { return gain_at (Gain_VLR, j, n); });
    check ("fill_lrauto", 1, 1, [] (BufSet& b, int n) { Align::fill_lrauto (b.o[0], n, kS, kE); },
           [] (const BufSet&, int, int j, int n) { return gain_at (Gain_VLR, j, n); });
    check ("add_cst_1_1", 1, 1, [] (BufSet& b, int n) { Align::add_cst_1_1 (b.o[0], n, kE); },
           [] (const BufSet& o, int, int j, int) { return double (o.o[0][j]) + kE; });
    check ("add_cst_1_2", 2, 1, [] (BufSet& b, int n) { Align::add_cst_1_2 (b.o[0], b.o[1], n, kE); },
           [] (const BufSet& o, int k, int j, int) { return double (o.o[k][j]) + kE; });
    // The factor comes first and the offset second: the input is multiplied by kS, then kE is
    // added.
    check ("linop_cst_1_1", 1, 1, [] (BufSet& b, int n) { Align::linop_cst_1_1 (b.o[0], b.i[0], n, kS, kE); },
           [] (const BufSet& o, int, int j, int) { return double (o.i[0][j]) * kS + kE; });
    check ("linop_cst_ip_1", 1, 1, [] (BufSet& b, int n) { Align::linop_cst_ip_1 (b.o[0], n, kS, kE); },
           [] (const BufSet& o, int, int j, int) { return double (o.o[0][j]) * kS + kE; });
    // Sum and difference both need the old pair of samples, so a kernel has to read both before it
    // writes either.
    check ("add_sub_ip_2_2", 2, 1, [] (BufSet& b, int n) { Align::add_sub_ip_2_2 (b.o[0], b.o[1], n); },
           [] (const BufSet& o, int k, int j, int) {
               return (k == 0) ? double (o.o[0][j]) + o.o[1][j] : double (o.o[0][j]) - o.o[1][j];
           });
    // Channel counts from a single one to many, to exercise the loop over channels as well as the
    // one over samples.
    for (const int c : { 1, 2, 3, 64, 100 })
    {
        check ("sum_square_n_1", 2, 1,
               [c] (BufSet& b, int n) {
                   std::vector<const float*> src;
                   // Only four input buffers are used, so further channels reuse them four floats
                   // later each round. Channel 99 is buffer 3 from float 96 on, which for n = 64
                   // reads up to float 159, and the buffers must be that long.
                   for (int k = 0; k < c; ++k)
                       src.push_back (b.i[k % 4] + 4 * (k / 4)); // distinct channels, still 16-byte aligned
                   // Both forms run in one check: output 0 takes the plain sum, output 1 the sum
                   // with a gain of 0.25.
                   Align::sum_square_n_1 (b.o[0], src.data (), n, c, 0.5f);
                   Align::sum_square_n_1_v (b.o[1], src.data (), n, c, 0.5f, 0.25f);
               },
               [c] (const BufSet& o, int k, int j, int) {
                   double sum = 0.5;
                   for (int ch = 0; ch < c; ++ch)
                   {
                       const double x = o.i[ch % 4][j + 4 * (ch / 4)];
                       sum += x * x;
                   }
                   // The gain applies to the initial value too, so 0.5 contributes 0.125 to the
                   // second output.
                   return (k == 0) ? sum : sum * 0.25;
               });
    }
}

// NaN and infinity tell a shortcut from a multiplication: 0 times either is NaN, while a shortcut
// leaves the output alone or writes plain zeros. Callers can notice the difference, so it is fixed
// here for each form.
TEST (MixKernels, ConstantGainShortcuts)
{
    const float inf = std::numeric_limits<float>::infinity ();
    const float nan = std::numeric_limits<float>::quiet_NaN ();
    const float special[4] = { nan, inf, -inf, -2.0f };

    // scale by 1 leaves every bit as it was; scale by 0 writes +0.0 over NaN and infinities.
    float buf[4];
    std::copy (special, special + 4, buf);
    Fpu::scale_1_v (buf, 4, 1.0f);
    // Bits are compared because NaN is not equal to itself.
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ (std::bit_cast<uint32_t> (buf[j]), std::bit_cast<uint32_t> (special[j]));
    Fpu::scale_1_v (buf, 4, 0.0f);
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ (std::bit_cast<uint32_t> (buf[j]), 0u);

    // mix by 0 writes nothing; copy by 0 writes zeros; the forms without shortcut still multiply.
    float out[4] = { 5, 5, 5, 5 };
    float out2[4] = { 5, 5, 5, 5 };
    // A real mix would turn the first 5 into 5 + NaN * 0, which is NaN.
    Fpu::mix_1_1_v (out, special, 4, 0.0f);
    EXPECT_EQ (out[0], 5.0f);
    // The automatic ramp has the same shortcut when both ends are 0. Element 1 faces infinity, so
    // a multiplication would show here too.
    Fpu::mix_1_1_vlrauto (out, special, 4, 0.0f, 0.0f);
    EXPECT_EQ (out[1], 5.0f);
    Fpu::copy_1_1_v (out, special, 4, 0.0f);
    EXPECT_EQ (out[0], 0.0f);
    Fpu::copy_1_1_vlrauto (out, special, 4, 0.0f, 0.0f);
    EXPECT_EQ (out[0], 0.0f);
    // Two gains of 0 are no shortcut for a spread, and NaN * 0 reaches the output.
    Fpu::copy_spread_1_2_v (out, out2, special, 4, 0.0f, 0.0f);
    EXPECT_TRUE (std::isnan (out[0]));
    EXPECT_TRUE (std::isnan (out2[1])); // inf * 0
    const float zeros[4] = {};
    Fpu::copy_xfade_2_1_v (out, special, zeros, 4, 0.0f);
    // (0 - NaN) * 0 + NaN is NaN: position 0 stands for the first input and not for silence.
    EXPECT_TRUE (std::isnan (out[0]));
    Fpu::copy_mat_2_2_v (out, out2, special, zeros, 4, ziv::dsp::StereoLevel { 0, 0, 0, 0 });
    EXPECT_TRUE (std::isnan (out[0]));
    float inter[8] = {};
    Fpu::copy_1_2i_v (inter, special, 4, 0.0f);
    // Both floats of frame 0 come from the NaN in special[0]. The interleaved form multiplies by 0
    // where copy_1_1_v writes zeros.
    EXPECT_TRUE (std::isnan (inter[0]));
    EXPECT_TRUE (std::isnan (inter[1]));

    // s = e = 1 copies or adds; one ulp apart takes the ramp.
    const float one[4] = { 1, 1, 1, 1 };
    float dst[4] = { 2, 2, 2, 2 };
    Fpu::mix_1_1_vlrauto (dst, one, 4, 1.0f, 1.0f);
    EXPECT_EQ (dst[3], 3.0f);
    Fpu::copy_1_1_vlrauto (dst, one, 4, 1.0f, 1.0f);
    EXPECT_EQ (dst[3], 1.0f);
    const float next = std::nextafter (1.0f, 2.0f);
    Fpu::copy_1_1_vlrauto (dst, one, 4, 1.0f, next);
    // The first sample of a ramp is its start value exactly. For the last one only a lower bound
    // is checked, as the increments are smaller than the spacing of floats above 1 and how they
    // round is left open.
    EXPECT_EQ (dst[0], 1.0f);
    EXPECT_GE (dst[3], 1.0f);

    // The automatic form on four samples: s = 0.5, e = 1.
    Fpu::copy_1_1_vlrauto (dst, one, 4, 0.5f, 1.0f);
    // The step is (1 - 0.5) / 4 = 0.125, and the end value 1 is not reached within the block.
    // These numbers are exact in binary, so equality can be demanded.
    EXPECT_EQ (dst[0], 0.5f);
    EXPECT_EQ (dst[1], 0.625f);
    EXPECT_EQ (dst[2], 0.75f);
    EXPECT_EQ (dst[3], 0.875f);

    // A spread with one constant and one moving gain ramps both (the constant with step 0).
    float o1[4];
    float o2[4];
    // Gains in order: start of the first and second output, then their ends. The first stays at
    // 0.5, the second goes from 0 to 1 and is at 2 / 4 = 0.5 on sample 2.
    Fpu::copy_spread_1_2_vlrauto (o1, o2, one, 4, 0.5f, 0.0f, 0.5f, 1.0f);
    EXPECT_EQ (o1[3], 0.5f);
    EXPECT_EQ (o2[2], 0.5f);
}

// Small literal cases that can be checked by hand, independent of the formulas and random buffers
// used for the aligned entries.
TEST (MixKernels, LayoutsOfWorkedExamples)
{
    const float a[2] = { 1, 2 };
    const float b[2] = { 3, 4 };
    float inter[4] = {};
    Fpu::copy_2_2i (inter, a, b, 2);
    EXPECT_EQ (std::vector<float> (inter, inter + 4), (std::vector<float> { 1, 3, 2, 4 }));
    float p1[2];
    float p2[2];
    // Splits the interleaved result again, which must give back { 1, 2 } and { 3, 4 }.
    Fpu::copy_2i_2 (p1, p2, inter, 2);
    EXPECT_EQ (p1[1], 2.0f);
    EXPECT_EQ (p2[0], 3.0f);

    const float frame2[2] = { 1, 2 };
    float mono = 0;
    Fpu::copy_2i_1 (&mono, frame2, 1);
    EXPECT_EQ (mono, 3.0f);
    const float frame4[4] = { 1, 2, 3, 4 };
    Fpu::copy_4i_1 (&mono, frame4, 1);
    EXPECT_EQ (mono, 10.0f);

    float nim[12];
    std::fill (nim, nim + 12, 7.0f);
    // Three frames of two cleared and two kept floats, 12 in total. The kept pairs still show the
    // 7 from the fill.
    Fpu::clear_nim (nim, 3, 2, 2);
    const float nim_want[12] = { 0, 0, 7, 7, 0, 0, 7, 7, 0, 0, 7, 7 };
    EXPECT_EQ (std::vector<float> (nim, nim + 12), std::vector<float> (nim_want, nim_want + 12));
    std::fill (nim, nim + 12, 7.0f);
    // With nothing to skip the frames adjoin: floats 0 to 5 are cleared and float 6 is the first
    // one left alone.
    Fpu::clear_nim (nim, 3, 2, 0);
    EXPECT_EQ (nim[5], 0.0f);
    EXPECT_EQ (nim[6], 7.0f);

    float s1[2] = { 3, 3 };
    float s2[2] = { 1, 1 };
    Fpu::add_sub_ip_2_2 (s1, s2, 2);
    EXPECT_EQ (s1[0], 4.0f);
    // 3 - 1 with the old first sample. Using the sum already stored there would give 4 - 1 = 3.
    EXPECT_EQ (s2[0], 2.0f);

    // Matrix ramp over two samples from identity to swap.
    const float in1[2] = { 1, 1 };
    const float in2[2] = { 3, 3 };
    float m1[2];
    float m2[2];
    Fpu::copy_mat_2_2_vlr (m1, m2, in1, in2, 2, ziv::dsp::StereoLevel { 1, 0, 0, 1 },
                           ziv::dsp::StereoLevel { 0, 1, 1, 0 });
    // Sample 0 uses the identity matrix unchanged. Sample 1 is halfway, with each coefficient at
    // 0.5, so both outputs are 0.5 * 1 + 0.5 * 3 = 2. The full swap would belong to the next
    // block.
    EXPECT_EQ (m1[0], 1.0f);
    EXPECT_EQ (m2[0], 3.0f);
    EXPECT_EQ (m1[1], 2.0f);
    EXPECT_EQ (m2[1], 2.0f);

    // The initial value of the sum of squares is added once per sample, not per channel.
    const float x[1] = { 2 };
    const float* three[3] = { x, x, x };
    float sum = 0;
    Fpu::sum_square_n_1 (&sum, three, 1, 3, 1.0f);
    // 1 + 3 * 2 * 2 = 13. Adding the initial value per channel would give 15.
    EXPECT_EQ (sum, 13.0f);
}
