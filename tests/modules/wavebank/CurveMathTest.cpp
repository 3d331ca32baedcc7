// The curve operations of the wave-bank builder: values worked out by hand per family, the
// identities the operations keep, the refusals, the band-limited functions and the FFT.
#include "modules/wavebank/CurveMath.h"
#include "modules/wavebank/CurveOperations.h"
#include "modules/wavebank/WarpBankError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <set>
#include <string>

using namespace sorbel::warpmath;
using sorbel::wavebank::BuildError;

namespace
{
using Fn = double (*) (double x);
// Checks the curve operations by sampling simple functions into curves, passing them through
// math_apply by operation id, and comparing points with hand-worked values or with the input
// itself. Most formulas work on centred values, u = 2a - 1 and v = 2b - 1, with the result brought
// back by 0.5 + 0.5 y, so 0.5 acts as zero. Random curves then run through the operations for
// range and error messages, and the helpers for closing, normalizing, reading and transforming are
// tested directly. Failures are reported by exception, which message_of turns into text that can
// be compared.
constexpr double kPi = std::numbers::pi;

// Point i holds f at i / 2048, so index 512 is x = 0.25 and index 2048 is x = 1. That last point
// is sampled like the others and need not equal point 0: the ramp ends at 1 although it starts at
// 0.
Curve make (Fn f)
{
    Curve c (kCurvePoints);
    for (int i = 0; i < kCurvePoints; ++i)
        c[size_t (i)] = float (f (double (i) / 2048.0));
    return c;
}

Curve constant (float v) { return Curve (kCurvePoints, v); }

// Curves drawn from a few smooth harmonics plus a little noise, inside 0..1.
Curve random_curve (std::mt19937& rng, bool noisy)
{
    std::uniform_real_distribution<double> d (-1.0, 1.0);
    double amp[6], ph[6];
    // Amplitudes fall as 1 / (h + 1), so their sum is at most 1 + 1/2 + ... + 1/6 = 2.45. Scaled
    // by 0.2 below, the harmonics stay within 0.49 of the middle and never need the clamp on their
    // own.
    for (int h = 0; h < 6; ++h)
    {
        amp[h] = d (rng) / double (h + 1);
        ph[h] = d (rng) * kPi;
    }
    Curve c (kCurvePoints);
    for (int i = 0; i < kCurvePoints; ++i)
    {
        double y = 0.0;
        for (int h = 0; h < 6; ++h)
            y += amp[h] * std::sin (2.0 * kPi * (h + 1) * i / 2048.0 + ph[h]);
        // Drawn afresh per point, so neighbours jump and the last point no longer repeats the
        // first. After scaling it adds up to 0.04 either way, which can pass the limits and is why
        // the sum is clamped.
        if (noisy)
            y += 0.2 * d (rng);
        c[size_t (i)] = float (std::clamp (0.5 + 0.2 * y, 0.0, 1.0));
    }
    return c;
}

// Returns the text of a BuildError, or an empty string when f finishes normally. An expected
// refusal that does not happen therefore shows up as a mismatch against "". Exceptions of other
// types are not caught here and fail the test that called it.
std::string message_of (const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const BuildError& e)
    {
        return e.what();
    }
    return "";
}

// One hand-worked value: a and b are sampled into whole curves, p goes to math_apply as its last
// argument, and only the point at index is compared. With constant inputs to a point-by-point
// formula the index is arbitrary; with ramps, spikes and sines it selects the x for which the
// value was worked out.
struct PointCase
{
    int id;
    Fn a;
    Fn b;
    float p;
    int index;
    double expected;
    // Curves are stored as float, whose spacing just below 1 is about 6e-8, so the default allows
    // some thirty steps of rounding. Rows with coarser numerics set their own.
    double tolerance = 2e-6;
};

