// The harness's input as the other window tests rely on it: a move, with or without the button
// held, returns only once the component has handled the motion there, so what a test reads after a
// drag step is what the component made of that step; input aimed at a window that has only just
// been asked to show lands in it, not on what lay there before.
#include "windows/harness/Menus.h"
#include "windows/harness/OwnWindow.h"
#include "windows/harness/TestBoundary.h"
#include "windows/harness/WindowSession.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace sorbel_window;

// Records where it was told the pointer went (in screen coordinates) and the interface clock's time
// then, and draws a dot there.
struct TracePad : juce::Component
{
    void mouseMove (const juce::MouseEvent& e) override { seen (e); }
    void mouseDrag (const juce::MouseEvent& e) override { seen (e); }
    void seen (const juce::MouseEvent& e)
    {
        handled.push_back (e.getScreenPosition());
        handledAt.push_back (VirtualClock::now());
        repaint();
    }
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::black);
        g.setColour (juce::Colours::orange);
        for (const auto p : handled)
        {
            const auto local = getLocalPoint (nullptr, p);
            g.fillEllipse ((float) local.x - 3.0f, (float) local.y - 3.0f, 6.0f, 6.0f);
        }
    }
    std::vector<juce::Point<int>> handled;
    std::vector<juce::uint32> handledAt;
};
}

TEST (PointerHarnessWindow, AMoveReturnsOnceTheComponentHasHandledItsMotion)
{
    VirtualClock clock (1000);
    TracePad pad;
    pad.setSize (400, 300);
    OwnWindow window ("Pointer", pad, { 80, 80 });
    // The window manager maps and places the window in its own time: the move waits for it.
    movePointer (pad, { 200, 150 });
    ASSERT_TRUE (window.keepsItsSize()) << "the window shows the pad at " << pad.getLocalBounds().toString();
    ASSERT_FALSE (pad.handled.empty());
    pad.handled.clear();
    pump (50);

    // Plain moves, then a drag in steps: after each, the last motion handled is the one asked for,
    // and it was handled before the move let the clock go on (a wait that returned early would leave
    // the motion to the message pump that follows it, at a later time).
    for (int k = 0; k < 6; ++k)
    {
        const juce::Point<int> at { 40 + 50 * k, 60 + 10 * k };
        const auto asked = VirtualClock::now();
        movePointer (pad, at);
        ASSERT_FALSE (pad.handled.empty());
        EXPECT_EQ (pad.handled.back(), pad.localPointToGlobal (at)) << "move " << k;
        EXPECT_EQ (pad.handledAt.back(), asked) << "move " << k;
    }
    press (pad, { 40, 200 });
    for (int k = 1; k <= 8; ++k)
    {
        const juce::Point<int> at { 40 + 40 * k, 200 - 8 * k };
        const auto asked = VirtualClock::now();
        movePointer (pad, at);
        EXPECT_EQ (pad.handled.back(), pad.localPointToGlobal (at)) << "drag step " << k;
        EXPECT_EQ (pad.handledAt.back(), asked) << "drag step " << k;
    }
    release();
    pump (20);
    const auto image = snapshot (pad, "pointer-harness-trace");
    // The last dot of the drag is drawn where the drag ended.
    EXPECT_EQ (image.getPixelAt (360, 136), juce::Colours::orange);
    EXPECT_EQ (image.getPixelAt (10, 10), juce::Colours::black);
}

TEST (PointerHarnessWindow, InputForAWindowJustAskedToShowLandsInIt)
{
    VirtualClock clock (1000);
    // A click on a button of a window the window manager has not mapped yet.
    juce::TextButton button ("press");
    button.setSize (300, 200);
    int clicks = 0;
    button.onClick = [&clicks] { ++clicks; };
    {
        OwnWindow shown ("Input", button, { 300, 200 });
        click (button, { 150, 100 });
        EXPECT_TRUE (shown.keepsItsSize());
        EXPECT_EQ (clicks, 1);
    }

    // Keys for a text field clicked in its new window: each waits until the field has the focus
    // (the window manager hands the window the server's focus in its own time) and lands in it.
    juce::TextEditor field;
    field.setSize (300, 40);
    OwnWindow shown ("Input", field, { 300, 200 });
    click (field, { 150, 20 });
    EXPECT_TRUE (shown.keepsItsSize());
    keys (field, { "a", "shift+b", "minus", "3" });
    EXPECT_EQ (field.getText(), "aB-3");
    keys (field, { "BackSpace" });
    EXPECT_EQ (field.getText(), "aB-");
}

// What one test leaves open is closed before the next begins: a menu still open and a button still
// held would take the next test's first input.
TEST (PointerHarnessWindow, WhatATestLeavesOpenOrHeldIsClosedBeforeTheNext)
{
    VirtualClock clock (1000);
    juce::Component pad;
    pad.setSize (300, 200);
    OwnWindow shown ("Left", pad, { 300, 200 });
    press (pad, { 150, 100 });
    juce::PopupMenu menu;
    menu.addItem (1, "One");
    menu.addItem (2, "Two");
    int answered = -1;
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&pad), [&answered] (int id) { answered = id; });
    ASSERT_TRUE (awaitState ([] { return menuWindows() == 1; })) << "the menu never showed";

    const auto left = closeWhatWasLeft();
    EXPECT_TRUE (left.buttonHeld);
    EXPECT_TRUE (left.windows.contains ("\"menu\"")) << left.windows;
    EXPECT_TRUE (left.windows.contains ("\"Left\"")) << left.windows;
    EXPECT_EQ (menuWindows(), 0);
    EXPECT_FALSE (juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown());
    EXPECT_FALSE (juce::Desktop::getInstance().getMainMouseSource().isDragging());
    EXPECT_TRUE (awaitState ([&answered] { return answered != -1; })) << "the menu never answered";
    EXPECT_EQ (answered, 0) << "the menu was dismissed without a choice";
    // The test's own window stays: only what was left open goes.
    EXPECT_TRUE (shown.window.isShowing());
}
