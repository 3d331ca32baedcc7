// The control surface's model: taking over element lists, masters and slaves, switches and
// selectors, bad records, and the small rules it shares.
#include "gui/surface/NIRD_OPENGL_FINAL_FX.h"
#include "gui/surface/NIRD_MAIN_RANDOMIZER.h"
#include "gui/surface/SurfaceTables.h"
#include "messages/CommandIds.h"
#include "gui/main/NIRD_GUI_MAIN.h"
#include "messages/CommandExchange.h"
#include "support/ManualUiClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
namespace cmd = sorbel::cmd;
using List = std::vector<FFX_Element*>;

// Returns a heap record that the caller owns until it goes into a list. The tests use type 17 for
// knobs, 23 for grids, switches and selectors, and 1 for a plain label. value lands in current_in
// and value2 in current_out, the two values that an update later replaces.
FFX_Element* make (const char* label, int type = 17, float value = 0.0f, float value2 = 0.0f, int group = -1)
{
    auto* e = new FFX_Element();
    FFX_copy_text (e->label, label);
    e->type = type;
    e->current_in = value;
    e->current_out = value2;
    e->group = group;
    return e;
}

// A list of n plain knobs with room for named ones.
List* knobs (int n)
{
    // Each entry is a separate allocation, because whoever takes the list deletes the entries one
    // by one and then the list itself.
    auto* list = new List();
    for (int i = 0; i < n; ++i)
        list->push_back (make ("+K:NAME_Knob::help"));
    return list;
}

// Replaces position i without moving the others, so indices in a test stay as written. The old
// record is deleted first and the list owns e afterwards; i must already lie inside the list.
void put (List& list, int i, FFX_Element* e)
{
    delete list[(size_t) i];
    list[(size_t) i] = e;
}

// For lists that the surface refused. A list it took must not come here, since its records would
// then be freed twice.
void freeList (List* list)
{
    for (auto* e : *list)
        delete e;
    delete list;
}

// Collects the commands the surface has queued. The tests free the returned records with
// CommandExchange::deleteAll, so each call has to hand over ownership and leave nothing behind for
// the next call.
std::vector<COMMAND_POST*> postsOf (NIRD_OPENGL_FINAL_FX& s)
{
    std::vector<COMMAND_POST*> out;
    s.fill_all_posts (&out);
    return out;
}
}

TEST (SurfaceTakeOver, ListsOf255AreTakenLongerOnesAndNullAreRefused)
{
    NIRD_OPENGL_FINAL_FX s;
    // 255 is the longest length accepted; one more entry, as in tooLong below, is refused.
    auto* first = knobs (255);
    ASSERT_TRUE (s.set_FFX_List_And_Rebuilt_OPENGL (first));
    EXPECT_EQ (s.element_count(), 255);

    auto* tooLong = knobs (256);
    EXPECT_FALSE (s.set_FFX_List_And_Rebuilt_OPENGL (tooLong));
    EXPECT_FALSE (s.set_FFX_List_And_Rebuilt_OPENGL (nullptr));
    // Comparing addresses shows that the surface took the caller's list itself instead of copying
    // it, and that two refusals in a row left it installed.
    EXPECT_EQ (&s.element_list(), first);
    EXPECT_EQ (s.element_count(), 255);
    freeList (tooLong); // still the caller's

    // Null entries and an empty list: positions stay, the old records are freed (ASan checks).
    auto* holes = new List { make ("A:x"), nullptr, make ("B:y") };
    // The null stays at position 1, so B remains at position 2. Elements are addressed by position
    // everywhere, and closing the gap would send updates to the wrong one.
    ASSERT_TRUE (s.set_FFX_List_And_Rebuilt_OPENGL (holes));
    EXPECT_EQ (s.element (1), nullptr);
    EXPECT_TRUE (s.is_element_active (2));
    EXPECT_FALSE (s.is_element_active (1));
    // An empty list is a valid take-over that leaves zero elements, unlike nullptr, which is
    // refused.
    ASSERT_TRUE (s.set_FFX_List_And_Rebuilt_OPENGL (new List()));
    EXPECT_EQ (s.element_count(), 0);
}

// Ownership across the executor: a list that is taken leaves its record, while a refused one stays
// in it and is freed together with it.
TEST (SurfaceTakeOver, TheExecutorLeavesARefusedListToTheRecordThatFreesIt)
{
    juce::MidiKeyboardState keys;
    NIRD_GUI_MAIN main { keys };
    std::vector<COMMAND_POST*> records;
    auto send = [&] (List* list) {
        auto* r = new COMMAND_POST();
        r->id = cmd::display_list;
        r->g = 1;
        r->payload = list;
        records.push_back (r);
    };
    auto* taken = knobs (3);
    send (taken);
    send (knobs (256));
    // Both records run in one batch. The first installs three knobs; the second is one entry too
    // long and must not disturb them.
    main.COMMAND_execute_GUI_POST (&records);
    // The cleared payload marks the list as moved to the surface. If it still pointed there,
    // deleteAll below would free records the surface is using.
    EXPECT_EQ (records[0]->payload, nullptr);
    EXPECT_NE (records[1]->payload, nullptr);
    EXPECT_EQ (&main.surface()->element_list(), taken);
    sorbel::CommandExchange::deleteAll (records); // frees the refused list, its records and their shapes
}