// Shapes used by the cases: constants, the rising ramp, a square law, a unit spike at point 100
// on a floor of 0.5, and sines on a floor of 0.5.
double c07 (double) { return 0.7; }
double c02 (double) { return 0.2; }
double c06 (double) { return 0.6; }
double c05 (double) { return 0.5; }
double c0 (double) { return 0.0; }
double c1 (double) { return 1.0; }
double c075 (double) { return 0.75; }
double c025 (double) { return 0.25; }
double ramp (double x) { return x; }
double square (double x) { return x * x; }
// Sample positions times 2048 are whole numbers, so the half-point margin selects index 100 and no
// neighbour.
double spike (double x) { return std::abs (x * 2048.0 - 100.0) < 0.5 ? 1.0 : 0.5; }
double sine_quarter (double x) { return 0.5 + 0.25 * std::sin (2.0 * kPi * x); }
double cos_quarter (double x) { return 0.5 + 0.25 * std::cos (2.0 * kPi * x); }
double two_harmonics (double x) { return 0.5 + 0.25 * std::sin (2.0 * kPi * x) + 0.125 * std::sin (4.0 * kPi * x); }
double cos_three_tenths (double x) { return 0.5 + 0.15 * std::cos (2.0 * kPi * x); }
}

// Row k must carry id k, because the table is indexed directly by id. Family 0 belongs to id 0
// alone, the entry math_apply refuses to run.
TEST (CurveMath, OperationTableHasOneRowPerIdWithItsFamily)
{
    std::set<std::string> codes;
    for (int k = 0; k < SORBEL_kCurveOperationCount; ++k)
    {
        const auto& row = SORBEL_curve_operations[size_t (k)];
        EXPECT_EQ (row.id, k);
        EXPECT_EQ (row.family == 0, k == 0) << k;
        EXPECT_LE (row.family, 16);
        codes.insert (row.code);
    }
    EXPECT_EQ (codes.size(), size_t (SORBEL_kCurveOperationCount)) << "short codes are unique";
    // Spot rows catch names, codes or families that have slipped against their ids. Families do
    // not rise with the id: 208 is in family 14 while 280 is in family 4, so the family cannot be
    // derived from the position.
    const struct
    {
        int id;
        const char* name;
        const char* code;
        int family;
    } spots[] = { { 0, "Normal", "SRC", 0 },          { 10, "Safe Divide", "DIV", 1 },
                  { 60, "Asymmetric", "ASYM", 2 },    { 186, "B Slope Phase", "BSPHA", 12 },
                  { 208, "Low Pass", "LPF", 14 },     { 280, "Phase Forward", "PH+", 4 },
                  { 313, "Atan A^3 Mix", "ATANC", 16 } };
    for (const auto& s : spots)
    {
        // Compares the characters, since equal texts may sit at different addresses.
        EXPECT_STREQ (SORBEL_curve_operations[size_t (s.id)].name, s.name);
        EXPECT_STREQ (SORBEL_curve_operations[size_t (s.id)].code, s.code);
        EXPECT_EQ (SORBEL_curve_operations[size_t (s.id)].family, s.family);
    }
}

