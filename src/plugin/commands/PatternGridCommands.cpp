// Pattern-grid commands: the composer screen's choices carried to the node (switch grid mode, go
// one level deeper or back, preview a cell, step the hive, recall or set pattern numbers, keep the
// pattern as a new shape, cycle the rate multiplier, announce a finished shape, tidy the shapes).
#include "plugin/commands/CommandDispatch.h"

#include "engine/chain/NIRD_HOST_PARAM.h"
#include "plugin/PluginProcessor.h"
#include "plugin/patterngrid/PatternTidyJob.h"
#include "shapes/SG.h"

#include <algorithm>
#include <cstdlib>

namespace
{
constexpr int kCells = 1075;             // cells of one grid
constexpr int64_t kHives = 1997659;      // hives 0 .. 1997658
// A pattern number is hive * kCells + cell. 1997659 hives of 1075 cells give 2147483425 numbers,
// so the highest one still fits an int; the 64-bit type keeps the steps in between from
// overflowing.
constexpr int64_t kNumbers = 2147483425; // pattern numbers 0 .. 2147483424
constexpr int kTop = 3;                  // levels 0 .. 3 (3: all three rows chosen)
// Slots of a shape's eS array: 20 is 1 on a grid-made shape and 21 holds its level. Slots 0 to 2
// hold the numbers of the three rows, and 4 the halving count.
constexpr int kFlag = 20, kLevel = 21;

// 1080 gives cell 5 and -1080 gives -5.
int cell_of (int number) noexcept { return number % kCells; } // keeps the sign, as the screen does

// A pattern number from outside: its absolute value within the range of numbers.
int pattern_number (int v) noexcept { return (int) (std::llabs ((long long) v) % kNumbers); }

// A level read from a shape or a record, limited to the levels that exist.
int level_of (int v) noexcept { return std::clamp (v, 0, kTop); }

// The numbers, level and halving count are read from the shape itself, so callers must write them
// before this call.
void request_curve (NIRDAudioProcessor& p, SG* node, int row, bool notify, bool postNode)
{
    const auto& s = *node->shapes[(size_t) row];
    p.ZEPH_Create_and_send_curve (node, row, notify, nullptr, s.eS[0], s.eS[1], s.eS[2], level_of (s.eS[kLevel]), s.eS[4],
                                  postNode);
}

// A copy of `shape` appended as the new last shape and made current; the screen is told of the
// new shape's index when it asks (cmd::pattern_announce).
void keep_as_new_shape (NIRDAudioProcessor& p, SG* node, const NIRD_SHAPE_Store& shape)
{
    // The count before the append is also the index of the new shape, used for the editor and the
    // announcement below.
    const int n = (int) node->shapes.size();
    // Made in a spare store, in a list with room for it: the block allocates nothing.
    auto copy = p.ZEPH_take_store();
    // The source may be a shape of this same node, so it is copied before the list is touched.
    copy->copy_from_store (&shape);
    p.ZEPH_make_room (node, (size_t) n + 1);
    node->shapes.push_back (std::move (copy));
    p.shapes_edited = true;
    p.COMMAND_morph_refresh (node);
    p.ZEPH_post_node_copy (node);
    node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] = 1.0f;
    p.GUI_Update_editor_set_shape_from_int (node, n);
    // Held until pattern_announce posts it; a second shape kept before then replaces the index.
    p.grid_announce_index = n;
}
}