TEST (SurfaceMasters, Slot0AtPosition145SwitchesItsSlaves)
{
    NIRD_OPENGL_FINAL_FX s;
    // 152 entries make 151, the highest slave position below, a valid index.
    auto* list = knobs (152);
    const int slaves[] = { 48, 49, 50, 75, 86, 87, 93, 148, 149, 151 };
    for (const int i : slaves)
        put (*list, i, make ("+LEVEL:NAME_Level:SLAVE1::help"));
    // The tag MASTER1 counts from 1 while slots count from 0, so this element drives slot 0. Its
    // value of 0.3 counts as off, so the slaves start out inactive.
    put (*list, 145, make ("FILTER:NAME_Filter ON:MASTER1::help", 23, 0.3f, 0.3f));
    // A slave of a group that no element switches has nothing to follow.
    put (*list, 10, make ("+X:NAME_X:SLAVE10::help"));
    // The master sits behind most of its slaves and before three of them (148, 149, 151), so the
    // take-over has to link them whatever their order in the list.
    s.set_FFX_List_And_Rebuilt_OPENGL (list);

    EXPECT_EQ (s.element_master_slot[145], 0);
    for (const int i : slaves)
        EXPECT_FALSE (s.is_element_active (i)) << i;
    EXPECT_TRUE (s.is_element_active (47));
    EXPECT_TRUE (s.is_element_active (10));
    EXPECT_TRUE (s.is_element_active (145));

    // Clears the marks left by the take-over, so that any mark found below comes from the update.
    s.element_dirty.fill (false);
    // The arguments begin with the position, the two grid counts and, after the 1, the new
    // current_in and current_out. Going from 0.3 to 0.5 turns the master on, so exactly 0.5
    // already counts as on.
    s.set_FFX_UPDATE_OPENGL (145, 16, 16, 1, 0.5f, 0.5f, 0.0f, false, nullptr, nullptr);
    for (const int i : slaves)
    {
        EXPECT_TRUE (s.is_element_active (i)) << i;
        EXPECT_TRUE (s.element_dirty[(size_t) i]) << i;
    }
    EXPECT_TRUE (s.section_flags[1]); // slot 0 drives section B
}

TEST (SurfaceMasters, TagsAreWholeAndOnlyInTheTagPart)
{
    using sorbel::gui::masterSlotOfLabel;
    using sorbel::gui::slaveSlotsOfLabel;
    // The number in the tag is one higher than the slot, so MASTER2 gives slot 1; -1 means no
    // master tag was found.
    EXPECT_EQ (masterSlotOfLabel ("DELAY:NAME_Delay:MASTER2::Activate Delay"), 1);
    // Here the tag text follows NAME_ and runs on into " level", so it is part of a name and not a
    // whole field between colons.
    EXPECT_EQ (masterSlotOfLabel ("X:NAME_MASTER2 level::help"), -1);
    // Everything after the double colon is help text and is not searched.
    EXPECT_EQ (masterSlotOfLabel ("X:NAME_A::MASTER2"), -1);
    // Numbers outside the range are ignored, not clamped: neither 0 nor 33 yields a slot.
    EXPECT_EQ (masterSlotOfLabel ("X:MASTER0:MASTER33"), -1);
    // An element may follow several masters, so the result is a bit mask: SLAVE10 sets bit 9 and
    // SLAVE3 sets bit 2, which makes 512 + 4 = 516.
    EXPECT_EQ (slaveSlotsOfLabel ("+LEVEL:SLAVE10:SLAVE3::x"), (1ull << 9) | (1ull << 2));
    EXPECT_EQ (slaveSlotsOfLabel ("POST:SLAVE1"), 1ull);
    // A longer word before the tag or a letter after its number disqualifies it, leaving an empty
    // mask.
    EXPECT_EQ (slaveSlotsOfLabel ("X:ISSLAVE1:SLAVE1x"), 0ull);
}

TEST (SurfaceHideShow, ASwitchHidesItsGroupAboveHalf)
{
    NIRD_OPENGL_FINAL_FX s;
    // H(5) names the group the switch hides. Positions 1, 2 and 4 belong to group 5 and position 3
    // to group 6, so only the former can be targets.
    auto* list = new List { make ("SW:NAME_Switch:H(5)::x", 23, 0.0f), make ("+A:x", 17, 0, 0, 5), make ("+B:x", 9, 0, 0, 5),
                            make ("+C:x", 17, 0, 0, 6), make ("LBL:x", 1, 0, 0, 5) };
    s.set_FFX_List_And_Rebuilt_OPENGL (list);
    ASSERT_NE (s.switch_targets[0], nullptr);
    // The target list is built from the group number alone, so the label at position 4 is in it;
    // the element's type is considered later, when the switch acts.
    EXPECT_EQ (*s.switch_targets[0], (std::vector<int> { 1, 2, 4 }));
    EXPECT_TRUE (s.is_element_active (1));

    // Moves the switch from 0 to 1, which hides the group; the update back to 0 further down must
    // show it again.
    s.set_FFX_UPDATE_OPENGL (0, 16, 16, 1, 1.0f, 0.0f, 0.0f, false, nullptr, nullptr);
    EXPECT_FALSE (s.is_element_active (1));
    EXPECT_FALSE (s.is_element_active (2));
    EXPECT_TRUE (s.is_element_active (3));
    EXPECT_TRUE (s.is_element_active (4)); // not a kind a switch hides

    s.set_FFX_UPDATE_OPENGL (0, 16, 16, 1, 0.0f, 0.0f, 0.0f, false, nullptr, nullptr);
    EXPECT_TRUE (s.is_element_active (1));
    EXPECT_TRUE (s.is_element_active (2));
}

