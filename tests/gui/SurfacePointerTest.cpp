// Press, drag, release, hover, double-click and wheel on a small surface: the records the engine
// gets, what the host hears and the state the painter reads.
#include "gui/SurfacePointerFixture.h"
#include "gui/surface/SurfaceSteps.h"
#include "support/ScriptedPrompts.h"
#include "shapes/ShapeShort.h"
#include "wrappers/support/AllocationCounter.h"

#include <cmath>

using namespace sorbel_test;
namespace cmd = sorbel::cmd;
namespace ui = sorbel::ui;
using V = std::vector<std::string>;
using P = juce::Point<float>;

namespace
{
// Returns the first record with this id, or nullptr if there is none. The pointer points into the
// caller's vector, so it may be used only while that vector lives; a temporary from `posts()`
// lasts to the end of the full expression.
const COMMAND_POST* find (const std::vector<COMMAND_POST>& posts, int id)
{
    for (const auto& r : posts)
        if (r.id == id)
            return &r;
    return nullptr;
}
}

// A continuous knob moves 0.0058 per pixel: 172 px give 0.9976, and 173 px would give 1.0034,
// which is held at 1. The two lengths therefore sit on either side of the upper limit.
TEST (SurfaceKnobDrag, UpwardsFromZeroReachesOneIn173Pixels)
{
    ScriptedPrompts prompts; // the menus the surface opens, answered without windows
    for (const int pixels : { 172, 173 })
    {
        SurfaceBench b ({ SurfaceBench::knob ("+K:NAME_K", 0) });
        // Surface y grows downwards, so the negative offset drags up. Four drag events lie between
        // press and release, which shows that the end value depends on the distance and not on the
        // number of events.
        b.dragFrom (knobCentre (0), knobCentre (0) + P (0, (float) -pixels), SurfaceBench::leftButton(), 4);
        const auto posts = b.posts();
        ASSERT_GE (posts.size(), 2u);
        // The undo step opens the list with the value before the drag, and the value record closes
        // it with the value reached, so undo has both ends.
        EXPECT_EQ (posts.front().id, cmd::undo_step_drag);
        EXPECT_FLOAT_EQ (posts.front().x, 0.0f);
        EXPECT_EQ (posts.back().id, cmd::set_undo_value);
        const float end = pixels == 173 ? 1.0f : 0.9976f;
        EXPECT_NEAR (posts.back().x, end, 1e-5f);
        auto& heard = b.heard (0);
        // At least one value has to lie between the two gesture marks; the number of values in
        // between is left open.
        ASSERT_GE (heard.size(), 3u);
        EXPECT_EQ (heard.front(), "begin");
        EXPECT_EQ (heard.back(), "end");
        EXPECT_EQ (b.messages(), std::vector<int> { ui::surface_edited });
        EXPECT_FALSE (b.surface.pressed);
        // The index outlives the press because the timer still needs it to fade the highlight of
        // the released knob.
        EXPECT_EQ (b.surface.last_pressed_element, 0);
    }
}

