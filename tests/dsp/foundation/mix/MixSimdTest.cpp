// The SSE forms against their plain twins (odd lengths, tails, aligned and unaligned buffers),
// and the run-time choice of the dispatch tables.
#include "dsp/foundation/fstb/CpuId.h"
#include "dsp/foundation/fstb/DataAlign.h"
#include "dsp/foundation/mix/Align.h"
#include "dsp/foundation/mix/Fpu.h"
#include "dsp/foundation/mix/Generic.h"
#include "dsp/foundation/mix/Simd.h"

#include "dsp/foundation/mix/MixTestBuffers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace ziv::dsp::mix;
using mix_test::BufSet;

namespace
{

using SimdA = Simd<fstb::DataAlign<true>, fstb::DataAlign<true>>;
using SimdU = Simd<fstb::DataAlign<false>, fstb::DataAlign<false>>;

// Four floats make one vector step, so the list leaves tails of 0, 1, 2 and 3 samples: 4 leaves
// none, 5 leaves one, 1031 leaves three. Lengths 1 to 3 never fill a whole step.
const int kLengths[] = { 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 63, 64, 65, 127, 1023, 1024, 1025, 1031 };

using Call = std::function<void (bool simd_flag, BufSet& b, int n)>;

// Runs the same call through both forms on identical data and compares every output float,
// including the floats beyond the block (which must stay untouched). The ramps accumulate their
// step once per sample (plain) or once per four samples (vector), so the accepted gap grows with
// the block length.
void compare (const char* name, const Call& call, int offset = 0)
{
    for (const int n : kLengths)
    {
        // Both sets take the block length as seed, so they start with equal noise, and each length
        // gets different data. Each buffer holds 4 * n + 8 floats, 12 for n = 1.
        BufSet ref (n, offset, uint32_t (n));
        BufSet vec (n, offset, uint32_t (n));
        call (false, ref, n);
        call (true, vec, n);
        // Up to half an ulp of gain drift per step, on terms of magnitude up to 2 (crossfades).
        const float rel_tol = 2e-6f + float (n) * 6e-8f;
        for (int k = 0; k < BufSet::kNbr; ++k)
            for (int j = 0; j < ref._len; ++j)
            {
                const float r = ref.o[k][j];
                const float v = vec.o[k][j];
                // The gap is absolute for values up to 1 and relative above. For n = 1 it is
                // 2.06e-6, for n = 1024 about 6.3e-5.
                const float tol = rel_tol * std::max (1.0f, std::abs (r));
                // A failed ASSERT returns from compare only, so compare_all still goes on to its
                // next operation.
                ASSERT_NEAR (v, r, tol) << name << " n=" << n << " out " << k << " float " << j
                                        << " offset " << offset;
            }
        for (int k = 0; k < BufSet::kNbr; ++k) // in-place kernels write into the inputs
            for (int j = 0; j < ref._len; ++j)
                ASSERT_NEAR (vec.i[k][j], ref.i[k][j], rel_tol * std::max (1.0f, std::abs (ref.i[k][j])))
                    << name << " n=" << n << " in " << k;
    }
}

// S supplies the vector forms and must suit the offset: aligned forms need offset 0. CMP turns the
// operation's name into the failure text and evaluates its arguments inside the lambda, where b
// and n are the current buffer set and length.
template <class S>
void compare_all (int offset)
{
    // Passing m1 then m2 makes the coefficients ramp, while passing m1 twice keeps them constant.
    // The zero in m2 adds a term that fades out completely.
    const StereoLevel m1 { 0.7f, -0.2f, 0.35f, 1.1f };
    const StereoLevel m2 { -0.4f, 0.9f, 0.0f, 0.25f };

    // clang-format off
#define CMP(op, ...) compare (#op, [&] (bool s, BufSet& b, int n) { \
        if (s) S::op (__VA_ARGS__); else Fpu::op (__VA_ARGS__); }, offset)
    CMP (scale_1_v, b.o[0], n, 0.37f);
    // Gains 0 and 1 are tried beside a general one, so that clearing and passing through are
    // covered as well as multiplying.
    CMP (scale_1_v, b.o[0], n, 0.0f);
    CMP (scale_1_v, b.o[0], n, 1.0f);
    CMP (scale_1_vlr, b.o[0], n, 0.1f, 1.3f);
    CMP (scale_1_vlr, b.o[0], n, 0.5f, 0.5f);
    CMP (scale_1_vlrauto, b.o[0], n, 1.3f, -0.1f);
    // Equal start and end gains give a ramp with no slope, the counterpart of the sloped call
    // above.
    CMP (scale_1_vlrauto, b.o[0], n, 0.0f, 0.0f);
    CMP (scale_2_v, b.o[0], b.o[1], n, -0.8f);
    CMP (scale_2_v, b.o[0], b.o[1], n, 0.0f);
    CMP (scale_2_vlr, b.o[0], b.o[1], n, 0.9f, 0.2f);
    CMP (copy_1_1, b.o[0], b.i[0], n);
    CMP (copy_1_1_v, b.o[0], b.i[0], n, 0.6f);
    CMP (copy_1_1_v, b.o[0], b.i[0], n, 0.0f);
    CMP (copy_1_1_v, b.o[0], b.i[0], n, 1.0f);
    CMP (copy_1_1_vlr, b.o[0], b.i[0], n, 0.0f, 1.0f);
    CMP (copy_1_1_vlrauto, b.o[0], b.i[0], n, 2.0f, -1.0f);
    CMP (copy_1_1_vlrauto, b.o[0], b.i[0], n, 0.25f, 0.25f);
    CMP (copy_2_1, b.o[0], b.i[0], b.i[1], n);
    CMP (copy_2_2_vlrauto, b.o[0], b.o[1], b.i[0], b.i[1], n, 0.3f, 0.8f);
    CMP (copy_2_2_vlrauto, b.o[0], b.o[1], b.i[0], b.i[1], n, 0.3f, 0.3f);
    CMP (copy_xfade_2_1_vlrauto, b.o[0], b.i[0], b.i[1], n, 0.0f, 1.0f);
    CMP (copy_xfade_2_1_vlrauto, b.o[0], b.i[0], b.i[1], n, 0.4f, 0.4f);
    // With a shared buffer, a kernel has to load its samples before it stores over them, for a
    // whole group of four as much as for one.
    CMP (copy_xfade_2_1_vlrauto, b.o[0], b.i[0], b.o[0], n, 1.0f, 0.2f); // output is the second input
    CMP (copy_mat_2_2_vlrauto, b.o[0], b.o[1], b.i[0], b.i[1], n, m1, m2);
    CMP (copy_mat_2_2_vlrauto, b.o[0], b.o[1], b.i[0], b.i[1], n, m1, m1);
    // Both channels must be read before either is written, or the second result would be computed
    // from an already mixed first channel.
    CMP (copy_mat_2_2_vlrauto, b.o[0], b.o[1], b.o[0], b.o[1], n, m1, m2); // in place
    CMP (copy_2_2i, b.o[0], b.i[0], b.i[1], n);
    CMP (mix_1_1, b.o[0], b.i[0], n);
    CMP (mix_1_1_v, b.o[0], b.i[0], n, -0.45f);
    CMP (mix_1_1_v, b.o[0], b.i[0], n, 0.0f);
    CMP (mix_1_1_v, b.o[0], b.i[0], n, 1.0f);
    CMP (mix_1_1_vlrauto, b.o[0], b.i[0], n, 0.2f, 0.9f);
    CMP (mix_1_1_vlrauto, b.o[0], b.i[0], n, 0.7f, 0.7f);
    CMP (mix_2_1, b.o[0], b.i[0], b.i[1], n);
    CMP (mix_2_1_vlrauto, b.o[0], b.i[0], b.i[1], n, 1.0f, 0.0f);
    CMP (mix_2_1_vlrauto, b.o[0], b.i[0], b.i[1], n, 0.5f, 0.5f);
    CMP (mix_2_2_vlrauto, b.o[0], b.o[1], b.i[0], b.i[1], n, -0.3f, 0.6f);
    CMP (mix_2_2_vlrauto, b.o[0], b.o[1], b.i[0], b.i[1], n, 1.0f, 1.0f);
    CMP (mix_mat_2_2_v, b.o[0], b.o[1], b.i[0], b.i[1], n, m2);
    CMP (clear, b.o[0], n);
    CMP (add_sub_ip_2_2, b.o[0], b.o[1], n);