// Rows are grouped by the kind of operation. For id 1, u + v = 0.4 - 0.6 = -0.2 gives 0.5 - 0.1 =
// 0.4; for id 10, u / v = -0.667 gives 0.167. Id 305 drives u = 0.4 by 4 and divides by tanh (4),
// so that a full-scale input would still come out at full scale.
TEST (CurveMath, PointValuesWorkedOutFromTheFormulas)
{
    // Some rows are pairs that tell close relatives apart. Ids 125 and 126 take 0.7 x 102 = 71.4
    // down to 71 and up to 72. Ids 141 and 143 both move 0x8000 left by three bits, but the first
    // loses the top bit and gives 0 while the second wraps it round to 4. Ids 191, 192 and 195 see
    // 0.5, 0.5 and 1.0 around index 99, and give the largest, the smallest and the mean.
    const PointCase cases[] = {
        // arithmetic (a = 0.7, b = 0.2: u = 0.4, v = -0.6)
        { 1, c07, c02, 1, 7, 0.4 },
        { 2, c07, c02, 1, 7, 0.58 },
        { 6, c07, c02, 1, 7, 1.0 },
        { 9, c07, c02, 1, 7, 0.38 },
        { 10, c07, c02, 1, 7, 0.166666667 },
        { 11, c07, c02, 1, 7, 0.255051026 },
        { 275, c07, c02, 1, 7, 0.374165739 },
        { 276, [] (double) { return 0.3; }, c02, 1, 7, 0.38 },
        { 277, [] (double) { return 0.3; }, c02, 1, 7, 0.3 },
        { 278, c07, c02, 1, 7, 0.806454826 },
        { 279, c07, c02, 1, 7, 0.857908799 },
        { 282, c07, c02, 1, 7, 0.601418272 },
        { 283, c07, c02, 1, 7, 0.795402038 },
        { 287, c07, c05, 1, 7, 0.7 + 0.5 * (0.58 - 0.7) },
        { 290, c025, c05, 1, 7, 0.25 + 0.5 * (1.0 - 0.25) },
        { 305, c07, c1, 1, 7, 0.5 * std::tanh (1.6) / std::tanh (4.0) + 0.5 },
        // functions (a = 0.7, b = 0.6: u = 0.4, v = 0.2); constants leave only the DC bin, so the
        // band-limited ones give the function's value too
        { 12, c07, c06, 1, 9, 0.975528258 },
        { 13, c07, c06, 1, 9, 0.345491503 },
        { 14, c07, c06, 1, 9, 0.973403006 },
        { 15, c07, c06, 1, 9, 0.906516732 },
        { 16, c07, c06, 1, 9, 0.601418272 },
        { 17, c07, c05, 1, 9, 0.874876441 },
        { 18, c07, c05, 1, 9, 0.560782071 },
        { 19, c07, c05, 1, 9, 0.6 },
        { 20, c07, c05, 1, 9, 0.4 },
        { 21, c07, [] (double) { return 0.8; }, 1, 9, 0.62 },
        { 22, c07, c05, 1, 9, 0.634839972 },
        { 23, c07, c06, 1, 9, 0.7 },
        { 24, c07, c1, 1, 9, 179.0 / 256.0 },
        { 25, c07, [] (double) { return 2.0 / 15.0; }, 1, 9, 0.028 },
        { 60, c07, c06, 1, 9, 0.763 },
        // shapers
        { 27, square, c05, 1, 3, 0.25 },
        { 28, c025, square, 1, 3, 0.5 },
        { 29, ramp, c025, 1, 512, 0.375 },
        // phase and time
        { 4, ramp, c075, 1, 512, 0.5 },
        { 30, ramp, c075, 1, 256, 0.353553391 },
        { 31, ramp, c1, 1, 512, 0.75 },
        { 31, ramp, c05, 2, 512, 0.5 },
        { 32, ramp, [] (double) { return 1.0 / 7.0; }, 1, 1536, 0.5 },
        { 33, ramp, c1, 1, 512, 0.75 },
        { 34, [] (double) { return 0.9; }, c05, 1, 5, 0.7 },
        { 35, ramp, [] (double) { return 0.3; }, 1, 64, 0.28125 },
        { 36, spike, [] (double) { return 1.0 / 64.0; }, 1, 100, 0.75 },
        { 36, spike, [] (double) { return 1.0 / 64.0; }, 1, 101, 0.625 },
        { 37, spike, c025, 1, 101, 0.479238754 },
        { 280, ramp, c05, 1, 512, 0.5 },
        { 281, ramp, c05, 1, 1024, 0.25 },
        // differential: the scaling makes the derivative of a sine a cosine of the same size
        { 38, sine_quarter, c1, 1, 0, 0.75 },
        { 39, sine_quarter, c1, 1, 512, 0.25, 5e-3 }, // float curves: the second difference is coarse
        { 40, sine_quarter, c1, 1, 0, 0.25 },
        { 41, sine_quarter, c1, 1, 512, 0.25, 5e-3 },
        // blends (a = 0.7, b = 0.2)
        { 63, c07, c02, 1, 3, 0.311111111 },
        { 64, c07, c02, 1, 3, 0.514781507 },
        { 65, c07, c02, 1, 3, 0.559876674 },
        { 67, c07, c02, 1, 3, 0.52 },
        { 68, c07, c02, 1, 3, 0.28 },
        { 69, c07, c02, 1, 3, 0.574 },
        { 71, c07, c02, 1, 3, 0.0 },
        { 73, c07, c02, 1, 3, 0.4 },
        { 74, c07, c02, 1, 3, 0.25 },
        { 79, c07, c02, 1, 3, 0.6125 },
        { 81, c07, c02, 1, 3, 0.284374657 },
        { 82, c07, c02, 1, 3, 0.615625343 },
        { 84, c07, c02, 1, 3, 0.343583521 },
        { 85, c07, c02, 1, 3, 0.368421053 },
        // drives and shapes
        { 86, c07, c02, 1, 3, 0.0244717419 },
        { 87, c07, c02, 1, 3, 0.7 },
        { 88, c07, c02, 1, 3, 0.7336 },
        { 93, c07, c02, 1, 3, 0.723733809 },
        { 96, c07, c02, 1, 3, 0.316004129 },
        { 97, c07, c02, 1, 3, 0.314861461 },
        { 100, c07, c02, 1, 3, 0.62962963 },
        { 105, c07, c02, 1, 3, 0.8125 },
        { 106, c07, c02, 1, 3, 0.971013689 },
        { 109, c07, c02, 1, 3, 0.724296988 },
        { 113, c07, c02, 1, 3, 0.7053312 },
        { 115, c07, c02, 1, 3, 0.240740741 },
        { 116, c07, c02, 1, 3, 0.351851852 },
        { 117, c07, c02, 1, 3, 0.96 },
        { 120, c07, c02, 1, 3, 0.3 },
        { 122, c07, c02, 1, 3, 0.5 },
        { 124, c07, c02, 1, 3, 0.999999887 },
        // crush
        { 125, c07, c02, 1, 3, 71.0 / 102.0 },
        { 126, c07, c02, 1, 3, 72.0 / 102.0 },
        { 125, c07, c1, 1, 3, 0.5 },
        { 127, c07, c02, 1, 3, 0.701388889 },
        { 128, c07, c02, 1, 3, 0.720888071 },
        { 129, c07, c02, 1, 3, 0.651394107 },
        { 130, c07, c02, 1, 3, 0.32 },
        { 133, c07, c02, 1, 3, 0.75 },
        { 134, c07, c02, 1, 3, 0.628145585 },
        // bits: 0.5 is 32768 (0x8000), 0.2 is 13107 (0x3333), k = 3
        { 135, c05, c02, 1, 3, 0.0 },
        { 136, c05, c02, 1, 3, 45875.0 / 65535.0 },
        { 141, c05, c02, 1, 3, 0.0 },
        { 142, c05, c02, 1, 3, 4096.0 / 65535.0 },
        { 143, c05, c02, 1, 3, 4.0 / 65535.0 },
        { 144, c05, c02, 1, 3, 4096.0 / 65535.0 },
        { 145, c05, c02, 1, 3, 32776.0 / 65535.0 },
        { 148, c05, c02, 1, 3, 0.0 },
        { 150, c05, c02, 1, 3, 0.2 * 49152.0 / 65535.0 + 0.4 },
        { 152, c05, c02, 1, 3, 9.0 / 16.0 },
        // time rereadings of the ramp
        { 156, ramp, c05, 1, 100, 6.0 / 129.0 },
        { 158, ramp, c1, 1, 512, 0.75 },
        { 160, ramp, [] (double) { return 1.0 / 15.0; }, 1, 768, 0.75 },
        { 160, ramp, c0, 2, 768, 0.75 },
        { 164, ramp, c0, 1, 1024, 0.736842105 },
        { 173, ramp, c05, 1, 512, 0.5 },
        { 174, [] (double) { return 0.9; }, c1, 1, 512, 0.7 },
        { 182, ramp, c05, 1, 1024, 0.5 },
        { 183, ramp, c05, 1, 1024, 0.75 },
        { 187, c07, c05, 1, 5, 0.6 },
        // local window of three points (b = 0) around a spike at 100
        { 191, spike, c0, 1, 99, 1.0 },
        { 192, spike, c0, 1, 99, 0.5 },
        { 195, spike, c0, 1, 99, 2.0 / 3.0 },
        { 197, spike, c0, 1, 100, 0.5 },
        { 199, spike, c0, 1, 100, 0.471404521 },
        { 200, spike, c0, 1, 100, 1.0 },
        { 204, spike, c0, 1, 99, 0.75 },
        { 205, spike, c0, 1, 100, 2.0 / 3.0 },
        // spectral: products of spectra, shifts, phase and magnitude rules on pure harmonics
        { 42, cos_quarter, cos_quarter, 1, 0, 0.5625 },
        { 45, c07, c1, 1, 0, 0.3 },
        { 52, cos_quarter, [] (double) { return 0.50390625; }, 1, 512, 0.25 },
        { 57, two_harmonics, c1, 1, 256, 0.75 },
        { 208, [] (double x) { return 0.5 + 0.25 * std::cos (4.0 * kPi * x); }, [] (double) { return 0.1; }, 1, 0, 0.625 },
        { 230, sine_quarter, c1, 1, 0, 0.75 },
        { 241, cos_three_tenths, c1, 1, 0, 0.75 },
        { 248, two_harmonics, c1, 1, 256, 0.625 },
    };
    for (const auto& c : cases)
    {
        // Both curves are rebuilt for each row, so no row depends on what an earlier one left
        // behind.
        const Curve out = math_apply (make (c.a), make (c.b), c.id, c.p);
        // Stops before the indexed read below if the result has the wrong length.
        ASSERT_EQ (out.size(), size_t (kCurvePoints));
        EXPECT_NEAR (out[size_t (c.index)], c.expected, c.tolerance) << "id " << c.id << " at " << c.index;
    }
}

