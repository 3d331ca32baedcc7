// What lies between two window tests: whatever one test left on the screen (a menu, a box, a window
// of its own) or held (a mouse button) would take the next test's input, which then waits on a
// window that never hears it or lands on one that is about to go.
#pragma once

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

namespace sorbel_window
{
// The windows of ours that show, named with their screen bounds; empty when none does.
juce::String showingWindows();

// Releases a mouse button still held, closes the menus and modal components left open and runs the
// message loop until none shows (or `guardMs` of real time passed). What was left: whether a button
// was held and the windows of ours that showed before the closing.
struct Leftovers
{
    bool buttonHeld = false;
    juce::String windows;
};
Leftovers closeWhatWasLeft (juce::uint32 guardMs = 20000);

// At each test's end, closes what the test left; a test that left a button held, or a window that
// still shows once everything left open was closed, fails.
class TestBoundary : public testing::EmptyTestEventListener
{
public:
    void OnTestEnd (const testing::TestInfo& test) override;
};
}