#undef CMP
    // clang-format on

    for (const int nbr_chn : { 1, 2, 3, 4, 5, 64, 65, 130 })
    {
        const std::string name = "sum_square_n_1 with " + std::to_string (nbr_chn) + " channels";
        // The lambda holds nbr_chn by reference and the name is passed as a bare pointer. Both
        // outlive the call, since compare runs everything before it returns.
        compare (
            name.c_str (),
            [&] (bool s, BufSet& b, int n) {
                // The pointer table is rebuilt on every call because b is a different set for the
                // plain and the vector run.
                std::vector<const float*> src (static_cast<size_t> (nbr_chn));
                // A set has only four inputs, so five channels read buffers 0, 1, 2, 3, 0.
                for (int c = 0; c < nbr_chn; ++c)
                    src[size_t (c)] = b.i[c % 4]; // repeated buffers are valid inputs
                if (s)
                {
                    // The constant-gain and the ramped form write to different outputs, so one
                    // comparison checks both.
                    S::sum_square_n_1 (b.o[0], src.data (), n, nbr_chn, 0.125f);
                    S::sum_square_n_1_v (b.o[1], src.data (), n, nbr_chn, -0.5f, 0.3f);
                }
                else
                {
                    Fpu::sum_square_n_1 (b.o[0], src.data (), n, nbr_chn, 0.125f);
                    Fpu::sum_square_n_1_v (b.o[1], src.data (), n, nbr_chn, -0.5f, 0.3f);
                }
            },
            offset);
    }
}

} // namespace

