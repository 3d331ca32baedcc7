// The component array on its own: layout by item count, presses, the drag that reorders with its
// settling and the one order report, the long press, and the tool panel's reorder record.
#include "gui/shapeeditor/ComponentArray.h"
#include "ToolPanelFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
struct Parent : juce::Component
{
    explicit Parent (int items, int width = 150)
    {
        setSize (width, 2000);
        addAndMakeVisible (array);
        array.stopTimer(); // the tests step it themselves
        array.setBounds (0, 0, width, 1900);
        for (int i = 0; i < items; ++i)
        {
            comps.push_back (std::make_unique<juce::Component>());
            array.COMP_ADD (comps.back().get(), i);
        }
        array.refresh_comp_sizes();
    }
    void handleCommandMessage (int id) override { got.push_back (id); }
    std::vector<int> messages()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        auto out = got;
        got.clear();
        return out;
    }
    // Time passes in 15 ms steps until the array rests (or a second is over).
    void settle()
    {
        for (int i = 0; i < 70; ++i)
            array.advance (0.015f);
    }
    juce::Point<int> centreOf (int item) const { return array.Items[(size_t) item]->Current_Rect.getCentre(); }
    // Which component stands at each place, top to bottom.
    std::vector<int> shownOrder() const
    {
        std::vector<int> out;
        for (const auto& it : array.Items)
            out.push_back (it->Id);
        return out;
    }

    NIRD_ARRAY array;
    std::vector<std::unique_ptr<juce::Component>> comps;
    std::vector<int> got;
};
}

TEST (ComponentArray, ItemsAreAsHighAsTheWidthAllowsForTheirCount)
{
    struct Case
    {
        int items, width, height;
    };
    for (const auto c : { Case { 3, 150, 100 }, Case { 10, 150, 100 }, Case { 11, 150, 90 }, Case { 20, 150, 50 } })
    {
        Parent p (c.items, c.width);
        for (int i = 0; i < c.items; ++i)
        {
            EXPECT_EQ (p.comps[(size_t) i]->getBounds(), juce::Rectangle<int> (0, i * c.height, c.width, c.height)) << c.items;
            EXPECT_EQ (p.array.Items[(size_t) i]->Current_Rect, p.comps[(size_t) i]->getBounds());
        }
        EXPECT_EQ (p.array.get_Current_Size(), c.items);
    }

    // At most 32 items; an array that is not laid out yet still counts its items.
    NIRD_ARRAY bare;
    std::vector<std::unique_ptr<juce::Component>> comps;
    for (int i = 0; i < 33; ++i)
    {
        comps.push_back (std::make_unique<juce::Component>());
        EXPECT_EQ (bare.COMP_ADD (comps.back().get(), i), i < NIRD_ARRAY::kMaxItems);
    }
    EXPECT_EQ (bare.get_Current_Size(), 32);
    bare.clear_items();
    EXPECT_EQ (bare.get_Current_Size(), 0);
}

TEST (ComponentArray, PressesReportTheItemAndAPressOnEmptySpaceAfterAReleaseNothing)
{
    Parent p (3);
    p.array.press_at (p.centreOf (1), false);
    EXPECT_EQ (p.messages(), (std::vector<int> { NIRD_ARRAY::kPress }));
    EXPECT_EQ (p.array.Clicked_Index, 1);
    p.array.release();

    p.array.press_at ({ 75, 1000 }, false);
    EXPECT_TRUE (p.messages().empty());
    p.array.release();

    // A right press names the item and starts nothing.
    p.array.press_at (p.centreOf (2), true);
    EXPECT_EQ (p.messages(), (std::vector<int> { NIRD_ARRAY::kRightPress }));
    EXPECT_EQ (p.array.Clicked_Index, 2);
    EXPECT_EQ (p.array.Pressed_Index, -1);
    p.array.advance (0.5f); // held well past the long press
    EXPECT_FALSE (p.array.dragging());
    p.array.release();

    // A locked array takes no press through its handler.
    p.array.Locked = true;
    const auto at = p.centreOf (0).toFloat();
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::MouseEvent e (source, at, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0, 0, 0, 0, &p.array,
                              &p.array, juce::Time(), at, juce::Time(), 1, false);
    p.array.mouseDown (e);
    EXPECT_TRUE (p.messages().empty());
}

