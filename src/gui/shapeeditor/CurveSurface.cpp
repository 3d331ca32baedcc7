// The curve surface's life: construction, binding to a node copy, loading the current shape, the
// undo snapshots and the small state resets the window and the pointer handling share.
#include "gui/shapeeditor/NIRD_SG_EDITOR_CURVE_GL.h"
#include "gui/kit/UiClock.h"
#include "gui/shapeeditor/LevelColours.h"
#include "shapes/SG.h"

#include <algorithm>

using namespace sorbel::shapeeditor;

namespace
{
std::unique_ptr<NIRD_SHAPE> straightShape (float y1, float y2)
{
    auto shape = std::make_unique<NIRD_SHAPE>();
    shape->push_segment (NIRD_SHAPE_SEGMENT (0.0f, y1, 0.5f, 0.5f, 1.0f, y2));
    return shape;
}

bool containsIgnoringCase (const juce::String& text, const char* tag) { return text.containsIgnoreCase (tag); }
}

NIRD_SG_EDITOR_CURVE_GL::NIRD_SG_EDITOR_CURVE_GL (SG* node, fast_Bezier* curves)
    : SG_Current (node), Bezier (curves)
{
    Layer_Alpha.fill (1.0f);
    Layer_Dirty.fill (false);
    // The functions' four generators start from counters drawn from a clock-seeded generator.
    juce::Random fromClock;
    std::array<juce::int64, 4> seeds {};
    for (auto& v : seeds)
        v = fromClock.nextInt (999999);
    seed_randomizers (seeds);
    // Both shapes exist before the node is looked at: without a node, or when load_edit_shape
    // refuses the index, the straight line stays in place to be drawn and edited.
    Alt_Shape = straightShape (0.0f, 1.0f);
    Edit_Shape = straightShape (0.0f, 1.0f);
    if (node != nullptr)
    {
        Selected_Shape = currentShapeIndex ((int) node->shapes.size(), node->rec->SGC_GUI_CURRENT_IN[4]);
        load_edit_shape (Selected_Shape);
        Node_Kind = node->rec->SG_MODE;
    }

    // The magnifier: a ring of radius 1 around the origin and its handle.
    juce::Path ring;
    for (int i = 0; i <= 80; ++i)
    {
        // The points stand 4.5 degrees apart, and the last one, at a full turn, falls back on the
        // first.
        const float a = juce::MathConstants<float>::twoPi * (float) i / 80.0f;
        const juce::Point<float> p (std::cos (a), std::sin (a));
        if (i == 0)
            ring.startNewSubPath (p);
        else
            ring.lineTo (p);
    }
    ring.closeSubPath();
    Magnifier_Path = ring;
    // A sub-path of its own, so no line joins it to the ring: it starts on the ring at 45 degrees
    // and runs straight out to radius 2.5.
    Magnifier_Path.startNewSubPath (0.7071f, 0.7071f);
    Magnifier_Path.lineTo (1.7678f, 1.7678f);

    // Must be set before the timer starts, because the first tick measures its elapsed time from
    // here.
    Last_Tick_Ms = sorbel::gui::nowMs();
    setOpaque (true);
    startTimer (5);
}

NIRD_SG_EDITOR_CURVE_GL::~NIRD_SG_EDITOR_CURVE_GL()
{
    stopTimer();
    History.Clear();
}

// Builds a fresh editing shape from the stored one and swaps it in. On a null node or an index out
// of range it returns false and leaves the old shape untouched. Undo history, selected index and
// dirty layers are left to the caller.
bool NIRD_SG_EDITOR_CURVE_GL::load_edit_shape (int index)
{
    if (SG_Current == nullptr || index < 0 || index >= (int) SG_Current->shapes.size())
        return false;
    auto shape = std::make_unique<NIRD_SHAPE>();
    SG_Current->shapes[(size_t) index]->update_to_SHAPE (shape.get());
    shape->Repare_in_case_lot_of_point_mess (false);
    // An empty store keeps the editing form drawable: the editor needs at least one segment.
    if (shape->segments.empty())
        shape->push_segment (NIRD_SHAPE_SEGMENT (0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 1.0f));
    // The old shape is destroyed here, so pointers taken from Edit_Shape or drawn_shape() no
    // longer hold. The hover and drag indices counted its segments and are dropped with it.
    Edit_Shape = std::move (shape);
    Hover_Point = Hover_End = Hover_Handle = Drag_Point = Drag_End = Drag_Handle = Inserted_Point = -1;
    return true;
}