// One bench holds three knobs with different sensitivities: continuous, stepped through a
// parameter of the element, and stepped because its host parameter is a choice of two.
TEST (SurfaceKnobDrag, FineStepsAndTurningBackAtTheEnd)
{
    ScriptedPrompts prompts;
    SurfaceBench b ({ SurfaceBench::knob ("K:NAME_K", 0, 0.5f), SurfaceBench::knob ("S:NAME_S", 1),
                      SurfaceBench::knob ("C:NAME_C", 2) },
                    { 0, 0, 2 });
    auto& s = b.surface;
    // Shift or the right button: 10000 px for the range.
    const auto c0 = knobCentre (0);
    s.mouseDown (b.event (c0, c0, SurfaceBench::leftButton (juce::ModifierKeys::shiftModifier)));
    s.mouseDrag (b.event (c0 + P (0, -100), c0, SurfaceBench::leftButton (juce::ModifierKeys::shiftModifier)));
    // 100 px at 10000 px for the range add 0.01 to the starting 0.5.
    EXPECT_NEAR (b.element (0).current_in, 0.51f, 1e-5f);
    s.mouseUp (b.event (c0 + P (0, -100), c0, SurfaceBench::leftButton()));

    // Five steps: 0.0174 per pixel, so position 1 (0.25) comes at 8 px, not at 7.
    b.element (1).params[48] = 0.05f;
    const auto c1 = knobCentre (1);
    // Shift is held at the press, yet `pulse` stays false: a stepped knob does not take the fine
    // mode.
    s.mouseDown (b.event (c1, c1, SurfaceBench::leftButton (juce::ModifierKeys::shiftModifier)));
    EXPECT_FALSE (s.pulse);
    s.mouseDrag (b.event (c1 + P (0, -7), c1, SurfaceBench::leftButton()));
    // 7 x 0.0174 = 0.122 is still below 0.125, the midpoint between positions 0 and 0.25, while 8
    // x 0.0174 = 0.139 is above it.
    EXPECT_FLOAT_EQ (b.element (1).current_in, 0.0f);
    s.mouseDrag (b.event (c1 + P (0, -8), c1, SurfaceBench::leftButton()));
    EXPECT_FLOAT_EQ (b.element (1).current_in, 0.25f);
    // Past the top it stays at 1; one pixel back lowers it at once.
    s.mouseDrag (b.event (c1 + P (0, -200), c1, SurfaceBench::leftButton()));
    EXPECT_FLOAT_EQ (b.element (1).current_in, 1.0f);
    s.mouseDrag (b.event (c1 + P (0, -190), c1, SurfaceBench::leftButton()));
    // The 10 px back count from the held 1, not from the overshoot: 1 - 0.174 = 0.826, and the
    // nearest fifth position is 0.75. Counted from the press, 190 px would still be far beyond the
    // top and the knob would seem stuck.
    EXPECT_FLOAT_EQ (b.element (1).current_in, 0.75f);
    s.mouseUp (b.event (c1 + P (0, -190), c1, SurfaceBench::leftButton()));

    // Two choices keep the continuous sensitivity and lose the fine mode.
    const auto c2 = knobCentre (2);
    s.mouseDown (b.event (c2, c2, SurfaceBench::rightButton()));
    // The count comes from the host entry, since this element has no step parameter set.
    EXPECT_EQ (s.drag_steps, 2);
    EXPECT_FALSE (s.pulse);
    s.mouseUp (b.event (c2, c2, SurfaceBench::rightButton()));
}

// The elements are tied together by their label tags: the morph source and the morph display share
// the number 3, and the second knob carries the tag that returns it to its default on release.
TEST (SurfaceKnobDrag, StillClicksAndReleases)
{
    ScriptedPrompts prompts;
    SurfaceBench b ({ SurfaceBench::knob ("K:NAME_K:MORPHMENUSRC3", 0, 0.4f),
                      SurfaceBench::knob ("D:NAME_D:MOUSEUPDEFAULT", 1, 0.4f),
                      SurfaceBench::box ("LFO:MORPHMENUDST3", 10, 400, 200, 200, 100) });
    auto& s = b.surface;
    // The default differs from the starting 0.4, so a return to it shows up as a changed value.
    b.element (1).default_value = 0.8f;
    // The surface owns the shape from here on; index 2 is the display that the morph menu is asked
    // for.
    s.element_shapes[2] = std::make_unique<NIRD_SHAPE_Short>();

    // A left click without movement: nothing.
    b.click (knobCentre (1));
    // Even the default tag does not act on a left click that did not move. Reading the ids also
    // empties the surface's list, so the next check starts without old records.
    EXPECT_EQ (b.ids(), std::vector<int> {});
    EXPECT_TRUE (b.heard (1).empty());

    // A right click on a morph source asks for the morph menu of its display, without an end drag.
    b.click (knobCentre (0), SurfaceBench::rightButton());
    EXPECT_TRUE (s.morph_menu_request.on);
    EXPECT_EQ (s.morph_menu_request.destination, 2);
    EXPECT_EQ (s.morph_menu_request.source, 0);
    EXPECT_FLOAT_EQ (s.morph_menu_request.source_value, 0.4f);
    // Without a drag there is no end value to store, so the record that closes a drag must be
    // missing.
    EXPECT_EQ (find (b.posts(), cmd::set_undo_value), nullptr);

    // A right click with the knob-menu preference asks for the knob menu; the default tag resets.
    s.set_Preference (19, true, false);
    b.click (knobCentre (1), SurfaceBench::rightButton());
    EXPECT_TRUE (s.knob_menu_request.on);
    EXPECT_EQ (s.knob_menu_request.element, 1);
    EXPECT_FLOAT_EQ (b.element (1).current_in, 0.8f);
    // The reset is a complete host gesture of its own, with exactly one value between its marks.
    EXPECT_EQ (b.heard (1), (V { "begin", "v=0.800000", "end" }));

    // After a drag the default tag springs back too, after the end of the drag.
    b.clear();
    // 20 px downwards take the knob from 0.8 to about 0.684, so the spring back has a real
    // distance to cover.
    b.dragFrom (knobCentre (1), knobCentre (1) + P (0, 20), SurfaceBench::leftButton());
    const auto heard = b.heard (1);
    ASSERT_GE (heard.size(), 5u);
    // The last four entries are the end of the drag, then begin, value and end of the reset. Were
    // the reset sent inside the drag, this place would hold something else.
    EXPECT_EQ (heard[heard.size() - 4], "end");
    EXPECT_FLOAT_EQ (b.element (1).current_in, 0.8f);
}