TEST (SurfaceHideShow, ASelectorShowsItsGroupAtPosition4)
{
    struct Case
    {
        float value;
        bool shown, selectionShown;
    };
    // The position is floor((value + 0.1) * 5). 0.75 gives 4.25, so 4, the only position that
    // shows group 3. 0.95 gives 5.25, so 5; 0.65 gives 3.75, so 3; 0.4 gives 2.5, so 2; and 1.0
    // gives 5.
    for (const Case c : { Case { 0.75f, true, true }, Case { 0.95f, false, true }, Case { 0.65f, false, true },
                          Case { 0.4f, false, false }, Case { 1.0f, false, true } })
    {
        NIRD_OPENGL_FINAL_FX s;
        // The selector carries two group tags. The FREEZEIN1 element in group 4 follows a wider
        // rule than group 3: it shows at positions 3, 4 and 5 and hides at 2. Group 8 is named by
        // no tag and stays visible throughout.
        auto* list = new List { make ("*SEL:NAME_Select:S(3):S(4)::x", 23, c.value), make ("+A:x", 17, 0, 0, 3),
                                make ("+START:FREEZEIN1::x", 17, 0, 0, 4), make ("+B:x", 17, 0, 0, 8) };
        s.set_FFX_List_And_Rebuilt_OPENGL (list);
        EXPECT_EQ (s.is_element_active (1), c.shown) << c.value;
        EXPECT_EQ (s.is_element_active (2), c.selectionShown) << c.value;
        EXPECT_TRUE (s.is_element_active (3));
        EXPECT_EQ (sorbel::gui::selectorPosition (c.value), c.value >= 1.0f ? 5 : (int) std::floor ((c.value + 0.1f) * 5.0f));
    }

    // An update moves the selector.
    NIRD_OPENGL_FINAL_FX s;
    s.set_FFX_List_And_Rebuilt_OPENGL (new List { make ("*SEL:S(3)::x", 23, 0.95f), make ("+A:x", 17, 0, 0, 3) });
    EXPECT_FALSE (s.is_element_active (1));
    // 0.95 stood at position 5, where group 3 is hidden; 0.75 moves the selector to 4 and shows
    // it.
    s.set_FFX_UPDATE_OPENGL (0, 16, 16, 1, 0.75f, 0.0f, 0.0f, false, nullptr, nullptr);
    EXPECT_TRUE (s.is_element_active (1));
}

TEST (SurfaceTakeOver, BadRecordsAreSkippedOrReadSafely)
{
    NIRD_OPENGL_FINAL_FX s;
    auto* unterminated = make ("", 17);
    // Fills the whole buffer, leaving no terminating zero. The take-over has to write one into the
    // last byte before any string function reads the label.
    std::memset (unterminated->label, 'A', sizeof (unterminated->label));
    auto* nan = make ("+N:x");
    // A width that is not a number, like the infinite y below, makes the whole record unusable. It
    // is replaced by null, so later positions do not shift.
    nan->w = std::nanf ("");
    auto* inf = make ("+I:x");
    inf->y = INFINITY;
    auto* wideGrid = make ("G:x", 23);
    // A count of 300 is out of range, and a zero in either direction is no grid. Both records are
    // kept, but with their grid emptied.
    wideGrid->grid_x = 300;
    auto* noGrid = make ("G:x", 23);
    noGrid->grid_y = 0;
    // Positions matter below: 5 is the switch, 6 the knob it would hide, 7 the selector, 8 the
    // point name and 9 its would-be target.
    auto* list = new List { unterminated, nan, inf, wideGrid, noGrid,
                            make ("SW:H(5::x", 23, 1.0f), make ("+A:x", 17, 0, 0, 5),
                            make ("SEL:S(5::x", 23, 0.75f),
                            make ("P:POINTNAME[Target::x"), make ("Target:x") };
    ASSERT_TRUE (s.set_FFX_List_And_Rebuilt_OPENGL (list));
    EXPECT_EQ (s.element (0)->label[FFX_Element::kTextBytes - 1], 0);
    EXPECT_EQ (s.element (1), nullptr);
    EXPECT_EQ (s.element (2), nullptr);
    EXPECT_EQ (s.element (3)->grid_x, 0);
    EXPECT_EQ (s.element (4)->grid_x, 0);
    // An emptied grid yields null instead of an empty vector, so callers have to test the result
    // before using it.
    EXPECT_EQ (sorbel::gui::get_Button_Sub_Element (*s.element (3), s.element (3)->grid_x, s.element (3)->grid_y, 0, 0, 0), nullptr);
    // Tags without their closing bracket name no group and no point.
    EXPECT_EQ (s.switch_targets[5], nullptr);
    EXPECT_EQ (s.selector_targets[7], nullptr);
    // The switch stands at 1.0, so had "H(5" been read as group 5, this knob would be hidden.
    EXPECT_TRUE (s.is_element_active (6));
    EXPECT_EQ (s.point_names[0][0], -1);

    // An update with grid counts out of range makes the grid empty.
    s.set_FFX_UPDATE_OPENGL (0, 0, 300, 1, 0, 0, 0, false, nullptr, nullptr);
    EXPECT_EQ (s.element (0)->grid_x, 0);
    EXPECT_EQ (s.element (0)->grid_y, 0);
}

