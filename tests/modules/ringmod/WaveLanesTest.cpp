// The oscillator engine's wave lanes: every (side, voice slot, lane) names a reader of its own,
// and a wave change binds one lane: its readers take the new wave (or the spread's waves), keep
// the pitch they held and take the phases of the loudest lane, and no other lane's reader moves.
#include "modules/ringmod/WaveLanes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

using sorbel::ringmod::kLanes;
using sorbel::ringmod::kVoiceSlots;
using sorbel::ringmod::WaveLanes;
using sorbel::ringmod::WaveTableSet;

namespace
{
// Whole samples (32.32), so a reader's level shifts none of it away.
int64_t position_of (int side, int slot, int lane, int salt) noexcept
{
    return (int64_t) (1 + ((slot * 7 + side * 3 + lane * 5 + salt * 11) % 2000)) << 32;
}

int64_t pitch_of (int side, int slot, int lane) noexcept
{
    return 65536 * (1 + (slot + lane) % 6) + slot * 17 + side * 5;
}

struct Snapshot
{
    int64_t position[2][kVoiceSlots][kLanes];
    int64_t pitch[2][kVoiceSlots][kLanes];

    explicit Snapshot (WaveLanes& lanes)
    {
        for (int side = 0; side < 2; ++side)
            for (int slot = 0; slot < kVoiceSlots; ++slot)
                for (int lane = 0; lane < kLanes; ++lane)
                {
                    position[side][slot][lane] = lanes.reader (side, slot, lane).get_playback_pos();
                    pitch[side][slot][lane] = lanes.reader (side, slot, lane).get_pitch();
                }
    }
};
}

TEST (WaveLanes, EveryReaderIsOneOfItsOwn)
{
    const auto& set = WaveTableSet::builtin (true);
    WaveLanes lanes (set, set.count(), true);
    std::set<const void*> seen;
    for (int side = 0; side < 2; ++side)
        for (int slot = 0; slot < kVoiceSlots; ++slot)
            for (int lane = 0; lane < kLanes; ++lane)
            {
                seen.insert (&lanes.reader (side, slot, lane));
                lanes.reader (side, slot, lane).set_playback_pos (position_of (side, slot, lane, 0));
            }
    ASSERT_EQ (seen.size(), (size_t) (2 * kVoiceSlots * kLanes));
    // The readers fill the one array: the first and last are as far apart as it is long.
    const auto* first = static_cast<const char*> (*seen.begin());
    const auto* last = static_cast<const char*> (*seen.rbegin());
    EXPECT_EQ ((size_t) (last - first), (size_t) (2 * kVoiceSlots * kLanes - 1) * sizeof (rsplold::ResamplerFltPhaseWarp));
    for (int side = 0; side < 2; ++side)
        for (int slot = 0; slot < kVoiceSlots; ++slot)
            for (int lane = 0; lane < kLanes; ++lane)
                ASSERT_EQ (lanes.reader (side, slot, lane).get_playback_pos(), position_of (side, slot, lane, 0))
                    << side << " " << slot << " " << lane;
}

TEST (WaveLanes, ABoundLaneKeepsItsPitchesTakesTheLoudestPhasesAndMovesNoOtherReader)
{
    const auto& set = WaveTableSet::builtin (true);
    struct Case
    {
        bool spread;
        int voices;
    };
    for (const Case c : { Case { false, 0 }, Case { true, 3 }, Case { true, 7 } })
    {
        SCOPED_TRACE (::testing::Message() << "spread " << c.spread << " voices " << c.voices);
        WaveLanes lanes (set, set.count(), true);
        for (int side = 0; side < 2; ++side)
            for (int slot = 0; slot < kVoiceSlots; ++slot)
                for (int lane = 0; lane < kLanes; ++lane)
                    lanes.reader (side, slot, lane).set_pitch (pitch_of (side, slot, lane));

        // Nothing sounds: the first wave's lane comes in at full level.
        const int first = lanes.select (5, c.spread, c.voices);
        ASSERT_GE (first, 0);
        EXPECT_EQ (lanes.lanes[(size_t) first].level, 1.0f);
        for (int side = 0; side < 2; ++side)
            for (int slot = 0; slot < kVoiceSlots; ++slot)
                for (int lane = 0; lane < kLanes; ++lane)
                    lanes.reader (side, slot, lane).set_playback_pos (position_of (side, slot, lane, 1));
        const Snapshot before (lanes);

        const int second = lanes.select (9, c.spread, c.voices);
        ASSERT_GE (second, 0);
        ASSERT_NE (second, first);
        EXPECT_EQ (lanes.lanes[(size_t) second].level, 0.0f); // fades in from the loudest
        for (int slot = 0; slot < kVoiceSlots; ++slot)
            EXPECT_EQ (lanes.wave_of (second, slot), lanes.wave_for (9, c.spread, c.voices, slot)) << slot;
        const Snapshot after (lanes);
        for (int side = 0; side < 2; ++side)
            for (int slot = 0; slot < kVoiceSlots; ++slot)
                for (int lane = 0; lane < kLanes; ++lane)
                {
                    const auto where = ::testing::Message() << side << " " << slot << " " << lane;
                    EXPECT_EQ (after.pitch[side][slot][lane], before.pitch[side][slot][lane]) << where;
                    const int64_t expected = lane == second ? before.position[side][slot][first]
                                                            : before.position[side][slot][lane];
                    EXPECT_EQ (after.position[side][slot][lane], expected) << where;
                }
    }
}
