// Aligned allocation, single-object holder, CPU probe, fast-math approximations, fixed point and
// the four-float vector.
#include "dsp/foundation/fstb/AllocAlign.h"
#include "dsp/foundation/fstb/Approx.h"
#include "dsp/foundation/fstb/CpuId.h"
#include "dsp/foundation/fstb/FixedPoint.h"
#include "dsp/foundation/fstb/SingleObj.h"
#include "dsp/foundation/fstb/ToolsSimd.h"
#include "dsp/foundation/fstb/Vf32.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace
{

// Compares the low-level helpers with exact values where their formulas allow it, and with the
// standard math functions under an error bound elsewhere. The memory cases share a test for
// 16-byte alignment. The holder case stores an object that counts live instances through a
// reference and has an aligned member, so one object shows both lifetime and placement. The filter
// case at the end chains two of the approximations: the prewarped cotangent feeds the bilinear
// transform, and the result is judged by its frequency response.
struct Tracked
{
    explicit Tracked (int& counter, float v = 0) : _counter (counter), _v (v) { ++_counter; }
    ~Tracked () { --_counter; }
    // An implicit copy would skip the increment but still run the destructor, which would upset
    // the live count.
    Tracked (const Tracked&) = delete;
    Tracked& operator= (const Tracked&) = delete;
    int& _counter;
    alignas (16) float _v;
};

bool is_aligned16 (const void* p)
{
    // A multiple of 16 has its four low address bits at zero.
    return (reinterpret_cast<uintptr_t> (p) & 15u) == 0;
}

} // namespace

TEST (AllocAlign, BlocksAreAlignedAndRecoverRawAddress)
{
    fstb::AllocAlign<float, 16> alloc;
    std::vector<float*> blocks;
    // A request for zero elements must also give an aligned pointer that can be handed back later.
    for (size_t n : { size_t (0), size_t (1), size_t (3), size_t (17), size_t (1024) })
    {
        float* p = alloc.allocate (n);
        EXPECT_TRUE (is_aligned16 (p));
        for (size_t i = 0; i < n; ++i)
            p[i] = float (i); // the whole extent is usable
        blocks.push_back (p);
    }
    // The count passed here is 0 whatever was allocated, so the block has to be released from the
    // pointer alone.
    for (float* p : blocks)
        alloc.deallocate (p, 0);

    std::vector<float, fstb::AllocAlign<float, 16>> v (1023, 1.0f);
    EXPECT_TRUE (is_aligned16 (v.data ()));
    // Growth to 4097 elements moves the data to a larger block, which must be aligned as well and
    // keep the old values.
    v.resize (4097);
    EXPECT_TRUE (is_aligned16 (v.data ()));
    EXPECT_EQ (v[1000], 1.0f);

    fstb::AllocAlign<char, 64> wide;
    char* c = wide.allocate (5);
    EXPECT_EQ (reinterpret_cast<uintptr_t> (c) % 64, 0u);
    wide.deallocate (c, 5);
}

TEST (SingleObj, OwnsOneAlignedObject)
{
    int live = 0;
    {
        // The holder has to pass live on as a reference: had it passed a copy, the counter out
        // here would stay at 0.
        fstb::SingleObj<Tracked> obj (live, 2.5f);
        EXPECT_EQ (live, 1);
        EXPECT_TRUE (is_aligned16 (obj.get ()));
        EXPECT_EQ (obj->_v, 2.5f);
        (*obj)._v = 3.0f;
        EXPECT_EQ (obj.get ()->_v, 3.0f);
    }
    EXPECT_EQ (live, 0);
}

TEST (CpuId, ReportsSseOnThisMachine)
{
    const fstb::CpuId cpu;
#if defined(__x86_64__)
    EXPECT_TRUE (cpu._sse_flag); // part of the x86-64 base instruction set
    EXPECT_TRUE (cpu._sse2_flag);
    // The 256-bit kernels run only where the processor has AVX and the system saves its state.
    EXPECT_TRUE (! cpu._avx_usable_flag || cpu._avx_flag);
    EXPECT_EQ (fstb::CpuId::process()._avx_usable_flag, cpu._avx_usable_flag);
#else
    (void) cpu;
#endif
}