TEST (SurfaceTakeOver, PointNamesPairUpAndOnlyTheFirstClassifiesTheLfos)
{
    NIRD_OPENGL_FINAL_FX s;
    // POINTNAME[...] refers to another element by its label. Wobble finds "+WOBBLE" at position 2,
    // so the match ignores case and the leading plus sign.
    auto* list = new List { make ("+P1:POINTNAME[Wobble]::x"), make ("LFO:NAME_MOD LFO:x::help"),
                            make ("+WOBBLE:NAME_W::x"), make ("LFE:NAME_LFE Mult ADSR::x"),
                            make ("+P2:POINTNAME[Other]::x"), make ("Other:x") };
    // These land at positions 6 to 10. With the two point names before them that makes seven
    // candidates for five pairs.
    for (int k = 0; k < 5; ++k)
        list->push_back (make ("+PN:POINTNAME[Other]::x"));
    s.set_FFX_List_And_Rebuilt_OPENGL (list);
    // Each pair holds the position of the element with the tag, then that of the element it names.
    EXPECT_EQ (s.point_names[0], (std::array<int, 2> { 0, 2 }));
    EXPECT_EQ (s.point_names[1], (std::array<int, 2> { 4, 5 }));
    EXPECT_EQ (s.point_names[4], (std::array<int, 2> { 8, 5 })); // the sixth (position 9) has no pair
    // Holds the tagged position of each of the five pairs, in list order.
    EXPECT_EQ (s.point_name_copies, (std::array<int, 5> { 0, 4, 6, 7, 8 }));
    EXPECT_EQ (s.specials.point_lfo[2], 1);
    EXPECT_EQ (s.specials.lfe_adsr, 3);
}

TEST (SurfaceTakeOver, ATakeOverFindsTheSpecialElementsAndTheTheme)
{
    NIRD_OPENGL_FINAL_FX s;
    auto* theme = make ("THEME:x", 23);
    // Theme settings travel in the params of an ordinary element: params[25] comes back as
    // first[0] and params[39] as third[6].
    theme->params[24] = 1.0f;
    theme->params[25] = 0.25f;
    theme->params[32] = 0.7f;
    theme->params[39] = 0.5f;
    // The three components are floats on a 0 to 255 scale. 255.9 becomes ff, 128 becomes 80 and -3
    // is raised to 0; with full alpha in front that gives ffff8000.
    theme->colours[10][0] = 255.9f;
    theme->colours[10][1] = 128.0f;
    theme->colours[10][2] = -3.0f;
    // The order gives the indices checked below; the theme occupies position 3. The kick element
    // already holds 1.0, so kick sync must be on straight after the take-over, without an update.
    auto* list = new List { make ("*MAIN OSC:NAME_Main::x"), make ("KICK:NAME_Sync:KICKEDIT(1)::x", 23, 1.0f),
                            make ("+U:ISUNISON::x"), theme, make ("SRC:ISUNITSRC(16)::x", 23),
                            make ("+DST:ISUNITDST(16)::x", 23), make ("GRV:ISMENUSYMBOL:x", 23) };
    s.set_FFX_List_And_Rebuilt_OPENGL (list);
    EXPECT_EQ (s.specials.main_osc, 0);
    EXPECT_EQ (s.specials.kick_edit, 1);
    EXPECT_TRUE (s.kick_sync_on);
    EXPECT_EQ (s.specials.unison, 2);
    EXPECT_EQ (s.specials.unit_source, 4);
    EXPECT_EQ (s.specials.unit_destination, 5);
    EXPECT_EQ (s.specials.groove, 6);
    EXPECT_FLOAT_EQ (s.theme.first[0], 0.25f);
    EXPECT_TRUE (s.theme.second);
    EXPECT_FLOAT_EQ (s.theme.third[6], 0.5f);
    EXPECT_EQ (s.theme.argb, 0xffff8000u);
    // A take-over also schedules a full redraw, which timerCallback counts down tick by tick.
    EXPECT_EQ (s.full_redraw_countdown, 17);
}

TEST (SurfaceUpdates, UpdatesOutsideTheListChangeNothing)
{
    NIRD_OPENGL_FINAL_FX s;
    s.set_FFX_List_And_Rebuilt_OPENGL (new List { make ("+A:x", 17, 0.1f), nullptr });
    // A local object, so an update that is skipped must not take ownership of it or free it.
    NIRD_SHAPE_Store shape;
    // Covers an index far beyond the list, one just past its end, the null entry and a negative
    // one.
    for (const int index : { 300, 2, 1, -1 })
        s.set_FFX_UPDATE_OPENGL (index, 4, 4, 3, 0.9f, 0.9f, 0.9f, false, &shape, nullptr);
    EXPECT_FLOAT_EQ (s.element (0)->current_in, 0.1f);
    // 16 is the count the element started with; the skipped updates carried 4.
    EXPECT_EQ (s.element (0)->grid_x, 16);
    EXPECT_TRUE (postsOf (s).empty());
}