// Jumps to the whole view without an animation: with Zoomed false and the progress at 0, neither
// zoom branch of the tick runs. It marks no layer dirty, so the caller has to.
void NIRD_SG_EDITOR_CURVE_GL::reset_zoom_state (float targetStart, float targetEnd)
{
    Zoomed = false;
    Zoom_Progress = 0.0f;
    Zoom_Target_Start = targetStart;
    Zoom_Target_End = targetEnd;
    View_Start = 0.0f;
    View_End = 1.0f;
    View_Len = View_Scale = 1.0f;
    Wheel_Accu = 0.5f;
    Hover_Bar = Hover_Thumb = Hover_Bar_Outside = Hover_Zoom_Button = false;
    Zoom_Thumb_Drag = Zoom_Scrub = false;
}

// Also serves to refresh the node already bound, since the shape and colours are read again on
// each call. A null node only clears the pointer; the shape and the view stay as they were.
void NIRD_SG_EDITOR_CURVE_GL::bind_node (SG* node)
{
    SG_Current = node;
    if (node == nullptr)
        return;
    const auto& r = *node->rec;
    const int32_t ident[4] = { r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG };
    // Identity is judged by the four ids, not by the address, so another copy of the same node
    // keeps the zoom and the undo steps.
    if (! std::equal (ident, ident + 4, Ident))
    {
        std::copy (ident, ident + 4, Ident);
        reset_zoom_state (0.0f, 1.0f);
        // The snapshots are another node's shapes: an undo would write one into this node.
        History.Clear();
    }
    Is_Unison_Pitch_Pan = juce::String (r.SG_NAME).startsWith ("UNISON-X PITCH/PAN");
    Node_Kind = r.SG_MODE;

    const int index = currentShapeIndex ((int) node->shapes.size(), r.SGC_GUI_CURRENT_IN[4]);
    const bool changed = index != Selected_Shape;
    Selected_Shape = index;
    load_edit_shape (index);
    // Has to follow the load, because the block's selection is flagged on the segments that were
    // just built.
    if (Block_Mode)
        Reselect();
    if (changed)
        Generate_Move_All_Select_Grid (false);

    // A record colour of 0 counts as unset and gives way to the fallback.
    const auto fromRecord = [&r] (int slot, juce::uint32 fallback) { return r.SG_COLOR[slot] != 0 ? r.SG_COLOR[slot] : fallback; };
    if (r.SG_GUI_SHOWS_AS == 5)
    {
        const auto level = _get_Level_Color (r.SG_COLOR_DEFAULT);
        Surface_Colour_Grid = fromRecord (8, level);
        Surface_Colour_Grid_Snap = fromRecord (9, level);
        Surface_Colour_Fill = fromRecord (3, level);
        Surface_Colour_Fill_2 = fromRecord (12, level);
        Surface_Colour_Accent = fromRecord (6, 0xff008000);
        Surface_Colour_Shade = fromRecord (5, 0x80555555);
    }
    else
    {
        Surface_Colour_Grid = 0xff2d2d2d;
        Surface_Colour_Grid_Snap = 0xff808080;
        Surface_Colour_Fill = Surface_Colour_Fill_2 = 0xff2e8b57;
        Surface_Colour_Accent = 0xff008000;
        Surface_Colour_Shade = 0x80555555;
    }
    mark_all_layers_dirty();
    const auto label = SG_label_text (r);
    Is_Dyna = containsIgnoringCase (label, ":ISDYNA:");
    Is_Unison = containsIgnoringCase (label, ":ISUNISON:");
    resized();
    repaint();
}

// Ends gestures and hovering but keeps the selection. The drag flags on the segments go too, or
// anything_grabbed() would still report a grab.
void NIRD_SG_EDITOR_CURVE_GL::reset_pointer_state()
{
    Hover_Point = Hover_End = Hover_Handle = Drag_Point = Drag_End = Drag_Handle = Inserted_Point = -1;
    Hint_Id = kNoHint;
    Point_Drag = Dragged = Band_Active = Band_Visible = Pencil_Stroke = false;
    Hover_Selected_Point = false;
    Drag_Snap = 0;
    Zoom_Thumb_Drag = Zoom_Scrub = false;
    if (Edit_Shape != nullptr)
        for (auto& s : Edit_Shape->segments)
            s.drag_start = s.drag_end = s.drag_handle = false;
}