TEST (ComponentArray, ADragFromTheFirstToTheLastSlotCommitsOneOrder)
{
    Parent p (3);
    const auto down = p.centreOf (0);
    p.array.press_at (down, false);
    p.messages();
    // Within a fifth of the item's height nothing starts.
    p.array.drag_to (down + juce::Point<int> (0, 20), down);
    EXPECT_FALSE (p.array.dragging());
    p.array.drag_to ({ 75, 250 }, down);
    ASSERT_TRUE (p.array.dragging());
    EXPECT_EQ (p.array.Target_Slot, 2);
    // Back within the threshold: the slot stays.
    p.array.drag_to (down + juce::Point<int> (0, 10), down);
    EXPECT_EQ (p.array.Target_Slot, 2);

    // The others slide up in a quarter second while the dragged one lifts and grows.
    p.array.advance (0.1f);
    EXPECT_TRUE (p.array.Items[1]->Moving);
    EXPECT_GT (p.comps[0]->getWidth(), 150);
    EXPECT_TRUE (p.array.Shadow->isVisible());
    p.array.advance (0.2f);
    EXPECT_FALSE (p.array.Items[1]->Moving);
    EXPECT_EQ (p.comps[1]->getY(), 0);
    EXPECT_EQ (p.comps[2]->getY(), 100);

    p.array.release();
    EXPECT_EQ (p.shownOrder(), (std::vector<int> { 1, 2, 0 }));
    ASSERT_EQ (p.array.Unit_Order_Count, 3);
    EXPECT_EQ (std::vector<int> (p.array.Unit_Order.begin(), p.array.Unit_Order.begin() + 3), (std::vector<int> { 1, 2, 0 }));
    EXPECT_TRUE (p.messages().empty()); // reported only at rest
    p.settle();
    EXPECT_EQ (p.messages(), (std::vector<int> { NIRD_ARRAY::kOrderChanged }));
    EXPECT_EQ (p.comps[0]->getBounds(), juce::Rectangle<int> (0, 200, 150, 100));
    EXPECT_FALSE (p.array.Shadow->isVisible());
    p.settle();
    EXPECT_TRUE (p.messages().empty());
}

TEST (ComponentArray, DragTargetsAndRefusals)
{
    struct Case
    {
        int pressY;
        std::vector<int> path;
        int slot;
        bool commits;
    };
    // Below the last item: the last slot; above the array: slot 0; away and back: nothing.
    for (const auto& c : { Case { 50, { 5000 }, 2, true }, Case { 250, { -300 }, 0, true }, Case { 105, { 30, 195 }, 1, false } })
    {
        Parent p (3);
        const juce::Point<int> down (75, c.pressY);
        p.array.press_at (down, false);
        for (int y : c.path)
        {
            p.array.drag_to ({ 75, y }, down);
            p.array.advance (0.3f);
        }
        EXPECT_EQ (p.array.Target_Slot, c.slot) << c.pressY;
        p.array.release();
        p.settle();
        const auto m = p.messages();
        EXPECT_EQ (std::count (m.begin(), m.end(), NIRD_ARRAY::kOrderChanged), c.commits ? 1 : 0) << c.pressY;
    }

    // While items still slide after a slot change, a new press and drag starts no second drag.
    Parent p (3);
    auto down = p.centreOf (0);
    p.array.press_at (down, false);
    p.array.drag_to ({ 75, 250 }, down);
    p.array.advance (0.05f);
    p.array.release();
    down = p.centreOf (1);
    p.array.press_at (down, false);
    p.array.drag_to ({ 75, 290 }, down);
    EXPECT_FALSE (p.array.dragging());
}

TEST (ComponentArray, HoldingStillLiftsTheItemAsADrag)
{
    Parent p (3);
    p.array.press_at (p.centreOf (1), false);
    p.messages();
    for (int i = 0; i < 22; ++i) // 0.33 s
        p.array.advance (0.015f);
    EXPECT_FALSE (p.array.dragging());
    p.array.advance (0.07f); // 0.4 s
    ASSERT_TRUE (p.array.dragging());
    EXPECT_EQ (p.array.Drag_Index, 1);
    EXPECT_EQ (p.array.Target_Slot, 1);
    p.array.release();
    p.settle();
    EXPECT_TRUE (p.messages().empty());
}

