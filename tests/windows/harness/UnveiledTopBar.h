// The session's top bar at 1000 x 31 with the start veil gone, for tests that probe its colours.
#pragma once

#include "gui/topbar/NIRD_GUI_PRESET.h"
#include "windows/harness/WindowSession.h"

#include <gtest/gtest.h>

namespace sorbel_window
{
inline NIRD_GUI_PRESET& unveiledBar (WindowSession& s)
{
    s.editor().setSize (1000, 618);
    pump (50);
    // The main component hands its fade to the bar while the fade lasts; both end here.
    s.main().veil_level = 0.0f;
    auto& bar = *s.main().top_bar();
    bar.veil_level = 0.0f;
    pump (20);
    EXPECT_EQ (bar.getBounds(), juce::Rectangle<int> (0, 0, 1000, 31));
    EXPECT_EQ (bar.veil_level, 0.0f);
    return bar;
}
}