namespace sorbel::commands
{
namespace
{
void post_rate (NIRDAudioProcessor& p, const SG& node, int e)
{
    const auto& r = *node.rec;
    p.___POST (false, cmd::pattern_grid_rate, false, r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG, 0.0f, 0.0f, 0.0f, e, 0, 0,
               nullptr, nullptr);
}

// The rate cycle: on a synced node the linked host rate steps 7 -> 10 -> 12 -> 7 (the halvings
// follow it); otherwise the halving count alone steps 0 -> 1 -> 2 -> 0.
void cycle_rate (NIRDAudioProcessor& p, SG& node, NIRD_SHAPE_Store& s)
{
    if (auto* rate = p.ZEPH_rate_link (&node))
    {
        const int i = rate->choice_param->getIndex();
        // An index outside the cycle, such as 3, also goes to 7. The rate is handed over as a
        // fraction of 24, so 10 becomes about 0.417.
        const int next = i == 7 ? 10 : i == 10 ? 12 : 7;
        rate->set_from_engine ((float) next / 24.0f);
        post_rate (p, node, next == 10 ? 1 : next == 12 ? 2 : 16);
        if (next == 10)
            s.eS[4] = 1;
        else if (next == 12)
            s.eS[4] = 2;
        else if (i == 12)
            s.eS[4] = 0;
        return;
    }
    // Limiting first keeps a stray count within the cycle: 5 counts as 2 and goes to 0, and -3
    // counts as 0 and goes to 1.
    s.eS[4] = (std::clamp (s.eS[4], 0, 2) + 1) % 3;
    post_rate (p, node, s.eS[4]);
}

// On a grid-made shape the number r.f is stored in the row of the present level and the level
// rises by one. Then, for any shape, r.e == 0 also appends a copy of the result.
End go_deeper (NIRDAudioProcessor& p, SG* node, int row, const COMMAND_POST& r)
{
    const int n = (int) node->shapes.size();
    auto& s = *node->shapes[(size_t) row];
    if (s.eS[kFlag] == 1)
    {
        const int f = r.f;
        s.eS[16] = 0;
        const int L = level_of (s.eS[kLevel]);
        bool back = false;
        if (L == kTop)
        {
            // At the top level, choosing the number row 2 already holds means going back; another
            // number replaces it and the level stays.
            back = s.eS[2] == f;
            if (! back)
            {
                s.eS[2] = f;
                s.eS[kLevel] = kTop;
                s.eS[17] = 0;
            }
        }
        else
        {
            // At level 1 with r.f = 1080, row 1 becomes 1080, the level 2 and slot 17 becomes 3;
            // slot 18 then gets cell 5.
            s.eS[L] = f;
            s.eS[kLevel] = L + 1;
            s.eS[17] = L + 2;
        }
        if (back)
        {
            p.ZEPH_Back_Level (node, row);
        }
        else
        {
            s.eS[18] = cell_of (f);
            request_curve (p, node, row, true, true);
        }
    }
    if (r.e == 0 && n <= kMaxNodeShapes - 1)
        keep_as_new_shape (p, node, *node->shapes[(size_t) row]);
    return End::done;
}

End keep_pattern (NIRDAudioProcessor& p, SG* node, const COMMAND_POST& r)
{
    const int n = (int) node->shapes.size();
    // Shapes put aside while zeph_keep is set count against the limit: with 10 saved, room is 10
    // below kMaxNodeShapes.
    const int room = kMaxNodeShapes - (p.zeph_keep ? p.zeph_saved_count : 0);
    if (n >= room)
    {
        // The pass ends either way; with the tidy on leaving placed, the next waits for it.
        sorbel::GridLeaveWait wait;
        p.ZEPH_Activate (node, n - 1, false, p.zeph_keep, true, true, p.zeph_keep, &wait);
        return End::end_pass;
    }
    // The choice is written into the last shape, not the current one, and a copy of that shape is
    // then appended. The level stops at 2 because it also indexes the three number rows.
    auto& last = *node->shapes.back();
    const int level = std::clamp (r.e, 0, 2);
    last.eS[kLevel] = level;
    last.eS[level] = r.f;
    keep_as_new_shape (p, node, last);
    return End::done;
}

// The stored numbers stay untouched: the curve is made from a local copy, and only the screen's
// slots 16 to 18 are written.
End preview_cell (NIRDAudioProcessor& p, SG* node, int row, const COMMAND_POST& r)
{
    auto& s = *node->shapes[(size_t) row];
    const int level = std::clamp (r.e, 0, 2);
    const int q = r.f;
    const int cell = cell_of (q);
    // Cell 0 falls back to the cell of the stored number unless r.g is 1. With r.f = 2150 and 1080
    // stored, the slot gets 5, or 0 when r.g is 1.
    s.eS[16] = (r.g == 1 || cell != 0) ? cell : cell_of (s.eS[level]);
    s.eS[17] = s.eS[18] = 0;
    int numbers[3] = { 0, 0, 0 };
    // Rows past the level stay 0, so level 1 gives the stored rows 0 and 1 followed by 0.
    for (int k = 0; k <= level; ++k)
        numbers[k] = s.eS[k];
    if (cell != 0)
        numbers[level] = q;
    p.ZEPH_Create_and_send_curve (node, row, false, nullptr, numbers[0], numbers[1], numbers[2], level, s.eS[4], false);
    return End::done;
}

// The hive is read from row r.e and written to the row of the shape's own level, where level 3
// uses row 2. The result is the first cell of the new hive.
End step_hive (NIRDAudioProcessor& p, SG* node, int row, const COMMAND_POST& r)
{
    auto& s = *node->shapes[(size_t) row];
    if (r.e < 0 || r.e > 2)
        return End::done;
    const int64_t hive = ((int64_t) (s.eS[r.e] / kCells) + r.f) % kHives;
    // Adding kHives before the second remainder wraps steps below zero: from hive 0 one step back
    // gives -1, then hive 1997658 and number 2147482350.
    s.eS[std::clamp (s.eS[kLevel], 0, 2)] = (int) (((hive + kHives) % kHives) * kCells);
    s.eS[17] = r.f > 0 ? 8 : r.f < 0 ? 9 : 0;
    s.eS[18] = 0;
    request_curve (p, node, row, true, true);
    return End::done;
}

End set_numbers (NIRDAudioProcessor& p, SG* node, int row, const COMMAND_POST& r, int level)
{
    auto& s = *node->shapes[(size_t) row];
    // -5 becomes 5, and 2147483425 wraps to 0.
    const int numbers[3] = { pattern_number (r.e), pattern_number (r.f), pattern_number (r.g) };
    // Unchanged numbers and level request no new curve, but the tile below can still flash.
    if (s.eS[kLevel] != level || s.eS[0] != numbers[0] || s.eS[1] != numbers[1] || s.eS[2] != numbers[2])
    {
        s.eS[kFlag] = 1;
        s.eS[kLevel] = level;
        std::copy (numbers, numbers + 3, s.eS);
        s.eS[17] = s.eS[18] = 0;
        p.ZEPH_Create_and_send_curve (node, row, false, nullptr, numbers[0], numbers[1], numbers[2], level, s.eS[4], true);
    }
    if (r.id == cmd::pattern_numbers_top && r.h == 1)
    {
        const auto& n = *node->rec;
        p.___POST (false, cmd::flash_shape_tile, false, n.ID_RK, n.ID_LV, n.ID_FX, n.ID_SG, 0.0f, 0.0f, 0.0f, row, 0, 0,
                   nullptr, nullptr);
    }
    return End::done;
}
}

End pattern_grid_command (NIRDAudioProcessor& p, COMMAND_POST& r)
{
    // Handled before the node lookup, since it needs only the stored index. Setting that to -1
    // afterwards lets each kept shape be announced once.
    if (r.id == cmd::pattern_announce)
    {
        if (p.grid_announce_index >= 0 && p.grid_announce_index <= kMaxNodeShapes - 1)
        {
            p.___POST (false, cmd::flash_shape_tile, false, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, p.grid_announce_index, 1, 0, nullptr, nullptr);
            p.grid_announce_index = -1;
        }
        return End::done;
    }

    SG* node = p.COMMAND_find_node (r.a, r.b, r.c, r.d);
    // The cases below index the current, first or last shape without further checks, so an empty
    // list must end here.
    if (node == nullptr || node->shapes.empty())
        return End::done;
    const int n = (int) node->shapes.size();
    const int row = NIRDAudioProcessor::COMMAND_current_shape_index (node);
    auto& current = *node->shapes[(size_t) row];
    // Taken before the command runs; the rate, preview, hive and number commands do nothing on a
    // shape that is not grid-made.
    const bool gridMade = current.eS[kFlag] == 1;

    switch (r.id)
    {
        case cmd::pattern_optimize_a:
            // The undo copy must be stored before the tidy is placed, so that it holds the shapes
            // as they were.
            p.UNDO_STORE_ALL_SHAPE (node);
            return p.ZEPH_place_tidy (node, juce::ModifierKeys::getCurrentModifiers().isAltDown(), false) ? End::held : End::done;
        case cmd::pattern_optimize_b:
            p.UNDO_STORE_ALL_SHAPE (node);
            return p.ZEPH_place_tidy (node, false, true) ? End::held : End::done;
        case cmd::pattern_select_shape:
        {
            if (r.e < 0 || r.e >= n)
                return End::done;
            p.GUI_Update_editor_set_shape_from_int (node, r.e);
            if (p.chain != nullptr)
            {
                // Every node is marked changed before the global update to the interface is
                // called.
                for (SG* other : p.chain->modulationChain())
                    if (other != nullptr)
                        other->rec->values_changed = other->rec->morph_changed = true;
                p.chain->SG_EDITOR_SGC_Global_Update_to_GUI (p.shape_editor_rack, p.shape_editor_level,
                                                             p.shape_editor_node, true);
            }
            auto& s = *node->shapes[(size_t) r.e];
            if (s.eS[kFlag] == 1)
            {
                s.eS[17] = s.eS[18] = 0;
                request_curve (p, node, r.e, false, true);
            }
            return End::done;
        }
        case cmd::pattern_grid_mode:
        {
            if (r.e == 1)
                p.UNDO_STORE_ALL_SHAPE (node);
            sorbel::GridLeaveWait wait;
            wait.mode_command = true;
            const bool ok = p.ZEPH_Activate (node, row, r.e == 1, r.f == 1, true, true, r.g == 1, &wait);
            if (wait.placed)
                return End::held; // the tidy on leaving: the rest at its apply
            p.ZEPH_after_grid_mode (node, row, ok);
            return End::done;
        }
        case cmd::pattern_level_deeper: return go_deeper (p, node, row, r);
        case cmd::pattern_rate_cycle:
            if (r.e == 0 && gridMade)
                cycle_rate (p, *node, current);
            return End::done;
        case cmd::pattern_recall:
        {
            // Recall first switches grid mode on when the current shape is not grid-made, and
            // changes no numbers if that is refused.
            if (! gridMade && ! p.ZEPH_Activate (node, row, true, true, false, true, r.x > 0.5f))
                return End::done; // refused: too many shapes to put aside
            // The first shape is fetched anew after the switch and takes the numbers as given;
            // only the level is limited, so r.h = 7 becomes 3.
            auto& s = *node->shapes.front();
            s.eS[0] = r.e;
            s.eS[1] = r.f;
            s.eS[2] = r.g;
            s.eS[kLevel] = level_of (r.h);
            s.eS[17] = s.eS[18] = 0;
            request_curve (p, node, 0, true, true);
            return End::done;
        }
        case cmd::pattern_keep: return keep_pattern (p, node, r);
        case cmd::pattern_preview_cell: return gridMade ? preview_cell (p, node, row, r) : End::done;
        case cmd::pattern_back_level:
            p.ZEPH_Back_Level (node, row);
            return End::done;
        case cmd::pattern_hive_step: return gridMade ? step_hive (p, node, row, r) : End::done;
        // Here the level is fixed at 3, which leaves r.h free to ask for the flash;
        // pattern_numbers reads its level from r.h instead.
        case cmd::pattern_numbers_top: return gridMade ? set_numbers (p, node, row, r, kTop) : End::done;
        case cmd::pattern_numbers: return gridMade ? set_numbers (p, node, row, r, level_of (r.h)) : End::done;
        default: return End::done;
    }
}
}
