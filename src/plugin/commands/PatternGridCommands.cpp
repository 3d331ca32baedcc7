// Pattern-grid commands: the composer screen's choices carried to the node (switch grid mode, go
// one level deeper or back, preview a cell, step the hive, recall or set pattern numbers, keep the
// pattern as a new shape, cycle the rate multiplier, announce a finished shape), and the two
// composer entry points they need: recording a curve request and going back one level.
#include "plugin/commands/CommandDispatch.h"

#include "engine/chain/NIRD_HOST_PARAM.h"
#include "plugin/PluginProcessor.h"
#include "shapes/SG.h"

#include <algorithm>
#include <cstdlib>

namespace
{
constexpr int kCells = 1075;            // cells of one grid
constexpr int64_t kHives = 1997659;     // hives 0 .. 1997658
constexpr int64_t kNumbers = 2147483425; // pattern numbers 0 .. 2147483424
constexpr int kLevels = 3;              // levels 0 .. 3 (3: the deepest, showing level 2's numbers)

int cell_of (int number) noexcept { return number % kCells; } // keeps the sign, as the screen does

// A pattern number from outside: its absolute value within the range of numbers.
int pattern_number (int v) noexcept { return (int) (std::llabs ((long long) v) % kNumbers); }

void request_curve (NIRDAudioProcessor& p, SG* node, int shape, bool announce, bool sendCopy)
{
    const auto& s = *node->shapes[(size_t) shape];
    p.ZEPH_Create_and_send_curve (node, shape, announce, nullptr, s.eS[0], s.eS[1], s.eS[2], s.eS[21], s.eS[4], sendCopy);
}

void post_node_copy (NIRDAudioProcessor& p, SG* node)
{
    if (p.chain == nullptr)
        return;
    auto* copy = new SG (node);
    const auto& r = *copy->rec;
    p.___POST (false, sorbel::cmd::pattern_grid_node, false, r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG, 0.0f, 0.0f, 0.0f, 0, 0, 0, copy, nullptr);
}

// A copy of `shape` appended as the new last shape, made current; the screen is told of it once
// its curve is there (cmd::pattern_announce).
void keep_as_new_shape (NIRDAudioProcessor& p, SG* node, const NIRD_SHAPE_Store& shape)
{
    const int n = (int) node->shapes.size();
    node->shapes.push_back (std::make_unique<NIRD_SHAPE_Store> (&shape));
    p.shapes_edited = true;
    p.COMMAND_morph_refresh (node);
    post_node_copy (p, node);
    node->rec->SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] = 1.0f;
    p.GUI_Update_editor_set_shape_from_int (node, n);
    // The new shape's own index, which the announcement accepts (0 .. 9).
    p.grid_announce_index = n;
}
}

void NIRDAudioProcessor::ZEPH_Create_and_send_curve (SG* node, int shape, bool announce, const NIRD_SHAPE_Store*,
                                                     int n0, int n1, int n2, int level, int rate, bool sendCopy)
{
    if (node == nullptr)
        return;
    const auto& r = *node->rec;
    zeph_request = { r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG, shape, { n0, n1, n2 }, level, rate, announce, true };
    if (sendCopy)
        post_node_copy (*this, node);
}

void NIRDAudioProcessor::ZEPH_Back_Level (SG* node, int shape)
{
    if (node == nullptr || shape < 0 || shape >= (int) node->shapes.size())
        return;
    auto& s = *node->shapes[(size_t) shape];
    if (s.eS[20] != 1 || s.eS[21] <= 0)
        return;
    const int from = std::min (s.eS[21], kLevels);
    const int to = from - 1;
    s.eS[21] = to;
    s.eS[17] = 4 + from; // 5, 6, 7: came back from level 1, 2, 3
    s.eS[18] = cell_of (s.eS[std::min (to, 2)]);
    request_curve (*this, node, shape, true, true);
}

