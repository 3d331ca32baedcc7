// Entering and leaving pattern-grid mode on a node (the shapes put aside and brought back, the
// rate link of synced nodes), and the tidy-up of the node's shapes after grid work.
#include "plugin/PluginProcessor.h"
#include "engine/chain/RandomizeJob.h"
#include "plugin/patterngrid/PatternTidyJob.h"
#include "plugin/commands/CommandDispatch.h"

#include "engine/chain/NIRD_HOST_PARAM.h"
#include "shapes/EditShape.h"
#include "shapes/SG.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace
{
// Switches a node's shape in and out of grid mode, then tidies the shapes left behind.
// ZEPH_Activate drives it: on entry it can move the node's shapes into zeph_saved and start from
// one work shape, and on leaving it brings them back, joins them to the grid shapes or lets them
// go. A leave may then run tidy_pattern_shapes, either directly or as a job placed by
// ZEPH_place_tidy, in which case the remaining steps travel with the request and ZEPH_leave_steps
// makes them later. Stores pass between the node, zeph_saved and zeph_spare_stores by moving
// pointers, so a slot that has been emptied holds null.
constexpr int kCells = 1075;
// With 1075 cells to a hive, the highest number is 1997659 * 1075 - 1 = 2147483424, which still
// fits a 32-bit int. One hive more would overflow.
constexpr uint32_t kHives = 1997659;
// Indices into a shape's eS numbers: eS[20] is 1 while the shape is a grid shape, and eS[21] holds
// the level it has reached.
constexpr int kFlag = 20, kLevel = 21;

// Addresses the message by the node's four ids and carries one whole number, e, whose meaning
// depends on the command: a shape index for the tile flash, 1 or 2 for the grid rate.
void post_ids (NIRDAudioProcessor& p, int id, const SG& node, int e)
{
    const auto& r = *node.rec;
    p.___POST (false, id, false, r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG, 0.0f, 0.0f, 0.0f, e, 0, 0, nullptr, nullptr);
}

// Integer division drops the cell and keeps the hive's first number: 2500 / 1075 is 2, giving
// 2150.
int keep_hive (int number) noexcept { return number / kCells * kCells; }

// A flat line at 0: the work shape a grid starts from.
std::unique_ptr<NIRD_SHAPE_Store> empty_work_shape (NIRDAudioProcessor& p)
{
    auto s = p.ZEPH_take_store();
    s->push_segment ({ 0.0f, 0.0f, 0.5f, 0.5f, 1.0f, 0.0f });
    s->ST = 0.0f;
    s->SP = 1.0f;
    return s;
}

// The shape editor shown the node again, as GUI_Update_ALL_Editor shows it, with a lent copy.
void show_in_editor (NIRDAudioProcessor& p, SG* node)
{
    if (node == nullptr || p.chain == nullptr)
        return;
    // Edits made since the last showing clear the editor's undo first, and the flag is reset so
    // that the clear is posted once per batch of edits.
    if (p.shapes_edited)
    {
        p.shapes_edited = false;
        p.___POST (false, sorbel::cmd::shape_editor_undo_clear, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
    }
    p.ZEPH_post_copy (node, sorbel::cmd::shape_editor_node, p.chain->editor_link.screen_div, p.chain->editor_link.screen_div_flw);
}

// The whole number that text starts with, read as the framework reads a string's int value
// (blanks skipped, a minus sign, the digits up to the first other character; none: 0).
int leading_int (std::string_view text) noexcept
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (negative)
        ++i;
    // The digits add up in unsigned arithmetic, so an overlong number wraps instead of overflowing
    // a signed int.
    uint32_t v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        v = v * 10u + (uint32_t) (text[i] - '0');
    return negative ? (int) (0u - v) : (int) v;
}

// Rate position 0..1 as the rate int 1..25.
int rate_int (float r) noexcept
{
    if (r >= 1.0f)
        return 25;
    // Written as a negated comparison so that a NaN also ends here and never reaches the cast to
    // int.
    if (! (r > 0.0f))
        return 1;
    // Adding 1/48, half of one of the 24 steps, rounds to the nearest position: 0.5 gives floor
    // (12.5) + 1 = 13.
    return std::clamp ((int) std::floor ((r + 1.0f / 48.0f) * 24.0f) + 1, 1, 25);
}
}

