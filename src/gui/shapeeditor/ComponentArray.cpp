// The component array: layout, presses, the drag that reorders, its animation and the tile drops.
#include "gui/shapeeditor/ComponentArray.h"
#include "gui/kit/SharedLook.h"
#include "gui/kit/UiClock.h"
#include "gui/shapeeditor/PreviewTile.h"

#include <cmath>

namespace
{
// Keeps a column of items laid out and turns pointer events into presses and reorderings, which
// reach the parent as posted messages with the details left in public fields. A press records an
// item; moving far enough or holding long enough starts a drag, which first works out the layout
// for each slot the item could take. Pointer moves then pick a slot and set targets, and the
// timer's advance carries the rectangles there. Release rearranges Items at once, but the parent
// is told after the lift and the moves have ended.
float fourthRoot (float v) { return std::sqrt (std::sqrt (juce::jmax (0.0f, v))); }
}

void NIRD_ARRAY_SHADOW::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w <= 0 || h <= 0)
        return;
    // The fade ends just past the bottom edge, so at height 100 it reaches zero at 101 and the
    // last row still has a trace of black.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xf0000000), 0.0f, 0.0f, juce::Colour (0x00000000), 0.0f,
                                             (float) juce::roundToInt (1.0096f * (float) h), false));
    g.fillAll();
}

NIRD_ARRAY::NIRD_ARRAY()
{
    setOpaque (false);
    Unit_Order.fill (-1);
    Shadow = std::make_unique<NIRD_ARRAY_SHADOW>();
    // The shadow lies above the items, so it must let clicks through or it would swallow presses
    // meant for the item beneath it.
    Shadow->setInterceptsMouseClicks (false, false);
    addChildComponent (*Shadow);
    Shadow->setBounds (0, 0, 768, 232);
    // Without a starting tick the first timer step would count the time since zero as its dt.
    Last_Tick = sorbel::gui::nowMs();
    startTimer (kTimerMs);
}

NIRD_ARRAY::~NIRD_ARRAY()
{
    stopTimer();
    Items.clear();
}

// The message is posted, not sent: the parent handles it after the current handler has returned,
// so fields such as Clicked_Index must be set by then and may have changed again if another press
// came first.
void NIRD_ARRAY::tell_parent (int id)
{
    if (auto* p = getParentComponent())
        p->postCommandMessage (id);
}

void NIRD_ARRAY::sum_extents() noexcept
{
    Start_Extent_Sum = Target_Extent_Sum = 0.0f;
    for (const auto& it : Items)
    {
        Start_Extent_Sum += (float) it->Start_Rect.getHeight();
        Target_Extent_Sum += (float) it->Target_Rect.getHeight();
    }
}

bool NIRD_ARRAY::COMP_ADD (juce::Component* comp, int id)
{
    jassert (comp != nullptr);
    if (comp == nullptr || (int) Items.size() >= kMaxItems)
        return false;
    // The sum has to cover the items already present, because it becomes the top of the new one.
    // With width 150 each new item is 100 high, so the third starts at 200.
    sum_extents();
    addAndMakeVisible (comp);
    const int W = getWidth();
    const juce::Rectangle<int> r (0, (int) Start_Extent_Sum, W, (int) ((float) W / 1.5f));
    comp->setBounds (r);
    auto item = std::make_unique<NIRD_ARRAY_ITEM>();
    item->Comp = comp;
    item->Id = id;
    item->Start_Rect = item->Target_Rect = item->Current_Rect = r;
    Items.push_back (std::move (item));
    // The shadow stays above the items.
    Shadow->toFront (false);
    return true;
}

// Up to ten items have a height of width / 1.5. From eleven on the weight grows with the count, so
// the column's total height stays near width / 0.15: at width 120 both 10 and 20 items fill about
// 800 pixels. All three rectangles are set alike, which leaves a running move nothing to travel.
void NIRD_ARRAY::refresh_comp_sizes()
{
    const int n = (int) Items.size();
    const float weight = n < 11 ? 1.5f : (float) n * 0.15f;
    const int W = getWidth();
    int t = 0;
    for (auto& it : Items)
    {
        it->Weight = weight;
        const int h = (int) ((float) W / weight);
        const juce::Rectangle<int> r (0, t, W, h);
        it->Comp->setBounds (r);
        it->Start_Rect = it->Target_Rect = it->Current_Rect = r;
        // Items_Hidden takes effect here, so a change to the flag shows at the next layout.
        it->Comp->setVisible (! Items_Hidden);
        // Summing the truncated heights keeps neighbours flush, with no gap or overlap from
        // rounding.
        t += h;
    }
}