TEST (SurfaceUpdates, AUnitSourceSetsItsDestinationsUnitFromItsStoredValue)
{
    struct Case
    {
        float stored;
        int unit;
    };
    // Each case pairs the value stored in the source with the unit expected in the post. 0.0 and
    // 0.05 give the same unit, so small differences in value need not change it.
    for (const Case c : { Case { 0.0f, 15 }, Case { 0.6f, 109 }, Case { 1.0f, 112 }, Case { 0.05f, 15 } })
    {
        NIRD_OPENGL_FINAL_FX s;
        auto* dst = make ("+DST:ISUNITDST(16)::x", 17);
        dst->level = 7;
        dst->node_index = 2;
        auto* list = new List { make ("+Z:x"), make ("SRC:ISUNITSRC(16)::x", 23, c.stored), dst };
        s.set_FFX_List_And_Rebuilt_OPENGL (list);
        // The destination is a knob found by its own tag only through an update.
        s.set_FFX_UPDATE_OPENGL (2, 16, 16, 1, 0, 0, 0, false, nullptr, nullptr);
        // Sends 0.9 while the source still stores the case's value. The unit follows the stored
        // one, so the post has to be built before the new value is written.
        s.set_FFX_UPDATE_OPENGL (1, 16, 16, 1, 0.9f, 0, 0, false, nullptr, nullptr);
        auto posts = postsOf (s);
        // Exactly one post: the earlier update of the destination registered it without posting
        // anything.
        ASSERT_EQ (posts.size(), 1u) << c.stored;
        EXPECT_EQ (posts[0]->id, cmd::set_display_unit);
        // The post carries the destination's level, 7, to say where the unit belongs.
        EXPECT_EQ (posts[0]->b, 7);
        EXPECT_EQ (posts[0]->d, 2);
        EXPECT_EQ (posts[0]->e, 2);
        EXPECT_EQ (posts[0]->f, c.unit) << c.stored;
        sorbel::CommandExchange::deleteAll (posts);
    }
}

TEST (SurfaceUpdates, ValuesGridsKickSyncAndTheDraggedKnob)
{
    juce::AudioParameterFloat gain ("g", "Gain", 0.0f, 1.0f, 0.5f);
    // The parameter, its wrapper and the list are declared before the surface, because the surface
    // gets them by pointer; locals are destroyed in reverse order, so they outlive it.
    NIRD_HOST_PARAM hp;
    hp.float_param = &gain;
    NIRD_HOST_PARAM_LIST params { &hp };

    NIRD_OPENGL_FINAL_FX s;
    auto* knob = make ("+K:x", 17, 0.2f);
    knob->host_index = 0;
    // Not part of the first list; it is handed over with the second one further down.
    auto* kick = make ("KICK:KICKEDIT(1)::x", 23, 0.0f);
    s.set_FFX_List_And_Rebuilt_OPENGL (new List { knob, make ("G:x", 23) });
    s.take_host_parameters (&params);

    // Equal grid: no layer-1 redraw; another grid: one.
    s.layer_dirty.fill (false);
    // The element already has 16 by 16, so this update brings no change in the grid.
    s.set_FFX_UPDATE_OPENGL (1, 16, 16, 1, 0, 0, 0, false, nullptr, nullptr);
    EXPECT_FALSE (s.is_layer_dirty (1));
    s.set_FFX_UPDATE_OPENGL (1, 8, 2, 1, 0, 0, 0, false, nullptr, nullptr);
    EXPECT_TRUE (s.is_layer_dirty (1));
    EXPECT_EQ (s.element (1)->grid_x, 8);

    // The dragged knob keeps the value the drag set.
    s.pressed_element = 0;
    s.set_FFX_UPDATE_OPENGL (0, 16, 16, 1, 0.9f, 0.4f, 0.3f, false, nullptr, nullptr);
    EXPECT_FLOAT_EQ (s.element (0)->current_in, 0.2f);
    EXPECT_FLOAT_EQ (s.element (0)->current_out, 0.4f);
    s.pressed_element = -1;
    // With the knob released the same values are accepted in full, and the flag set to true leaves
    // a third value pending.
    s.set_FFX_UPDATE_OPENGL (0, 16, 16, 1, 0.9f, 0.4f, 0.3f, true, nullptr, nullptr);
    EXPECT_FLOAT_EQ (s.element (0)->current_in, 0.9f);
    EXPECT_TRUE (s.pending_third[0]);

    // The kick-edit grid found by an update posts from its stored value, later from the new one.
    s.set_FFX_List_And_Rebuilt_OPENGL (new List { make ("+K:x"), kick });
    // Forgets the position found by the take-over, so that the next update has to recognise the
    // element by its tag.
    s.specials.kick_edit = -1;
    // The element still stores 0.0, so the first call posts kick_sync_off even though it brings
    // 1.0. By the second call 1.0 is in place and kick_sync_on follows.
    s.set_FFX_UPDATE_OPENGL (1, 16, 16, 1, 1.0f, 0, 0, false, nullptr, nullptr);
    s.set_FFX_UPDATE_OPENGL (1, 16, 16, 1, 1.0f, 0, 0, false, nullptr, nullptr);
    auto posts = postsOf (s);
    ASSERT_EQ (posts.size(), 2u);
    EXPECT_EQ (posts[0]->id, cmd::kick_sync_off);
    EXPECT_EQ (posts[1]->id, cmd::kick_sync_on);
    EXPECT_EQ (posts[1]->a, -1);
    EXPECT_TRUE (s.kick_sync_on);
    sorbel::CommandExchange::deleteAll (posts);
}

TEST (SurfaceUpdates, ValueTexts)
{
    NIRD_OPENGL_FINAL_FX s;
    // The first character of a label decides how texts behave: the three elements start with a
    // plus sign, a star and neither.
    s.set_FFX_List_And_Rebuilt_OPENGL (new List { make ("+GAIN:x", 17), make ("*MODE:x", 23), make ("RATE:x", 17) });
    // On a plus label the text goes to both text fields, and the redraw of layer 5 is deferred to
    // a timer tick.
    s.set_FFX_Label_Value (0, "3 dB", false);
    EXPECT_STREQ (s.element (0)->value_text, "3 dB");
    EXPECT_STREQ (s.element (0)->value_text_2, "3 dB");
    EXPECT_TRUE (s.deferred_layer5);

    // The same text, and a clear of a "+" label, change nothing.
    s.deferred_layer5 = false;
    s.layer_dirty.fill (false);
    s.set_FFX_Label_Value (0, "3 dB", false);
    s.set_FFX_Label_Value (0, nullptr, true);
    EXPECT_STREQ (s.element (0)->value_text, "3 dB");
    EXPECT_FALSE (s.deferred_layer5);

    // A null text on a star label sets the flash to 3, while the unmarked label below flashes at
    // 1.
    s.set_FFX_Label_Value (1, nullptr, false);
    EXPECT_FLOAT_EQ (s.element (1)->flash_level, 3.0f);
    // With the flag set, an unmarked label receives the text only in its second field; the first
    // stays empty.
    s.set_FFX_Label_Value (2, "x", true);
    EXPECT_STREQ (s.element (2)->value_text, "");
    EXPECT_STREQ (s.element (2)->value_text_2, "x");
    EXPECT_FLOAT_EQ (s.element (2)->flash_level, 1.0f);
}

