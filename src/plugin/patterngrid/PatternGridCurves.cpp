// The engine's side of the curve thread: requests handed over, a level stepped back, and the
// audio block's take of the newest finished curve into the target node's work shape.
#include "plugin/PluginProcessor.h"

#include "plugin/patterngrid/MOTIFLOOM_Shape_Create_Thread.h"
#include "shapes/SG.h"

#include <algorithm>

namespace
{
constexpr int kCells = 1075;
constexpr juce::uint32 kTakePeriodMs = 100;
}

void NIRDAudioProcessor::ZEPH_Create_and_send_curve (SG* node, int row, bool notify, const NIRD_SHAPE_Store*, int A,
                                                     int B, int C, int D, int E, bool postNode)
{
    if (node == nullptr)
        return;
    const auto& r = *node->rec;
    zeph_target[0] = r.ID_RK;
    zeph_target[1] = r.ID_LV;
    zeph_target[2] = r.ID_FX;
    zeph_target[3] = r.ID_SG;
    zeph_has_target = true;
    zeph_notify = notify;
    zeph_target_row = row;
    zeph_thread->hand_over ({ A, B, C, D, E });
    if (postNode)
        ZEPH_post_node_copy (node);
}

void NIRDAudioProcessor::ZEPH_Back_Level (SG* node, int row)
{
    if (node == nullptr || row < 0 || row >= (int) node->shapes.size())
        return;
    auto& s = *node->shapes[(size_t) row];
    const int L = std::min (s.eS[21], 3); // a level past the top counts as the top
    if (s.eS[20] != 1 || L <= 0)
        return;
    const int i = L - 1;
    const int a = s.eS[i];
    if (L == 3)
    {
        s.eS[21] = 2;
        s.eS[17] = 5;
    }
    else
    {
        s.eS[L] = s.eS[L] / kCells * kCells;
        s.eS[21] = i;
        s.eS[17] = L == 1 ? 7 : 6;
        s.eS[16] = s.eS[i] % kCells;
    }
    s.eS[18] = a % kCells;
    ZEPH_Create_and_send_curve (node, row, false, nullptr, s.eS[0], s.eS[1], s.eS[2], i, s.eS[4], true);
}

void NIRDAudioProcessor::ZEPH_take_curve_result (juce::uint32 nowMs)
{
    if (! zeph_has_target || chain == nullptr || ! chain->editor_link.pattern_grid_active || nowMs - zeph_last_take_ms < kTakePeriodMs)
        return;
    SG* node = COMMAND_find_node (zeph_target[0], zeph_target[1], zeph_target[2], zeph_target[3]);
    if (node == nullptr)
        return;
    zeph_last_take_ms = nowMs;
    auto& rec = *node->rec;
    rec.SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] = 1.0f; // the last shape: the work shape

    std::unique_ptr<NIRD_SHAPE_Store> result;
    if (! zeph_thread->results().take_newest (result) || result == nullptr)
        return;
    if (node->shapes.empty())
        return;

    node->shapes.back()->copy_from_store_keep_ELS (result.get());
    if (zeph_notify)
        ___POST (false, sorbel::cmd::flash_shape_tile, false, rec.ID_RK, rec.ID_LV, rec.ID_FX, rec.ID_SG, 0.0f, 0.0f,
                 0.0f, zeph_target_row, 0, 0, nullptr, nullptr);
    COMMAND_morph_refresh (node);
    for (auto& s : node->shapes)
        s->eS[17] = s->eS[18] = 0;

    const int shown = COMMAND_current_shape_index (node);
    ___POST (false, sorbel::cmd::shape_replace, false, rec.ID_RK, rec.ID_LV, rec.ID_FX, rec.ID_SG, 0.0f, 0.0f, 0.0f,
             zeph_target_row, 0, 0, new NIRD_SHAPE_Store (node->shapes[(size_t) shown].get()), nullptr);
    ZEPH_post_node_copy (node);
    zeph_last_take_shapes = (int) node->shapes.size();
}