// Clears the flags only. Selection_Dirty makes the tick fade the highlights out, at 4 per second,
// so in about a quarter of a second.
void NIRD_SG_EDITOR_CURVE_GL::clear_selection()
{
    if (Edit_Shape == nullptr)
        return;
    for (auto& s : Edit_Shape->segments)
        s.start_selected = s.end_selected = s.handle_selected = false;
    Selection_Dirty = true;
}

// Points_Dirty hands the glow to the tick, which lowers it by 3.9 per second, unless the point is
// being dragged.
void NIRD_SG_EDITOR_CURVE_GL::flash_all_points()
{
    if (Edit_Shape == nullptr)
        return;
    for (auto& s : Edit_Shape->segments)
        s.start_glow = s.end_glow = 1.0f;
    Points_Dirty = true;
    mark_view_dirty();
}

// Has to run before the edit it is meant to undo, as in init_curve, because it copies the shape as
// it stands at the call.
void NIRD_SG_EDITOR_CURVE_GL::snapshot()
{
    if (Edit_Shape == nullptr)
        return;
    History.AddPrevValue (new NIRD_SHAPE (Edit_Shape.get()));
    notify (5045);
}

void NIRD_SG_EDITOR_CURVE_GL::mark_view_dirty() noexcept
{
    for (int i = 4; i <= 8; ++i)
        Layer_Dirty[(size_t) i] = true;
}

// Adds layers 0 to 2 to layers 4 to 8. Layer 3 is left out; the tick marks it when the band or
// free-drag fade moves.
void NIRD_SG_EDITOR_CURVE_GL::mark_zoomed_view_dirty() noexcept
{
    mark_view_dirty();
    Layer_Dirty[0] = Layer_Dirty[1] = Layer_Dirty[2] = true;
}

void NIRD_SG_EDITOR_CURVE_GL::mark_all_layers_dirty() noexcept
{
    for (int i = 0; i <= 8; ++i)
        Layer_Dirty[(size_t) i] = true;
}

// Undoes the drawing's scale about the centre, then maps into the visible window. With width 400,
// Zoom_X 1 and a view of 0.25 to 0.75, pixel 100 gives 0.25 * 0.5 + 0.25 = 0.375. Pixels beyond
// the edges are not clamped.
float NIRD_SG_EDITOR_CURVE_GL::shape_x_at (float px) const noexcept
{
    const float w = (float) juce::jmax (1, getWidth());
    return ((px / w - 0.5f) / Zoom_X + 0.5f) * View_Len + View_Start;
}

// The view window plays no part here, as it only narrows x. The result grows downward, which is
// why mouseMove reads the value as 1 - t.
float NIRD_SG_EDITOR_CURVE_GL::shape_t_at (float py) const noexcept
{
    const float h = (float) juce::jmax (1, getHeight());
    return (py / h - 0.5f) / Zoom_Y + 0.5f;
}

// Returns the kind of hit and leaves the details in the Hit_ members, which stay until the next
// call. Hit_X and Hit_Y are not reset when there is no shape.
int NIRD_SG_EDITOR_CURVE_GL::hit_test (float x, float t, bool blockFlag)
{
    Hit_Index = -1;
    Hit_Kind = 0;
    if (Edit_Shape == nullptr)
        return 0;
    // Taken from the target window, so it already has its final size during the animation: 0.45 to
    // 0.55 gives 10. The floor keeps an empty window from dividing by zero.
    const float zoom = Zoomed ? 1.0f / juce::jmax (0.0001f, Zoom_Target_End - Zoom_Target_Start) : 1.0f;
    Hit_Kind = NIRD_SHAPE::get_X_Y_From_shape (&Edit_Shape->segments, x, t, (int) (Plot_W * View_Scale), (int) Plot_H,
                                               &Hit_X, &Hit_Y, &Hit_Index, Bezier, blockFlag, zoom);
    // An index past the last segment becomes -1 while the kind stands, so callers must check the
    // index as well as the kind.
    if (Hit_Index >= (int) Edit_Shape->segments.size())
        Hit_Index = -1;
    return Hit_Kind;
}

// Counts flags, not points: a joint flagged both as one segment's end and as the next one's start
// counts twice. Handles are not counted.
int NIRD_SG_EDITOR_CURVE_GL::selected_point_flags() const noexcept
{
    int n = 0;
    if (Edit_Shape != nullptr)
        for (const auto& s : Edit_Shape->segments)
            n += (s.start_selected ? 1 : 0) + (s.end_selected ? 1 : 0);
    return n;
}

bool NIRD_SG_EDITOR_CURVE_GL::anything_grabbed() const noexcept
{
    if (Edit_Shape != nullptr)
        for (const auto& s : Edit_Shape->segments)
            if (s.drag_start || s.drag_end || s.drag_handle)
                return true;
    return false;
}