// Each row picks the B for which its operation should change nothing, so the result can be
// compared with A and no formula has to be repeated here.
TEST (CurveMath, IdentitiesOfTheOperations)
{
    // Harmonics 1 and 3 around 0.5 stay within 0.1 to 0.9, so clipping cannot hide a difference,
    // and an operation that alters gain, phase or time would visibly change the curve.
    const Curve a = make ([] (double x) { return 0.5 + 0.3 * std::sin (2 * kPi * x) + 0.1 * std::cos (6 * kPi * x); });
    const struct
    {
        int id;
        Curve b;
        float p;
        // Zero demands the identical value, for operations that should hand A back untouched. The
        // 2e-6 rows act on the spectrum, and going there and back leaves rounding behind.
        double tolerance;
    } identities[] = {
        { 270, constant (1.0f), 1, 0.0 },        // times 1
        { 1, constant (0.5f), 1, 0.0 },          // centred add of the middle
        { 4, constant (0.5f), 1, 0.0 },          // phase 0, no resampling
        { 5, constant (0.3f), 1, 0.0 },          // constant speed
        { 62, a, 1, 1e-7 },                      // average with itself
        { 66, constant (0.0f), 1, 1e-7 },        // screen with black
        { 44, constant (0.5f), 1, 2e-6 },        // harmonic gain 1
        { 210, constant (1.0f), 1, 2e-6 },       // brick-wall at bin 1024
        { 230, constant (0.0f), 1, 2e-6 },       // no phase flattening
        { 45, constant (0.5f), 1, 2e-6 },        // phase turn 0
        { 57, constant (0.5f), 1, 2e-6 },        // even and odd at gain 1
        { 264, constant (0.0f), 1, 2e-6 },       // no bin reversal
    };
    for (const auto& c : identities)
    {
        const Curve out = math_apply (a, c.b, c.id, c.p);
        // The odd step visits even and odd points alike, 293 in all.
        for (int i = 0; i < kCurvePoints; i += 7)
            ASSERT_NEAR (out[size_t (i)], a[size_t (i)], c.tolerance) << "id " << c.id << " at " << i;
    }

    // Spectral mask with nothing let through: flat at the middle.
    for (float v : math_apply (a, constant (0.0f), 47, 1))
        ASSERT_NEAR (v, 0.5f, 1e-6f);
    // Quantize: b = 0 leaves only 0 and 1, b = 1 steps of 1/256.
    for (float v : math_apply (a, constant (0.0f), 24, 1))
        ASSERT_TRUE (v == 0.0f || v == 1.0f);
    // Scaling a float by 256 is exact here, so a value on the 1/256 grid becomes a whole number
    // with no rounding of its own.
    for (float v : math_apply (a, constant (1.0f), 24, 1))
        ASSERT_FLOAT_EQ (v * 256.0f, std::round (v * 256.0f));
    // Crush floor with b = 1: steps of 1/2.
    for (float v : math_apply (a, constant (1.0f), 125, 1))
        ASSERT_TRUE (v == 0.0f || v == 0.5f || v == 1.0f);
    // Fold, wrap and Chebyshev with B all zero copy A.
    for (int id : { 19, 20, 25 })
        EXPECT_EQ (math_apply (a, constant (0.0f), id, 1), a) << id;
}

