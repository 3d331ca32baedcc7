// What lies between two window tests: whatever one test left on the screen (a menu, a box, a window
// of its own) or held (a mouse button) would take the next test's input, which then waits on a
// window that never hears it or lands on one that is about to go.
#pragma once

#include <gtest/gtest.h>

namespace sorbel_window
{
// At each test's end: releases a button still held, closes the menus and modal components left
// open, and runs the message loop until no window of ours shows; a test that left a window showing
// past that, or a button held, fails.
class TestBoundary : public testing::EmptyTestEventListener
{
public:
    void OnTestEnd (const testing::TestInfo& test) override;
};
}