// Finds the host parameter of the rate node that a synced node's label points to: a label
// containing ":MORPHMENUDST3" leads to the node labelled "LFORATE3". Null means there is no usable
// link. A returned parameter has a choice_param and exactly 25 choices, which the caller relies on
// when it divides a choice index by 24.
NIRD_HOST_PARAM* NIRDAudioProcessor::ZEPH_rate_link (SG* node)
{
    // Runs in a block (entering the grid, the rate cycle): the label is read in place and the rate
    // node found by its label's bytes, so no string is made.
    if (node == nullptr || chain == nullptr)
        return nullptr;
    const auto& r = *node->rec;
    if ((r.SG_SYNC != 2 && r.SG_SYNC != 3) || r.SGC_P[SG_ROLE_RATE] == -1)
        return nullptr;
    // strnlen bounds the read to the field, so a label that fills it without a terminator is still
    // read correctly.
    const std::string_view label (r.SG_FINAL_LABEL, strnlen (r.SG_FINAL_LABEL, SG_RECORD::kTextBytes));
    constexpr std::string_view tag = ":MORPHMENUDST";
    const auto at = label.find (tag);
    if (at == std::string_view::npos)
        return nullptr;
    const int n = leading_int (label.substr (at + tag.size()));
    // Also covers a tag with no digits after it, which reads as 0.
    if (n < 1)
        return nullptr;
    char wanted[32] = "LFORATE";
    constexpr size_t prefix = 7;
    const auto written = std::to_chars (wanted + prefix, wanted + sizeof (wanted), n);
    const SG* rateNode = chain->Get_SG_containing_bytes (std::string_view (wanted, (size_t) (written.ptr - wanted)));
    if (rateNode == nullptr)
        return nullptr;
    const auto& rr = *rateNode->rec;
    const int m = chain->master_index_of (rr.ID_RK, rr.ID_LV, rr.ID_FX, rr.ID_SG);
    // Two lookups, each of which can fail: the ids give a master index, and that gives the index
    // in the host's list. A failure becomes -1 and is caught by the check below.
    const int h = m >= 0 ? chain->masterHostIndex ((size_t) m) : -1;
    const auto* list = chain->host_param_list();
    if (h < 0 || list == nullptr || (size_t) h >= list->size() || (*list)[(size_t) h] == nullptr)
        return nullptr;
    auto& hp = *(*list)[(size_t) h];
    if (! hp.is_choice || hp.choice_param == nullptr || hp.choice_count != 25)
        return nullptr;
    return &hp;
}

void NIRDAudioProcessor::ZEPH_post_node_copy (SG* node) { ZEPH_post_copy (node, sorbel::cmd::pattern_grid_node, 0.0f, 0.0f); }

// Posts a copy of the node, so the receiver doesn't read the live one. x and y are passed through
// as the message's first two floats.
void NIRDAudioProcessor::ZEPH_post_copy (SG* node, int id, float x, float y)
{
    if (node == nullptr || chain == nullptr)
        return;
    SG* copy = zeph_node_copies.lend_copy (*node);
    void* lender = static_cast<sorbel::NodeCopyLender*> (&zeph_node_copies);
    // When no copy can be lent, one is allocated here and the lender is posted as null, so the
    // message itself tells a lent copy from an allocated one.
    if (copy == nullptr)
    {
        copy = new SG (node);
        lender = nullptr;
    }
    const auto& r = *copy->rec;
    ___POST_4VALUE (false, id, false, r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG, x, y, 0.0f, 0.0f, 0, 0, 0, 0, copy, nullptr,
                    lender);
}

// Reuses a spare store where there is one, reset before it is handed out so that nothing of its
// previous shape remains. An empty pool means an allocation.
std::unique_ptr<NIRD_SHAPE_Store> NIRDAudioProcessor::ZEPH_take_store()
{
    if (zeph_spare_stores.empty())
        return std::make_unique<NIRD_SHAPE_Store>();
    auto s = std::move (zeph_spare_stores.back());
    zeph_spare_stores.pop_back();
    s->reset_in_place();
    return s;
}