// The order of the list fixes the indices used below: 0 is the curve display, 1 the grid, 2 the
// unit knob, 3 the momentary button and 4 the latching one.
TEST (SurfacePress, CurveDisplaysGridsAndButtons)
{
    ScriptedPrompts prompts;
    auto* grid = SurfaceBench::box ("U:NAME_Unit:ISUNITSRC(16)", 23, 0, 300, 400, 200);
    // Columns and rows are stored as (count - 1) / 9 and the extra cells as count / 9, so 3/9
    // means four columns but 1/9 in `params[15]` means one extra cell.
    grid->params[16] = 3.0f / 9.0f; // 4 columns
    grid->params[17] = 1.0f / 9.0f; // 2 rows
    grid->params[15] = 1.0f / 9.0f; // 1 extra
    SurfaceBench b ({ SurfaceBench::box ("C:NAME_Curve", 9, 500, 300, 200, 100), grid,
                      SurfaceBench::knob ("T:NAME_Target:ISUNITDST(16)", 0),
                      SurfaceBench::box ("LEGATO:NAME_Legato", 23, 800, 300, 50, 50),
                      SurfaceBench::box ("L:NAME_Latch", 23, 900, 300, 50, 50) });
    auto& s = b.surface;
    // This parameter makes button 4 latch; button 3 keeps the value it was created with and is on
    // only while held.
    b.element (4).params[13] = 1.0f;

    // Left press on a display: the shape editor for its node.
    b.click ({ 600, 350 });
    auto posts = b.posts();
    ASSERT_EQ (posts.size(), 1u);
    EXPECT_EQ (posts[0].id, cmd::open_shape_editor);
    // 3 and 40 are the level and the node index that `box` gives to its elements.
    EXPECT_EQ (posts[0].b, 3);
    EXPECT_EQ (posts[0].d, 40);
    EXPECT_FLOAT_EQ (posts[0].y, 1.0f);
    EXPECT_EQ (b.messages(), (std::vector<int> { ui::veil_flash, ui::surface_edited }));

    // Sub-button 3 of the 4 x 2 + 1 grid: the extra cell first, then the bottom row.
    ASSERT_EQ (s.specials.unit_source, 1);
    s.specials.unit_destination = 2;
    // The grid starts at x = 0 and is 400 px wide, so x = 250 lies in the third 100 px column.
    // With the extra cell as number 0, the bottom row starts at 1 and its third cell is 3.
    b.click ({ 250, 400 });
    posts = b.posts();
    ASSERT_EQ (posts.size(), 2u);
    EXPECT_EQ (posts[0].id, cmd::set_display_unit);
    EXPECT_EQ (posts[0].e, 2);
    // The unit is sent as 105 plus the cell number: cell 3 gives 108, and the next column, cell 4,
    // gives 109 below.
    EXPECT_EQ (posts[0].f, 108);
    EXPECT_EQ (posts[1].id, cmd::resend_labels);
    // Nine cells share the range 0 to 1, so the divisor is 8: cell 0 is 0 and cell 8 is 1.
    EXPECT_FLOAT_EQ (b.element (1).current_in, 3.0f / 8.0f);
    EXPECT_EQ (b.messages(), std::vector<int> { ui::surface_edited });
    b.click ({ 350, 400 });
    EXPECT_EQ (b.posts()[0].f, 109);

    // A momentary button: on at the press, off at the release; "LEGATO:NAME" asks 1101 first.
    b.surface.mouseDown (b.event ({ 820, 320 }, { 820, 320 }, SurfaceBench::leftButton()));
    EXPECT_FLOAT_EQ (b.element (3).current_in, 1.0f);
    // The order matters: the notes are cleared before the labels are sent again. The release below
    // sends the labels alone.
    EXPECT_EQ (b.ids(), (std::vector<int> { cmd::clear_shot_notes, cmd::resend_labels }));
    b.surface.mouseUp (b.event ({ 820, 320 }, { 820, 320 }, SurfaceBench::leftButton()));
    EXPECT_FLOAT_EQ (b.element (3).current_in, 0.0f);
    EXPECT_EQ (b.ids(), std::vector<int> { cmd::resend_labels });

    // A latching button: on, then off on the next click.
    b.click ({ 920, 320 });
    EXPECT_FLOAT_EQ (b.element (4).current_in, 1.0f);
    b.click ({ 920, 320 });
    EXPECT_FLOAT_EQ (b.element (4).current_in, 0.0f);
}