namespace sorbel::commands
{
namespace
{
// The rate cycle on a synced node: the rate multiplier is the host choice of the "LFORATE<d>" knob
// that the node's morph menu names; it cycles 1 bar -> 2/3 bar... through the entries 7, 10 and 12.
bool cycle_synced_rate (NIRDAudioProcessor& p, SG& node, NIRD_SHAPE_Store& s)
{
    auto* chain = p.chain.get();
    const auto& r = *node.rec;
    if (chain == nullptr || (r.SG_SYNC != 2 && r.SG_SYNC != 3) || r.SGC_P[SG_ROLE_RATE] == -1)
        return false;
    const auto label = juce::String::fromUTF8 (r.SG_FINAL_LABEL, (int) strnlen (r.SG_FINAL_LABEL, SG_RECORD::kTextBytes));
    const int at = label.indexOf (":MORPHMENUDST");
    if (at < 0)
        return false;
    const int d = label.substring (at + 13, at + 14).getIntValue();
    if (d < 1)
        return false;
    const SG* rateNode = chain->Get_SG_containing ("LFORATE" + juce::String (d));
    if (rateNode == nullptr)
        return false;
    const auto& rr = *rateNode->rec;
    const int m = chain->master_index_of (rr.ID_RK, rr.ID_LV, rr.ID_FX, rr.ID_SG);
    const int h = m >= 0 ? chain->masterHostIndex ((size_t) m) : -1;
    const auto* list = chain->host_param_list();
    if (h < 0 || list == nullptr || (size_t) h >= list->size() || (*list)[(size_t) h] == nullptr)
        return false;
    const auto& hp = *(*list)[(size_t) h];
    if (! hp.is_choice || hp.choice_param == nullptr || hp.choice_count != 25)
        return false;

    const int i = hp.choice_param->getIndex();
    const int next = i == 7 ? 10 : i == 10 ? 12 : 7;
    hp.choice_param->setValueNotifyingHost ((float) next / 24.0f);
    p.___POST (false, cmd::pattern_grid_rate, false, r.ID_RK, r.ID_LV, r.ID_FX, r.ID_SG, 0.0f, 0.0f, 0.0f,
               next == 10 ? 1 : next == 12 ? 2 : 16, 0, 0, nullptr, nullptr);
    if (next == 10)
        s.eS[4] = 1;
    else if (next == 12)
        s.eS[4] = 2;
    else if (i == 12)
        s.eS[4] = 0;
    return true;
}

End go_deeper (NIRDAudioProcessor& p, SG* node, int index, const COMMAND_POST& r)
{
    const int n = (int) node->shapes.size();
    if (index < n && node->shapes[(size_t) index]->eS[20] == 1)
    {
        auto& s = *node->shapes[(size_t) index];
        const int c = r.f;
        s.eS[16] = 0;
        int level = s.eS[21];
        const int k = std::clamp (level, 0, 2);
        int code = 0;
        bool back = false;
        if (level == kLevels)
        {
            if (s.eS[2] == c)
                back = true;
            else
                s.eS[2] = c;
        }
        else
        {
            s.eS[k] = c;
            if (level >= 0 && level < kLevels)
            {
                code = level + 2;
                ++level;
            }
            else if (level < 0)
                ++level;
            s.eS[21] = level;
        }
        if (back)
            p.ZEPH_Back_Level (node, index);
        else
        {
            s.eS[17] = code;
            s.eS[18] = cell_of (c);
            request_curve (p, node, index, true, true);
        }
    }
    if (n <= kMaxNodeShapes - 1 && r.e == 0 && index < n)
        keep_as_new_shape (p, node, *node->shapes[(size_t) index]);
    return End::done;
}

End keep_pattern (NIRDAudioProcessor& p, SG* node, const COMMAND_POST& r)
{
    const int n = (int) node->shapes.size();
    if (n < 1)
        return End::done;
    const int limit = kMaxNodeShapes - (p.zeph_keeping_aside ? p.zeph_kept_aside : 0);
    if (n >= limit)
    {
        p.ZEPH_Activate (node, n - 1, false, p.zeph_keeping_aside, true, true, p.zeph_keeping_aside);
        return End::end_pass;
    }
    auto& last = *node->shapes.back();
    const int level = std::clamp (r.e, 0, 2);
    last.eS[21] = level;
    last.eS[level] = r.f;
    keep_as_new_shape (p, node, last);
    return End::done;
}

End preview_cell (NIRDAudioProcessor& p, SG* node, int index, const COMMAND_POST& r)
{
    auto& s = *node->shapes[(size_t) index];
    const int level = std::clamp (r.e, 0, 2);
    const int c = r.f;
    const int cell = cell_of (c);
    s.eS[16] = (r.g == 1 || cell != 0) ? cell : cell_of (s.eS[level]);
    s.eS[17] = s.eS[18] = 0;
    int numbers[3] = { 0, 0, 0 };
    for (int k = 0; k <= level; ++k)
        numbers[k] = s.eS[k];
    if (cell != 0)
        numbers[level] = c;
    p.ZEPH_Create_and_send_curve (node, index, false, nullptr, numbers[0], numbers[1], numbers[2], level, s.eS[4], false);
    return End::done;
}

End step_hive (NIRDAudioProcessor& p, SG* node, int index, const COMMAND_POST& r)
{
    auto& s = *node->shapes[(size_t) index];
    if (r.e < 0 || r.e > 2)
        return End::done;
    const int k = std::clamp (s.eS[21], 0, 2);
    const int64_t hive = ((int64_t) (s.eS[r.e] / kCells) + r.f) % kHives;
    s.eS[k] = (int) (((hive + kHives) % kHives) * kCells);
    s.eS[17] = r.f >= 1 ? 8 : r.f <= -1 ? 9 : 0;
    s.eS[18] = 0;
    request_curve (p, node, index, true, true);
    return End::done;
}

End set_numbers (NIRDAudioProcessor& p, SG* node, int index, const COMMAND_POST& r, int level)
{
    auto& s = *node->shapes[(size_t) index];
    const int numbers[3] = { pattern_number (r.e), pattern_number (r.f), pattern_number (r.g) };
    if (s.eS[21] == level && s.eS[0] == numbers[0] && s.eS[1] == numbers[1] && s.eS[2] == numbers[2])
        return End::done;
    s.eS[20] = 1;
    s.eS[21] = level;
    std::copy (numbers, numbers + 3, s.eS);
    s.eS[17] = s.eS[18] = 0;
    p.ZEPH_Create_and_send_curve (node, index, false, nullptr, numbers[0], numbers[1], numbers[2], level, s.eS[4], true);
    if (r.id == cmd::pattern_numbers_top && r.h == 1)
    {
        const auto& n = *node->rec;
        p.___POST (false, cmd::flash_shape_tile, false, n.ID_RK, n.ID_LV, n.ID_FX, n.ID_SG, 0.0f, 0.0f, 0.0f, index, 0, 0, nullptr, nullptr);
    }
    return End::done;
}
}

End pattern_grid_command (NIRDAudioProcessor& p, COMMAND_POST& r)
{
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
    if (node == nullptr)
        return End::done;
    const int n = (int) node->shapes.size();
    const int index = NIRDAudioProcessor::COMMAND_current_shape_index (node);
    const bool gridMade = index < n && node->shapes[(size_t) index]->eS[20] == 1;

    switch (r.id)
    {
        case cmd::pattern_optimize_a:
            p.UNDO_STORE_ALL_SHAPE (node);
            p.ZEPH_CHOP_OPTIMIZE (node, true, juce::ModifierKeys::getCurrentModifiers().isAltDown(), false);
            return End::done;
        case cmd::pattern_optimize_b:
            p.UNDO_STORE_ALL_SHAPE (node);
            p.ZEPH_CHOP_OPTIMIZE (node, true, false, true);
            return End::done;
        case cmd::pattern_select_shape:
        {
            if (r.e < 0 || r.e >= n)
                return End::done;
            p.GUI_Update_editor_set_shape_from_int (node, r.e);
            if (p.chain != nullptr)
            {
                for (SG* other : p.chain->modulationChain())
                    if (other != nullptr)
                        other->rec->values_changed = other->rec->morph_changed = true;
                p.chain->SG_EDITOR_SGC_Global_Update_to_GUI (p.shape_editor_rack, p.shape_editor_level,
                                                             p.shape_editor_node, true);
            }
            auto& s = *node->shapes[(size_t) r.e];
            if (s.eS[20] == 1)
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
            const bool kept = p.ZEPH_Activate (node, index, r.e == 1, r.f == 1, true, true, r.g == 1);
            const int count = (int) node->shapes.size();
            if (kept && index > 0 && index < count && count >= 2)
            {
                node->shapes.erase (node->shapes.begin() + index);
                p.shapes_edited = true;
                p.COMMAND_morph_refresh (node);
            }
            post_node_copy (p, node);
            return End::done;
        }
        case cmd::pattern_level_deeper: return go_deeper (p, node, index, r);
        case cmd::pattern_rate_cycle:
            if (r.e != 0 || ! gridMade)
                return End::done;
            if (! cycle_synced_rate (p, *node, *node->shapes[(size_t) index]))
            {
                auto& s = *node->shapes[(size_t) index];
                s.eS[4] = s.eS[4] > 1 ? 0 : s.eS[4] + 1;
                const auto& id = *node->rec;
                p.___POST (false, cmd::pattern_grid_rate, false, id.ID_RK, id.ID_LV, id.ID_FX, id.ID_SG, 0.0f, 0.0f, 0.0f, s.eS[4], 0, 0,
                           nullptr, nullptr);
            }
            return End::done;
        case cmd::pattern_recall:
        {
            if (! gridMade)
                p.ZEPH_Activate (node, index, true, true, false, true, r.x > 0.5f);
            if (node->shapes.empty())
                return End::done;
            auto& s = *node->shapes.front();
            s.eS[0] = pattern_number (r.e);
            s.eS[1] = pattern_number (r.f);
            s.eS[2] = pattern_number (r.g);
            s.eS[21] = std::clamp (r.h, 0, kLevels);
            s.eS[17] = s.eS[18] = 0;
            request_curve (p, node, 0, true, true);
            return End::done;
        }
        case cmd::pattern_keep: return keep_pattern (p, node, r);
        case cmd::pattern_preview_cell: return gridMade ? preview_cell (p, node, index, r) : End::done;
        case cmd::pattern_back_level:
            p.ZEPH_Back_Level (node, index);
            return End::done;
        case cmd::pattern_hive_step: return gridMade ? step_hive (p, node, index, r) : End::done;
        case cmd::pattern_numbers_top: return gridMade ? set_numbers (p, node, index, r, kLevels) : End::done;
        case cmd::pattern_numbers: return gridMade ? set_numbers (p, node, index, r, std::clamp (r.h, 0, kLevels)) : End::done;
        default: return End::done;
    }
}
}