TEST (MixSimd, AlignedFormsEqualPlainForms)
{
    // Offset 0 keeps the 16-byte alignment of the allocation, which aligned SSE loads and stores
    // require; they fault on other addresses.
    compare_all<SimdA> (0);
}

TEST (MixSimd, UnalignedFormsEqualPlainForms)
{
    // One float of offset puts the data 4 bytes past a 16-byte boundary, three floats put it 12
    // bytes past.
    compare_all<SimdU> (1);
    compare_all<SimdU> (3);
}

TEST (MixSimd, RampMatchesWorkedExamples)
{
    // Six samples are one vector step and a tail of two. The nines lie beyond the block and show a
    // write past its end.
    alignas (16) float data[8] = { 1, 1, 1, 1, 1, 1, 9, 9 };
    SimdA::scale_1_vlr (data, 6, 0.0f, 1.0f);
    // Sample j gets gain j / 6, so the last gain is 5/6 and not 1. The end gain belongs to the
    // first sample of a following block, which lets ramps join without a repeated value.
    const float expected[6] = { 0.0f, 1.0f / 6, 1.0f / 3, 0.5f, 0.6666667f, 0.8333334f };
    for (int j = 0; j < 6; ++j)
        EXPECT_NEAR (data[j], expected[j], 1e-7f) << j;
    EXPECT_EQ (data[6], 9.0f);

    alignas (16) float four[4] = { 1, 1, 1, 1 };
    alignas (16) float four_fpu[4] = { 1, 1, 1, 1 };
    // A step of 1/4 is exact in binary, so both forms must give exactly 0, 0.25, 0.5 and 0.75
    // without a tolerance.
    SimdA::scale_1_vlr (four, 4, 0.0f, 1.0f);
    Fpu::scale_1_vlr (four_fpu, 4, 0.0f, 1.0f);
    for (int j = 0; j < 4; ++j)
    {
        EXPECT_EQ (four[j], 0.25f * float (j));
        EXPECT_EQ (four_fpu[j], 0.25f * float (j));
    }
}