// Takes ownership of a store that is no longer needed. It joins the spares up to kZephSpareStores;
// beyond that the job worker gets it to delete. Without a worker, the unique_ptr deletes it here
// on return. Null is accepted, which lets callers pass lists and slots whose stores have been
// moved out.
void NIRDAudioProcessor::ZEPH_let_go (std::unique_ptr<NIRD_SHAPE_Store> store) noexcept
{
    if (store == nullptr)
        return;
    if (zeph_spare_stores.size() < kZephSpareStores)
        zeph_spare_stores.push_back (std::move (store));
    else if (jobs != nullptr)
        jobs->retire_object (store.release(), [] (void* s) { delete static_cast<NIRD_SHAPE_Store*> (s); });
}

void NIRDAudioProcessor::ZEPH_make_room (SG* node, size_t count)
{
    auto& list = node->shapes;
    if (list.capacity() >= count)
        return;
    // Swapping in the spare list avoids an allocation. The stores themselves stay at their
    // addresses, as only the pointers to them move.
    if (zeph_list_spare.empty() && zeph_list_spare.capacity() >= count)
    {
        for (auto& s : list)
            zeph_list_spare.push_back (std::move (s));
        // The moved-from nulls must go before the swap: this list becomes the new spare, and a
        // spare that isn't empty is not used again.
        list.clear();
        list.swap (zeph_list_spare);
        return;
    }
    list.reserve (count);
}