// The three clicks share one bench and build on each other: the second one disarms because the
// first one armed, so the cases cannot be reordered.
TEST (SurfacePress, LearnClicksArmDisarmAndDeassign)
{
    ScriptedPrompts prompts;
    SurfaceBench b ({ SurfaceBench::knob ("K:NAME_K", 0) });
    b.surface.midi_learn_mode = true;
    for (const auto& [mods, f, g] : { std::tuple { SurfaceBench::leftButton(), 0, 1 },
                                      std::tuple { SurfaceBench::leftButton(), 0, 0 },
                                      std::tuple { SurfaceBench::leftButton (juce::ModifierKeys::shiftModifier), 1, 0 } })
    {
        b.click (knobCentre (0), mods);
        const auto posts = b.posts();
        // Exactly one record means that in learn mode the click does not also start a drag with
        // its undo step.
        ASSERT_EQ (posts.size(), 1u);
        EXPECT_EQ (posts[0].id, cmd::midi_learn_arm);
        EXPECT_EQ (posts[0].f, f);
        EXPECT_EQ (posts[0].g, g);
        // 10 is the node index `knob` gives to slot 0, so the record names the node rather than
        // the element's place in the list.
        EXPECT_EQ (posts[0].d, 10);
    }
    b.click (knobCentre (0), SurfaceBench::rightButton());
    ASSERT_EQ (prompts.menu_trees.size(), 1u);
    EXPECT_EQ (prompts.at ({ 0 }).text, "CH 1");
    // Opening the channel menu sends nothing to the engine by itself.
    EXPECT_TRUE (b.posts().empty());
}

