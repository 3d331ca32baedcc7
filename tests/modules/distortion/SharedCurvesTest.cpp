// Voice shapers that share one curve set sound as shapers that each build their own: through
// changes of the shape that some of them miss (a silent voice keeps the curve it last played),
// more such left-behind curves than the set holds (the lean curves take over), and without
// allocating once their room is reserved.
#include "DistortionTestSupport.h"
#include "modules/distortion/SharedCurves.h"
#include "wrappers/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dist_test;

namespace
{
struct Voices
{
    static constexpr int kVoices = 12;
    sorbel::distortion::SharedCurves set;
    std::vector<std::unique_ptr<Vorlo_FX_Distortion>> shared, own;

    explicit Voices (size_t room)
    {
        set.reserve (room);
        for (int v = 0; v < kVoices; ++v)
        {
            shared.push_back (std::make_unique<Vorlo_FX_Distortion> (48000.0f, 0.0f, &tables(), 64));
            own.push_back (std::make_unique<Vorlo_FX_Distortion> (48000.0f, 0.0f, &tables(), 64));
            shared.back()->share_curves (&set);
            shared.back()->reserve_curve_room (room);
            own.back()->reserve_curve_room (room);
        }
    }

    int held() const
    {
        int total = 0;
        for (int k = 0; k < sorbel::distortion::SharedCurves::kCurves; ++k)
            total += set.holders (k);
        return total;
    }
};

// Block b of voice v: a sine with its own pitch and phase, loud enough to fold.
void fill (float* x, int n, int v, int b)
{
    for (int i = 0; i < n; ++i)
        x[i] = 1.6f * std::sin (0.05f * (float) (v + 1) * (float) (b * n + i) + 0.4f * (float) v);
}
}

TEST (SharedCurves, VoicesReadingOneSetSoundAsVoicesWithTheirOwnCurves)
{
    Voices voices (24);
    auto shape = wavy (9, 0.9f);
    std::vector<uint32_t> seen_shared (Voices::kVoices, 0), seen_own (Voices::kVoices, 0);
    uint32_t generation = 1;
    const float one = 1.0f;
    float a[64], b[64];
    int most_lean = 0, most_held = 0;
    long allocations = 0;
    for (int block = 0; block < 80; ++block)
    {
        // The shape moves in most blocks (its controls, bend and repeat); once it grows.
        if (block % 5 != 4)
        {
            ++generation;
            auto& segs = shape->segments_for_edit();
            for (size_t k = 0; k < segs.size(); ++k)
                segs[k].c1 = 0.5f + 0.45f * std::sin (0.3f * (float) block + (float) k);
            shape->ST = 0.3f * std::cos (0.2f * (float) block);
            shape->SP = 1.0f + 0.5f * (float) (block % 3);
        }
        if (block == 40)
            shape = wavy (21, 0.8f);
        // The strength moves between the first and the second half.
        const float strength = block < 40 ? 0.8f : 0.55f;
        sorbel_test::AllocationCounter counter;
        for (int v = 0; v < Voices::kVoices; ++v)
        {
            // Voice v is silent (not called) for a stretch of its own, so it misses changes.
            if (block >= 10 + 3 * v && block < 20 + 4 * v)
                continue;
            const int n = v % 4 == 3 ? 13 : 64; // some calls end inside a crossfade
            fill (a, n, v, block);
            std::copy (a, a + n, b);
            for (auto [shaper, seen, out] : { std::tuple { voices.shared[(size_t) v].get(), &seen_shared[(size_t) v], a },
                                              std::tuple { voices.own[(size_t) v].get(), &seen_own[(size_t) v], b } })
            {
                Vorlo_FX_Distortion::set_changed_mark (shape.get(), *seen != generation ? 1.0f : 0.0f);
                *seen = generation;
                shaper->filter_MONO (out, shape.get(), strength, false, 1.0, &one, 0, 1.3f, &one, 0, true, n, 0.0f);
            }
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (a[i], b[i]) << "block " << block << " voice " << v << " sample " << i;
        }
        allocations += counter.count();
        most_lean = std::max (most_lean, Voices::kVoices - voices.held());
        most_held = std::max (most_held, voices.held());
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_GT (most_lean, 0) << "left-behind curves never outnumbered the set";
    EXPECT_GE (most_held, Voices::kVoices - 1) << "the voices never shared a curve";

    // Every count taken is given back: a leaked or lost one would leave curves held.
    for (auto& shaper : voices.shared)
        shaper->Clear_Buffers();
    EXPECT_EQ (voices.held(), 0);
}

TEST (SharedCurves, ACurveIsBuiltOnceForEveryShaperThatAsksForTheSameValues)
{
    // Equal values give the one curve built; another strength or one bit of a segment changed
    // give another; a curve nobody holds is taken again for its own values; with every curve held
    // and nothing equal, or a shape past the room, the set answers -1 without building.
    sorbel::distortion::SharedCurves set;
    set.reserve (8);
    EXPECT_EQ (set.room(), 8u);
    auto shape = wavy (6, 0.9f), changed = wavy (6, 0.9f);
    changed->segments_for_edit()[3].c2 = std::nextafter (changed->segments()[3].c2, 1.0f);

    const int first = set.acquire (*shape, 0.7f, tables());
    ASSERT_GE (first, 0);
    EXPECT_EQ (set.acquire (*shape, 0.7f, tables()), first);
    Vorlo_FX_Distortion::set_changed_mark (shape.get(), 1.0f); // the mark is not part of the curve
    EXPECT_EQ (set.acquire (*shape, 0.7f, tables()), first);
    EXPECT_EQ (set.holders (first), 3);

    const int stronger = set.acquire (*shape, 0.71f, tables());
    const int other = set.acquire (*changed, 0.7f, tables());
    EXPECT_GE (stronger, 0);
    EXPECT_GE (other, 0);
    EXPECT_NE (stronger, first);
    EXPECT_NE (other, first);
    EXPECT_NE (other, stronger);

    set.release (stronger);
    EXPECT_EQ (set.holders (stronger), 0);
    EXPECT_EQ (set.acquire (*shape, 0.71f, tables()), stronger);

    for (int k = 0; k < sorbel::distortion::SharedCurves::kCurves - 3; ++k)
        EXPECT_GE (set.acquire (*shape, 0.1f + 0.05f * (float) k, tables()), 0);
    EXPECT_EQ (set.acquire (*shape, 0.99f, tables()), -1);

    for (int k = 0; k < 3; ++k)
        set.release (first);
    const auto larger = wavy (9, 0.5f);
    EXPECT_EQ (set.acquire (*larger, 0.7f, tables()), -1);
    auto room = sorbel::distortion::SharedCurves::make_room (9);
    set.offer_room (room);
    EXPECT_EQ (room, nullptr);
    EXPECT_EQ (set.room(), 8u); // one curve of 9 alone
    EXPECT_EQ (set.acquire (*larger, 0.7f, tables()), first);
}