// A is 0.51 so that u is only 0.02. With a divisor as small as 1/16 a larger u would leave the
// range: 0.4 would give 6.4, and the clipped result would no longer reveal the divisor.
TEST (CurveMath, SafeDivideMeetsTheMiddleOfBWithoutDividingByZero)
{
    // A rising B crosses 0.5 exactly at x = 0.5: the divisor there is +1/16.
    const Curve out = math_apply (constant (0.51f), make (ramp), 10, 1);
    // At the middle v is 0 and 1/16 takes its place: 0.02 / 0.0625 = 0.32, which maps to 0.66.
    EXPECT_NEAR (out[1024], 0.5 + 0.5 * (0.02 / 0.0625), 1e-6);
    // Here v is -1, far enough from zero to be used as it is, and the result is 0.49.
    EXPECT_NEAR (out[0], 0.5 + 0.5 * (0.02 / -1.0), 1e-6);
}

// Every runnable id gets three rounds: two smooth curves, a smooth curve against a constant, and
// two noisy curves. An operation may either return a valid curve or refuse with one of the listed
// messages.
TEST (CurveMath, EveryOperationGivesACurveInRangeOrAListedMessage)
{
    const std::set<std::string> listed = { "MATH resultat non fini", "MATH integrale invalide" };
    std::mt19937 rng (1234);
    std::uniform_real_distribution<float> param (0.0f, 12.0f);
    // Starts at 1 because id 0 is refused as an operation.
    for (int id = 1; id < SORBEL_kCurveOperationCount; ++id)
        for (int round = 0; round < 3; ++round)
        {
            const Curve a = random_curve (rng, round == 2);
            // Only round 1 uses the constant, so its value is 1/3. Noise is added to A and B
            // together, in round 2.
            const Curve b = round == 1 ? constant (float (round) / 3.0f) : random_curve (rng, round == 2);
            Curve out;
            // The power is drawn inside the lambda, before math_apply runs, so a refusal uses up
            // the same number of draws as a success. If it throws, out stays empty and the checks
            // below are skipped.
            const std::string msg = message_of ([&] { out = math_apply (a, b, id, param (rng)); });
            if (! msg.empty())
            {
                EXPECT_TRUE (listed.count (msg)) << id << ": " << msg;
                continue;
            }
            ASSERT_EQ (out.size(), size_t (kCurvePoints)) << id;
            // Written as two comparisons that must both hold, which also rejects a NaN.
            for (float v : out)
                ASSERT_TRUE (v >= 0.0f && v <= 1.0f) << id;
        }
}

