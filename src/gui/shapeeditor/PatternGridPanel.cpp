// The pattern-grid side panel: construction, the node's state, layout, the timer's fades, hover,
// clicks and the hive dialog.
#include "gui/shapeeditor/PatternGridPanel.h"
#include "gui/kit/Modifiers.h"
#include "gui/kit/Prompts.h"
#include "gui/kit/UiClock.h"
#include "messages/CommandIds.h"
#include "shapes/SG.h"

namespace pgrid = sorbel::patterngrid;

// Turns presses into engine commands and eases the panel's highlights on a timer. A press never
// changes the shape here: click_at reads the state afresh, posts a command, and the result shows
// once ZEPH_Update_from_SG_Current is called for the updated node. Hovering sets flags, and
// mytimerCallback moves the matching fades and the transition towards their targets, repainting on
// change. The hive dialog answers later, so its reply is checked against the state at that time.
NIRD_SG_EDITOR_MOTIFLOOM::NIRD_SG_EDITOR_MOTIFLOOM()
{
    // A regular hexagon of radius 40 around 40, 40, standing on a corner: 34.641 is 40 times the
    // cosine of 30 degrees.
    hexagon.startNewSubPath (40.0f, 80.0f);
    hexagon.lineTo (74.641f, 60.0f);
    hexagon.lineTo (74.641f, 20.0f);
    hexagon.lineTo (40.0f, 0.0f);
    hexagon.lineTo (5.359f, 20.0f);
    hexagon.lineTo (5.359f, 60.0f);
    hexagon.closeSubPath();

    // A dot and two rings of a wave spreading from it, opening to the right.
    wave_icon.addEllipse (7.5f, 47.5f, 5.0f, 5.0f);
    // Both rings are centred on the dot at 10, 50, and their angles lie evenly around a quarter
    // turn clockwise from the top, which points right.
    wave_icon.addPieSegment (1.5f, 41.5f, 17.0f, 17.0f, 0.7938f, 2.3478f, 0.55f);
    wave_icon.addPieSegment (-4.0f, 36.0f, 28.0f, 28.0f, 0.7938f, 2.3478f, 0.77f);

    // Uses three of the hexagon's six corners, so the two shapes line up when fitted alike.
    triangle.startNewSubPath (40.0f, 80.0f);
    triangle.lineTo (74.641f, 20.0f);
    triangle.lineTo (5.359f, 20.0f);
    triangle.closeSubPath();

    last_tick = sorbel::gui::nowMs();
    startTimer (5);
}

NIRD_SG_EDITOR_MOTIFLOOM::~NIRD_SG_EDITOR_MOTIFLOOM() { stopTimer(); }

const NIRD_SHAPE_Store* NIRD_SG_EDITOR_MOTIFLOOM::grid_shape() const noexcept
{
    const auto* s = pgrid::currentShape (node);
    return s != nullptr && pgrid::readState (*s).grid ? s : nullptr;
}

void NIRD_SG_EDITOR_MOTIFLOOM::ZEPH_Update_from_SG_Current()
{
    const auto* shape = pgrid::currentShape (node);
    if (shape == nullptr)
        return;
    previous_shape_index = current_shape_index;
    current_shape_index = pgrid::currentShapeIndexOf (node);
    const auto s = pgrid::readState (*shape);
    // A kind is started once: further node copies that carry the same one do not restart the run,
    // because last_kind keeps it after the end.
    if (s.transition != 0 && s.transition != last_kind)
    {
        running_kind = last_kind = s.transition;
        transition_progress = 0.01f;
    }
    // Comes after the transition test on purpose of order: a change of shape cancels even a run
    // started just above, and no highlight carries over from the old shape.
    if (current_shape_index != previous_shape_index)
    {
        running_kind = last_kind = 0;
        transition_progress = 0.0f;
        hover.fill (false);
        hover_fade.fill (0.0f);
    }
    remembered_cell = s.remembered;
    repaint();
}

void NIRD_SG_EDITOR_MOTIFLOOM::resized()
{
    const float w = (float) getWidth(), h = (float) getHeight();
    if (w <= 0.0f || h <= 0.0f)
        return;
    // Each row is a third of the height, with two half-row squares at its right edge. In a panel
    // 100 wide and 300 tall, row 0 has its back button at 50, 0 and its die at 50, 50, both 50
    // wide.
    const float r = h / 3.0f;
    for (int i = 0; i < kRows; ++i)
    {
        const float y = (float) i * r;
        row_area[(size_t) i] = { 0.0f, y, w, r };
        back_button[(size_t) i] = { w - r / 2.0f, y, r / 2.0f, r / 2.0f };
        die_button[(size_t) i] = { w - r / 2.0f, y + r / 2.0f, r / 2.0f, r / 2.0f };
    }
}