TEST (Approx, InvTable4)
{
    // Entry n holds 4 / n, as in 4 / 1024 = 1 / 256. Entry 0 repeats entry 1 in place of an
    // infinite value.
    EXPECT_EQ (fstb::ToolsSimd::_inv_table_4[0], 4.0f);
    EXPECT_EQ (fstb::ToolsSimd::_inv_table_4[1], 4.0f);
    EXPECT_EQ (fstb::ToolsSimd::_inv_table_4[3], 4.0f / 3.0f);
    EXPECT_EQ (fstb::ToolsSimd::_inv_table_4[1024], 1.0f / 256.0f);
}

TEST (Approx, FloorAndExp2Log2)
{
    using fstb::Approx;
    EXPECT_EQ (Approx::floor_s (2.0f), 2);
    EXPECT_EQ (Approx::floor_s (2.5f), 2);
    EXPECT_EQ (Approx::floor_s (2.999f), 2);
    // Truncation towards zero would give 0 here, so this case tells it apart from a floor.
    EXPECT_EQ (Approx::floor_s (-0.5f), -1);
    EXPECT_EQ (Approx::floor_s (-3.0f), -3);

    // Whole exponents must come out exact in both directions; an error is accepted only between
    // powers of two.
    for (int i = -20; i <= 20; ++i)
    {
        EXPECT_EQ (Approx::exp2a (float (i)), std::ldexp (1.0f, i)) << i;
        EXPECT_EQ (Approx::log2a (std::ldexp (1.0f, i)), float (i)) << i;
    }
    double worst_exp = 0;
    double worst_log = 0;
    for (float x = -8.0f; x < 8.0f; x += 0.001f)
    {
        // The error of exp2a is relative, because its results run from 1/256 to about 256. That of
        // log2a is absolute, because its results cross zero.
        worst_exp = std::max (worst_exp, std::abs (Approx::exp2a (x) / std::exp2 (double (x)) - 1.0));
        const float v = std::exp2 (x);
        worst_log = std::max (worst_log, std::abs (double (Approx::log2a (v)) - std::log2 (double (v))));
    }
    EXPECT_LT (worst_exp, 0.0036);
    EXPECT_GT (worst_exp, 0.001); // it is an approximation, not std::exp2
    EXPECT_LT (worst_log, 0.01);
    // Zero and negative arguments give the same value as 1e-8, so the caller gets no NaN from
    // them.
    EXPECT_EQ (Approx::log2a (0.0f), Approx::log2a (1e-8f));
    EXPECT_EQ (Approx::log2a (-3.0f), Approx::log2a (1e-8f));
    EXPECT_TRUE (std::isfinite (Approx::exp2a (-1000.0f)));
    EXPECT_TRUE (std::isfinite (Approx::exp2a (1000.0f)));

    // The LFO's smoothing coefficient uses the same function (given exactly there).
    const float r = 0.3f;
    // This parabola stands in for 2^r between 0 and 1: it gives 1 at r = 0 and 2 at r = 1. The
    // whole part -4 only scales it by 1/16.
    const float y = (r * 0.33333334f + 0.6666667f) * r + 1.0f;
    EXPECT_EQ (Approx::exp2a (-4.0f + r), y / 16.0f);
}

TEST (Approx, FloorAndCeilInDoublePrecision)
{
    using fstb::Approx;
    struct Case { double x; int64_t floor; int64_t ceil; };
    // The values around 5e9 do not fit in 32 bits, and those of 1e-9 show that even a tiny
    // fraction moves the result to the next integer on the proper side.
    const Case cases[] = {
        { 0.0, 0, 0 }, { 2.0, 2, 2 }, { 2.5, 2, 3 }, { 2.999, 2, 3 }, { -0.5, -1, 0 },
        { -3.0, -3, -3 }, { -3.25, -4, -3 }, { 1e-9, 0, 1 }, { -1e-9, -1, 0 },
        { 5e9 + 0.25, 5000000000LL, 5000000001LL }, { -5e9 - 0.25, -5000000001LL, -5000000000LL },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (Approx::floor_d (c.x), c.floor) << c.x;
        EXPECT_EQ (Approx::ceil_d (c.x), c.ceil) << c.x;
    }
}

