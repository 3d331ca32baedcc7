// The engine's side of the curve thread: requests handed over, a level stepped back, and the
// audio block's take of the newest finished curve into the target node's work shape (prepared on
// the job worker).
#include "plugin/PluginProcessor.h"

#include "plugin/patterngrid/ComposerTakeJob.h"
#include "plugin/patterngrid/MOTIFLOOM_Shape_Create_Thread.h"
#include "plugin/patterngrid/NodeCopyLoans.h"
#include "engine/chain/RandomizeJob.h"
#include "shapes/SG.h"

#include <algorithm>
#include <cstring>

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
    if (! zeph_has_target || chain == nullptr || ! chain->editor_link.pattern_grid_active || nowMs - zeph_last_take_ms < kTakePeriodMs
        || jobs_hold_chain())
        return;
    SG* node = COMMAND_find_node (zeph_target[0], zeph_target[1], zeph_target[2], zeph_target[3]);
    if (node == nullptr)
        return;
    zeph_last_take_ms = nowMs;
    auto& rec = *node->rec;
    rec.SGC_GUI_CURRENT_IN[SG_ROLE_MORPH] = 1.0f; // the last shape: the work shape

    if (zeph_thread->results().unread() == 0 || node->shapes.empty())
        return;
    sorbel::ComposerTakeRequest request;
    request.node = node;
    request.structure_revision = chain->structure_revision;
    request.row = zeph_target_row;
    request.shown = COMMAND_current_shape_index (node);
    request.notify = zeph_notify;
    request.room = node->room();
    if (jobs != nullptr)
    {
        jobs->submit (sorbel::job::composer_take, &request, sizeof (request));
        return;
    }
    if (auto result = ZEPH_prepare_take (request))
        ZEPH_apply_take (*result);
}

std::unique_ptr<sorbel::ComposerTakeResult> NIRDAudioProcessor::ZEPH_prepare_take (const sorbel::ComposerTakeRequest& request)
{
    // The worker is the ring's only reader: the older curves are dropped here.
    std::unique_ptr<NIRD_SHAPE_Store> curve;
    if (! zeph_thread->results().take_newest (curve) || curve == nullptr)
        return nullptr;
    const SG& node = *request.node; // its shapes stay put while the take is pending
    if (node.shapes.empty())
        return nullptr;
    SG_SHAPE_LIST shapes;
    shapes.reserve (node.shapes.size());
    for (const auto& s : node.shapes)
        shapes.push_back (std::make_unique<NIRD_SHAPE_Store> (s.get()));
    shapes.back()->copy_from_store_keep_ELS (curve.get());
    for (auto& s : shapes)
        s->eS[17] = s->eS[18] = 0; // every transition has been shown

    auto result = std::make_unique<sorbel::ComposerTakeResult>();
    result->request = request;
    const size_t shown = std::min ((size_t) std::max (request.shown, 0), shapes.size() - 1);
    result->shown_copy = std::make_unique<NIRD_SHAPE_Store> (shapes[shown].get());
    result->node_copy = std::make_unique<SG>();
    auto& copy = *result->node_copy;
    copy.shapes.clear();
    for (const auto& s : shapes)
        copy.shapes.push_back (std::make_unique<NIRD_SHAPE_Store> (s.get()));
    copy.Update_Morph();
    auto& swap = result->swap;
    swap = sorbel::ShapeSwap::make (request.node, std::move (shapes), chain->morph_reading (request.node));
    // The node keeps the room it had: its next rebuilds in the block (the shapes brought back from
    // aside, a shape kept or erased) find it. Its stores go round the grid's spare stores, which
    // the commands copy curves into (a pattern kept as a new shape): each has room for a curve
    // of the record pool's shape length, which the composer's curves stay within.
    auto room = request.room;
    room.shape_store = std::max (room.shape_store, (size_t) sorbel::NodeCopyLoans::kSegments);
    result->pairs = SG::fit_to_room (room, swap.shapes, swap.morph_a, swap.morph_b);
    for (auto* store : { swap.spare.get(), swap.room.get(), swap.morphed.get() })
        if (store != nullptr)
            store->reserve_segments (request.room.result_store);
    return result;
}

void NIRDAudioProcessor::ZEPH_apply_take (sorbel::ComposerTakeResult& result)
{
    const auto& q = result.request;
    if (chain == nullptr || q.structure_revision != chain->structure_revision)
        return; // the node may be gone: the curve is dropped
    SG* node = q.node;
    result.swap.swap_into_node();
    node->take_pair_storage (result.pairs);
    auto& rec = *node->rec;
    if (q.notify)
        ___POST (false, sorbel::cmd::flash_shape_tile, false, rec.ID_RK, rec.ID_LV, rec.ID_FX, rec.ID_SG, 0.0f, 0.0f,
                 0.0f, q.row, 0, 0, nullptr, nullptr);
    chain->Update_Morph_TRANSFORMED();
    idle_output_seconds = 0.0;
    idle_all_seconds = 0.0;

    ___POST (false, sorbel::cmd::shape_replace, false, rec.ID_RK, rec.ID_LV, rec.ID_FX, rec.ID_SG, 0.0f, 0.0f, 0.0f,
             q.row, 0, 0, result.shown_copy.release(), nullptr);
    // The copy takes the node's record as it is now, as a copy made here would.
    SG& copy = *result.node_copy;
    std::memcpy (copy.rec.get(), node->rec.get(), sizeof (SG_RECORD));
    copy.deleted = node->deleted;
    copy.morphed_position = node->morphed_position;
    copy.morphed_count = node->morphed_count;
    copy.morph_dirty = node->morph_dirty;
    ___POST (false, sorbel::cmd::pattern_grid_node, false, rec.ID_RK, rec.ID_LV, rec.ID_FX, rec.ID_SG, 0.0f, 0.0f,
             0.0f, 0, 0, 0, result.node_copy.release(), nullptr);
    zeph_last_take_shapes = (int) node->shapes.size();
}