// Covers ids just outside the table, wrong lengths, non-finite inputs, and finite inputs that
// overflow on the way. The messages are compared in full, so a change of wording in the library
// has to be repeated here.
TEST (CurveMath, RefusalsCarryTheirMessages)
{
    const Curve a = constant (0.5f);
    // A single NaN in the interior shows that all points are examined, not just the ends.
    Curve nan_curve = a;
    nan_curve[77] = std::nanf ("");
    // The 1e38 row passes the check on its inputs and fails on its result, hence a different
    // message from the NaN row. In the 1e30 row one point is lowered to 0.5, so B is not the
    // constant speed that leaves A unchanged. math_read gives the same message for a bad table and
    // for a bad phase.
    const struct
    {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        { [&] { math_apply (a, a, 0, 1); }, "MATH operation invalide" },
        { [&] { math_apply (a, a, 314, 1); }, "MATH operation invalide" },
        { [&] { math_apply (Curve (2048, 0.5f), a, 1, 1); }, "MATH operation invalide" },
        { [&] { math_apply (a, nan_curve, 1, 1); }, "MATH valeur non finie" },
        { [&] { Curve b = constant (1e30f); b[0] = 0.5f; math_apply (a, b, 5, 1); }, "MATH integrale invalide" },
        { [&] { math_apply (constant (0.7f), constant (1e38f), 18, 1); }, "MATH resultat non fini" },
        { [&] { math_nonlinear_value (0.5, 0.5, 26); }, "MATH nonlineaire inconnue" },
        { [&] { Curve c (100); math_close_curve (c); }, "MATH close size invalid" },
        { [&] { Curve c (100); math_normalize_curve (c); }, "MATH normalize size invalid" },
        { [&] { Curve c = nan_curve; math_normalize_curve (c); }, "MATH normalize non-finite value" },
        { [&] { math_read (Curve (10), 0.5); }, "MATH table/phase invalide" },
        { [&] { math_read (a, std::nan ("")); }, "MATH table/phase invalide" },
    };
    // A mismatch is recorded without stopping, so the remaining refusals are still tried.
    for (const auto& c : cases)
        EXPECT_EQ (message_of (c.call), c.message);
}