TEST (Approx, ParabolicSine)
{
    using fstb::Approx;
    // The argument is in turns, from -0.5 to 0.5. The peaks at a quarter turn and the zeros at
    // both ends must be exact, with no jump where a phase wraps.
    EXPECT_EQ (Approx::sin_2pi (0.0f), 0.0f);
    EXPECT_EQ (Approx::sin_2pi (0.25f), 1.0f);
    EXPECT_EQ (Approx::sin_2pi (-0.25f), -1.0f);
    EXPECT_EQ (Approx::sin_2pi (0.5f), 0.0f);
    EXPECT_EQ (Approx::sin_2pi (-0.5f), 0.0f);
    double worst = 0;
    for (int i = -5000; i <= 5000; ++i)
    {
        // Deriving x from an integer avoids accumulated rounding, so the sweep hits both -0.5 and
        // 0.5 exactly.
        const float x = float (i) / 10000.0f;
        EXPECT_EQ (Approx::sin_2pi (-x), -Approx::sin_2pi (x)) << x; // odd
        worst = std::max (worst, std::abs (Approx::sin_2pi (x) - std::sin (2 * M_PI * double (x))));
    }
    EXPECT_LT (worst, 1e-3);
}

TEST (FixedPoint, SplitsIntoFloorAndFraction)
{
    const fstb::FixedPoint a (2.75);
    EXPECT_EQ (a.get_int_val (), 2);
    // The fraction counts steps of 2^-32: 0.75 * 2^32 = 0xC0000000.
    EXPECT_EQ (a.get_frac_val (), 0xC0000000u);
    EXPECT_EQ (a.get_frac_val_flt (), 0.75f);

    // A negative value keeps a positive fraction: -1.25 = -2 + 0.75.
    const fstb::FixedPoint b (-1.25);
    EXPECT_EQ (b.get_int_val (), -2);
    EXPECT_EQ (b.get_frac_val (), 0xC0000000u);
    EXPECT_EQ (b.get_val_dbl (), -1.25);
    EXPECT_EQ (b, fstb::FixedPoint (-2, 0xC0000000u));

    // Both fractions are 0.75, so their sum carries: 2 - 2 + 1 = 1, with 0.5 left.
    EXPECT_EQ ((a + b).get_val_dbl (), 1.5);
    EXPECT_EQ ((a - b).get_val_dbl (), 4.0);
    EXPECT_EQ ((b * 4).get_val_dbl (), -5.0);
    EXPECT_EQ (fstb::FixedPoint::from_raw (b.get_raw ()), b);

    fstb::FixedPoint c (0.5);
    c.set_int_val (-7); // keeps the fraction
    EXPECT_EQ (c.get_val_dbl (), -6.5);
    // 0x80000000 is 0.5. Added to the kept 0.5 it overflows the 32 fraction bits, which turns -7
    // into -6 and leaves a fraction of 0.
    c += fstb::FixedPoint (0, 0x80000000u); // the carry reaches the integer part
    EXPECT_EQ (c.get_int_val (), -6);
    EXPECT_EQ (c.get_frac_val (), 0u);
}