// Turns grid mode on or off for the shape at row. With save, entering puts all the node's shapes
// aside and leaving brings them back; keep decides whether the grid shapes are then kept as well.
// False has two meanings: the move was refused and nothing changed, or the node was left through
// the keep rule with its grid shapes appended. Callers use that answer to choose their next steps,
// as ZEPH_after_grid_mode does with left.
bool NIRDAudioProcessor::ZEPH_Activate (SG* node, int row, bool enter, bool save, bool request, bool notify, bool keep,
                                        sorbel::GridLeaveWait* wait)
{
    if (node == nullptr)
        return true;
    auto& shapes = node->shapes;
    const int n = (int) shapes.size();
    const bool present = row >= 0 && row < n;
    // There is work to do only if the row exists and its flag differs from the state asked for.
    // Otherwise just the active flag of the editor link is set.
    const bool wanted = present && (shapes[(size_t) row]->eS[kFlag] == 1) != enter;

    // The ten places for shapes put aside: a move that would not fit them is refused before any
    // shape moves, and nothing changes.
    const bool restoring = ! enter && zeph_saved[0] != nullptr;
    const bool keepRule = restoring && ! save && zeph_keep;
    // The keep rule drops the work shape, hence the - 1: with 4 shapes aside and 7 in the grid, 4
    // + 7 - 1 = 10 fits. A leave with save and keep moves all 7, and 11 is refused.
    if (wanted
        && ((enter && save && n > kZephSlots)
            || (keepRule && zeph_saved_count + n - 1 > kZephSlots)
            || (restoring && save && keep && zeph_saved_count + n > kZephSlots)))
        return false;

    // Set after the refusal, so a refused call leaves the mode as it was. ZEPH_take_curve_result
    // takes curves only while this is true.
    if (chain != nullptr)
        chain->editor_link.pattern_grid_active = enter;
    if (! wanted)
        return true;

    bool result = true;
    // Replaces the node's shapes with those in zeph_saved, up to the first null slot. Moving them
    // out leaves the slots null, so a later leave doesn't see them as still aside.
    const auto refill_from_saved = [&] {
        for (auto& s : shapes)
            ZEPH_let_go (std::move (s));
        shapes.clear();
        size_t count = 0;
        while (count < (size_t) kZephSlots && zeph_saved[count] != nullptr)
            ++count;
        ZEPH_make_room (node, count);
        for (auto& slot : zeph_saved)
        {
            if (slot == nullptr || (int) shapes.size() >= kZephSlots)
                break;
            shapes.push_back (std::move (slot));
        }
    };

    if (keepRule)
    {
        // The grid shapes follow the shapes put aside; the work shape is dropped.
        for (int k = 0; k + 1 < n; ++k)
            zeph_saved[zeph_saved_count + k] = std::move (shapes[(size_t) k]);
        refill_from_saved();
        // Control goes on to the common leave below, where this false makes each converted grid
        // shape flash its tile.
        result = false;
    }
    else if (! enter && save)
    {
        if (restoring)
        {
            if (keep)
                for (int k = 0; k < n; ++k)
                    zeph_saved[zeph_saved_count + k] = std::move (shapes[(size_t) k]);
            refill_from_saved();
        }
        for (auto& s : shapes)
            if (s->eS[kFlag] == 1)
                s->eS[kFlag] = 0;
        // Curve takes set the morph position to 1 while the grid is active, so the position from
        // before entry is put back.
        node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] = zeph_saved_position;
        COMMAND_morph_refresh (node);
        show_in_editor (*this, node);
        return true;
    }

    if (enter)
    {
        if (save)
        {
            const auto& aside = *shapes[(size_t) row];
            const bool chosen = aside.eS[kLevel] != 0;
            // Read before the shapes are moved away: the chosen shape's three numbers and its
            // level, or four zeros if its level is 0.
            const int recall[4] = { chosen ? aside.eS[0] : 0, chosen ? aside.eS[1] : 0, chosen ? aside.eS[2] : 0,
                                    chosen ? aside.eS[kLevel] : 0 };
            zeph_saved_position = node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH];
            zeph_saved_count = n;
            zeph_keep = keep;
            for (int k = 0; k < kZephSlots; ++k)
            {
                ZEPH_let_go (std::move (zeph_saved[k]));
                // Slots past the last shape become null, which marks the end of the list for the
                // refill.
                zeph_saved[k] = k < n ? std::move (shapes[(size_t) k]) : nullptr;
            }
            shapes.clear();
            shapes.push_back (empty_work_shape (*this));
            const auto& id = *node->rec;
            ___POST_4VALUE (false, sorbel::cmd::pattern_grid_recall, false, id.ID_RK, id.ID_LV, id.ID_FX, id.ID_SG,
                            0.0f, 0.0f, 0.0f, 0.0f, recall[0], recall[1], recall[2], recall[3], nullptr, nullptr,
                            nullptr);
            // The work shape is now the node's single shape, so the caller's row no longer
            // applies.
            row = 0;
        }
        auto& S = *shapes[(size_t) row];
        if (S.eS[kFlag] == 0 && S.eS[0] == 0 && S.eS[1] == 0 && S.eS[2] == 0 && S.eS[3] == 0)
        {
            // A shape without numbers starts from three random hives, at cell 0 each.
            juce::Random random (1);
            random.setSeedRandomly();
            random.setSeedRandomly();
            for (int i = 0; i < 8; ++i)
                random.nextInt();
            for (int i = 0; i < 3; ++i)
            {
                const int v = random.nextInt();
                // Negating in unsigned arithmetic also handles the lowest int, whose magnitude,
                // 2147483648, has no signed counterpart.
                const uint32_t magnitude = v < 0 ? 0u - (uint32_t) v : (uint32_t) v;
                S.eS[i] = (int) (magnitude % kHives) * kCells;
            }
            S.eS[kFlag] = 1;
            S.eS[kLevel] = 0;
            S.eS[16] = 0;
            S.eS[17] = 1;
            S.eS[18] = 0;
        }
        else
        {
            S.eS[kFlag] = 1;
            // A shape that already has numbers keeps them, but re-enters one step below the top
            // level.
            if (S.eS[kLevel] == 3)
                S.eS[kLevel] = 2;
        }
        S.eS[14] = (int) std::clamp (last_host_bpm, 0.0, 100000.0);
        S.eS[15] = rate_int (node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_RATE]);

        if (auto* rate = ZEPH_rate_link (node))
        {
            // Done before the curve request below, which passes S.eS[4] on.
            const int choice = rate->choice_param->getIndex();
            if (choice == 10 || choice == 12)
            {
                // A choice index becomes a 0..1 position over 24 steps, so choice 12 is sent as
                // 0.5.
                rate->set_from_engine ((float) choice / 24.0f);
                const int halving = choice == 10 ? 1 : 2;
                post_ids (*this, sorbel::cmd::pattern_grid_rate, *node, halving);
                S.eS[4] = halving;
            }
        }

        if (request)
        {
            // Written before the call, which also posts a copy of the node: the copy then carries
            // these values.
            S.eS[17] = 1;
            S.eS[18] = 0;
            ZEPH_Create_and_send_curve (node, row, true, nullptr, S.eS[0], S.eS[1], S.eS[2], S.eS[kLevel], S.eS[4], true);
        }
        return true;
    }

    // Leaving: every grid shape becomes an ordinary shape again, keeping only the choices of the
    // levels it reached; the shapes still aside are dropped.
    if (notify)
        ___POST (false, sorbel::cmd::pattern_grid_flash, false, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f, 0, 0, 0, nullptr, nullptr);
    node->rec->SG_PENCIL_MODE = 0;
    const int count = (int) shapes.size();
    for (int k = 0; k < count; ++k)
    {
        auto& s = *shapes[(size_t) k];
        if (s.eS[kFlag] != 1)
            continue;
        if (! result)
            post_ids (*this, sorbel::cmd::flash_tile_second, *node, k);
        s.eS[kFlag] = 0;
        // Level 0 keeps the cell of the first number, level 1 those of the first two, and level 2
        // or higher all three. At level 0, second and third numbers of 2500 and 3300 become 2150
        // and 3225.
        const int j = std::clamp (s.eS[kLevel], 0, 2);
        if (j <= 1)
            s.eS[2] = keep_hive (s.eS[2]);
        if (j == 0)
            s.eS[1] = keep_hive (s.eS[1]);
    }
    for (auto& slot : zeph_saved)
        ZEPH_let_go (std::move (slot));

    const auto modifiers = juce::ModifierKeys::getCurrentModifiers();
    // Shift held down skips the tidy. Alt makes it use one list of cuts for all the shapes.
    if (optimizeOnGridExit && ! modifiers.isShiftDown())
    {
        if (wait != nullptr)
        {
            // The tidy on the worker: the rest of the leave (and of the grid-mode command) at
            // its apply, the caller's commands waiting for it.
            sorbel::GridLeaveSteps leave;
            leave.leaving = true;
            leave.shown = count - 1;
            leave.mode_command = wait->mode_command;
            leave.closing = wait->closing;
            leave.grid_was_active = wait->grid_was_active;
            leave.row = row;
            leave.left = result;
            wait->placed = ZEPH_place_tidy (node, modifiers.isAltDown(), false, &leave);
            // Once placed, the editor's shape must not be set here: ZEPH_leave_steps does that
            // after the tidy. If it was not placed, the leave finishes below as usual.
            if (wait->placed)
                return result;
        }
        else
            ZEPH_CHOP_OPTIMIZE (node, true, modifiers.isAltDown(), false);
    }
    else
    {
        COMMAND_morph_refresh (node);
        show_in_editor (*this, node);
    }
    GUI_Update_editor_set_shape_from_int (node, count - 1);
    return result;
}

