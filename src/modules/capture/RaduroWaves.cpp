// Raduro 2 waveform frames (formulas and Bezier-built shapes) and their shared mip-mapped tables.
#include "modules/capture/RaduroWaves.h"

#include "dsp/foundation/rsplold/ResamplerFlt.h"
#include "shapes/FastBezier.h"
#include "shapes/ShapeStore.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace sorbel::capture
{
namespace
{
// Builds single-cycle frames by wave number and loads them into mip-mapped tables that callers
// share. make_raduro_frame chooses between two sources: Bezier segments sampled through a shape
// store, or formulas evaluated sample by sample, some of them bent by a shaper. raduro_wave_tables
// runs it for each wave on its first call and keeps the result until the process ends. Building
// Bezier frames needs a fast_Bezier that no other thread is using meanwhile.
constexpr double kPi = 3.14159265358979323846;

// One Bezier segment in shape-file units: start x, start y, two curve controls, end x, end y
// (x 0..64; y and controls 0..100,000 with 50,000 the centre and 50,000/50,000 a straight line).
struct Seg { double a, b, c, d, e, f; };

// Basic shapes 10..17: four saw-like and four square-like cycles. Each starts at x = 0 and ends at
// x = 64 on the value it started with, so the cycle loops without a step.
const std::vector<Seg>& basic_shape (int kind)
{
    // Row 0 is kind 10. Within a row each segment begins at the x and y where the one before it
    // ended, so moving an end point means changing the start of the next segment too. One x unit
    // is 1/64 of the cycle: the steep edge of shape 10, from x = 31 to 33, takes 1/32 of it.
    static const std::vector<Seg> shapes[8] = {
        { // 10: rising saw with a bent ramp
          { 0, 50000, 50000, 50000, 8, 62000 },      { 8, 62000, 60000, 40000, 18, 78000 },
          { 18, 78000, 50000, 50000, 28, 92000 },    { 28, 92000, 30000, 70000, 31, 98500 },
          { 31, 98500, 50000, 50000, 33, 1500 },     { 33, 1500, 70000, 30000, 48, 26000 },
          { 48, 26000, 50000, 50000, 64, 50000 } },
        { // 11: falling saw with a ripple on its ramp
          { 0, 50000, 50000, 50000, 1, 99000 },      { 1, 99000, 20000, 80000, 12, 80000 },
          { 12, 80000, 50000, 50000, 20, 72000 },    { 20, 72000, 80000, 20000, 28, 60000 },
          { 28, 60000, 50000, 50000, 40, 40000 },    { 40, 40000, 20000, 80000, 52, 20000 },
          { 52, 20000, 50000, 50000, 63, 1000 },     { 63, 1000, 50000, 50000, 64, 50000 } },
        { // 12: two rising ramps of different heights per cycle
          { 0, 50000, 50000, 50000, 14, 90000 },     { 14, 90000, 50000, 50000, 16, 30000 },
          { 16, 30000, 70000, 30000, 30, 70000 },    { 30, 70000, 50000, 50000, 32, 10000 },
          { 32, 10000, 50000, 50000, 46, 60000 },    { 46, 60000, 50000, 50000, 48, 20000 },
          { 48, 20000, 30000, 70000, 62, 55000 },    { 62, 55000, 50000, 50000, 64, 50000 } },
        { // 13: long fall, sharp rise, decay back to the centre
          { 0, 49832, 50000, 50000, 39.8618, 1489 }, { 39.8618, 1489, 49842, 100000, 41.7861, 76479 },
          { 41.7861, 76479, 10431, 0, 64, 49832 } },
        { // 14: square whose edges ring
          { 0, 50000, 50000, 50000, 0.5, 99000 },    { 0.5, 99000, 50000, 50000, 2, 90000 },
          { 2, 90000, 50000, 50000, 3.5, 96000 },    { 3.5, 96000, 50000, 50000, 5, 92000 },
          { 5, 92000, 50000, 50000, 8, 94000 },      { 8, 94000, 50000, 50000, 31.5, 94000 },
          { 31.5, 94000, 50000, 50000, 32.5, 1000 }, { 32.5, 1000, 50000, 50000, 34, 10000 },
          { 34, 10000, 50000, 50000, 35.5, 4000 },   { 35.5, 4000, 50000, 50000, 37, 8000 },
          { 37, 8000, 50000, 50000, 40, 6000 },      { 40, 6000, 50000, 50000, 63.5, 6000 },
          { 63.5, 6000, 50000, 50000, 64, 50000 } },
        { // 15: square with sagging tops
          { 0, 50000, 50000, 50000, 2, 98000 },      { 2, 98000, 50000, 50000, 10, 92000 },
          { 10, 92000, 50000, 50000, 20, 86000 },    { 20, 86000, 50000, 50000, 30, 80000 },
          { 30, 80000, 50000, 50000, 34, 2000 },     { 34, 2000, 50000, 50000, 42, 8000 },
          { 42, 8000, 50000, 50000, 52, 14000 },     { 52, 14000, 50000, 50000, 60, 20000 },
          { 60, 20000, 50000, 50000, 62, 30000 },    { 62, 30000, 50000, 50000, 63, 40000 },
          { 63, 40000, 50000, 50000, 64, 50000 } },
        { // 16: square whose halves charge towards their level
          { 0, 50000, 50000, 50000, 1, 70000 },      { 1, 70000, 10000, 90000, 12, 97000 },
          { 12, 97000, 50000, 50000, 24, 99000 },    { 24, 99000, 50000, 50000, 31, 99500 },
          { 31, 99500, 50000, 50000, 32, 30000 },    { 32, 30000, 10000, 90000, 43, 3000 },
          { 43, 3000, 50000, 50000, 55, 1000 },      { 55, 1000, 50000, 50000, 62, 500 },
          { 62, 500, 50000, 50000, 63, 20000 },      { 63, 20000, 50000, 50000, 63.5, 35000 },
          { 63.5, 35000, 50000, 50000, 64, 50000 } },
        { // 17: rounded pulse, high for three eighths of the cycle
          { 0, 50000, 50000, 50000, 1, 97000 },      { 1, 97000, 80000, 100000, 3, 99000 },
          { 3, 99000, 50000, 50000, 23, 98000 },     { 23, 98000, 50000, 50000, 25, 2000 },
          { 25, 2000, 50000, 50000, 63, 3000 },      { 63, 3000, 50000, 50000, 64, 50000 } },
    };
    // A kind outside 10..17 gets the nearest end of the list: 9 gives shape 10 and 20 gives shape
    // 17.
    return shapes[std::clamp (kind - 10, 0, 7)];
}

inline float clamp1 (double x) { return (float) std::clamp (x, -1.0, 1.0); }
// Maps -1..1 to 0..1. The clamp keeps the base from going negative, for which pow with exponent
// 0.25 in shaper_c would return NaN.
inline double unit (double x) { return std::clamp ((1.0 + x) * 0.5, 0.0, 1.0); }
// The four bending shapers of the derived waveforms.
inline float shaper_a (double x) { const double c = unit (x); return clamp1 (2.0 * c * c * c * c - 1.0); }
// Folds the negative half onto the positive one: 0 gives -1, both 0.25 and -0.25 give 0, and both
// ends give 1.
inline float shaper_b (double x) { return clamp1 (2.0 * std::sqrt (std::abs (x)) - 1.0); }
// Pushes values upwards, the opposite of shaper_a: an input of 0 becomes about 0.68 here and
// -0.875 there, while -1 and 1 stay where they are.
inline float shaper_c (double x) { return clamp1 (2.0 * std::pow (unit (x), 0.25) - 1.0); }
// Also folds the sign away, but with a parabola: 0 gives -1, 0.5 gives -0.5, and 1 or -1 gives 1.
inline float shaper_d (double x) { return clamp1 (2.0 * x * x - 1.0); }

// The store is filled anew for each frame, while curves is the caller's and carries over from one
// frame to the next.
std::vector<float> basic_shape_frame (int kind, fast_Bezier& curves)
{
    NIRD_SHAPE_Store store;
    for (const auto& s : basic_shape (kind))
        store.add_segment_abcdef (s.a, s.b, s.c, s.d, s.e, s.f);
    std::vector<float> frame (kRaduroFrameLength);
    for (int i = 0; i < kRaduroFrameLength; ++i)
    {
        // Positions run from 0 to just below 1. The end point is left out because it equals the
        // start, and a looped frame would otherwise play that value twice.
        const float y = store.get_value_at_X_Position ((float) i / (float) kRaduroFrameLength, &curves);
        const float a = clamp1 (2.0 * y - 1.0);
        // Squares the level but keeps its sign, so quiet parts shrink and full scale stays put: y
        // = 0.75 gives a = 0.5 and a stored 0.25, y = 0.25 gives -0.25.
        frame[(size_t) i] = a * std::abs (a);
    }
    return frame;
}

// One cycle spans i = 0..2047. That length is written into the divisors and pulse limits here, not
// taken from kRaduroFrameLength, so a change of frame length must be made in both places. The base
// waves are all worked out on each call before the switch selects one.
double wave_sample (int k, int i)
{
    const double th = kPi * i / 2048.0;
    const double sin2 = std::sin (2.0 * th);
    // Rises from -1 at i = 0 to 1 at i = 1024, then falls back; i = 1536 gives t = 2 and so
    // returns 0.
    const double tri = [&] { const double t = -1.0 + i / 512.0; return t <= 1.0 ? t : 2.0 - t; }();
    // Climbs slowly, then steeply, from -1 towards 1; halfway, at i = 1024, it has only reached
    // about -0.73. The root has no guard, so i above 2048 would give NaN.
    const double logw = [&] { const double s = i / 2048.0; return 1.0 - 2.0 * std::sqrt (1.0 - s * s); }();
    // A half ellipse, -1 at i = 0 and 1 at i = 1024. The max keeps the root's argument from going
    // below zero.
    const double ell = [&] { const double s = -1.0 + i / 1024.0; return 2.0 * std::sqrt (std::max (0.0, 1.0 - s * s)) - 1.0; }();
    const double saw = -1.0 + i / 1024.0;
    // m counts half cycles per frame. With a whole m each factor is zero at i = 0 and at i = 2048,
    // so the products below loop without a jump even when their m values add up to an odd number,
    // as in case 8.
    const auto s = [&] (double m) { return std::sin (m * th); };
    switch (k)
    {
        case 0: return sin2;
        case 1: return shaper_a (sin2);
        case 2: return shaper_c (sin2);
        case 3: return tri;
        case 4: return shaper_a (tri);
        case 5: return shaper_c (tri);
        case 6: return s (1) * s (1) * s (2);
        case 7: return s (1) * s (2) * s (4);
        case 8: return s (1) * s (1) * s (5);
        case 9: return s (3) * s (3) * s (2);
        case 10: return s (5) * s (5) * s (2);
        case 11: return s (4) * s (4) * s (3);
        case 12: return s (1) * s (3) * s (5);
        case 13: return s (1) * s (3) * s (7);
        case 14: return s (1) * s (3) * s (8);
        case 15: return logw;
        case 16: return shaper_a (logw);
        case 17: return shaper_b (logw);
        case 18: return ell;
        case 19: return shaper_a (ell);
        case 20: return shaper_d (ell);
        case 21: return saw;
        case 22: return shaper_d (saw);
        case 23: return shaper_c (saw);
        // The pulses stay high for 1/2, 1/4 and 1/8 of the cycle here, and for 1/16, 1/32, 1/64
        // and 1/512 in cases 35 to 38. The narrower the pulse, the closer the frame's mean lies to
        // -1.
        case 28: return i < 1024 ? 1.0 : -1.0;
        case 29: return i < 512 ? 1.0 : -1.0;
        case 30: return i < 256 ? 1.0 : -1.0;
        case 35: return i < 128 ? 1.0 : -1.0;
        case 36: return i < 64 ? 1.0 : -1.0;
        case 37: return i < 32 ? 1.0 : -1.0;
        case 38: return i < 4 ? 1.0 : -1.0;
        // Numbers without a formula give silence. 24..27 and 31..34 would land here too, but
        // make_raduro_frame takes them out first.
        default: return 0.0;
    }
}
}

// The two Bezier ranges join into one run of shape kinds: k = 27 gives kind 13 and k = 31 gives
// kind 14. curves is used only for these waves.
std::vector<float> make_raduro_frame (int k, fast_Bezier& curves)
{
    if (k >= 24 && k <= 27)
        return basic_shape_frame (k - 14, curves); // "Saw 4" .. "Saw 7": shapes 10..13
    if (k >= 31 && k <= 34)
        return basic_shape_frame (k - 17, curves); // "Squ 4" .. "Squ 7": shapes 14..17
    std::vector<float> frame (kRaduroFrameLength);
    for (int i = 0; i < kRaduroFrameLength; ++i)
        frame[(size_t) i] = (float) wave_sample (k, i);
    return frame;
}

const RaduroWaveTables& raduro_wave_tables (fast_Bezier* curves)
{
    // The static is initialised once, by the first caller, and threads arriving meanwhile wait for
    // it. That call allocates and computes the whole set; curves matters only then, and later
    // arguments are ignored.
    static const auto tables = [curves] {
        // Curve reads write the tables' lookup cache, so the build reads through a copy of its own.
        auto own = curves != nullptr ? std::make_unique<fast_Bezier> (*curves) : std::make_unique<fast_Bezier>();
        auto t = std::make_unique<RaduroWaveTables>();
        for (int k = 0; k < kRaduroWaves; ++k)
        {
            // The table index is the wave number given to make_raduro_frame, so renumbering a wave
            // there moves its table as well.
            auto& table = t->tables[(size_t) k];
            const auto frame = make_raduro_frame (k, *own);
            table._loop_flag = true;
            table.init_sample (kRaduroFrameLength, 80, 80, 12, rsplold::ResamplerFlt::_fir_mip_map_coef_arr, 81);
            table.fill_sample (frame.data(), kRaduroFrameLength);
        }
        return t;
    }();
    return *tables;
}
}