TEST (ComponentArray, TheToolPanelSendsTheCommittedOrder)
{
    sorbel_test::ToolWindow w (3);
    auto& array = *w.panel.Array;
    array.stopTimer();
    ASSERT_EQ (array.get_Current_Size(), 3);
    const auto down = array.Items[0]->Current_Rect.getCentre();
    array.press_at (down, false);
    array.drag_to ({ down.x, array.Items[2]->Current_Rect.getBottom() - 2 }, down);
    array.release();
    w.records(); // the press selected shape 0
    for (int i = 0; i < 70; ++i)
        array.advance (0.015f);
    const auto r = w.records();
    ASSERT_EQ (r.size(), 1u);
    EXPECT_EQ (r[0].id, 1071);
    EXPECT_EQ (r[0].order, (std::vector<int> { 1, 2, 0 }));
}

TEST (ComponentArray, DroppedTilesPostTheirIdsAndASetHidesTheItems)
{
    Parent p (3);
    NIRD_SHAPE_PREVIEW_CONTAINER plain (nullptr, 0, 0, 0, 0, 0, nullptr), set (nullptr, 0, 0, 0, 0, 0, nullptr);
    for (auto* t : { &plain, &set })
    {
        t->stopTimer();
        t->Drop_Id = 10100;
        t->Add_Id = 10200;
    }
    set.add_Container_LFO_SHAPE (new NIRD_SHAPE_Store());
    using Details = juce::DragAndDropTarget::SourceDetails;

    // A plain tile over an item selects it; over empty space the "+" is wanted.
    p.array.itemDragEnter (Details ("TOVEK CURVE", &plain, p.centreOf (1)));
    EXPECT_EQ (p.messages(), (std::vector<int> { NIRD_ARRAY::kPress }));
    EXPECT_EQ (p.array.Clicked_Index, 1);
    p.array.itemDragMove (Details ("TOVEK CURVE", &plain, { 75, 1500 }));
    EXPECT_TRUE (p.array.Drop_Hint);
    p.array.itemDropped (Details ("TOVEK CURVE", &plain, { 75, 1500 }));
    p.array.itemDropped (Details ("TOVEK CURVE", &plain, p.centreOf (2)));
    EXPECT_EQ (p.messages(), (std::vector<int> { 10200, 10100 }));

    // A set: the items go and the "+" fades in; leaving brings them back.
    p.array.itemDragEnter (Details ("TOVEK CURVE", &set, p.centreOf (0)));
    p.array.itemDragMove (Details ("TOVEK CURVE", &set, p.centreOf (0)));
    EXPECT_FALSE (p.comps[0]->isVisible());
    p.array.advance (0.1f);
    EXPECT_FLOAT_EQ (p.array.Drop_Hint_Fade, 0.5f);
    p.array.itemDragExit (Details ("TOVEK CURVE", &set, p.centreOf (0)));
    EXPECT_TRUE (p.comps[0]->isVisible());
    p.array.advance (0.1f);
    EXPECT_FLOAT_EQ (p.array.Drop_Hint_Fade, 0.0f);
    EXPECT_TRUE (p.messages().empty());

    // Another kind of source is ignored.
    juce::Component stranger;
    p.array.itemDropped (Details ("TOVEK CURVE", &stranger, p.centreOf (0)));
    EXPECT_TRUE (p.messages().empty());
}

TEST (ComponentArray, ItemsChangedDuringADragLeaveTheDragWhereItWas)
{
    Parent p (2);
    const auto down = p.centreOf (0);
    p.array.press_at (down, false);
    p.array.drag_to ({ 75, 150 }, down);
    ASSERT_TRUE (p.array.dragging());
    p.array.advance (0.03f); // the dragged item is lifted
    // The engine adds two tiles while the pointer is still down.
    for (int i = 0; i < 2; ++i)
    {
        p.comps.push_back (std::make_unique<juce::Component>());
        p.array.COMP_ADD (p.comps.back().get(), 2 + i);
    }
    p.array.drag_to ({ 75, 350 }, down);
    EXPECT_EQ (p.array.Target_Slot, 1);
    p.array.release();
    p.settle();
    EXPECT_EQ (p.array.get_Current_Size(), 4);
}

namespace
{
juce::MouseEvent pointerAt (juce::Component& c, juce::Point<int> at, int clicks = 1)
{
    const auto p = at.toFloat();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                             1.0f, 0, 0, 0, 0, &c, &c, juce::Time(), p, juce::Time(), clicks, false);
}
}

