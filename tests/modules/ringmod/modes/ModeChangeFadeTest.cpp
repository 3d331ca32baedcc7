// A change of "WARP" mode or of "WS ON" while a note plays: the old sound crossfades into the
// plain tone, the mode switches there, and the plain tone crossfades into the new sound, each
// half over 10 ms. Ring modulation by a constant 0.5 is silence, so its fades show as the level
// of the plain tone rising or falling.
#include "../core/CoreRig.h"

#include <gtest/gtest.h>

using namespace core_test;
using ringmod_test::Driver;

namespace
{
constexpr int kAt = 9600;    // the change, on a block boundary
constexpr int kHalf = 480;   // 10 ms at 48 kHz

struct Setting { int mode; bool on; };

std::vector<float> play (NIRD_SHAPE_Store* shape, Setting from, Setting to)
{
    Driver d (&shape_test::tables());
    d.args.unison_count = 2;
    d.args.shaper_shape = shape;
    d.args.shaper_st = 1.0f;
    d.args.warp_mode = from.mode;
    d.args.shaper_on = from.on;
    d.press (57);
    while ((int) d.left.size() < kAt)
        d.block (64);
    d.args.warp_mode = to.mode;
    d.args.shaper_on = to.on;
    while ((int) d.left.size() < kAt + 4 * kHalf)
        d.block (64);
    return d.left;
}

double rms_of (const std::vector<float>& x, int begin, int end)
{
    double s = 0.0;
    for (int i = begin; i < end; ++i)
        s += (double) x[(size_t) i] * x[(size_t) i];
    return std::sqrt (s / (double) (end - begin));
}

double rms_difference (const std::vector<float>& a, const std::vector<float>& b, int begin, int end)
{
    double s = 0.0;
    for (int i = begin; i < end; ++i)
        s += ((double) a[(size_t) i] - b[(size_t) i]) * ((double) a[(size_t) i] - b[(size_t) i]);
    return std::sqrt (s / (double) (end - begin));
}
}

TEST (ModeChangeFade, ChangesCrossfadeThroughThePlainTone)
{
    auto silent = constant (0.5f);
    auto tri = triangle();
    const auto plain = play (silent.get(), { 0, false }, { 0, false });
    const double full = rms_of (plain, kAt, kAt + 2 * kHalf);
    ASSERT_GT (full, 0.05);

    // Level relative to the plain tone in a window starting `from` samples after the change.
    auto level = [&] (const std::vector<float>& x, int from, int length = 96) {
        return rms_of (x, kAt + from, kAt + from + length) / rms_of (plain, kAt + from, kAt + from + length);
    };

    {
        // Core off: the silent ring modulation's level falls to the plain tone's over the first
        // half; from then on the output is the plain tone itself.
        const auto x = play (silent.get(), { 4, true }, { 0, false });
        EXPECT_LT (level (x, 0), 0.25);
        EXPECT_GT (level (x, 200), 0.3);
        EXPECT_LT (level (x, 200), 0.7);
        EXPECT_LT (rms_difference (x, plain, kAt + kHalf + 64, kAt + 4 * kHalf), 1e-4 * full);
    }
    {
        // Core on: the plain tone fades out into the silence over the second half alone.
        const auto x = play (silent.get(), { 0, false }, { 4, true });
        EXPECT_GT (level (x, 0), 0.75);
        EXPECT_GT (level (x, 200), 0.3);
        EXPECT_LT (level (x, 200), 0.7);
        EXPECT_LT (rms_of (x, kAt + kHalf + 64, kAt + 4 * kHalf), 1e-3 * full);
    }
    {
        // Mode 4 to mode 6: both halves, the switch made where the plain tone alone sounds.
        const auto x = play (tri.get(), { 4, true }, { 6, true });
        const auto y = play (tri.get(), { 6, true }, { 6, true });
        EXPECT_LT (rms_difference (x, plain, kAt + kHalf - 32, kAt + kHalf + 32), 0.1 * full);
        EXPECT_GT (rms_difference (x, plain, kAt - 128, kAt), 0.2 * full);
        EXPECT_GT (rms_difference (y, plain, kAt + 3 * kHalf, kAt + 4 * kHalf), 0.2 * full);
        EXPECT_NEAR (rms_of (x, kAt + 3 * kHalf, kAt + 4 * kHalf), rms_of (y, kAt + 3 * kHalf, kAt + 4 * kHalf), 0.1 * full);
        EXPECT_LT (ringmod_test::largest_step (x, (size_t) kAt - 64, (size_t) (kAt + 3 * kHalf)),
                   1.5f * ringmod_test::largest_step (plain, (size_t) kAt - 64, (size_t) (kAt + 3 * kHalf))
                       + ringmod_test::largest_step (y, (size_t) kAt - 64, (size_t) (kAt + 3 * kHalf)));
    }
}
