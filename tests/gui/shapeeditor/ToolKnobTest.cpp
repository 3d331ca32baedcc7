// The tool panel's knob and role badge: drags with the end-stop anchor, the wheel, double click,
// the round hit area, the end-stop refresh, and the badge's ids.
#include "gui/shapeeditor/ToolKnob.h"
#include "support/ManualUiClock.h"

#include <gtest/gtest.h>

namespace
{
// Hosts a knob on a record owned by the parent and keeps the knob's messages in order: 1 for a
// press, 0 for a change of value, 2 for the end of a gesture. Tests call the knob's input methods
// directly, then compare the record's value with the messages. Where time matters they set a
// manual clock and call the timer callback themselves. The last test leaves this parent aside and
// checks how a badge translates the same three messages.
struct KnobParent : juce::Component
{
    KnobParent()
    {
        knob.SG_GUI_Current = &record;
        addAndMakeVisible (knob);
        knob.setBounds (0, 0, 100, 100);
    }
    // The record is a member of this parent, so the knob lets go of it before the members are
    // destroyed.
    ~KnobParent() override { knob.SG_GUI_Current = nullptr; }
    void handleCommandMessage (int id) override { got.push_back (id); }
    std::vector<int> messages()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        auto out = got;
        got.clear();
        return out;
    }
    SG_GUI_KNOB_RECORD record;
    NIRD_SG_KNOB knob;
    std::vector<int> got;
};
}

// Dragging down lowers the value by 0.0068 a pixel. At -200 the sum would be 1.86, so the value
// stops at 1 and the drag is anchored there: -190 then gives 0.932, where the old anchor would
// still give more than 1. The five drags make the five 0 messages.
TEST (ToolKnob, DragsMoveByTheirPixelRateAndReanchorAtTheEndStops)
{
    KnobParent p;
    p.record.Value = 0.5f;
    p.knob.press();
    p.knob.stopTimer(); // the end-stop refresh is the next test's
    p.knob.drag_to (1);
    EXPECT_NEAR (p.record.Value, 0.4932f, 1e-6f);
    p.knob.drag_to (-200);
    EXPECT_FLOAT_EQ (p.record.Value, 1.0f);
    // Turning back answers at once: 10 pixels down from the end stop.
    p.knob.drag_to (-190);
    EXPECT_NEAR (p.record.Value, 1.0f - 10 * NIRD_SG_KNOB::kPerPixel, 1e-5f);
    p.knob.drag_to (400);
    EXPECT_FLOAT_EQ (p.record.Value, 0.0f);
    p.knob.drag_to (399);
    EXPECT_NEAR (p.record.Value, NIRD_SG_KNOB::kPerPixel, 1e-5f);
    p.knob.release();
    const auto m = p.messages();
    EXPECT_EQ (m.front(), 1);
    EXPECT_EQ (m.back(), 2);
    EXPECT_EQ (std::count (m.begin(), m.end(), 0), 5);
    EXPECT_FALSE (p.knob.isTimerRunning());
}

TEST (ToolKnob, HeldAtAnEndStopItKeepsReportingNearTheStop)
{
    sorbel_test::ManualUiClock clock (1000);
    KnobParent p;
    p.record.Value = 0.9f;
    p.knob.press();
    p.knob.stopTimer(); // ticked by hand
    p.knob.drag_to (-100);
    // Drops the messages of the press and the drag, leaving one 0 for each tick below.
    p.messages();
    for (int i = 0; i < 3; ++i)
    {
        clock.now += 5;
        p.knob.timerCallback();
        EXPECT_GE (p.record.Value, 0.999995f);
        EXPECT_LE (p.record.Value, 1.0f);
    }
    EXPECT_EQ (p.messages(), (std::vector<int> { 0, 0, 0 }));
    p.knob.release();
}

// A wheel delta of 0.1 moves the value by 0.05; the second flag reverses the step and the third
// cuts it to a tenth. The disabled call sends nothing, hence three messages for four calls.
TEST (ToolKnob, TheWheelStepsOnlyWhenEnabledAndEndsAfterItsActivityDecays)
{
    sorbel_test::ManualUiClock clock (1000);
    KnobParent p;
    p.record.Value = 0.5f;
    p.knob.wheel (0.1f, false, false);
    EXPECT_FLOAT_EQ (p.record.Value, 0.5f);
    p.knob.Wheel_Enabled = true;
    p.knob.wheel (0.1f, false, false);
    EXPECT_FLOAT_EQ (p.record.Value, 0.55f);
    p.knob.wheel (0.1f, false, true);
    EXPECT_FLOAT_EQ (p.record.Value, 0.555f);
    p.knob.wheel (0.1f, true, false);
    EXPECT_FLOAT_EQ (p.record.Value, 0.505f);
    EXPECT_EQ (p.messages(), (std::vector<int> { 0, 0, 0 }));
    // Starts the elapsed time at the clock's present value, so the first tick sees exactly 200 ms.
    // That leaves the gesture open; the next 100 ms end it.
    p.knob.Previous_Tick = clock.now;
    clock.now += 200; // 0.86 of activity gone
    p.knob.timerCallback();
    EXPECT_TRUE (p.messages().empty());
    clock.now += 100;
    p.knob.timerCallback();
    EXPECT_EQ (p.messages(), (std::vector<int> { 2 }));
    EXPECT_FALSE (p.knob.isTimerRunning());
}

TEST (ToolKnob, DoubleClickRestoresTheDefaultAndOnlyTheRoundFaceTakesPresses)
{
    KnobParent p;
    p.record.Value = 0.2f;
    p.record.Default = 0.5f;
    p.knob.double_click();
    EXPECT_FLOAT_EQ (p.record.Value, 0.5f);
    EXPECT_EQ (p.messages(), (std::vector<int> { 0 }));
    EXPECT_TRUE (p.knob.hitTest (50, 50));
    // The face is centred on 50, 50 and its edge lies between 29 and 30 pixels out.
    EXPECT_TRUE (p.knob.hitTest (50 + 29, 50));
    EXPECT_FALSE (p.knob.hitTest (50 + 30, 50));
    EXPECT_FALSE (p.knob.hitTest (2, 2));
}

TEST (ToolKnob, TheBadgeTurnsKnobMessagesIntoItsIds)
{
    struct Owner : juce::Component
    {
        void handleCommandMessage (int id) override { got.push_back (id); }
        std::vector<int> got;
    } owner;
    auto* badge = new NIRD_KNOB_SHOW (5223, 5242, 5261);
    owner.addAndMakeVisible (badge);
    EXPECT_EQ (badge->Badge_Role, 4);
    EXPECT_EQ (NIRD_KNOB_SHOW::role_name (4), "MORPH");
    EXPECT_EQ (NIRD_KNOB_SHOW::role_name (17), "Mixer");
    EXPECT_EQ (NIRD_KNOB_SHOW::role_name (18), "");
    badge->Badge_Knob.SG_GUI_Current->Value = 0.7f;
    // Message 0 makes the badge take over the knob's value and send its first id, 2 sends its
    // third, and 1 sends the owner nothing.
    badge->handleCommandMessage (0);
    badge->handleCommandMessage (1);
    badge->handleCommandMessage (2);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_FLOAT_EQ (badge->Badge_Value, 0.7f);
    EXPECT_EQ (owner.got, (std::vector<int> { 5223, 5261 }));
    // Adding a child does not pass ownership, so the badge is detached and deleted by hand.
    owner.removeChildComponent (badge);
    delete badge;
}