TEST (SurfacePress, RandomizeZones)
{
    ScriptedPrompts prompts;
    SurfaceBench b ({ SurfaceBench::knob ("K:NAME_K", 0) });
    auto& s = b.surface;
    // Both clipboard functions work on this local string, so the test neither reads nor changes
    // the clipboard of the machine it runs on.
    std::string clipboard;
    s.write_clipboard = [&] (const juce::String& t) { clipboard = t.toStdString(); };
    s.read_clipboard = [&] { return clipboard; };
    // Clicks go to the centre of the laid-out zones instead of fixed pixels, so the test does not
    // depend on where the layout puts them.
    const auto at = [&] (int z) { return s.zones[(size_t) z].getCentre(); };

    // While the randomizer is off its button opens the start menu and the arrows post nothing.
    b.click (at (1));
    b.click (at (3));
    EXPECT_TRUE (b.posts().empty());
    // Both clicks opened a menu, so the count is two; what is checked below is the text of the
    // first entry.
    ASSERT_EQ (prompts.menu_trees.size(), 2u);
    EXPECT_EQ (prompts.at ({ 0 }).text, "Start Randomizer");

    s.random_mode = true;
    b.click (at (1));
    auto posts = b.posts();
    ASSERT_EQ (posts.size(), 1u);
    EXPECT_EQ (posts[0].id, cmd::randomize_now);
    EXPECT_EQ (posts[0].f, 1);
    // A lock mode is switched on first so that leaving the randomizer has one to end; the parent
    // hears of that as `lock_mode_none`.
    s.lock_mode_flags[1] = true;
    b.click (at (4));
    EXPECT_EQ (b.ids(), std::vector<int> { cmd::random_mode_off });
    EXPECT_EQ (b.messages(), std::vector<int> { ui::lock_mode_none });

    s.random_category = 3;
    s.seeds[3] = 0x12345;
    b.click (at (5));
    // The third group is the category in two digits and the last one the seed in hexadecimal,
    // filled with zeros to ten digits: 3 becomes 03 and 0x12345 becomes 0000012345.
    EXPECT_EQ (clipboard, "SORBEL_00_03_0000012345");
    EXPECT_TRUE (s.seed_in_clipboard);
    b.click (at (6));
    posts = b.posts();
    ASSERT_EQ (posts.size(), 1u);
    EXPECT_EQ (posts[0].id, cmd::apply_seed_code);
    // The text is looked up in `texts` because `posts()` moves it there and clears the pointer in
    // its copies before deleting the records.
    EXPECT_EQ (b.texts.back(), "SORBEL_00_03_0000012345");

    // Bad clipboards: nothing for empty, at most 511 bytes cut at a character boundary, invalid
    // bytes and what follows a NUL dropped.
    clipboard.clear();
    b.click (at (6));
    EXPECT_TRUE (b.posts().empty());
    std::string big;
    for (int k = 0; k < 5000; ++k)
        big += "\xc3\xa9"; // two bytes each
    clipboard = big;
    b.click (at (6));
    ASSERT_EQ (b.posts().size(), 1u);
    // A cut at 511 would split the 256th two-byte character, so 255 whole characters remain, which
    // is 510 bytes.
    EXPECT_EQ (b.texts.back().size(), 510u);
    // The length is given because the text holds a NUL. 0xff cannot occur in UTF-8 and 0xc3 lacks
    // its second byte, so both go, and the NUL ends the text after "ab c".
    clipboard = std::string ("ab\xff\xc3 c\0tail", 10);
    b.click (at (6));
    ASSERT_EQ (b.posts().size(), 1u);
    EXPECT_EQ (b.texts.back(), "ab c");
}

// Hovering is tested through moves without a button; each check depends on where the previous move
// left the pointer.
TEST (SurfaceHover, KnobArrivalsHelpTextAndSteppers)
{
    ScriptedPrompts prompts;
    SurfaceBench b ({ SurfaceBench::knob ("K:NAME_K::Turn me", 0), SurfaceBench::knob ("L:NAME_L", 1),
                      SurfaceBench::knob ("RATE:NAME_Rate", 2, 0.5f) });
    auto& s = b.surface;
    const auto move = [&] (P at) { s.mouseMove (b.event (at, at, {})); };
    move (knobCentre (0));
    // Still inside the first knob, about 7 px from its centre, so this move must not count as
    // another arrival.
    move (knobCentre (0) + P (5, 5));
    move (knobCentre (1));
    auto posts = b.posts();
    ASSERT_EQ (posts.size(), 2u);
    EXPECT_EQ (posts[0].e, 0);
    EXPECT_EQ (posts[1].e, 1);
    // The help is the part of the label after the double colon. The second knob has none: it
    // leaves the first text in place and posts no message, while empty surface clears the text and
    // does post one.
    EXPECT_EQ (s.help_text, "Turn me");
    EXPECT_EQ (b.messages(), std::vector<int> { ui::show_element_help });
    move ({ 990, 490 });
    EXPECT_EQ (s.help_text, "");
    EXPECT_EQ (b.messages(), std::vector<int> { ui::show_element_help });

    // R = 30 px: 9 px off centre is the centre band, 10 px an arrow; the rate at n = 12 shows both.
    move (knobCentre (2) + P (-9, 0));
    EXPECT_FALSE (s.stepper_hovered);
    move (knobCentre (2) + P (-10, 0));
    EXPECT_TRUE (s.stepper_hovered);
    EXPECT_TRUE (s.stepper.hover_left);
    // 2/24 is n = 2, where the same spot gives no arrow. The move is repeated because the test
    // needs the surface to look at the changed value again.
    b.element (2).current_in = 2.0f / 24.0f;
    move (knobCentre (2) + P (-10, 0));
    EXPECT_FALSE (s.stepper_hovered);
}