TEST (SurfaceTables, SubButtons)
{
    FFX_Element e;
    e.x = 0.1f;
    e.y = 0.2f;
    e.w = 0.3f;
    e.h = 0.3f;
    // Three columns, two rows and one extra button. The extra row counts as a third row, so the
    // height of 0.3 is split into three.
    auto b = sorbel::gui::get_Button_Sub_Element (e, 3, 2, 1, 0.0f, 0.0f);
    ASSERT_NE (b, nullptr);
    // One extra button plus 3 * 2 grid cells. The extra ones come first, then the grid from its
    // bottom row up, left to right, so an index into the result depends on the number of extras.
    ASSERT_EQ (b->size(), 7u);
    // Cells of 0.1 by 0.1: the extra button centred one cell in, below the grid.
    const float expected[7][2] = { { 0.2f, 0.4f }, { 0.1f, 0.3f }, { 0.2f, 0.3f }, { 0.3f, 0.3f },
                                   { 0.1f, 0.2f }, { 0.2f, 0.2f }, { 0.3f, 0.2f } };
    for (size_t k = 0; k < 7; ++k)
    {
        EXPECT_NEAR ((*b)[k]->x, expected[k][0], 1e-6f) << k;
        EXPECT_NEAR ((*b)[k]->y, expected[k][1], 1e-6f) << k;
        EXPECT_NEAR ((*b)[k]->w, 0.1f, 1e-6f);
    }
    // Padding shrinks each button by 0.35 of a cell per unit on both sides.
    auto padded = sorbel::gui::get_Button_Sub_Element (e, 3, 2, 0, 1.0f, 0.5f);
    ASSERT_EQ (padded->size(), 6u);
    EXPECT_NEAR ((*padded)[0]->x, 0.1f + 0.035f, 1e-6f);
    EXPECT_NEAR ((*padded)[0]->w, 0.1f - 0.07f, 1e-6f);
    EXPECT_NEAR ((*padded)[0]->h, 0.15f - 0.0525f, 1e-6f);
    // Each is a fresh record copying the grid's identity, texts and values, without its shape or
    // its parsed tags.
    e.shape.reset (NIRD_SHAPE_Store::make_default());
    e.props.ISDYNA = 1;
    e.current_out = 0.7f;
    e.node_index = 4;
    FFX_copy_text (e.label, "GRID:x");
    auto copies = sorbel::gui::get_Button_Sub_Element (e, 1, 1, 0, 0, 0);
    const auto& c = *(*copies)[0];
    EXPECT_STREQ (c.label, "GRID:x");
    EXPECT_EQ (c.node_index, 4);
    EXPECT_FLOAT_EQ (c.current_out, 0.7f);
    EXPECT_EQ (c.shape, nullptr);
    // -2 is what a fresh record holds before the tag has been looked up; the 1 set on the grid
    // above must not carry over.
    EXPECT_EQ (c.props.ISDYNA, -2);
    // Without columns there is no grid, and even a requested extra button is not created.
    EXPECT_EQ (sorbel::gui::get_Button_Sub_Element (e, 0, 2, 1, 0, 0), nullptr);
    EXPECT_EQ (sorbel::gui::get_Button_Sub_Element (e, -2, -1, 0, 0, 0), nullptr);
    // More extra buttons than columns spread over the whole width.
    auto wide = sorbel::gui::get_Button_Sub_Element (e, 2, 1, 3, 0, 0);
    EXPECT_NEAR ((*wide)[2]->x, 0.1f + 0.2f, 1e-6f);
}

TEST (SurfaceTables, TagPredicatesCacheTheirAnswer)
{
    auto* e = make ("+A:ISDYNA:NOEDIT:ISUNITSRC(16)::x");
    // Each call below reads the label once and stores the answer in the record. The number inside
    // ISUNITSRC(16) is returned as it is, and 0 stands for no such tag.
    EXPECT_TRUE (sorbel::gui::FFX_PROPS_IS_DYNA (e));
    EXPECT_FALSE (sorbel::gui::FFX_PROPS_ALLOW_EDIT (e));
    EXPECT_EQ (sorbel::gui::FFX_PROPS_IS_UNIT_SRC (e), 16);
    EXPECT_EQ (sorbel::gui::FFX_PROPS_IS_UNIT_DST (e), 0);
    EXPECT_FALSE (sorbel::gui::FFX_PROPS_NOCURVEDRAW (e));
    // Cached: a changed label is not read again.
    auto* open = make ("SRC:ISUNITSRC(16::x");
    EXPECT_EQ (sorbel::gui::FFX_PROPS_IS_UNIT_SRC (open), 0); // a tag left open names nothing
    delete open;
    // The new label drops ISDYNA and adds NOCURVEDRAW, yet both earlier answers stand. ISZOOMABLE
    // had not been asked before, so it is read from the new text: the cache works tag by tag.
    FFX_copy_text (e->label, ":NOCURVEDRAW:ISZOOMABLE:");
    EXPECT_TRUE (sorbel::gui::FFX_PROPS_IS_DYNA (e));
    EXPECT_FALSE (sorbel::gui::FFX_PROPS_NOCURVEDRAW (e));
    EXPECT_TRUE (sorbel::gui::FFX_PROPS_IS_ZOOMABLE (e));
    delete e;
}