// The records hold raw component pointers that the timer and hover code dereference, so this must
// run before the owner deletes the components.
void NIRD_ARRAY::clear_items()
{
    Items.clear();
    Start_Extent_Sum = Target_Extent_Sum = 0.0f;
}

// Tests the laid-out rectangle, not the component's bounds, so a lifted item's growth does not
// widen its target. The bottom edge is exclusive: a point on a shared edge belongs to the lower
// item. Where moving items overlap, the lower index wins.
int NIRD_ARRAY::hit_index (juce::Point<int> p) const noexcept
{
    for (size_t k = 0; k < Items.size(); ++k)
        if (Items[k]->Current_Rect.contains (p))
            return (int) k;
    return -1;
}

// A pressed item counts as unrest too, which holds back the order message until the button is up.
bool NIRD_ARRAY::at_rest() const noexcept
{
    if (Pressed_Index != -1)
        return false;
    for (const auto& it : Items)
        if (it->Moving || it->Lift != 0.0f || it->Is_Dragged)
            return false;
    return true;
}

// An index of -1 matches no item, so it sends the leave message to the whole column.
void NIRD_ARRAY::hover_items (int over)
{
    for (size_t k = 0; k < Items.size(); ++k)
        Items[k]->Comp->postCommandMessage ((int) k == over ? kItemHover : kItemLeave);
}

void NIRD_ARRAY::mouseMove (const juce::MouseEvent& e) { hover_items (hit_index (e.getPosition())); }

void NIRD_ARRAY::mouseEnter (const juce::MouseEvent& e)
{
    tell_parent (kEnter);
    if (const int h = hit_index (e.getPosition()); h >= 0)
        hover_items (h);
}

void NIRD_ARRAY::mouseExit (const juce::MouseEvent& e)
{
    const int h = hit_index (e.getPosition());
    // The item whose place still holds the pointer is spared, as happens when the pointer leaves
    // the array for a child component lying over it.
    for (size_t k = 0; k < Items.size(); ++k)
        if ((int) k != h)
            Items[k]->Comp->postCommandMessage (kItemLeave);
}

void NIRD_ARRAY::mouseDown (const juce::MouseEvent& e)
{
    // Set even while locked; mouseUp likewise clears it before testing Locked, so the pair stays
    // balanced.
    Button_Held = true;
    if (Locked)
        return;
    press_at (e.getPosition(), e.mods.isRightButtonDown(), e.mods.isLeftButtonDown());
}

void NIRD_ARRAY::press_at (juce::Point<int> p, bool right, bool left)
{
    Button_Held = true;
    const int h = hit_index (p);
    // With nothing pressed both sides are -1 on empty space, so a press there ends here and leaves
    // Clicked_Index alone.
    if (h == Pressed_Index)
        return;
    Clicked_Index = h;
    if (right)
    {
        // A right press returns before Pressed_Index is set, so holding the right button cannot
        // start the hold drag in advance.
        tell_parent (kRightPress);
        return;
    }
    Pressed_Index = h;
    Press_Position = p;
    Hold_Time = 0.0f;
    if (left)
        tell_parent (kPress);
}

// Leaves Pressed_Index untouched, so no hold drag follows. The index is passed on unchecked.
void NIRD_ARRAY::press_slot (int index, bool right)
{
    Clicked_Index = index;
    tell_parent (right ? kRightPress : kPress);
}

void NIRD_ARRAY::mouseDrag (const juce::MouseEvent& e)
{
    if (Locked || e.mods.isRightButtonDown())
        return;
    drag_to (e.getPosition(), e.getMouseDownPosition());
}

void NIRD_ARRAY::drag_to (juce::Point<int> p, juce::Point<int> down)
{
    // The pointer must travel more than a fifth of the pressed item's height: a 100 pixel item
    // ignores moves up to 20. The plain 5 serves when no item is pressed.
    const int threshold = Pressed_Index >= 0 && Pressed_Index < (int) Items.size()
                              ? Items[(size_t) Pressed_Index]->Comp->getHeight() / 5
                              : 5;
    if (juce::roundToInt (down.getDistanceFrom (p)) <= threshold)
        return;
    // The item is looked up where the button went down, not where the pointer is now. Later drag
    // events come through here again, but Start_Drag_Comp returns early once an item moves or has
    // lift, so the running drag keeps its item.
    if (const int k = hit_index (down); k >= 0)
        Start_Drag_Comp (k);
    if (dragging())
        refresh_Current_Unit_Order (p.x, p.y);
}

