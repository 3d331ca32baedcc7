// A column of equal-width items stacked top to bottom (the shape tiles of a node) that the user
// reorders by dragging, presses, right-presses and double-clicks, and onto which tiles are dropped.
// It never talks to the engine: it tells its parent with component messages and leaves the index
// and the new order in fields the parent reads. The items' components belong to the owner.
#pragma once

#include "messages/CommandPost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

// One item of the column. Current_Rect is where hit tests look; the component may stand lifted.
struct NIRD_ARRAY_ITEM
{
    juce::Component* Comp = nullptr; // not owned
    int Id = 0;
    juce::Rectangle<int> Start_Rect, Target_Rect, Current_Rect;
    bool Moving = false;
    float Progress = 0.0f;  // 0..1 of the running move
    float Lift = 0.0f;      // 0..1 while dragged
    bool Is_Dragged = false;
    float Weight = 1.5f;    // width over height
};

// The soft shadow under a lifted item.
class NIRD_ARRAY_SHADOW : public juce::Component
{
public:
    void paint (juce::Graphics&) override;
    void resized() override {}
};

class NIRD_ARRAY : public juce::Component,
                   public POST_COMMAND,
                   public juce::Timer,
                   public juce::DragAndDropTarget
{
public:
    static constexpr int kMaxItems = 32;
    static constexpr int kTimerMs = 15;
    static constexpr float kHoldSeconds = 0.35f;

    // Component messages to the parent.
    static constexpr int kEnter = 5029, kOrderChanged = 5288, kPress = 5289, kRightPress = 5290, kDoubleClick = 5291;
    // Component messages to the items: the pointer is over this item / elsewhere.
    static constexpr int kItemHover = 5300, kItemLeave = 5301;

    NIRD_ARRAY();
    ~NIRD_ARRAY() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    bool isInterestedInDragSource (const SourceDetails&) override { return true; }
    void itemDropped (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDragMove (const SourceDetails& d) override { itemDragEnter (d); }

    // Appends an item (refused, false, when the array holds kMaxItems); the component becomes a
    // visible child. Owners call refresh_comp_sizes after a run of additions.
    bool COMP_ADD (juce::Component* comp, int id);
    // Lays every item out again from the top, one height of width / weight each.
    void refresh_comp_sizes();
    // The number of items (a tile index below it has a place in the column).
    int get_Current_Size() const noexcept { return (int) Items.size(); }
    // Forgets every item (their components are left to the owner, who deletes them next).
    void clear_items();

    // The item whose laid-out place holds `p` (array coordinates), or -1.
    int hit_index (juce::Point<int> p) const noexcept;
    // A press on item `index` without a pointer event (menus, tests): as a press there.
    void press_slot (int index, bool right);

    // The pointer-free steps the handlers take, for owners and tests.
    void press_at (juce::Point<int> p, bool right, bool left = true);
    void drag_to (juce::Point<int> p, juce::Point<int> down);
    void release();
    // One timer step of dt seconds (the timer passes the time since its last tick).
    void advance (float dt);

    // A drag runs.
    bool dragging() const noexcept { return Drag_Index >= 0; }
    // Nothing pressed, moving or lifted.
    bool at_rest() const noexcept;

    std::vector<std::unique_ptr<NIRD_ARRAY_ITEM>> Items;
    float Lift_Grow = 0.05f;
    float Start_Extent_Sum = 0.0f, Target_Extent_Sum = 0.0f;
    std::array<std::vector<int>, kMaxItems> Slot_Orders, Slot_Offsets;
    std::array<int, kMaxItems> Unit_Order;
    int Unit_Order_Count = 0;
    bool Order_Changed = false;
    int Drag_Index = -1;
    int Target_Slot = -1;
    int Pressed_Index = -1;
    juce::Point<int> Press_Position;
    float Hold_Time = 0.0f;
    bool Button_Held = false; // a button went down on the array and is not yet released
    int Clicked_Index = -1;
    juce::uint32 Last_Tick = 0;
    bool Drop_Hint = false;
    float Drop_Hint_Fade = 0.0f;
    bool Items_Hidden = false;
    bool Locked = false;
    std::unique_ptr<NIRD_ARRAY_SHADOW> Shadow;

private:
    void Start_Drag_Comp (int n);
    void refresh_Current_Unit_Order (int x, int y);
    void sum_extents() noexcept;
    void tell_parent (int id);
    void hover_items (int over);
    void place_shadow();
};