TEST (SurfaceLayout, ZonesBoxesAndTheChildrenOverTheUnisonElement)
{
    NIRD_OPENGL_FINAL_FX s;
    auto* unison = make ("+U:ISUNISON::x");
    unison->x = 0.1f;
    unison->y = 0.2f;
    unison->w = 0.2004f;
    unison->h = 0.3f;
    s.set_FFX_List_And_Rebuilt_OPENGL (new List { unison });
    // Setting the size runs the layout. 1000 by 500 gives the aspect of 2, and element positions,
    // stored as fractions, are scaled by width and height.
    s.setSize (1000, 500);
    EXPECT_FLOAT_EQ (s.aspect, 2.0f);
    const float BH = 0.077f * 500;
    EXPECT_EQ (s.zones[0], (juce::Rectangle<float> (584.2f, 263.2f, 97.3f, BH)));
    // With BH at 38.5 this is 584.2 + 77.84 + 3.08 = 665.12.
    EXPECT_FLOAT_EQ (s.zones[3].getX(), 584.2f + 0.8f * 97.3f + 0.08f * BH);
    EXPECT_FLOAT_EQ (s.zones[6].getY(), 263.2f + 0.8897f * BH);
    EXPECT_FLOAT_EQ (s.mutate_boxes[3].getX(), 307.2f + 4.0f);
    EXPECT_FLOAT_EQ (s.mutate_boxes[1].getHeight(), 0.459f * 500 - 4.0f);
    // (100, 100) to (300.4, 250): rounded, then grown by 2 px.
    EXPECT_EQ (s.kick_sync_bounds, (juce::Rectangle<int> (98, 98, 204, 154)));
    // The holder covers the lowest 34 px of those bounds: both end at 98 + 154 = 252.
    EXPECT_EQ (s.randomize_holder->getBounds(), (juce::Rectangle<int> (98, 218, 204, 34)));
    EXPECT_FALSE (s.randomize_holder->isVisible());
    EXPECT_TRUE (s.randomize_holder->button.getNormalImage().isValid()); // the built-in die picture
    // A width of -20 grows to -16 and is then held at 0, while the height of 1 grows to 5.
    EXPECT_EQ (sorbel::gui::roundedAndGrown ({ 5, 5, -20, 1 }), (juce::Rectangle<int> (3, 3, 0, 5)));
}

TEST (SurfaceMessages, RandomizerStartAndStop)
{
    juce::Component parent;
    NIRD_OPENGL_FINAL_FX s;
    // Adds the surface without showing it, and the parent does not own it, so both may be locals.
    parent.addChildComponent (s);
    s.handleCommandMessage (5325);
    s.handleCommandMessage (5330);
    s.lock_mode_flags[3] = true;
    // Message 5330 goes out twice, with lock flag 3 set in between, yet the five posts hold a
    // single random_mode_on, followed by two random_mode_off.
    s.handleCommandMessage (5330);
    s.handleCommandMessage (5086);
    auto posts = postsOf (s);
    ASSERT_EQ (posts.size(), 5u);
    EXPECT_EQ (posts[0]->id, cmd::preset_category);
    EXPECT_EQ (posts[0]->e, 6);
    EXPECT_EQ (posts[1]->id, cmd::random_category);
    EXPECT_EQ (posts[1]->e, 3);
    EXPECT_EQ (posts[2]->id, cmd::random_mode_on);
    EXPECT_EQ (posts[2]->d, -1);
    EXPECT_EQ (posts[3]->id, cmd::random_mode_off);
    EXPECT_EQ (posts[4]->id, cmd::random_mode_off);
    EXPECT_TRUE (posts[2]->sender_flag);
    sorbel::CommandExchange::deleteAll (posts);
    EXPECT_FALSE (s.mutate_panel_open);
    s.handleCommandMessage (5331);
    EXPECT_TRUE (s.mutate_panel_open);
    parent.removeChildComponent (&s);
}