void NIRD_ARRAY::mouseUp (const juce::MouseEvent&)
{
    Button_Held = false;
    if (Locked)
        return;
    release();
}

// Commits the drag. An order list gives, for each slot, the old index of the item that lands
// there: dragging item 0 of three to the last slot gives 1, 2, 0. Unit_Order receives the same
// list, so the parent can apply it to its own data.
void NIRD_ARRAY::release()
{
    Button_Held = false;
    Pressed_Index = -1;
    if (dragging() && Target_Slot >= 0)
    {
        const auto& order = Slot_Orders[(size_t) Target_Slot];
        const int n = (int) Items.size();
        bool changed = false;
        for (int i = 0; i < n && i < (int) order.size(); ++i)
            changed = changed || order[(size_t) i] != i;
        // The list's length differs from the item count if items were added or cleared during the
        // drag; the old order then stands.
        if (changed && (int) order.size() == n)
        {
            std::vector<std::unique_ptr<NIRD_ARRAY_ITEM>> rebuilt ((size_t) n);
            for (int i = 0; i < n; ++i)
            {
                rebuilt[(size_t) i] = std::move (Items[(size_t) order[(size_t) i]]);
                Unit_Order[(size_t) i] = order[(size_t) i];
            }
            Items = std::move (rebuilt);
            Unit_Order_Count = n;
            // The parent is not told yet. The items are still settling, and advance posts the
            // message once they are at rest.
            Order_Changed = true;
        }
    }
    // Is_Dragged stays set on the item, which lets advance lower it again after the drag has
    // ended.
    Drag_Index = Target_Slot = -1;
}

void NIRD_ARRAY::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! Locked && hit_index (e.getPosition()) >= 0)
        tell_parent (kDoubleClick);
}

void NIRD_ARRAY::Start_Drag_Comp (int n)
{
    if (n < 0 || n >= (int) Items.size())
        return;
    // A new drag waits until the last one has settled, since the tables below assume that items
    // stand at their laid-out places.
    for (const auto& it : Items)
        if (it->Moving || it->Lift != 0.0f)
            return;
    Drag_Index = Target_Slot = n;
    for (auto& it : Items)
        it->Is_Dragged = false;
    for (int k = 0; k < (int) Items.size(); ++k)
    {
        auto& it = *Items[(size_t) k];
        if (k == n)
        {
            it.Is_Dragged = true;
            it.Comp->setAlwaysOnTop (false);
        }
        else
            it.Comp->toBack();
    }
    for (auto& it : Items)
        it->Current_Rect = it->Comp->getBounds();

    const int count = (int) Items.size();
    // All lists are emptied, not just those refilled below, so that length checks cannot match
    // leftovers of an earlier, longer column.
    for (auto& l : Slot_Orders)
        l.clear();
    for (auto& l : Slot_Offsets)
        l.clear();
    // For each slot e this stores the order with item n placed there and the resulting tops,
    // indexed by item, with the total height as an extra last entry. Three items of 100 with n = 0
    // and e = 2 give order 1, 2, 0 and offsets 200, 0, 100, 300.
    for (int e = 0; e < count; ++e)
    {
        auto& order = Slot_Orders[(size_t) e];
        for (int i = 0; i < count; ++i)
            if (i != n)
                order.push_back (i);
        order.insert (order.begin() + e, n);
        auto& offsets = Slot_Offsets[(size_t) e];
        offsets.assign ((size_t) count + 1, 0);
        int top = 0;
        for (int item : order)
        {
            offsets[(size_t) item] = top;
            top += Items[(size_t) item]->Start_Rect.getHeight();
        }
        offsets[(size_t) count] = top;
    }
}