TEST (Vf32, RegisterOperationsMatchScalarLanes)
{
    static_assert (alignof (fstb::Vf32) == 16);
    using fstb::Vf32Reg;
    // These values are short binary fractions, so products and sums are exact in float and the
    // lanes can be compared for equality.
    const fstb::Vf32 a = { { 1.5f, -2.0f, 3.25f, 8.0f } };
    const fstb::Vf32 b = { { 0.5f, 4.0f, -1.0f, 0.125f } };
    const Vf32Reg ra = Vf32Reg::load (a.v);
    const Vf32Reg rb = Vf32Reg::loadu (b.v);

    fstb::Vf32 r;
    (ra * rb + ra - rb).store (r.v);
    for (int l = 0; l < 4; ++l)
        EXPECT_EQ (r.v[l], a.v[l] * b.v[l] + a.v[l] - b.v[l]) << l;

    EXPECT_EQ (ra.lane0 (), 1.5f);
    EXPECT_EQ (ra.lane3 (), 8.0f);
    // The new value enters at lane 0, the others move up by one, and the 8 in lane 3 drops out.
    Vf32Reg::shift_in (9.0f, ra).store (r.v);
    EXPECT_EQ (r.v[0], 9.0f);
    EXPECT_EQ (r.v[1], 1.5f);
    EXPECT_EQ (r.v[2], -2.0f);
    EXPECT_EQ (r.v[3], 3.25f);

    float u[5] = {};
    Vf32Reg::set (1, 2, 3, 4).storeu (u + 1); // unaligned
    EXPECT_EQ (u[1], 1.0f);
    EXPECT_EQ (u[4], 4.0f);
    (Vf32Reg::set1 (2.0f) - Vf32Reg::zero ()).store (r.v);
    EXPECT_EQ (r.v[2], 2.0f);
}

TEST (Approx, ReciprocalsAndPrewarp)
{
    using fstb::Approx;
    for (float x : { 1e-4f, 0.0123f, 1.0f, 3.7f, 12345.0f })
    {
        // Multiplying by x makes the error relative, so one bound serves from 1e-4 to 12345. The
        // estimates may be off by about 3.7e-4, rcp_nr1 by 1e-6 only.
        EXPECT_NEAR (Approx::rcp_est (x) * x, 1.0f, 1.5f / 4096.0f);
        EXPECT_NEAR (Approx::rcp_nr1 (x) * x, 1.0f, 1e-6f);
        EXPECT_NEAR (Approx::rsqrt_est (x) * std::sqrt (x), 1.0f, 1.5f / 4096.0f);
    }
    // cot(pi w) within 0.25 % up to a quarter of the sample rate.
    for (float w = 0.0005f; w < 0.25f; w += 0.0005f)
    {
        const double exact = 1.0 / std::tan (M_PI * double (w));
        EXPECT_NEAR (Approx::prewarp_cot (w) / exact, 1.0, 2.5e-3) << w;
    }
}

TEST (Approx, BilinearLowPassHasUnitDcGainAndHalfPowerAtCutoff)
{
    using fstb::Approx;
    const float fs = 48000.0f;
    const float fc = 1000.0f;
    const float k = Approx::prewarp_cot (fc / fs);
    // Both arrays are in ascending powers of s and describe 1 / (1 + sqrt(2) s + s^2), the
    // second-order Butterworth low-pass with its cutoff at 1.
    const float n[3] = { 1.0f, 0.0f, 0.0f };
    const float d[3] = { 1.0f, 1.4142135f, 1.0f };
    float b[3];
    float a[3];
    Approx::bilinear_2p (b, a, n, d, k);
    // At DC z^-1 is 1, so the gain is the ratio of the coefficient sums. The denominator is taken
    // as normalised, with 1 in the place of a[0].
    EXPECT_NEAR ((b[0] + b[1] + b[2]) / (1.0f + a[1] + a[2]), 1.0f, 1e-4f);

    const double w = 2 * M_PI * fc / fs;
    // z1 is z^-1 on the unit circle at the cutoff, where a Butterworth gain is 1 / sqrt(2), or
    // -3.0103 dB. The tolerance leaves room for the approximated cotangent.
    const std::complex<double> z1 = std::polar (1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    const double mag = std::abs ((double (b[0]) + double (b[1]) * z1 + double (b[2]) * z2)
                                 / (1.0 + double (a[1]) * z1 + double (a[2]) * z2));
    EXPECT_NEAR (20 * std::log10 (mag), -3.0103, 0.05);
}