TEST (SurfaceTimer, AnEmptyVisibleSurfaceAsksForTheListEvery31stWorkingTick)
{
    // Time moves only when a test changes ManualUiClock::now, which makes the tick counts below
    // exact.
    sorbel_test::ManualUiClock clock (1000);
    NIRD_OPENGL_FINAL_FX s;
    s.setVisible (true);
    // Advances the clock by step before each timer call and returns the numbers of the calls,
    // counted from 1, that asked for the list. Posts are collected after each call, so a request
    // is credited to the call that made it.
    auto asksAfter = [&] (int calls, juce::uint32 step) {
        std::vector<int> at;
        for (int k = 1; k <= calls; ++k)
        {
            sorbel_test::ManualUiClock::now += step;
            s.timerCallback();
            auto posts = postsOf (s);
            for (auto* r : posts)
                if (r->id == cmd::send_display_list && r->a == -1 && r->d == -1)
                    at.push_back (k);
            sorbel::CommandExchange::deleteAll (posts);
        }
        return at;
    };
    // Calls every 3 ms under the 6 ms gate: every second call works.
    EXPECT_EQ (asksAfter (124, 3), (std::vector<int> { 62, 124 }));

    s.setVisible (false);
    // At 6 ms every call passes the gate, so 200 of them would be ample for a request; being
    // hidden is what prevents it.
    EXPECT_TRUE (asksAfter (200, 6).empty());

    // Fast animation off: a 66 ms gate.
    s.setVisible (true);
    // Starts the count afresh, so that the next request is again due on the 31st working tick.
    s.list_request_counter = 0;
    s.set_Preference (13, false, true);
    EXPECT_EQ (s.timer_period_ms, 35);
    // Two steps of 35 ms make 70 and pass the 66 ms gate, so again every second call works and the
    // request comes at call 62.
    EXPECT_EQ (asksAfter (62, 35), (std::vector<int> { 62 }));
    s.set_Preference (13, true, true);
    EXPECT_EQ (s.timer_period_ms, 1);

    // Once a list is there nothing is asked for.
    s.set_FFX_List_And_Rebuilt_OPENGL (new List { make ("+A:x") });
    EXPECT_TRUE (asksAfter (100, 6).empty());
}

TEST (SurfaceTimer, TheLoadedPresetFadeRunsDownInAbout3sWithFullRedrawsAlsoWhileHidden)
{
    sorbel_test::ManualUiClock clock (1000);
    juce::MidiKeyboardState keys;
    NIRD_GUI_MAIN main { keys };
    auto& s = *main.surface();
    s.set_FFX_List_And_Rebuilt_OPENGL (new List { make ("+A:x"), make ("+B:x") });
    s.setVisible (false);

    // Sends the texts as one batch of commands, in order. The executor leaves the records to the
    // caller, which frees them afterwards.
    auto run = [&] (std::initializer_list<const char*> texts) {
        std::vector<COMMAND_POST*> records;
        for (const char* text : texts)
        {
            auto* r = new COMMAND_POST();
            r->id = cmd::loaded_preset_text;
            r->text = sorbel::makeCommandText (text);
            records.push_back (r);
        }
        main.COMMAND_execute_GUI_POST (&records);
        sorbel::CommandExchange::deleteAll (records);
    };
    // "_=_=_" separates name and category. "Plain" has no separator, so its category is empty, and
    // the final empty text clears loaded_preset_text but leaves the displayed name alone.
    run ({ "Deep Bass_=_=_BASS", "Plain", "" });
    EXPECT_EQ (s.loaded_preset_text, "");
    EXPECT_EQ (s.preset_name_line, "Plain");
    EXPECT_EQ (s.preset_category_line, "");
    run ({ "Deep Bass_=_=_BASS" });
    EXPECT_EQ (s.preset_name_line, "Deep Bass");
    EXPECT_EQ (s.preset_category_line, "BASS");
    EXPECT_FLOAT_EQ (s.loaded_preset_fade, 1.0f);

    int ticks = 0;
    // The fade falls by 0.33 per second, so 10 ms steps take about 303 ticks. The limit of 1000
    // ends the test if the fade ever stops falling.
    while (s.loaded_preset_fade > 0.0f && ticks < 1000)
    {
        s.element_dirty.fill (false);
        s.layer_dirty.fill (false);
        sorbel_test::ManualUiClock::now += 10;
        s.timerCallback();
        ++ticks;
        // Marks are cleared before each tick, so every single tick of the fade has to request the
        // redraw again, the last one included.
        EXPECT_TRUE (s.element_dirty[1] && s.is_layer_dirty (6)) << ticks;
    }
    EXPECT_NEAR (ticks * 0.01, 1.0 / 0.33, 0.02); // seconds
}

TEST (SurfaceTimer, DeferredRedrawsWaitForTheirTick)
{
    sorbel_test::ManualUiClock clock (1000);
    NIRD_OPENGL_FINAL_FX s;
    s.setVisible (true);
    s.set_FFX_List_And_Rebuilt_OPENGL (new List { make ("+A:x") });
    auto tick = [&] {
        sorbel_test::ManualUiClock::now += 10;
        s.timerCallback();
    };
    // Lets one tick pass after the take-over before the marks are cleared. The 17 tick countdown
    // it started is still far from its end, so no full redraw mixes into the layer 5 check.
    tick();
    s.layer_dirty.fill (false);
    s.deferred_layer5 = true;
    tick();
    EXPECT_TRUE (s.is_layer_dirty (5));
    EXPECT_FALSE (s.deferred_layer5);

    // Restarts the countdown at a known value. Layer 0 must stay clean for 16 ticks and be marked
    // on the 17th, after which -1 means that none is pending.
    s.full_redraw_countdown = 17;
    for (int k = 1; k <= 17; ++k)
    {
        s.layer_dirty.fill (false);
        tick();
        EXPECT_EQ (s.is_layer_dirty (0), k == 17) << k;
    }
    EXPECT_EQ (s.full_redraw_countdown, -1);

    // The delay falls by 10 per second: 1.0 lasts 0.1 s.
    s.full_redraw_delay = 1.0f;
    int ticks = 0;
    // The marks are cleared inside the loop, so a tick has to run before the condition can mean
    // anything.
    do
    {
        s.layer_dirty.fill (false);
        tick();
        ++ticks;
    } while (! s.is_layer_dirty (0) && ticks < 100);
    EXPECT_EQ (ticks, 10);
    // Compared exactly: repeated subtraction in floats may miss zero slightly, so the delay has to
    // be set to 0 when it runs out.
    EXPECT_EQ (s.full_redraw_delay, 0.0f);
}