void NIRD_ARRAY::refresh_Current_Unit_Order (int, int y)
{
    if (! dragging())
        return;
    const int count = (int) Items.size();
    // Putting the dragged item at its own index yields the starting order, so these tops ascend
    // and entries k and k + 1 enclose slot k. Slots are judged by this fixed layout, not by the
    // moving items.
    const auto& bounds = Slot_Offsets[(size_t) Drag_Index];
    // Items added or cleared since the drag began: its tables no longer fit, the drag stays put.
    if ((int) bounds.size() != count + 1)
        return;
    int slot = 0;
    // Pointers above the column pick the first slot and those below it the last. With three items
    // of 100, y = 150 falls in slot 1.
    if (y >= bounds[(size_t) count])
        slot = count - 1;
    else if (y >= 0)
        for (int k = 0; k < count; ++k)
            if (bounds[(size_t) k] <= y && y < bounds[(size_t) k + 1])
                slot = k;
    if (slot == Target_Slot)
        return;
    Target_Slot = slot;
    const auto& tops = Slot_Offsets[(size_t) slot];
    for (int i = 0; i < count; ++i)
    {
        auto& it = *Items[(size_t) i];
        // Items already in place are left alone. The others restart from where they are now, so a
        // change of slot in mid-move causes no jump.
        if (tops[(size_t) i] != it.Current_Rect.getY())
        {
            it.Start_Rect = it.Current_Rect;
            it.Target_Rect = it.Target_Rect.withY (tops[(size_t) i]);
            it.Moving = true;
            it.Progress = 0.0f;
        }
    }
}

void NIRD_ARRAY::timerCallback()
{
    const auto now = sorbel::gui::nowMs();
    auto* parent = getParentComponent();
    if (Items.empty() || ! isVisible() || parent == nullptr || ! parent->isVisible() || ! parent->isEnabled())
    {
        Last_Tick = now;
        // With nothing to show the timer stops; the next paint starts it and resets Last_Tick, so
        // the pause does not arrive as one large dt.
        stopTimer();
        return;
    }
    const float dt = (float) (now - Last_Tick) / 1000.0f;
    Last_Tick = now;
    advance (dt);
}

// The order matters: a hold may start a drag, the rest test ends the step early, then positions
// advance, the lift is applied on top of them, and the shadow is placed last because it reads the
// finished bounds.
void NIRD_ARRAY::advance (float dt)
{
    if (Drop_Hint ? Drop_Hint_Fade < 1.0f : Drop_Hint_Fade > 0.0f)
    {
        // A rate of 5 per second makes a full fade last 0.2 seconds.
        Drop_Hint_Fade = juce::jlimit (0.0f, 1.0f, Drop_Hint_Fade + (Drop_Hint ? 5.0f : -5.0f) * dt);
        repaint();
    }

    if (! dragging() && Button_Held)
    {
        Hold_Time += dt;
        // If an item is still settling the start is refused. Hold_Time stays above the limit, so
        // the next step tries again.
        if (Hold_Time > kHoldSeconds && Pressed_Index >= 0)
        {
            Start_Drag_Comp (Pressed_Index);
            if (dragging())
            {
                refresh_Current_Unit_Order (Press_Position.x, Press_Position.y);
                return;
            }
        }
    }

    if (at_rest())
    {
        Shadow->setVisible (false);
        if (Order_Changed)
        {
            // Cleared before posting, so one reordering yields one message.
            Order_Changed = false;
            tell_parent (kOrderChanged);
        }
        return;
    }

    for (auto& it : Items)
    {
        if (! it->Moving)
            continue;
        // A move takes a quarter of a second.
        it->Progress += 4.0f * dt;
        if (it->Progress >= 1.0f)
        {
            it->Moving = false;
            it->Progress = 1.0f;
        }
        // The dragged item rushes ahead and eases in, while its neighbours move evenly. At
        // progress 0.0625 it has covered half the way, they a sixteenth.
        const float t = it->Is_Dragged ? fourthRoot (it->Progress) : it->Progress;
        const int top = (int) ((float) it->Start_Rect.getY() * (1.0f - t) + (float) it->Target_Rect.getY() * t);
        it->Current_Rect.setY (top);
        it->Current_Rect.setHeight (it->Target_Rect.getHeight());
    }

    for (auto& it : Items)
    {
        if (it->Is_Dragged)
        {
            if (dragging())
                it->Lift = juce::jmin (1.0f, it->Lift + 18.0f * dt);
            else
            {
                it->Lift -= 18.0f * dt;
                if (it->Lift <= 0.0f)
                {
                    it->Lift = 0.0f;
                    it->Is_Dragged = false;
                    // From here on the item moves linearly. Storing the eased value as its
                    // progress keeps its position where it was, without a jump back.
                    it->Progress = juce::jmin (1.0f, fourthRoot (it->Progress));
                }
            }
        }
        const auto r = it->Current_Rect.toFloat();
        // Growth is added on both sides: at full lift and the default 0.05, a 200 by 100 item
        // becomes 220 by 110 around the same centre. Current_Rect itself stays ungrown.
        const float gx = it->Lift * Lift_Grow * r.getWidth(), gy = it->Lift * Lift_Grow * r.getHeight();
        it->Comp->setBounds (juce::roundToInt (r.getX() - gx), juce::roundToInt (r.getY() - gy),
                             juce::roundToInt (juce::jmax (r.getWidth() + 2.0f * gx, 0.0f)),
                             juce::roundToInt (juce::jmax (r.getHeight() + 2.0f * gy, 0.0f)));
    }
    place_shadow();
}