// Works on the list in place and keeps the number and order of the shapes, so row indices held by
// callers stay valid. It first decides whether all the shapes together are step patterns on a
// common cell width, and that one answer chooses the treatment for all of them.
void sorbel::tidy_pattern_shapes (SG_SHAPE_LIST& shapes, bool together, bool simplifyOnly, fast_Bezier* tables)
{
    if (shapes.size() < 2)
        return;
    const auto width = [] (const NIRD_SHAPE_SEGMENT_Store& s) { return std::fabs (s.x2 - s.x1); };

    // The narrowest segment of any shape becomes the trial cell width. Segments no wider than
    // 0.0001 are vertical jumps and don't count.
    float d = 1.0f;
    for (const auto& s : shapes)
        for (const auto& g : s->segments())
            if (width (g) > 0.0001f)
                d = std::min (d, width (g));

    bool steps = true;
    for (const auto& s : shapes)
        for (const auto& g : s->segments())
        {
            if (width (g) <= 0.0001f)
                continue;
            bool multiple = false;
            // A step may span 1 to 8 cells. With d = 1/16, a flat of 1/2 passes as 8 cells, but
            // one of 9/16 sends the whole list to the simplifying branch.
            for (int k = 1; k <= 8 && ! multiple; ++k)
                multiple = std::fabs (width (g) - (float) k * d) <= 0.0001f;
            if (std::fabs (g.y1 - g.y2) > 0.005f || ! multiple)
                steps = false;
        }

    if (steps)
    {
        // Every shape again on one regular grid: a flat step per cell, a jump between cells.
        const int N = (int) std::floor (1.0f / d + 0.5f);
        const float w = 1.0f / (float) N;
        for (auto& s : shapes)
        {
            // Starts as a copy of the old store so that what isn't a segment carries over. The old
            // store must live until the loop ends, because the values are sampled from it.
            auto rebuilt = std::make_unique<NIRD_SHAPE_Store> (s.get());
            rebuilt->clear_segments();
            for (int o = 0; o < N; ++o)
            {
                // Sampled at the middle of the cell, away from the jumps at its edges, where the
                // value would be ambiguous.
                const float v = s->get_value_at_X_Position (((float) o + 0.5f) * w, tables);
                rebuilt->push_segment ({ (float) o * w, v, 0.5f, 0.5f, (float) (o + 1) * w, v });
                if (o < N - 1)
                {
                    const float next = s->get_value_at_X_Position (((float) o + 1.5f) * w, tables);
                    rebuilt->push_segment ({ (float) (o + 1) * w, v, 0.5f, 0.5f, (float) (o + 1) * w, next });
                }
            }
            s = std::move (rebuilt);
        }
    }
    else
    {
        for (auto& s : shapes)
        {
            const auto& g = s->segments();
            if (g.empty())
                continue;
            const float first = g.front().y1;
            const bool constant = std::all_of (g.begin(), g.end(), [first] (const auto& e) { return e.y1 == first && e.y2 == first; });
            // A constant shape has nothing to simplify, but it is still cut below with the others.
            if (constant)
                continue;
            NIRD_SHAPE shape;
            s->update_to_SHAPE (&shape);
            shape.Repare_in_case_lot_of_point_mess (false);
            shape.SIMPLIFY (0.0f, 1.0f, 0, true);
            s->update_from_SHAPE (&shape);
        }

        if (! simplifyOnly)
        {
            // Cuts at the inner segment starts of the shapes named, each position once, with 0 and 1.
            const auto cuts = [&shapes] (size_t from, size_t to) {
                // If one shape has inner starts at 0.25 and 0.5 and its neighbour one at 0.5, the
                // list is 0, 0.25, 0.5, 1. Duplicates are removed on exact equality, so positions
                // that differ by a rounding error both stay.
                std::vector<float> xs { 0.0f, 1.0f };
                for (size_t t = from; t <= to; ++t)
                {
                    const auto& g = shapes[t]->segments();
                    if (g.size() < 2)
                        continue;
                    for (size_t i = 1; i < g.size(); ++i)
                        if (g[i].x1 > 0.0f && g[i].x1 < 1.0f)
                            xs.push_back (g[i].x1);
                }
                std::sort (xs.begin(), xs.end());
                xs.erase (std::unique (xs.begin(), xs.end()), xs.end());
                return xs;
            };
            const size_t count = shapes.size();
            if (together || count == 2)
            {
                const auto xs = cuts (0, count - 1);
                for (auto& s : shapes)
                    s->chop_on_grid_from_vector (xs, tables);
            }
            else
            {
                // All the lists are made before the first cut. Cutting along the way would add
                // shape 0's cuts to shape 1, and shape 2 would then pick them up from there.
                std::vector<std::vector<float>> lists;
                for (size_t t = 0; t < count; ++t)
                    lists.push_back (cuts (t == 0 ? 0 : t - 1, std::min (t + 1, count - 1)));
                for (size_t t = 0; t < count; ++t)
                    shapes[t]->chop_on_grid_from_vector (lists[t], tables);
            }
        }
    }
}