// Every case double-clicks 12 px beside the centre of a 30 px knob, outside the 9 px centre band,
// so it hits the left or right arrow and not the reset.
TEST (SurfaceDoubleClick, StepsByKind)
{
    ScriptedPrompts prompts;
    struct Case
    {
        const char* label;
        float value;
        bool right;
        float expected;
    };
    // Notes move by 12 of 127 and stay put if that would leave the range. Quarters go to the next
    // quarter on that side, and 0.255 counts as already on 0.25, so left leads to 0. The rate
    // steps unevenly: from 12/24 up to 16/24 but down to 10/24. At 2/24 it does not move.
    const Case cases[] = {
        { "NOTE:NAME_Note", 60.0f / 127.0f, true, 72.0f / 127.0f },
        { "NOTE:NAME_Note", 1.0f, true, 1.0f },
        { "+LFE:NAME_Quarter", 0.3f, true, 0.5f },
        { "+LFE:NAME_Quarter", 0.3f, false, 0.25f },
        { "+LFE:NAME_Quarter", 0.255f, true, 0.5f },
        { "+LFE:NAME_Quarter", 0.255f, false, 0.0f },
        { "P:PITCH24", 0.3f, true, 0.375f },
        { "P:PITCH1212", 0.5f, false, 11.0f / 24.0f },
        { "RATE:NAME_Rate", 0.5f, true, 16.0f / 24.0f },
        { "RATE:NAME_Rate", 0.5f, false, 10.0f / 24.0f },
        { "RATE:NAME_Rate", 2.0f / 24.0f, true, 2.0f / 24.0f },
    };
    for (const auto& c : cases)
    {
        // A new bench for each case keeps the value, the records and the arrow flash of one case
        // out of the next.
        SurfaceBench b ({ SurfaceBench::knob (c.label, 0, c.value) });
        const auto at = knobCentre (0) + P (c.right ? 12.0f : -12.0f, 0);
        b.surface.mouseDoubleClick (b.event (at, at, SurfaceBench::leftButton(), 2));
        EXPECT_NEAR (b.element (0).current_in, c.expected, 1e-6f) << c.label << " " << c.value;
        // The labels are sent again even in the cases where the value stays the same.
        EXPECT_EQ (b.ids(), std::vector<int> { cmd::resend_labels }) << c.label;
        EXPECT_EQ (b.messages(), std::vector<int> { ui::surface_edited });
        // The flash, unlike the record and the message, depends on a real change: it stays dark
        // for the note at 1 and the rate at 2/24.
        EXPECT_EQ (b.surface.stepper.flash > 0.0f, c.expected != c.value) << c.label;
    }

    // Centre band: the default; the phase has no end step; user lock mode: nothing.
    SurfaceBench b ({ SurfaceBench::knob ("NOTE:NAME_Note", 0, 0.3f), SurfaceBench::knob ("O:NAME_OSC_PHASE_GLOBAL:", 1) });
    b.element (0).default_value = 0.6f;
    b.surface.mouseDoubleClick (b.event (knobCentre (0), knobCentre (0), SurfaceBench::leftButton(), 2));
    EXPECT_FLOAT_EQ (b.element (0).current_in, 0.6f);
    // This drops the records of the first reset, so that the empty list below speaks for the phase
    // knob alone.
    b.clear();
    b.surface.mouseDoubleClick (b.event (knobCentre (1), knobCentre (1), SurfaceBench::leftButton(), 2));
    EXPECT_FLOAT_EQ (b.element (1).current_in, 0.5f);
    EXPECT_TRUE (b.posts().empty());
    // The records are already drained, so anything found after this double-click could come only
    // from the locked knob.
    b.surface.lock_mode_flags[3] = true;
    b.surface.mouseDoubleClick (b.event (knobCentre (0), knobCentre (0), SurfaceBench::leftButton(), 2));
    EXPECT_TRUE (b.posts().empty());
}