TEST (MixSimd, NonPositiveLengthsAreEmptyBlocks)
{
    // Both sets use the default seed and so hold the same noise; orig stays as the reference.
    BufSet b (16);
    BufSet orig (16);
    const StereoLevel m {};
    const float* src[1] = { b.i[0] };
    for (const int n : { 0, -1, -64 })
    {
        SimdA::scale_1_v (b.o[0], n, 0.5f);
        SimdA::scale_1_vlr (b.o[0], n, 0.5f, 1.0f);
        SimdA::copy_1_1_v (b.o[0], b.i[0], n, 0.0f);
        SimdA::copy_1_1_vlr (b.o[0], b.i[0], n, 0.5f, 1.0f);
        SimdA::copy_mat_2_2_vlrauto (b.o[0], b.o[1], b.i[0], b.i[1], n, m, StereoLevel { 0, 1, 1, 0 });
        SimdA::mix_2_1_vlrauto (b.o[0], b.i[0], b.i[1], n, 0.0f, 1.0f);
        SimdA::clear (b.o[0], n);
        SimdA::sum_square_n_1 (b.o[0], src, n, 1, 1.0f);
        Fpu::fill_lr (b.o[0], n, 0.0f, 1.0f);
        Fpu::clear_nim (b.o[0], n, 2, 0);
        Fpu::copy_nip_mip (b.o[0], b.i[0], n, 2, 2, 2);
        // The call names three channels but src holds one pointer, so the kernel has to stop on
        // the length before it walks the table.
        Fpu::sum_square_n_1_v (b.o[0], src, n, 3, 1.0f, 2.0f);
        Fpu::copy_spread_1_2_vlr (b.o[0], b.o[1], b.i[0], n, 0, 0, 1, 1);
    }
    // Only outputs 0 and 1 are passed for writing above. All 72 floats of each are compared
    // exactly.
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ (b.snapshot_out (k), orig.snapshot_out (k));
}

TEST (MixDispatch, SetupChoosesVectorFormsByCpu)
{
    Align::setup ();
    Align::setup (); // idempotent

    const fstb::CpuId cpu;
    // Without SSE every entry stays plain and the count is 0. Adding or removing a vector form in
    // the table changes the 25, here and in the concurrent test.
    EXPECT_EQ (Align::count_simd_entries (), cpu._sse_flag ? 25 : 0);
    if (cpu._sse_flag)
    {
        EXPECT_EQ (Align::mix_1_1, &SimdA::mix_1_1);
        EXPECT_EQ (Align::sum_square_n_1_v, &SimdA::sum_square_n_1_v);
    }
    EXPECT_EQ (Align::copy_1_2, &Fpu::copy_1_2);     // no vector form
    EXPECT_EQ (Align::mix_2i_2_vlr, &Fpu::mix_2i_2_vlr);
    // These checks stand outside the SSE condition: Generic keeps the plain forms on every
    // processor. This test calls only Align::setup, yet expects Generic to be filled too.
    EXPECT_EQ (Generic::copy_1_1, &Fpu::copy_1_1);
    EXPECT_EQ (Generic::sum_square_n_1_v, &Fpu::sum_square_n_1_v);
    EXPECT_TRUE (Align::use_instance ()._setup_flag);
    EXPECT_TRUE (Generic::use_instance ()._setup_flag);

    // Every entry of both tables is filled.
    int nbr_null = 0;
#define ZIV_COUNT_NULL(name) nbr_null += (Align::name == nullptr) + (Generic::name == nullptr);
    // The list applies the macro to each operation, adding 0 to 2 per name, so an operation added
    // to the list is checked without editing the test.
    ZIV_DSP_MIX_OP_LIST (ZIV_COUNT_NULL)
#undef ZIV_COUNT_NULL
    EXPECT_EQ (nbr_null, 0);
}

TEST (MixDispatch, ConcurrentSetupFillsOnce)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back ([] {
            Align::setup ();
            Generic::setup ();
        });
    // Joining all threads first makes their writes visible here, so the tables can be read without
    // a lock.
    for (auto& t : threads)
        t.join ();
    const fstb::CpuId cpu;
    EXPECT_EQ (Align::count_simd_entries (), cpu._sse_flag ? 25 : 0);
}