// Closing removes the gap between points 0 and 2047 with a straight tilt and then copies point 0
// into point 2048. Normalizing widens a curve about the centre of its range, with limited gain.
TEST (CurveMath, CloseTiltsTheCycleShutAndNormalizeFillsTheRange)
{
    // Already closed: only the last point is set.
    Curve closed = make (sine_quarter);
    // Point 2047 decides whether the cycle is closed, so this curve needs no tilt. The 0.9 written
    // next must be ignored as a gap and simply overwritten.
    closed[2047] = closed[0];
    closed[2048] = 0.9f;
    Curve c = closed;
    math_close_curve (c);
    Curve expected = closed;
    expected[2048] = closed[0];
    EXPECT_EQ (c, expected);

    // A curve inside 0..1 is only tilted: its end meets its start.
    Curve tilted = make ([] (double x) { return 0.2 + 0.5 * x; });
    // The gap is 0.5 x 2047 / 2048, and each point loses its share i / 2047 of it. At index 1000
    // that is 0.2441, exactly what the slope had added, so the whole curve lies flat at 0.2 with
    // no rescaling.
    math_close_curve (tilted);
    EXPECT_NEAR (tilted[0], 0.2f, 1e-7f);
    EXPECT_NEAR (tilted[1000], 0.2f, 1e-6f);
    EXPECT_EQ (tilted[2047], tilted[0]);
    EXPECT_EQ (tilted[2048], tilted[0]);

    // One leaving 0..1 after the tilt is rescaled into it.
    Curve wide = make ([] (double x) { return std::clamp (0.5 - x + 0.7 * std::sin (2.0 * kPi * x), 0.0, 1.0); });
    // It starts at 0.5 and is clamped to 0 at the end, so the tilt raises later points by up to
    // 0.5. At x = 0.2 the value 0.966 becomes about 1.066, which forces the rescale.
    math_close_curve (wide);
    for (float v : wide)
        ASSERT_TRUE (v >= 0.0f && v <= 1.0f);
    EXPECT_EQ (wide[2047], wide[0]);

    // With no range to widen, the curve must come back unchanged, with no division by zero.
    Curve flat = constant (0.5f);
    math_normalize_curve (flat);
    EXPECT_EQ (flat, constant (0.5f));
    // Filling 0..1 would take a gain of 20, but 10 is applied. About the centre 0.475 this gives
    // 0.5 - 10 x 0.025 = 0.25 at the start and 0.75 at the end.
    Curve narrow = make ([] (double x) { return 0.45 + 0.05 * x; }); // range 0.05: gain 10
    math_normalize_curve (narrow);
    EXPECT_NEAR (narrow[0], 0.25f, 1e-6f);
    EXPECT_NEAR (narrow[2048], 0.75f, 1e-6f);
    // A range of 0.2 needs a gain of only 5, so this one does reach 0 and 1.
    Curve middle = make ([] (double x) { return 0.4 + 0.2 * x; });
    math_normalize_curve (middle);
    EXPECT_NEAR (middle[0], 0.0f, 1e-6f);
    EXPECT_NEAR (middle[2048], 1.0f, 1e-6f);
}

TEST (CurveMath, ReadWrapsAndNeverReadsTheLastPoint)
{
    Curve c = make (ramp);
    // An absurd value at the last point makes any use of it obvious: the half-way read below would
    // give about 50 instead of 0.5.
    c[2048] = 99.0f;
    EXPECT_FLOAT_EQ (math_read (c, 1.25), 0.25f);
    // A negative phase wraps upwards to 0.25 and is not mirrored to 0.75.
    EXPECT_FLOAT_EQ (math_read (c, -0.75), 0.25f);
    EXPECT_NEAR (math_read (c, 2047.5 / 2048.0), 0.5f * c[2047], 1e-6f) << "blends toward point 0";
}