float NIRD_SG_EDITOR_MOTIFLOOM::row_centre_y (int i) const noexcept
{
    // Without a size there are no rows for the screen's link lines to end at.
    if (getWidth() <= 0 || getHeight() <= 0)
        return -1.0f;
    // The middle of each third: 50, 150 and 250 for a height of 300.
    return (float) getHeight() * (float) (2 * i + 1) / 6.0f;
}

juce::Rectangle<float> NIRD_SG_EDITOR_MOTIFLOOM::hive_strip (int i) const noexcept
{
    const auto& R = row_area[(size_t) i];
    // In a row 100 tall the strip runs from 85.89 to 97.11, leaving 2.89 free below.
    return { R.getX(), R.getY() + R.getHeight() - 0.17f * R.getHeight() + 0.0289f * R.getHeight(), R.getWidth(),
             0.1122f * R.getHeight() };
}

void NIRD_SG_EDITOR_MOTIFLOOM::timerCallback() { mytimerCallback(); }

void NIRD_SG_EDITOR_MOTIFLOOM::mytimerCallback()
{
    if (! isEnabled() || ! isVisible())
        return;
    const auto now = sorbel::gui::nowMs();
    const float dt = (float) (now - last_tick) * 0.001f;
    last_tick = now;
    bool changed = false;

    if (running_kind != 0 && transition_progress < 1.0f)
    {
        // At 4.17 per second the run takes about a quarter of a second. The limit also absorbs a
        // long gap between ticks.
        transition_progress = juce::jlimit (0.0f, 1.0f, transition_progress + 4.17f * dt);
        if (transition_progress >= 1.0f)
            running_kind = 0;
        changed = true;
    }
    // Shift is polled on every tick, so the fade needs no key events or keyboard focus.
    const float shift = sorbel::gui::polledModifiers().isShiftDown() ? juce::jmin (1.0f, shift_fade + 3.0f * dt)
                                                                     : juce::jmax (0.0f, shift_fade - 3.7f * dt);
    changed = changed || shift != shift_fade;
    shift_fade = shift;
    for (int j = 0; j < kHovers; ++j)
    {
        auto& f = hover_fade[(size_t) j];
        const float next = hover[(size_t) j] ? juce::jmin (1.0f, f + 4.6f * dt) : juce::jmax (0.0f, f - 4.6f * dt);
        changed = changed || next != f;
        f = next;
    }
    // Ticks in which nothing moved cause no repaint, which matters with a timer this fast.
    if (changed)
        repaint();
}

// Only sets the flags; the fades follow on the next ticks. A point outside all rows clears every
// flag, which is how leaving the panel is handled.
void NIRD_SG_EDITOR_MOTIFLOOM::hover_at (juce::Point<float> p)
{
    const float r = row_area[0].getHeight();
    for (int i = 0; i < kRows; ++i)
    {
        const bool inside = row_area[(size_t) i].contains (p);
        hover[(size_t) (4 * i + 2)] = inside;
        hover[(size_t) (4 * i + 3)] = inside && p.getDistanceFrom (row_centre (i)) < 0.35f * r;
        hover[(size_t) (4 * i)] = inside && back_button[(size_t) i].contains (p);
        hover[(size_t) (4 * i + 1)] = inside && die_button[(size_t) i].contains (p);
    }
}

void NIRD_SG_EDITOR_MOTIFLOOM::mouseMove (const juce::MouseEvent& e) { hover_at (e.position); }

void NIRD_SG_EDITOR_MOTIFLOOM::mouseEnter (const juce::MouseEvent& e) { hover_at (e.position); }

void NIRD_SG_EDITOR_MOTIFLOOM::mouseExit (const juce::MouseEvent& e) { hover_at (e.position); }

void NIRD_SG_EDITOR_MOTIFLOOM::mouseDown (const juce::MouseEvent& e)
{
    click_at (e.position, e.mods.isLeftButtonDown(), e.mods.isRightButtonDown());
}

// The four identity numbers tell the engine which node is meant. node is dereferenced here, so it
// must be set.
void NIRD_SG_EDITOR_MOTIFLOOM::post (int id, int e, int f)
{
    const auto who = pgrid::identityOf (*node);
    ___POST (true, id, false, who[0], who[1], who[2], who[3], 0.0f, 0.0f, 0.0f, e, f, 0, nullptr, nullptr);
}