void NIRD_ARRAY::place_shadow()
{
    const int count = (int) Items.size();
    for (int i = 0; i < count; ++i)
    {
        const auto& it = *Items[(size_t) i];
        if (! it.Is_Dragged)
            continue;
        if (it.Lift <= 0.0f)
        {
            Shadow->setVisible (false);
            continue;
        }
        // After release Target_Slot is -1, but Items has been rearranged by then, so the item's
        // own index is its slot.
        const int place = Target_Slot >= 0 ? Target_Slot : i;
        // The last slot gets a flatter shadow: at width 200 and full lift, 12 pixels high instead
        // of 22.
        const float k = place == count - 1 ? 0.05f : 0.1f;
        const int W = getWidth();
        Shadow->setBounds (0, it.Comp->getBottom(), W, (int) (it.Lift * k * (float) W + 2.0f));
        Shadow->setVisible (true);
        Shadow->toFront (false);
    }
}

void NIRD_ARRAY::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    if (W <= 0 || H <= 0)
        return;
    if (! isTimerRunning())
    {
        Last_Tick = sorbel::gui::nowMs();
        startTimer (kTimerMs);
    }
    if (Drop_Hint_Fade > 0.0f)
    {
        g.setColour (juce::Colours::grey.withAlpha ((juce::uint8) juce::roundToInt (Drop_Hint_Fade * 255.0f)));
        g.setFont (sorbel::gui::substitutedFont ("Tahoma", "Regular", juce::jlimit (0.1f, 10000.0f, (float) W)));
        // The sign is centred in a square as wide as the column, standing on its bottom edge.
        g.drawText (juce::translate ("+"), 0, H - W, W, W, juce::Justification::centred, false);
    }
}

void NIRD_ARRAY::resized()
{
    if (getWidth() >= 1 && getHeight() >= 1)
        refresh_comp_sizes();
}

namespace
{
// Yields null both for a foreign drag source and for one that has been deleted since the drag
// began.
NIRD_SHAPE_PREVIEW_CONTAINER* tileOf (const juce::DragAndDropTarget::SourceDetails& d)
{
    return dynamic_cast<NIRD_SHAPE_PREVIEW_CONTAINER*> (d.sourceComponent.get());
}
}

// Also runs for each drag move, so the hint, the clicked index and the press message follow the
// pointer from item to item.
void NIRD_ARRAY::itemDragEnter (const SourceDetails& d)
{
    const auto* tile = tileOf (d);
    if (tile == nullptr)
        return;
    if (tile->Morph_Node != nullptr)
    {
        // A set carries its own shapes: the column steps aside for the "+".
        Drop_Hint = true;
        resized();
        Items_Hidden = true;
        return;
    }
    resized();
    Items_Hidden = false;
    if (const int h = hit_index (d.localPosition.toInt()); h >= 0)
    {
        Drop_Hint = false;
        // Hovering with a tile selects the item as a press would, but Pressed_Index is not set, so
        // no reordering can start from it.
        Clicked_Index = h;
        tell_parent (kPress);
    }
    else
        Drop_Hint = true;
}

void NIRD_ARRAY::itemDragExit (const SourceDetails&)
{
    Drop_Hint = false;
    if (Items_Hidden)
    {
        Items_Hidden = false;
        refresh_comp_sizes();
    }
}

void NIRD_ARRAY::itemDropped (const SourceDetails& d)
{
    const auto* tile = tileOf (d);
    if (tile == nullptr)
        return;
    int id = tile->Drop_Id;
    if (tile->Morph_Node == nullptr)
    {
        Drop_Hint = false;
        // Off the items a plain tile sends its Add_Id instead of its Drop_Id.
        if (hit_index (d.localPosition.toInt()) < 0)
            id = tile->Add_Id;
    }
    // A negative id means the tile has no message for this kind of drop.
    if (id >= 0)
        tell_parent (id);
}