// Tidies on the calling thread, directly in the node's shapes. With update false, the morph
// refresh and the editor's new copy are left to the caller.
void NIRDAudioProcessor::ZEPH_CHOP_OPTIMIZE (SG* node, bool update, bool together, bool simplifyOnly)
{
    if (node == nullptr || node->shapes.size() < 2)
        return;
    sorbel::tidy_pattern_shapes (node->shapes, together, simplifyOnly, bezier.get());
    if (update)
        ZEPH_tidy_done (node);
}

// The morph is refreshed first, so the copy sent to the editor is made from the refreshed node.
void NIRDAudioProcessor::ZEPH_tidy_done (SG* node)
{
    COMMAND_morph_refresh (node);
    ZEPH_show_tidied (node);
}

void NIRDAudioProcessor::ZEPH_show_tidied (SG* node) { show_in_editor (*this, node); }

// After an ordinary leave, the shape at row is removed unless it is the first. After a leave
// through the keep rule (left is false), all shapes stay. The node copy is posted in both cases.
void NIRDAudioProcessor::ZEPH_after_grid_mode (SG* node, int row, bool left)
{
    const int count = (int) node->shapes.size();
    if (left && row > 0 && row < count && count >= 2)
    {
        ZEPH_let_go (std::move (node->shapes[(size_t) row]));
        node->shapes.erase (node->shapes.begin() + row);
        // Makes the next showing in the editor clear its undo.
        shapes_edited = true;
        COMMAND_morph_refresh (node);
    }
    ZEPH_post_node_copy (node);
}