// The message is posted, not delivered at once, so what a caller changes right after notify() is
// already in place when the parent handles it.
void NIRD_SG_EDITOR_CURVE_GL::notify (int id)
{
    if (auto* parent = getParentComponent())
        parent->postCommandMessage (id);
}

// The message carries no hint number; that stays in Hint_Id. Repeats are dropped, so pointer moves
// over the same thing post nothing.
void NIRD_SG_EDITOR_CURVE_GL::set_hint (int id)
{
    if (id == Hint_Id)
        return;
    Hint_Id = id;
    notify (5112);
}

void NIRD_SG_EDITOR_CURVE_GL::init_curve (float y1, float y2)
{
    if (Edit_Shape == nullptr)
        return;
    snapshot();
    Edit_Shape->Repare_in_case_lot_of_point_mess (false);
    // The new curve comes from a fresh store, so these two values are carried across the overwrite
    // by hand.
    const int32_t smm = Edit_Shape->SMM, smp = Edit_Shape->SMP;
    NIRD_SHAPE_Store store;
    store.push_segment (NIRD_SHAPE_SEGMENT_Store { 0.0f, y1, 0.5f, 0.5f, 1.0f, y2 });
    store.update_to_SHAPE (Edit_Shape.get());
    Edit_Shape->SMM = smm;
    Edit_Shape->SMP = smp;
    Edit_Shape->Repare_in_case_lot_of_point_mess (false);
    mark_view_dirty();
    notify (5004);
}

// Selects afresh from an x range: the block's in block mode, otherwise the rubber band's. The old
// selection is dropped first, so a range of zero width leaves nothing selected.
void NIRD_SG_EDITOR_CURVE_GL::Reselect()
{
    if (Edit_Shape == nullptr)
        return;
    if (Block_Mode && Block_Start == 0.0f && Block_End == 0.0f)
    {
        clear_selection();
        Layer_Dirty[2] = true;
        return;
    }
    const float a = Block_Mode ? Block_Start : Band_X1;
    const float b = Block_Mode ? Block_End : Band_X2;
    // A juce rectangle does not contain its right edge, so a range ending at 1 is widened to take
    // in x 1: 0.5 to 1 becomes 0.5001 wide.
    const float w = b == 1.0f ? b - a + 0.0001f : b - a;
    clear_selection();
    if (w != 0.0f)
    {
        const juce::Rectangle<float> r (a, -0.01f, w, 1.02f);
        NIRD_SHAPE::Selection_Point_Select (&Edit_Shape->segments, &r, ! Block_Mode, true);
    }
    if (Block_Mode)
    {
        Generate_Move_All_Select_Grid (false);
        Layer_Dirty[2] = true;
    }
    Selection_Dirty = true;
}

// Reloads the current shape even when its index is unchanged. Undo steps are dropped only if the
// index changed while the editing shape is the one shown.
void NIRD_SG_EDITOR_CURVE_GL::reset_SG_SHAPE_SELECT()
{
    Function_Level = -1;
    if (SG_Current == nullptr)
        return;
    const int i = currentShapeIndex ((int) SG_Current->shapes.size(), SG_Current->rec->SGC_GUI_CURRENT_IN[4]);
    load_edit_shape (i);
    const bool changed = i != Selected_Shape;
    if (changed)
    {
        Selected_Shape = i;
        if (Shown_Shape == 0)
            History.Clear();
    }
    if (Block_Mode)
        Reselect();
    if (changed)
        Generate_Move_All_Select_Grid (false);
    mark_view_dirty();
}

// The surface keeps ownership, and the pointer holds only until the shape is replaced.
NIRD_SHAPE* NIRD_SG_EDITOR_CURVE_GL::drawn_shape() const noexcept
{
    return Shown_Shape == 0 ? Edit_Shape.get() : Alt_Shape.get();
}

// Accepts two pixels more on each side, with the right and bottom limits left out: x 10 with width
// 20 takes 8 up to, but not including, 32.
bool NIRD_SG_EDITOR_CURVE_GL::in_rect (juce::Rectangle<float> r, juce::Point<float> p) const noexcept
{
    return r.getX() - 2.0f <= p.x && p.x < r.getX() - 2.0f + juce::jmax (r.getWidth() + 4.0f, 0.0f)
           && r.getY() - 2.0f <= p.y && p.y < r.getY() - 2.0f + juce::jmax (r.getHeight() + 4.0f, 0.0f);
}
