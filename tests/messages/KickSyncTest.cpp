// The kick-sync capture: feeding and completion.
#include "messages/KickSync.h"

#include <gtest/gtest.h>

#include <vector>

TEST (KickSync, FeedFillsPeaksUntilTheCompletingFeed)
{
    KICK_SYNC_str capture (44100.0);
    EXPECT_EQ (capture.capacity, 13230);
    EXPECT_EQ (capture.window, 8820);

    std::vector<float> kick (13000, 0.25f), out (13000, -0.5f), loud (1000, 0.9f);
    EXPECT_FALSE (capture.KICK_SYNC_feed (kick.data(), kick.data(), out.data(), out.data(), 13000));
    EXPECT_TRUE (capture.started);
    EXPECT_FLOAT_EQ (capture.kick_l_peak, 0.25f);
    EXPECT_FLOAT_EQ (capture.output_r_peak, 0.5f);

    // The completing feed stores what fits, drops the rest and leaves the peaks alone.
    EXPECT_TRUE (capture.KICK_SYNC_feed (loud.data(), loud.data(), loud.data(), loud.data(), 1000));
    EXPECT_EQ (capture.write_position, 14000);
    EXPECT_FLOAT_EQ (capture.kick_l[13229], 0.9f);
    EXPECT_FLOAT_EQ (capture.kick_l_peak, 0.25f);
    EXPECT_TRUE (capture.KICK_SYNC_feed (loud.data(), loud.data(), loud.data(), loud.data(), 1000));
    EXPECT_EQ (capture.write_position, 14000);
}