TEST (CurveMath, BandLimitedFunctionsKeepTheLowHarmonicsAndFoldNoneBack)
{
    // Chebyshev 16 of harmonic 101 puts most of its energy at harmonic 1616, above 1024. The
    // result's harmonics below 1024 are those of the 8192-point evaluation (a quarter of its
    // bins); a point-by-point evaluation folds 1616 back onto bin 432, the result does not (what
    // remains there is the evaluation's own small content).
    const Curve a = make ([] (double x) { return 0.5 + 0.495 * std::sin (2.0 * kPi * 101.0 * x); });
    // The order follows from B as 1 + 15 b: 0 copies A, 2/15 gives the third order used in the
    // point table, and 1 gives the sixteenth.
    const Curve b = constant (1.0f);
    const int id = 25;

    // Four times as many points per cycle put the highest representable harmonic at 4096, so 1616
    // lands on its own bin here. Between curve points math_read interpolates.
    std::vector<double> fine (8192);
    for (int j = 0; j < 8192; ++j)
        fine[size_t (j)] = math_nonlinear_value (math_read (a, j / 8192.0), math_read (b, j / 8192.0), id);
    // A plain sum without scaling, independent of math_fft. A harmonic's value grows with n, which
    // is why the 8192-point bins are divided by 4 before being compared with the 2048-point ones.
    auto dft = [] (const auto& s, int n, int k) {
        std::complex<double> acc;
        for (int j = 0; j < n; ++j)
            acc += double (s[size_t (j)]) * std::polar (1.0, -2.0 * kPi * k * j / n);
        return acc;
    };

    const Curve out = math_apply (a, b, id, 1);
    // An even-order polynomial of a sine yields even multiples of 101, hence 202, 606 and 1010.
    // Bin 432 is where 1616 would fold to, as 2048 - 1616, and 1017 lies close to the upper limit.
    for (int k : { 0, 202, 432, 606, 1010, 1017 })
        EXPECT_LT (std::abs (dft (out, 2048, k) - dft (fine, 8192, k) / 4.0), 0.01) << "harmonic " << k;
    // Guards the test itself: without a strong harmonic up here there would be nothing to fold,
    // and the comparison would prove little.
    EXPECT_GT (std::abs (dft (fine, 8192, 1616)), 1000.0) << "the evaluation's strong harmonic above 1024";

    std::vector<double> pointwise (2048);
    for (int i = 0; i < 2048; ++i)
        pointwise[size_t (i)] = math_nonlinear_value (a[size_t (i)], b[size_t (i)], id);
    // Measured rather than assumed, so that the last check compares the result with the folding a
    // direct evaluation really produces.
    const double folded = std::abs (dft (pointwise, 2048, 432));
    EXPECT_GT (folded, 300.0) << "point by point, 1616 folds onto 432";
    EXPECT_LT (std::abs (dft (out, 2048, 432)), folded / 10.0);
}

// The forward transform is compared with its defining sum, then the inverse must restore the
// input, which also fixes the scaling: none going forward, 1 / n coming back.
TEST (CurveMath, FftMatchesTheDirectTransformAndRefusesOtherLengths)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<double> d (-1.0, 1.0);
    for (int n = 2; n <= 8192; n *= 2)
    {
        std::vector<std::complex<double>> x (static_cast<size_t> (n));
        for (auto& v : x)
            v = { d (rng), d (rng) };
        // The transform works in place, so x is kept as the reference for both the direct sum and
        // the round trip.
        auto y = x;
        math_fft (y, false);
        // Direct transform at a handful of bins (all of them for the short lengths).
        const int step = n <= 64 ? 1 : n / 16 + 1;
        // Each direct bin costs n terms, so long lengths are sampled: 8192 uses a step of 513 and
        // visits 16 bins. The added 1 makes the step odd, so odd bins are covered as well as even
        // ones.
        for (int k = 0; k < n; k += step)
        {
            std::complex<double> acc;
            for (int j = 0; j < n; ++j)
                acc += x[size_t (j)] * std::polar (1.0, -2.0 * kPi * double (k) * j / n);
            // The allowance grows with n because rounding accumulates over more terms and the
            // unscaled bins themselves get larger.
            ASSERT_LT (std::abs (y[size_t (k)] - acc), 1e-9 * n) << n << " bin " << k;
        }
        math_fft (y, true);
        for (int j = 0; j < n; ++j)
            ASSERT_LT (std::abs (y[size_t (j)] - x[size_t (j)]), 1e-12 * n) << n;
    }
    // Length 1 is a power of two but is still refused, so the smallest accepted length is 2. The
    // others are empty or not powers of two, with 8191 just one short of a valid length.
    for (int n : { 0, 1, 3, 6, 1000, 8191 })
    {
        std::vector<std::complex<double>> x (static_cast<size_t> (n));
        EXPECT_EQ (message_of ([&] { math_fft (x, false); }), "MATH FFT taille invalide") << n;
    }
}