TEST (ComponentArray, ThePointerShowsTheCrossOfTheTileUnderItOnly)
{
    Parent p (0);
    std::vector<std::unique_ptr<NIRD_SHAPE_PREVIEW_CONTAINER>> tiles;
    for (int i = 0; i < 3; ++i)
    {
        tiles.push_back (std::make_unique<NIRD_SHAPE_PREVIEW_CONTAINER> (nullptr, 0, 0, 0, 0, i, nullptr));
        tiles.back()->stopTimer();
        p.array.COMP_ADD (tiles.back().get(), i);
    }
    p.array.refresh_comp_sizes();
    // The tiles hear from the array through the message loop; the parent's messages stay for later.
    const auto crosses = [&]
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        std::vector<bool> shown;
        for (const auto& t : tiles)
            shown.push_back (t->Close_Button->isVisible());
        return shown;
    };
    const juce::Point<int> empty (75, 1000);

    p.array.mouseEnter (pointerAt (p.array, p.centreOf (1)));
    EXPECT_EQ (crosses(), (std::vector<bool> { false, true, false }));
    p.array.mouseMove (pointerAt (p.array, p.centreOf (2)));
    EXPECT_EQ (crosses(), (std::vector<bool> { false, false, true }));
    // Entering over empty space tells only the parent; moving there hides every cross.
    p.array.mouseEnter (pointerAt (p.array, empty));
    EXPECT_EQ (crosses(), (std::vector<bool> { false, false, true }));
    p.array.mouseMove (pointerAt (p.array, empty));
    EXPECT_EQ (crosses(), (std::vector<bool> { false, false, false }));
    // Leaving while still over a tile (a child took the pointer) keeps that tile's cross.
    p.array.mouseMove (pointerAt (p.array, p.centreOf (0)));
    p.array.mouseExit (pointerAt (p.array, p.centreOf (0)));
    EXPECT_EQ (crosses(), (std::vector<bool> { true, false, false }));
    EXPECT_EQ (p.messages(), (std::vector<int> { NIRD_ARRAY::kEnter, NIRD_ARRAY::kEnter }));

    // A double click reports only over an item, and not while locked.
    p.array.mouseDoubleClick (pointerAt (p.array, p.centreOf (2), 2));
    p.array.mouseDoubleClick (pointerAt (p.array, empty, 2));
    EXPECT_EQ (p.messages(), (std::vector<int> { NIRD_ARRAY::kDoubleClick }));
    p.array.Locked = true;
    p.array.mouseDoubleClick (pointerAt (p.array, p.centreOf (2), 2));
    EXPECT_TRUE (p.messages().empty());
}

TEST (ComponentArray, ALiftedItemGrowsFivePercentOverAFadingShadow)
{
    Parent p (3);
    // Pressed on item 1 and dragged past the threshold within its own slot: it lifts in place.
    const auto down = p.centreOf (1);
    p.array.press_at (down, false);
    p.array.drag_to (down + juce::Point<int> (0, 25), down);
    ASSERT_TRUE (p.array.dragging());
    p.array.advance (0.1f);
    const auto lifted = p.comps[1]->getBounds();
    EXPECT_EQ (lifted.getWidth(), 165);
    EXPECT_EQ (lifted.getHeight(), 110);
    EXPECT_EQ (lifted.getY(), 95);

    // The shadow hangs below it, a tenth of the width deep (half that under the last place).
    auto& shadow = *p.array.Shadow;
    ASSERT_TRUE (shadow.isVisible());
    EXPECT_EQ (shadow.getBounds(), juce::Rectangle<int> (0, lifted.getBottom(), 150, 17));
    juce::Image image (juce::Image::ARGB, shadow.getWidth(), shadow.getHeight(), true);
    {
        juce::Graphics g (image);
        shadow.paint (g);
    }
    const auto top = image.getPixelAt (75, 0), bottom = image.getPixelAt (75, shadow.getHeight() - 1);
    EXPECT_NEAR (top.getAlpha(), 0xf0, 10);
    EXPECT_EQ (top.getRed() + top.getGreen() + top.getBlue(), 0);
    EXPECT_LT (bottom.getAlpha(), 0x20);

    // Let go: it settles back to its place and the shadow goes.
    p.array.release();
    p.settle();
    EXPECT_EQ (p.comps[1]->getBounds(), juce::Rectangle<int> (0, 100, 150, 100));
    EXPECT_FALSE (shadow.isVisible());
    EXPECT_EQ (p.messages(), (std::vector<int> { NIRD_ARRAY::kPress })) << "a drag that ends in its own slot commits nothing";
}