void NIRD_SG_EDITOR_MOTIFLOOM::click_at (juce::Point<float> p, bool left, bool right)
{
    const auto* shape = grid_shape();
    if (shape == nullptr)
        return;
    const auto s = pgrid::readState (*shape);
    const int L = s.level;
    const float r = row_area[0].getHeight();
    // The buttons lie inside the row's area, so they are tested first and end the press even when
    // they have nothing to do. At level 3 no row equals L, so the dice, strips and hexagons do not
    // respond.
    for (int i = 0; i < kRows; ++i)
    {
        if (back_button[(size_t) i].contains (p))
        {
            if (L >= 1)
                post (sorbel::cmd::pattern_back_level, L, 0);
            return;
        }
        if (die_button[(size_t) i].contains (p))
        {
            if (i == L)
                post (sorbel::cmd::pattern_hive_step, L, right ? -1 : 1);
            return;
        }
        if (! row_area[(size_t) i].contains (p))
            continue;
        if (! left)
            return;
        // The engine moves the hive of the row being chosen, so only that row's strip asks for one.
        if (shift_fade > 0.0f && i == L && hive_strip (i).contains (p))
        {
            open_hive_dialog (i);
            return;
        }
        // Accepting is possible at levels 0 and 1, within the circle of the row being chosen: 35
        // pixels around the centre for a row 100 tall.
        if (L <= 1 && i == L && p.getDistanceFrom (row_centre (i)) < 0.35f * r)
            post (sorbel::cmd::pattern_level_deeper, L, s.patterns[(size_t) L]);
        return;
    }
}

void NIRD_SG_EDITOR_MOTIFLOOM::open_hive_dialog (int row)
{
    const auto* shape = grid_shape();
    if (shape == nullptr)
        return;
    const int shown = pgrid::hiveOf (pgrid::readState (*shape).patterns[(size_t) row]);
    sorbel::gui::TextForm form { juce::translate ("Set Hive Number"), juce::translate ("Set Hive Number (0 - 1997658)"),
                                 "HIVE",
                                 juce::translate ("Hive number"),
                                 juce::String (shown),
                                 juce::translate ("ok"),
                                 juce::translate ("cancel") };
    // The answer may arrive after the panel is gone; the safe pointer is then null and the answer
    // is dropped.
    juce::Component::SafePointer<NIRD_SG_EDITOR_MOTIFLOOM> self (this);
    sorbel::gui::Prompts::current().askText (form, [self, row] (bool ok, const juce::String& text)
                                             {
                                                 if (ok && self != nullptr)
                                                     self->take_hive_answer (row, text);
                                             });
}

void NIRD_SG_EDITOR_MOTIFLOOM::take_hive_answer (int row, const juce::String& text)
{
    const auto* shape = grid_shape();
    if (shape == nullptr)
        return;
    const auto s = pgrid::readState (*shape);
    if (s.level != row)
        return;
    // The command takes a step, not a number: an entry of 50 with the row at 42 sends 8. The step
    // is measured from the hive at the time of the answer, not from the one the box showed.
    post (sorbel::cmd::pattern_hive_step, s.level, pgrid::hiveEntry (text) - pgrid::hiveOf (s.patterns[(size_t) row]));
}

juce::String NIRD_SG_EDITOR_MOTIFLOOM::cell_text (int i) const
{
    const auto* shape = grid_shape();
    if (shape == nullptr)
        return {};
    const auto s = pgrid::readState (*shape);
    // Below the top level, the remembered cell replaces the pattern's own cell in the current row,
    // unless it is 0.
    const bool remembered = i == s.row && s.level != pgrid::kTopLevel && remembered_cell != 0;
    const int n = remembered ? remembered_cell : pgrid::cellOf (s.patterns[(size_t) i]);
    if (n == 0)
        return i == 0 ? juce::String ("#1") : juce::translate ("THRU");
    // Cells count from 0 but are shown from 1, so cell 4 reads #5.
    return "#" + juce::String (n + 1);
}

juce::String NIRD_SG_EDITOR_MOTIFLOOM::hive_text (int i) const
{
    const auto* shape = grid_shape();
    if (shape == nullptr)
        return {};
    return juce::translate ("HIVE #") + juce::String (pgrid::hiveOf (pgrid::readState (*shape).patterns[(size_t) i]));
}