// True means the job was taken and the result is still to come, so the caller must leave its
// follow-up steps to the apply. False means there was nothing to tidy or the tidy has already been
// made here, and the caller carries on by itself.
bool NIRDAudioProcessor::ZEPH_place_tidy (SG* node, bool together, bool simplifyOnly, const sorbel::GridLeaveSteps* leave)
{
    if (node == nullptr || node->shapes.size() < 2)
        return false;
    if (jobs == nullptr || chain == nullptr)
    {
        ZEPH_CHOP_OPTIMIZE (node, true, together, simplifyOnly);
        return false;
    }
    sorbel::PatternTidyRequest request;
    request.node = node;
    // Lets a later step notice that the chain has changed and that the node pointer may no longer
    // be valid.
    request.structure_revision = chain->structure_revision;
    request.together = together;
    request.simplify_only = simplifyOnly;
    request.room = node->room();
    // Copied by value, as the caller's steps are a local that is gone by the time the job is
    // applied.
    if (leave != nullptr)
        request.leave = *leave;
    sorbel::for_each_undo_store ({ zeph_undo_spare.get(), node->extra_shapes.get(), &zeph_spare_stores }, [&request] (NIRD_SHAPE_Store& s) {
        if (s.segment_capacity() < sorbel::kUndoRoomSegments)
            ++request.undo_short_stores;
    });
    if (jobs->submit (sorbel::job::pattern_tidy, &request, sizeof (request)) != 0)
    {
        // A copy stays behind so that ZEPH_finish_dropped_tidy can do the work if the job is
        // dropped.
        zeph_tidy_kept = request;
        zeph_tidy_waiting = true;
        return true;
    }
    ZEPH_CHOP_OPTIMIZE (node, true, together, simplifyOnly); // not taken: tidied here, as without a worker
    return false;
}

// Order matters: the shown index was worked out before ZEPH_after_grid_mode may erase a shape, so
// the editor is set first. A plain tidy command has leaving false and does nothing here.
void NIRDAudioProcessor::ZEPH_leave_steps (SG* node, const sorbel::GridLeaveSteps& leave)
{
    if (! leave.leaving)
        return;
    GUI_Update_editor_set_shape_from_int (node, leave.shown);
    if (leave.mode_command)
        ZEPH_after_grid_mode (node, leave.row, leave.left);
    if (leave.closing)
        sorbel::commands::editor_close_steps (*this, node, leave.row, leave.left, leave.grid_was_active);
}

// Completes a placed tidy whose job was dropped. The waiting flag is cleared first, so a second
// call does nothing.
void NIRDAudioProcessor::ZEPH_finish_dropped_tidy()
{
    if (! zeph_tidy_waiting)
        return;
    zeph_tidy_waiting = false;
    const auto& kept = zeph_tidy_kept;
    // On a changed structure, kept.node is not touched at all, and the tidy and the grid-mode
    // steps are given up.
    if (chain == nullptr || kept.structure_revision != chain->structure_revision)
    {
        // The node may be gone, as at an apply that comes too late: a close still closes, on the
        // node its target names now.
        if (kept.leave.closing)
            sorbel::commands::editor_close_steps (*this, COMMAND_find_node (shape_editor_rack, shape_editor_level, 0, shape_editor_node),
                                                  -1, false, false);
        return;
    }
    // As the command would have made it without a worker: the tidy, then the rest of the leave.
    ZEPH_CHOP_OPTIMIZE (kept.node, true, kept.together, kept.simplify_only);
    ZEPH_leave_steps (kept.node, kept.leave);
}