// Both halves gather several small wheel turns before anything happens: the knob until it reaches
// its next position, the display until it opens the editor.
TEST (SurfaceWheel, SteppedKnobsAddUpAndDisplaysZoom)
{
    ScriptedPrompts prompts;
    auto* curve = SurfaceBench::box ("C:NAME_Curve:ISZOOMABLE:", 9, 400, 300, 200, 100);
    SurfaceBench b ({ SurfaceBench::knob ("K:NAME_K", 0), curve });
    auto& s = b.surface;
    b.element (0).params[48] = 0.05f;
    s.set_Preference (7, true, false);
    s.set_Preference (22, true, false);
    s.setVisible (true);
    juce::MouseWheelDetails notch {};
    notch.deltaY = 0.1f;
    const auto at = knobCentre (0);
    s.mouseWheelMove (b.event (at, at, {}), notch);
    // One turn of 0.1 adds about 0.0383, too little for a step. It is kept in `wheel_memory`,
    // without which small turns would be lost. Four turns make 0.153, past the midpoint 0.125, and
    // the knob goes to 0.25.
    EXPECT_NEAR (s.wheel_memory, 0.0383f, 1e-4f);
    EXPECT_FLOAT_EQ (b.element (0).current_in, 0.0f);
    for (int k = 0; k < 3; ++k)
        s.mouseWheelMove (b.event (at, at, {}), notch);
    EXPECT_FLOAT_EQ (b.element (0).current_in, 0.25f);

    b.clear();
    notch.deltaY = -0.4f;
    const P onCurve { 500, 350 };
    for (int k = 0; k < 3; ++k)
        s.mouseWheelMove (b.event (onCurve, onCurve, {}), notch);
    const auto posts = b.posts();
    // Three turns give one record, so the editor is opened once for the whole movement and not
    // once per event.
    ASSERT_EQ (posts.size(), 1u);
    EXPECT_EQ (posts[0].id, cmd::open_shape_editor);
    // The pointer is at the middle of the display, 0.5 across, and the two values lie 0.05 on
    // either side of it.
    EXPECT_NEAR (posts[0].x, 0.45f, 1e-5f);
    EXPECT_NEAR (posts[0].y, 0.55f, 1e-5f);
    EXPECT_FLOAT_EQ (posts[0].z, 1.0f);
    EXPECT_EQ (b.messages(), (std::vector<int> { ui::veil_flash, ui::surface_edited }));
    // Turning back half-way starts over.
    s.mouseWheelMove (b.event (onCurve, onCurve, {}), notch);
    notch.deltaY = 0.2f;
    s.mouseWheelMove (b.event (onCurve, onCurve, {}), notch);
    // After -0.4 the opposite turn of 0.2 leaves 0 and not -0.2: a change of direction discards
    // what was gathered.
    EXPECT_FLOAT_EQ (s.zoom_accumulator, 0.0f);
    EXPECT_FLOAT_EQ (s.zoom_peak, 0.0f);
}

// Drag events come in quick succession, so this path is held to no heap allocation at all once a
// drag is running.
TEST (SurfaceKnobDrag, TheDragPathAllocatesNothing)
{
    ScriptedPrompts prompts;
    SurfaceBench b ({ SurfaceBench::knob ("+K:NAME_K", 0) });
    auto& s = b.surface;
    const auto c = knobCentre (0);
    s.mouseDown (b.event (c, c, SurfaceBench::leftButton()));
    // The press and the first drag run before the counter, so whatever is set up once per drag
    // stays out of the count.
    s.mouseDrag (b.event (c + P (0, -1), c, SurfaceBench::leftButton()));
    // The events are made in advance because growing this vector, and possibly making the events,
    // would be counted too.
    std::vector<juce::MouseEvent> events;
    for (int k = 2; k < 60; ++k)
        events.push_back (b.event (c + P (0, (float) -k), c, SurfaceBench::leftButton()));
    // The listener stores strings and would allocate on every value. The bench removes it again in
    // its destructor, which JUCE accepts for a listener that is already gone.
    b.entries[0]->parameter()->removeListener (b.ears[0].get());
    long allocations = 0;
    {
        AllocationCounter counter;
        for (const auto& e : events)
            s.mouseDrag (e);
        // The count is taken before the scope ends and checked outside it, so the work of the test
        // macros is not included.
        allocations = counter.count();
    }
    EXPECT_EQ (allocations, 0);
    // The release closes the host gesture that the press opened, before the bench is torn down.
    s.mouseUp (b.event (c, c, SurfaceBench::leftButton()));
}
